#include "app/UserAuthorization.h"

UserAuthorization& GetUserAuthorization()
{
    static UserAuthorization s_Authorization;
    return s_Authorization;
}
