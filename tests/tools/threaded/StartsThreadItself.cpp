/*
 * Starts and joins its own thread without calling the included fixture's function.
 */
#include "JobQueueFixture.h"

void RunOnAThread()
{
    std::thread worker([] {});
    worker.join();
}
