// Includes no header of tests/; the engine's own headers are not read, so the check passes it.
#include "core/threads/Thread.h"

int Answer()
{
    return 42;
}
