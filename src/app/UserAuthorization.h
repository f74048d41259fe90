#pragma once

#include <cstdint>

class AsyncOperation;

// Mode bits of a user authorization.
constexpr uint32_t kUserAuthorizationWebcam = 1;
constexpr uint32_t kUserAuthorizationMicrophone = 2;

// The user's authorization of the capture devices: the granted and the
// requested mode bits, the request that waits for the user's answer (held
// with one reference) and the hidden prompt entity that asks the user while a
// request is open. Nothing is granted at start: a capture device opens only
// after the user allowed it through a request.
struct UserAuthorization
{
    uint32_t granted = 0;
    uint32_t requested = 0;
    AsyncOperation* pending = nullptr;
    int32_t prompt = 0;
};
UserAuthorization& GetUserAuthorization();

// True when every bit of the mask is granted.
bool HasUserAuthorization(uint32_t mask);
// True while no request waits for the user's answer.
bool IsUserAuthorizationIdle();
