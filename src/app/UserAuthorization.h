#pragma once

#include <cstdint>

class AsyncOperation;

// Mode bits of a user authorization.
constexpr uint32_t kUserAuthorizationWebcam = 1;
constexpr uint32_t kUserAuthorizationMicrophone = 2;

// The user's authorization of the capture devices: the granted and the
// requested mode bits and the request that waits for the user's answer (held
// with one reference). Nothing on this platform asks the user, so every mode
// starts granted, the microphone's among them.
struct UserAuthorization
{
    uint32_t granted = ~0u;
    uint32_t requested = 0;
    AsyncOperation* pending = nullptr;
};
UserAuthorization& GetUserAuthorization();
