#pragma once

#include <cstdlib>
#include <optional>
#include <string>

// Sets (or, with null, removes) an environment variable for the life of the
// object and then puts back what it was, so tests that share a process see the
// environment they started with.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* name, const char* value) : m_Name(name)
    {
        if (const char* before = std::getenv(name))
            m_Before = before;
        Put(value);
    }
    ~ScopedEnvironment() { Put(m_Before ? m_Before->c_str() : nullptr); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    void Put(const char* value)
    {
        if (value)
            setenv(m_Name.c_str(), value, 1);
        else
            unsetenv(m_Name.c_str());
    }

    std::string m_Name;
    std::optional<std::string> m_Before;
};
