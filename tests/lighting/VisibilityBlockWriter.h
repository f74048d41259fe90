#pragma once

// Moved to the lighting data writer.
#include "lighting/writer/VisibilityBlockWriter.h"
