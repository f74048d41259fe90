#pragma once

#include "core/script/ScriptRuntimeTypes.h"

class RequestBodySource;
class ResponseReceiver;

// Upload and download handlers owned by managed objects. Binding a new
// handler (its one reference is the script's) stores the native pointer in
// the managed object, keeps the object alive through a strong handle held by
// the handler, then attaches the handler to it. Releasing detaches it, frees
// the handle, clears the pointer and drops the script's reference; a request
// that uses the handler keeps its own.
void BindDownloadHandlerToScript(ScriptObject* managed, ResponseReceiver* handler);
void ReleaseDownloadHandlerFromScript(ScriptObject* managed);
void BindUploadHandlerToScript(ScriptObject* managed, RequestBodySource* handler);
void ReleaseUploadHandlerFromScript(ScriptObject* managed);

// Script creation of a raw upload handler from an optional byte array: an
// empty array raises an argument exception.
void CreateRawUploadHandlerForScript(ScriptObject* managed, ScriptObject* bytes);

// Lets audio-clip download handlers stream into the audio module's clips.
void InstallWebHandlerAudioProvider();
