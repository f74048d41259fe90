/*
 * Keeps at most one open request for user permission in the shared UserAuthorization record.
 * RequestUserAuthorization either opens a request there or returns an operation that is already
 * complete, so callers can wait on the result in both cases. An open request ends by an answer, a
 * withdrawal or a reset, and each of these drops the record's reference; only an answer completes
 * the operation.
 */
#include "resources/UserAuthorizationRequest.h"

#include "app/UserAuthorization.h"
#include "core/log/LogMessage.h"
#include "resources/AsyncLoader.h"

namespace
{

// An operation of an authorization request: complete when made for a request
// with nothing left to ask, otherwise open until the user's answer.
class UserAuthorizationOperation final : public AsyncOperation
{
};

AsyncOperation* NewCompleteOperation()
{
    auto* operation = new UserAuthorizationOperation;
    operation->CompleteImmediately();
    return operation;
}

} // namespace

AsyncOperation* RequestUserAuthorization(uint32_t mask)
{
    UserAuthorization& record = GetUserAuthorization();
    if (!IsUserAuthorizationIdle() || record.pending)
    {
        LogMessage("A user authorization request is pending already.", 0, kUserAuthorizationSourceFile,
                   kUserAuthorizationPendingLine, 1);
        return NewCompleteOperation();
    }
    if (HasUserAuthorization(mask))
        return NewCompleteOperation();
    auto* operation = new UserAuthorizationOperation;
    // This reference belongs to the record; the one from creation goes to the caller.
    operation->Retain();
    record.requested = mask;
    record.pending = operation;
    return operation;
}

void CompleteUserAuthorization(bool granted)
{
    UserAuthorization& record = GetUserAuthorization();
    if (granted)
        record.granted |= record.requested;
    record.requested = 0;
    if (AsyncOperation* operation = record.pending)
    {
        // Off the record first: a callback may ask again.
        record.pending = nullptr;
        // Completed before its callbacks run, so they find the operation done. The release comes
        // last because it may be the final reference.
        operation->CompleteImmediately();
        operation->RunCompletionCallbacks();
        operation->Release();
    }
}

void WithdrawUserAuthorizationRequest(AsyncOperation* operation)
{
    UserAuthorization& record = GetUserAuthorization();
    if (operation == nullptr || record.pending != operation)
        return;
    record.pending = nullptr;
    record.requested = 0;
    operation->Release();
}

void ResetUserAuthorization(uint32_t granted)
{
    UserAuthorization& record = GetUserAuthorization();
    if (AsyncOperation* operation = record.pending)
    {
        record.pending = nullptr;
        operation->Release();
    }
    // The pending operation had to be released first, since this assignment overwrites the pointer
    // to it.
    record = UserAuthorization();
    record.granted = granted;
}
