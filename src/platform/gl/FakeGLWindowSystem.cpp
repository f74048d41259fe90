/*
 * Answers window-system calls from the public script fields and records the requests, so code that
 * sets up contexts can run without a driver. A drawable belongs to its window and lives in
 * m_Drawables until ForgetWindow or the destructor; a context is a heap token kept in m_Contexts
 * until the destructor. Which context and drawable are current is kept per thread, outside the
 * object, so instances used on one thread share that state. Outside the destructor, m_Lock guards
 * the two containers.
 */
#include "platform/gl/FakeGLWindowSystem.h"

#include <algorithm>

struct FakeGLWindowSystem::Context
{
    bool live = true;
};

namespace
{

thread_local GLContextHandle t_Current = nullptr;
thread_local GLDrawable* t_CurrentDrawable = nullptr;

// Looks a name up in a list of name/value pairs that ends at a zero name. A null list or an absent
// name gives the fallback, and the first match wins. Only names are tested for zero, so a value of
// 0 does not end the list.
int32_t ValueOf(const int32_t* attributes, int32_t name, int32_t otherwise)
{
    for (const int32_t* a = attributes; a && a[0] != 0; a += 2)
        if (a[0] == name)
            return a[1];
    return otherwise;
}

} // namespace

FakeGLWindowSystem::FakeGLWindowSystem() = default;

FakeGLWindowSystem::~FakeGLWindowSystem()
{
    for (auto& [window, drawable] : m_Drawables)
        delete drawable;
    for (Context* context : m_Contexts)
        delete context;
    // Clears the calling thread's pointers only; another thread that still has a context current
    // keeps its own copies.
    t_Current = nullptr;
    t_CurrentDrawable = nullptr;
}

int32_t FakeGLWindowSystem::LiveContexts() const
{
    // Takes the lock because a context may be added or marked dead on another thread during the
    // count.
    std::lock_guard<std::mutex> hold(m_Lock);
    return int32_t(
        std::count_if(m_Contexts.begin(), m_Contexts.end(), [](const Context* c) { return c->live; }));
}

GLDrawable* FakeGLWindowSystem::GetDrawable(void* window)
{
    if (drawablesFail || !window)
        return nullptr;
    std::lock_guard<std::mutex> hold(m_Lock);
    // A reference into the map: the new drawable assigned below is stored at once, and a later
    // call with the same window returns the same pointer.
    GLDrawable*& drawable = m_Drawables[window];
    if (!drawable)
    {
        drawable = new GLDrawable;
        drawable->window = window;
    }
    return drawable;
}

// Does nothing, because the drawable stays cached for its window and is freed by ForgetWindow or
// the destructor.
void FakeGLWindowSystem::ReleaseDrawable(void*, GLDrawable*)
{
}

void FakeGLWindowSystem::ForgetWindow(void* window)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    auto it = m_Drawables.find(window);
    if (it == m_Drawables.end())
        return;
    // Must come before the delete, or GetCurrentDrawable on this thread would return a freed
    // pointer.
    if (t_CurrentDrawable == it->second)
        t_CurrentDrawable = nullptr;
    delete it->second;
    m_Drawables.erase(it);
}

int32_t FakeGLWindowSystem::CountPixelFormats(GLDrawable*)
{
    return int32_t(formats.size());
}

int32_t FakeGLWindowSystem::ChoosePixelFormats(GLDrawable*, const int32_t* attributes, int32_t capacity,
                                               int32_t* out, uint32_t* found)
{
    std::vector<int32_t> list;
    // Copies the pairs without the ending zero; unlike ValueOf, this loop needs a non-null list.
    for (const int32_t* a = attributes; a[0] != 0; a += 2)
        list.insert(list.end(), {a[0], a[1]});
    formatChoices.push_back(list);
    const bool stereo = ValueOf(attributes, kPixelFormatStereo, 0) != 0;
    *found = 0;
    // Stereo is the one attribute that filters; the others are just recorded. Numbers handed out
    // are index + 1, so with the default formats and a capacity of 2 the result is 1, 2. Finding
    // no match still returns 1, with found at 0.
    for (size_t i = 0; i < formats.size() && int32_t(*found) < capacity; ++i)
        if (!stereo || formats[i].stereo)
            out[(*found)++] = int32_t(i) + 1;
    return 1;
}

