/*
 * Keeps one global holder of the default environment beside two callbacks that live apart from it,
 * so a listener or item source stays registered across Destroy and Create.
 */
#include "math/HiddenObjectHolder.h"

#include "core/memory/NewTagged.h"

namespace
{
HiddenObjectHolder* s_Holder = nullptr;
void (*s_Listener)(int32_t, float) = nullptr;
void (*s_ItemSource)(EnvironmentItemArrays&) = nullptr;
}

void HiddenObjectHolder::Create()
{
    // A repeated call keeps the existing holder and its settings.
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
    // Counted even when the values are unchanged, and before the listener runs, so a listener
    // reading the holder sees the new state.
    ++m_EnvironmentChanges;
    if (s_Listener)
        s_Listener(texture, intensity);
}

void HiddenObjectHolder::SetEnvironmentListener(void (*listener)(int32_t texture, float intensity))
{
    // The current environment is not replayed; the listener hears only later calls.
    s_Listener = listener;
}

void HiddenObjectHolder::CopySnapshot(HiddenObjectSnapshot& snapshot) const
{
    snapshot.settings = HiddenObjectSettings{m_DefaultTexture, m_DefaultIntensity};
    if (s_ItemSource)
    {
        s_ItemSource(snapshot.items);
        return;
    }
    // Without a source, a reused snapshot must not keep items from an earlier copy.
    snapshot.items.cubeBoxes.ResizeUninitialized(0);
    snapshot.items.cubeRecords.ResizeUninitialized(0);
    snapshot.items.cardPlanes.ResizeUninitialized(0);
    snapshot.items.cardRecords.ResizeUninitialized(0);
}

void HiddenObjectHolder::SetItemSource(void (*source)(EnvironmentItemArrays& into))
{
    s_ItemSource = source;
}

HiddenObjectHolder* GetHiddenObjectHolder()
{
    return s_Holder;
}
