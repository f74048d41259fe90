#pragma once

#include <string>
#include <sys/types.h>

// A virtual X server of the test's own: the server picks a free display
// number and reports it through a pipe, so that no other server running on
// this machine is reached by mistake. Stopped with the object.
class VirtualDisplay
{
public:
    VirtualDisplay() = default;
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // False when the server is not installed or does not start. The screen
    // is WIDTHxHEIGHTxDEPTH.
    bool Start(const char* screen = "640x480x24");
    // ":N" once started.
    const std::string& GetName() const { return m_Name; }

private:
    pid_t m_Server = -1;
    std::string m_Name;
};
