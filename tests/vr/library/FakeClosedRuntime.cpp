// A stand-in for the closed runtime's engine-integration library: each entry
// point notes its call and answers what the test put in the control record.
#include "library/FakeClosedRuntimeControl.h"

#include <cstdio>
#include <cstring>

// C linkage keeps the names unmangled so that they can be looked up by name in the loaded library,
// and default visibility exports them even when the build hides symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{

// The one record shared by the entry points and the test: answers are read from it, and calls and
// arguments are written to it.
FakeClosedRuntimeControl s_Control;

// Counts the call and appends its number to a text such as "0,2,10,", from which a test can read
// the order of calls. An entry that would not fit with its terminating zero is left out, but the
// call is still counted. The index is not checked, so it has to lie within the calls array; the
// ones used here run from 0 to 58.
void Note(int index)
{
    ++s_Control.calls[index];
    char text[8];
    std::snprintf(text, sizeof text, "%d,", index);
    if (std::strlen(s_Control.order) + std::strlen(text) < sizeof s_Control.order)
        std::strcat(s_Control.order, text);
}

} // namespace

// Hands out the same address each time, so a test can set answers before the calls and read the
// results after them.
FAKE_EXPORT FakeClosedRuntimeControl* FakeClosedRuntime_Control()
{
    return &s_Control;
}

