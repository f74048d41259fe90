#include "player/PlayerServiceEntries.h"
#include "shell/ProgramEntry.h"

int main(int argc, char** argv)
{
    const int code = PlayerMain(argc, argv);
    // The memory manager is gone by now, and with it the blocks that static
    // objects still hold: the process ends without running their destructors.
    ExitProcessNow(code);
}
