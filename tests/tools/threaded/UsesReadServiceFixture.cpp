#include "ReadServiceFixture.h"
