#pragma once

#include <locale>
#include <string>

// Numbers are written and read the same way whatever locale the user runs
// with: while the guard lives, the global locale (the C++ streams' and the C
// library's) has its numeric category replaced by the classic one. The
// previous locale comes back when the guard ends, or earlier with Restore.
class ScopedNumericLocale
{
public:
    ScopedNumericLocale();
    ~ScopedNumericLocale() { Restore(); }
    ScopedNumericLocale(const ScopedNumericLocale&) = delete;
    ScopedNumericLocale& operator=(const ScopedNumericLocale&) = delete;

    void Restore();

private:
    std::locale m_Previous;
    std::string m_PreviousNumeric;
    bool m_Active = false;
};
