#pragma once

// A fixture that starts nothing itself but includes one that does.
#include "JobQueueFixture.h"
