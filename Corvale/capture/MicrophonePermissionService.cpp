/*
 * Decides microphone permission without prompting, from whether a default input device exists, and
 * grants every request at once.
 */
#include "Corvale/capture/MicrophonePermissionService.h"

#include "Platform/qt/AudioInput.h"

namespace Corvale {

MicrophonePermissionState MicrophonePermissionService::currentState()
{
    return currentState(Platform::qt::AudioInput::systemDefaultInputDevice().has_value());
}

MicrophonePermissionState MicrophonePermissionService::currentState(bool inputDeviceExists)
{
    // Never yields denied, so a missing device stays askable and later fails as capture's own
    // error.
    return inputDeviceExists ? MicrophonePermissionState::authorized : MicrophonePermissionState::notDetermined;
}

QCoro::Task<MicrophonePermissionState> MicrophonePermissionService::requestAccess()
{
    co_return MicrophonePermissionState::authorized;
}

} // namespace Corvale
