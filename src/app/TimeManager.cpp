#include "app/TimeManager.h"

TimeManager* GetTimeManager()
{
    static TimeManager manager;
    return &manager;
}
