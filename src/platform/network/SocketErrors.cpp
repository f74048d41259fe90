/*
 * Translates Linux errno values into the Winsock numbers that callers store and log, and hands
 * such a number on for its text; an errno must go through the translation first, since the text
 * function expects the translated number.
 */
#include "platform/network/SocketErrors.h"

#include "platform/windows/SystemServices.h"

#include <cerrno>

int SocketErrorFromErrno(int error)
{
    switch (error)
    {
    case 0: return kSocketNoError;
    case EACCES:
    case EPERM: return kSocketAccessDenied;
    case EFAULT: return kSocketFault;
    case EMFILE:
    case ENFILE: return kSocketTooManyOpen;
    // EWOULDBLOCK has the same value on Linux, so a second label for it would not compile.
    case EAGAIN: return kSocketWouldBlock;
    case ENOTSOCK:
    case EBADF: return kSocketNotSocket;
    case EMSGSIZE: return kSocketMessageSize;
    case EADDRINUSE: return kSocketAddressInUse;
    case EADDRNOTAVAIL: return kSocketAddressNotAvailable;
    case ENETDOWN: return kSocketNetworkDown;
    case ENETUNREACH: return kSocketNetworkUnreachable;
    case ECONNRESET: return kSocketConnectionReset;
    case ENOBUFS:
    case ENOMEM: return kSocketNoBufferSpace;
    case ECONNREFUSED: return kSocketConnectionRefused;
    case EHOSTUNREACH: return kSocketHostUnreachable;
    // EINPROGRESS, for one, lands here and becomes 10022, just as EINVAL does.
    default: return kSocketInvalidArgument;
    }
}

String GetSocketErrorText(int error)
{
    return GetSystemErrorText(error);
}
