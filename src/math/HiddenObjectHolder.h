#pragma once

#include <cstdint>

// The global holder of hidden environment items. What the renderers read of it
// today is the default environment: the scene's selected reflection texture
// (an instance id, 0 for none) and its intensity. The item tables of the
// environment items come with the reflection probes.
class HiddenObjectHolder
{
public:
    static void Create();
    static void Destroy();

    // Stores both and rebuilds what depends on them.
    void SetDefaultEnvironment(int32_t texture, float intensity);
    int32_t GetDefaultTexture() const { return m_DefaultTexture; }
    float GetDefaultIntensity() const { return m_DefaultIntensity; }
    // How often the default environment was handed over.
    int32_t GetEnvironmentChangeCount() const { return m_EnvironmentChanges; }
    // Who keeps the probes hears of every change (filled by the floor that has them).
    static void SetEnvironmentListener(void (*listener)(int32_t texture, float intensity));

private:
    int32_t m_DefaultTexture = 0;
    float m_DefaultIntensity = 1.0f;
    int32_t m_EnvironmentChanges = 0;
};

// Null before Create and after Destroy.
HiddenObjectHolder* GetHiddenObjectHolder();
