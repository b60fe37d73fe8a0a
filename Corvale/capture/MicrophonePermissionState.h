/*
 * Three permission states, of which only authorized counts for isAuthorized.
 */
#pragma once

namespace Corvale {

enum class MicrophonePermissionState {
    notDetermined,
    denied,
    authorized,
};

inline bool isAuthorized(MicrophonePermissionState state)
{
    return state == MicrophonePermissionState::authorized;
}

} // namespace Corvale
