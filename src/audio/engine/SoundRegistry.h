#pragma once

// The registry of the engine sounds that clips and emitters share. Made at
// engine start, updated after the manager's update, shut down before the
// engine objects go.
class SoundRegistry
{
public:
    static SoundRegistry* Create();
    static void Destroy(SoundRegistry* registry);
    void Update();
    void Shutdown();
};
