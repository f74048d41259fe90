#pragma once

#include "bindings/ScriptBindingSupport.h"
#include "core/containers/String.h"
#include "math/Hash128.h"

// Script web requests (GannetCore.Networking): the request's entry points and
// those of its upload and download handlers, handed to the web-transfer
// module as its second and third tables; the script download handler's calls
// into managed code; and the redirect resolver, which asks the managed URL
// class. Every entry point raises the null-object exception for a managed
// object without its native one.
extern const ScriptBindingTable kWebTransferRequestBindings;
extern const ScriptBindingTable kWebTransferHandlerBindings;
void InstallWebTransferScriptBindings();

// The download handlers made from a body (their create entry points): each
// frees the handler the managed object held (after its detach) and binds the
// new one. The getters raise invalid operation for another kind of handler
// (and the texture's before it is downloaded).
void CreateTextureReceiverForScript(ScriptObject* managed, bool readable);
// A cached package handler with the hash, else a plain one.
void CreatePackageReceiverForScript(ScriptObject* managed, const String& url, const Hash128* hash, uint32_t crc);
void CreateAudioClipReceiverForScript(ScriptObject* managed, const String& url, int32_t audioType);
ScriptObject* GetReceiverTextureForScript(ScriptObject* managed);
ScriptObject* GetReceiverPackageForScript(ScriptObject* managed);
ScriptObject* GetReceiverAudioClipForScript(ScriptObject* managed);
