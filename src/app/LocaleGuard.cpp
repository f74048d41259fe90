#include "app/LocaleGuard.h"

#include <clocale>

// The fixed named locale whose numeric category every run uses.
constexpr const char kNumericLocaleName[] = "C";

ScopedNumericLocale::ScopedNumericLocale()
{
    // Throws std::runtime_error when the named locale cannot be made.
    const std::locale numeric(std::locale(), std::locale(kNumericLocaleName), std::locale::numeric);
    m_Previous = std::locale::global(numeric);
    const char* current = std::setlocale(LC_NUMERIC, nullptr);
    m_PreviousNumeric = current ? current : kNumericLocaleName;
    std::setlocale(LC_NUMERIC, kNumericLocaleName);
    m_Active = true;
}

void ScopedNumericLocale::Restore()
{
    if (!m_Active)
        return;
    m_Active = false;
    std::locale::global(m_Previous);
    std::setlocale(LC_NUMERIC, m_PreviousNumeric.c_str());
}