int32_t FakeGLWindowSystem::GetPixelFormatSamples(GLDrawable*, int32_t format)
{
    // Undoes the + 1: format 3 reads formats[2], 4 samples by default. Numbers outside the list
    // give 0.
    return format >= 1 && size_t(format) <= formats.size() ? formats[size_t(format - 1)].samples : 0;
}

int32_t FakeGLWindowSystem::ChooseLegacyPixelFormat(GLDrawable*, const GLPixelFormatDescriptor& descriptor)
{
    ++legacyFormatChoices;
    formatDescriptors.push_back(descriptor);
    return formats.empty() ? 0 : 1;
}

bool FakeGLWindowSystem::SetPixelFormat(GLDrawable* drawable, int32_t format,
                                        const GLPixelFormatDescriptor& descriptor, int32_t, int32_t)
{
    // Counted per window and recorded before the range check, so a refused number shows up in the
    // record too.
    ++setPixelFormatCalls[drawable->window];
    chosenFormats[drawable->window] = format;
    formatDescriptors.push_back(descriptor);
    drawable->format = format;
    return format >= 1 && size_t(format) <= formats.size();
}

GLContextHandle FakeGLWindowSystem::CreateLegacyContext(GLDrawable*)
{
    // Refused before the counter, so legacyContextsMade holds successes only.
    if (legacyContextsFail)
        return nullptr;
    std::lock_guard<std::mutex> hold(m_Lock);
    ++legacyContextsMade;
    m_Contexts.push_back(new Context);
    return m_Contexts.back();
}

GLContextHandle FakeGLWindowSystem::CreateContextWithAttributes(GLDrawable*, GLContextHandle,
                                                                const int32_t* attributes)
{
    ContextRequest request;
    for (const int32_t* a = attributes; a[0] != 0; a += 2)
        request.attributes.insert(request.attributes.end(), {a[0], a[1]});
    // Major x 10 + minor, with 1.0 assumed when absent. By default a desktop request for 4.5 gives
    // 45 and is granted, while 4.6 gives 46 and is refused.
    const int32_t version =
        ValueOf(attributes, kContextMajorVersion, 1) * 10 + ValueOf(attributes, kContextMinorVersion, 0);
    const bool embedded = (ValueOf(attributes, kContextProfileMask, 0) & kContextEmbeddedProfileBit) != 0;
    request.granted = version <= (embedded ? maxEmbeddedVersion : maxDesktopVersion);
    // Recorded before the early return, so refused attempts can be seen in order as well.
    contextRequests.push_back(request);
    if (!request.granted)
        return nullptr;
    std::lock_guard<std::mutex> hold(m_Lock);
    m_Contexts.push_back(new Context);
    return m_Contexts.back();
}

bool FakeGLWindowSystem::DeleteContext(GLContextHandle context)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    for (Context* c : m_Contexts)
        if (c == context && c->live)
        {
            // Only marked dead: the token keeps its address until the destructor, so a second
            // delete of the same handle finds no live match and returns false.
            c->live = false;
            ++contextsDeleted;
            if (t_Current == context)
                t_Current = nullptr;
            return true;
        }
    return false;
}

bool FakeGLWindowSystem::MakeCurrent(GLDrawable* drawable, GLContextHandle context)
{
    ++makeCurrentCalls;
    // Releasing with a null context succeeds even when failures are scripted. A scripted failure
    // leaves the previous context and drawable current.
    if (context && makeCurrentFails)
        return false;
    t_Current = context;
    t_CurrentDrawable = context ? drawable : nullptr;
    return true;
}

GLContextHandle FakeGLWindowSystem::GetCurrentContext()
{
    return t_Current;
}

GLDrawable* FakeGLWindowSystem::GetCurrentDrawable()
{
    return t_CurrentDrawable;
}

bool FakeGLWindowSystem::SetSwapInterval(int32_t interval)
{
    // Recorded even when the scripted answer is false.
    lastSwapInterval = interval;
    return swapInterval;
}

bool FakeGLWindowSystem::SwapBuffers(GLDrawable* drawable)
{
    ++swaps;
    return drawable != nullptr;
}
