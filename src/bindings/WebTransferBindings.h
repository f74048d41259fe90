#pragma once

#include "bindings/ScriptBindingSupport.h"

// Script web requests (GannetCore.Networking): the request's entry points and
// those of its upload and download handlers, handed to the web-transfer
// module as its second and third tables; the script download handler's calls
// into managed code; and the redirect resolver, which asks the managed URL
// class. Every entry point raises the null-object exception for a managed
// object without its native one.
extern const ScriptBindingTable kWebTransferRequestBindings;
extern const ScriptBindingTable kWebTransferHandlerBindings;
void InstallWebTransferScriptBindings();
