// Starts the job queue through a fixture two includes away, by a path from tests/.
#include "tools/threaded/NestedFixture.h"
