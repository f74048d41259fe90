#pragma once

// Slots of the optional modules. A module fills its slot when it is created and
// empties it when it is destroyed; callers test for an absent module.

class AudioModuleInterface
{
public:
    virtual ~AudioModuleInterface() = default;
    virtual bool Query() = 0;
};

AudioModuleInterface* GetAudioModule();
void SetAudioModule(AudioModuleInterface* module);

// The audio module's answer; false without an audio module.
bool AudioModuleQuery();

class TextModuleInterface
{
public:
    virtual ~TextModuleInterface() = default;
    // Frees the fonts' and text meshes' shared resources before the objects go.
    virtual void ReleaseResources() = 0;
};

// Null while no text module exists.
TextModuleInterface* GetTextModule();
void SetTextModule(TextModuleInterface* module);
