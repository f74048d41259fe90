#pragma once

#include "object/managed/ScriptClasses.h"

class Camera;

// Calls a static method of the scripts with the camera's managed object as its
// one argument; a managed exception is logged with the camera as context.
// Nothing is called for a null method or a camera without a managed object.
void InvokeScriptCameraHook(ScriptMethodRef method, Camera& camera);

// Points the camera's pre-cull, pre-render and post-render script steps at the
// core classes' camera entries; each step calls only while the script manager
// exists. Uninstall empties the three steps again.
void InstallCameraScriptHooks();
void UninstallCameraScriptHooks();
