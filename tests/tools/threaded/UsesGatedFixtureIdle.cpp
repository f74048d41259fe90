// Includes the fixture but never starts its workers.
#include "GatedFixture.h"
