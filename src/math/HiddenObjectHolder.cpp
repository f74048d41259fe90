#include "math/HiddenObjectHolder.h"

#include "core/memory/NewTagged.h"

namespace
{
HiddenObjectHolder* s_Holder = nullptr;
void (*s_Listener)(int32_t, float) = nullptr;
}

void HiddenObjectHolder::Create()
{
    if (!s_Holder)
        s_Holder = NewTagged<HiddenObjectHolder>(MemoryCategory::Default);
}

void HiddenObjectHolder::Destroy()
{
    DeleteTagged(s_Holder, MemoryCategory::Default);
    s_Holder = nullptr;
}

void HiddenObjectHolder::SetDefaultEnvironment(int32_t texture, float intensity)
{
    m_DefaultTexture = texture;
    m_DefaultIntensity = intensity;
    ++m_EnvironmentChanges;
    if (s_Listener)
        s_Listener(texture, intensity);
}

void HiddenObjectHolder::SetEnvironmentListener(void (*listener)(int32_t texture, float intensity))
{
    s_Listener = listener;
}

HiddenObjectHolder* GetHiddenObjectHolder()
{
    return s_Holder;
}
