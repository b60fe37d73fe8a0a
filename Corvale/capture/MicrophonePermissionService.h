#pragma once

#include "Corvale/capture/MicrophonePermissionState.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace Corvale {

// Microphone permission on a system without a permission prompt: capture is
// allowed whenever an input device exists. Without one nothing can be
// decided yet, so the state is `notDetermined` and the coordinator asks
// again when capture starts; the missing device then surfaces as capture's
// "no microphone" error rather than as a refusal the user cannot undo in any
// settings.
class MicrophonePermissionService {
public:
    MicrophonePermissionService() = delete;

    // Never asks the user.
    static MicrophonePermissionState currentState();
    static MicrophonePermissionState currentState(bool inputDeviceExists);

    // Nothing to ask: access is granted.
    static QCoro::Task<MicrophonePermissionState> requestAccess();
};

} // namespace Corvale
