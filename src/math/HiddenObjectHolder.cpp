#include "math/HiddenObjectHolder.h"

#include "core/memory/NewTagged.h"

namespace
{
HiddenObjectHolder* s_Holder = nullptr;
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
}

HiddenObjectHolder* GetHiddenObjectHolder()
{
    return s_Holder;
}
