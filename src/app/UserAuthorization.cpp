/*
 * Keeps one process-wide authorization record, built on first use, and answers mask and idle
 * queries from it.
 */
#include "app/UserAuthorization.h"

UserAuthorization& GetUserAuthorization()
{
    static UserAuthorization s_Authorization;
    return s_Authorization;
}

bool HasUserAuthorization(uint32_t mask)
{
    return (GetUserAuthorization().granted & mask) == mask;
}

bool IsUserAuthorizationIdle()
{
    return GetUserAuthorization().requested == 0;
}
