#pragma once

#include "core/containers/String.h"

// Socket errors keep their Winsock numbers, which the log lines and callers read.
constexpr int kSocketNoError = 0;
constexpr int kSocketAccessDenied = 10013;        // WSAEACCES
constexpr int kSocketFault = 10014;               // WSAEFAULT
constexpr int kSocketInvalidArgument = 10022;     // WSAEINVAL
constexpr int kSocketTooManyOpen = 10024;         // WSAEMFILE
constexpr int kSocketWouldBlock = 10035;          // WSAEWOULDBLOCK
constexpr int kSocketNotSocket = 10038;           // WSAENOTSOCK
constexpr int kSocketMessageSize = 10040;         // WSAEMSGSIZE
constexpr int kSocketAddressFamilyNotSupported = 10047; // WSAEAFNOSUPPORT
constexpr int kSocketAddressInUse = 10048;        // WSAEADDRINUSE
constexpr int kSocketAddressNotAvailable = 10049; // WSAEADDRNOTAVAIL
constexpr int kSocketNetworkDown = 10050;         // WSAENETDOWN
constexpr int kSocketNetworkUnreachable = 10051;  // WSAENETUNREACH
constexpr int kSocketConnectionReset = 10054;     // WSAECONNRESET
constexpr int kSocketNoBufferSpace = 10055;       // WSAENOBUFS
constexpr int kSocketConnectionRefused = 10061;   // WSAECONNREFUSED
constexpr int kSocketHostUnreachable = 10065;     // WSAEHOSTUNREACH
constexpr int kSocketHostNotFound = 11001;        // WSAHOST_NOT_FOUND
constexpr int kSocketTryAgain = 11002;            // WSATRY_AGAIN
constexpr int kSocketNoData = 11004;              // WSANO_DATA

// The Winsock number of an errno value (kSocketInvalidArgument for one without
// a counterpart).
int SocketErrorFromErrno(int error);
// The system's text for a socket error number.
String GetSocketErrorText(int error);
