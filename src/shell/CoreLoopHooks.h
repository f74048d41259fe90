#pragma once

// Fills the shell's own hooks (1: the wait for the target frame rate and the
// time manager's advance), those of the job-system facade (12) and those
// of the phase scheduler (31, 34, 37, 42, 52, 55, 57, 65, 79) and the component
// update lists (fixed update 36, update 51, late update 63), the input
// manager's (24 axes, 46 and 93 keyboard capture, 90 frame end, 91 event queue), the delayed calls
// (27 early, 43 fixed step while the world runs, 53 and 66 update, 84 after
// rendering when the frame tick flag is set), and hands the scheduler the job
// queue.
void InstallCoreLoopHooks();
