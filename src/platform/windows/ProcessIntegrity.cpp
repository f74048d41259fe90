#include "platform/windows/ProcessIntegrity.h"

namespace {

bool s_Override = false;
uint32_t s_Level = kIntegrityLevelMedium;
uint32_t s_Error = 0;

} // namespace

uint32_t QueryTokenIntegrityLevel(uint32_t& level)
{
    level = 0;
    if (s_Override)
    {
        if (s_Error != 0)
            return s_Error;
        level = s_Level;
        return 0;
    }
    level = kIntegrityLevelMedium;
    return 0;
}

void SetTokenIntegrityForTesting(bool active, uint32_t level, uint32_t error)
{
    s_Override = active;
    s_Level = level;
    s_Error = error;
}
