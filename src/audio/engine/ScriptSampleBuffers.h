#pragma once

// The manager's reusable managed float arrays for script filters; made on
// first use and remade after a script domain reload.
class ScriptSampleBuffers
{
public:
    static ScriptSampleBuffers* Create();
    static void Destroy(ScriptSampleBuffers* buffers);
    // Re-creates the script arrays; none exist yet.
    void Allocate();
    int allocations = 0;
};
