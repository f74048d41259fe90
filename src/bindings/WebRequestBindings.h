#pragma once

#include "bindings/ScriptBindingSupport.h"
#include "math/Hash128.h"
#include "network/WebRequest.h"

// Web requests to scripts: started from a URL with post data and headers, or
// as a cached package download; what a finished request delivered read as
// text, bytes, an error, a texture, an audio clip, a video texture or a
// package. The managed request keeps the native request in its native field;
// a request that is gone raises with the family's text. The table is handed
// to the web-transfer module, which registers it with its own bindings.
extern const char kWebRequestUnusableText[];
extern const ScriptBindingTable kWebRequestBindings;
void InstallWebRequestScriptBindings();

// The one character the notice check accepts without a notice.
constexpr char kWebNoticeAccepted = '1';

// Names then values, alternating; a later equal name replaces the earlier
// value, and an odd last element is ignored.
WebHeaderMap BuildHeaderMap(ScriptObject* namesAndValues);

void WebRequestStart(ScriptObject* self, ScriptObject* url, ScriptObject* postData, ScriptObject* headers);
void WebRequestStartCachedDownload(ScriptObject* self, ScriptObject* url, const Hash128* version, uint32_t crc);
ScriptObject* WebRequestFetchTextNow(ScriptObject* url);
void WebRequestDispose(ScriptObject* self, uint8_t releaseOnJob);
ScriptObject* WebRequestGetError(ScriptObject* self);
ScriptObject* WebRequestGetText(ScriptObject* self);
ScriptObject* WebRequestGetUrl(ScriptObject* self);
ScriptObject* WebRequestGetBytes(ScriptObject* self);
uint8_t WebRequestIsDone(ScriptObject* self);
uint8_t WebRequestHasSucceeded(ScriptObject* self);
float WebRequestGetProgress(ScriptObject* self);
float WebRequestGetUploadProgress(ScriptObject* self);
int32_t WebRequestGetBytesReceived(ScriptObject* self);
void WebRequestSetPriority(ScriptObject* self, int32_t priority);
ScriptObject* WebRequestGetTexture(ScriptObject* self, uint8_t nonReadable);
void WebRequestLoadImageIntoTexture(ScriptObject* self, ScriptObject* texture);
ScriptObject* WebRequestGetAudioClip(ScriptObject* self, uint8_t threeD, uint8_t stream, int32_t audioType);
ScriptObject* WebRequestGetVideoTexture(ScriptObject* self);
ScriptObject* WebRequestGetPackage(ScriptObject* self);
void WebRequestCheckNotice(ScriptObject* text);
void WebRequestGetGlobalHandler(void** out);
