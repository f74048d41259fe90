#pragma once

// A fixture that starts the default job queue's workers.
inline void SetUpJobQueueFixture()
{
    StartDefaultJobQueue();
}
