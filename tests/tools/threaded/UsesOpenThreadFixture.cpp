#include "../threaded/OpenThreadFixture.h"
