#pragma once

#include <cstdint>

class AsyncOperation;

constexpr const char* kUserAuthorizationSourceFile = "UserAuthorizationRequest.cpp";
constexpr int kUserAuthorizationPendingLine = 2;

// Asks the user for the capture devices of the mask. A request the grants
// already cover, or one made while another is open (refused with a logged
// error), gets an operation that is complete at once; otherwise the mask is
// stored as requested and the operation stays pending until
// CompleteUserAuthorization. The caller owns one reference of the result; the
// record holds a second one of a pending operation.
AsyncOperation* RequestUserAuthorization(uint32_t mask);
// The user's answer: granted adds the requested bits; the request closes and
// its operation completes (callbacks included) and is released by the record.
void CompleteUserAuthorization(bool granted);
// Withdraws the open request of this operation without an answer (its caller
// could not take it over); nothing happens for any other operation.
void WithdrawUserAuthorizationRequest(AsyncOperation* operation);
// Back to nothing granted, no request and no prompt id (tests start from here
// with the grants they need).
void ResetUserAuthorization(uint32_t granted);