FAKE_EXPORT int32_t ClosedRuntime_IsPresent() { Note(0); return s_Control.present; }
FAKE_EXPORT int32_t ClosedRuntime_IsInitialized() { Note(1); return s_Control.initialized; }
// The log callback is only stored, not called, which leaves it to the test to send a message
// through it.
FAKE_EXPORT int32_t ClosedRuntime_Initialize(int32_t api, ClosedRuntimeLogCallback log)
{
    Note(2);
    s_Control.initializeApi = api;
    s_Control.logCallback = log;
    return s_Control.initializeResult;
}
FAKE_EXPORT void ClosedRuntime_Shutdown() { Note(3); }
FAKE_EXPORT void* ClosedRuntime_GetNativePointer(int32_t flag)
{
    Note(6);
    s_Control.nativePointerFlag = flag;
    return s_Control.nativePointer;
}
FAKE_EXPORT const void* ClosedRuntime_GetAdapter() { Note(7); return s_Control.adapter; }
FAKE_EXPORT const void* ClosedRuntime_GetAudioOutputId() { Note(8); return s_Control.audioOutput; }
FAKE_EXPORT const void* ClosedRuntime_GetAudioInputId() { Note(9); return s_Control.audioInput; }
FAKE_EXPORT void ClosedRuntime_RenderStart() { Note(10); }
// A null flag is recorded as -1, so it can be told apart from a flag of 0 or 1.
FAKE_EXPORT void ClosedRuntime_RenderStop(const int32_t* flag)
{
    Note(11);
    s_Control.renderStopFlag = flag ? *flag : -1;
}
// Accepts any texture with a fixed 1 and ignores its arguments; nothing is written through the
// last pointer.
FAKE_EXPORT int32_t ClosedRuntime_EyeTextureCreated(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                                    int32_t, void**)
{
    Note(12);
    return 1;
}
FAKE_EXPORT int32_t ClosedRuntime_EyeTextureReleased(int32_t, int32_t) { Note(13); return 1; }
FAKE_EXPORT uint64_t ClosedRuntime_GetEyeRenderSize(int32_t) { Note(14); return s_Control.eyeRenderSize; }
FAKE_EXPORT int32_t ClosedRuntime_GetEyeTextureCount() { Note(15); return s_Control.textureCount; }
FAKE_EXPORT int32_t ClosedRuntime_SetTextureOrientation(int32_t value)
{
    Note(17);
    s_Control.orientationArgument = value;
    return s_Control.orientationResult;
}
// The first eight scales are kept in order. A ninth is still counted and answered, but its value
// is not stored, which keeps the write inside the array.
FAKE_EXPORT int32_t ClosedRuntime_SetEyeTextureScale(float scale)
{
    Note(21);
    if (s_Control.eyeScaleCount < 8)
        s_Control.eyeScales[s_Control.eyeScaleCount++] = scale;
    return s_Control.eyeScaleResult;
}
FAKE_EXPORT int32_t ClosedRuntime_SetViewportScale(float scale)
{
    Note(23);
    if (s_Control.viewportScaleCount < 8)
        s_Control.viewportScales[s_Control.viewportScaleCount++] = scale;
    return s_Control.viewportScaleResult;
}
// Leaves the output arguments untouched, so the caller sees whatever it had put there before the
// call.
FAKE_EXPORT void ClosedRuntime_GetHiddenAreaMesh(int32_t, const float**, int32_t*, const uint16_t**) { Note(24); }
// All four values are written whatever viewportResult says, so the pointers must not be null, and
// a caller is tested on heeding the result and not the values.
FAKE_EXPORT int32_t ClosedRuntime_GetEyeViewport(int32_t, int32_t* x, int32_t* y, int32_t* w, int32_t* h)
{
    Note(27);
    *x = s_Control.viewport[0];
    *y = s_Control.viewport[1];
    *w = s_Control.viewport[2];
    *h = s_Control.viewport[3];
    return s_Control.viewportResult;
}
FAKE_EXPORT void ClosedRuntime_FrameEvent(const void*) { Note(28); }
FAKE_EXPORT void ClosedRuntime_RenderEvent8(const void*) { Note(29); }
FAKE_EXPORT void ClosedRuntime_RenderEvent1(const void*) { Note(30); }
FAKE_EXPORT void ClosedRuntime_RenderEvent2(const void*) { Note(31); }
FAKE_EXPORT void ClosedRuntime_Recenter(int32_t value)
{
    Note(41);
    s_Control.recenterArgument = value;
}
FAKE_EXPORT int32_t ClosedRuntime_GetStatus(int32_t query)
{
    Note(42);
    s_Control.statusArgument = query;
    return s_Control.status;
}
// The mask keeps the index between 0 and 7 for any node: 9 reads slot 1 and -1 reads slot 7.
FAKE_EXPORT int32_t ClosedRuntime_IsNodeTracked(int32_t node) { Note(43); return s_Control.nodeTracked[node & 7]; }
FAKE_EXPORT int32_t ClosedRuntime_IsNodeValid(int32_t node) { Note(44); return s_Control.nodeValid[node & 7]; }
FAKE_EXPORT void ClosedRuntime_GetNodePose(ClosedRuntimePose* pose, int32_t node)
{
    Note(45);
    *pose = s_Control.poses[node & 7];
}
// Both eyes get the same values. The whole stored array is copied, so the caller's buffer must be
// at least that large.
FAKE_EXPORT void ClosedRuntime_GetEyeFieldOfView(float* values, int32_t)
{
    Note(48);
    std::memcpy(values, s_Control.fieldOfView, sizeof s_Control.fieldOfView);
}
FAKE_EXPORT const char* ClosedRuntime_GetModelName() { Note(49); return s_Control.modelName; }
FAKE_EXPORT int32_t ClosedRuntime_GetPauseState(const void*) { Note(52); return s_Control.pauseState; }
FAKE_EXPORT int32_t ClosedRuntime_IsQuitRequested(const void*) { Note(53); return s_Control.quit; }
FAKE_EXPORT int32_t ClosedRuntime_IsRestartRequested(const void*) { Note(55); return s_Control.restart; }
// Any type other than the remote is answered with the touch state.
FAKE_EXPORT void ClosedRuntime_GetControllerState(ClosedRuntimeControllerState* state, int32_t types)
{
    Note(56);
    *state = types == kClosedRuntimeControllerRemote ? s_Control.remote : s_Control.touch;
}
#ifndef FAKE_WITHOUT_LAYER
// Building with FAKE_WITHOUT_LAYER drops this symbol, giving a library in which looking it up
// fails. The values are copied and can be compared after the call, while the texture is kept only
// as a pointer.
FAKE_EXPORT int32_t ClosedRuntime_SetLayer(int32_t id, void* texture, const float* values)
{
    Note(58);
    s_Control.layerId = id;
    s_Control.layerTexture = texture;
    std::memcpy(s_Control.layerValues, values, sizeof s_Control.layerValues);
    return s_Control.layerResult;
}
#endif

// The entry points the player resolves but does not call.
#define FAKE_UNUSED(n) FAKE_EXPORT void ClosedRuntime_Entry##n() { Note(n); }
// These fill the gaps between the numbers above, so that 0 to 58 each occur once. The leading zero
// gives the two-digit name, and it also makes the number octal: 04 and 05 still count as 4 and 5,
// but 08 or 09 would not compile.
FAKE_UNUSED(04)
FAKE_UNUSED(05)
FAKE_UNUSED(16)
FAKE_UNUSED(18)
FAKE_UNUSED(19)
#ifndef FAKE_WITHOUT_ENTRY20
FAKE_UNUSED(20)
#endif
FAKE_UNUSED(22)
FAKE_UNUSED(25)
FAKE_UNUSED(26)
FAKE_UNUSED(32)
FAKE_UNUSED(33)
FAKE_UNUSED(34)
FAKE_UNUSED(35)
FAKE_UNUSED(36)
FAKE_UNUSED(37)
FAKE_UNUSED(38)
FAKE_UNUSED(39)
FAKE_UNUSED(40)
FAKE_UNUSED(46)
FAKE_UNUSED(47)
FAKE_UNUSED(50)
FAKE_UNUSED(51)
FAKE_UNUSED(54)
FAKE_UNUSED(57)
