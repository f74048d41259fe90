#include "gfx/shaders/StoredProgramVariant.h"

StoredProgramVariant::StoredProgramVariant()
{
    // Room for a typical program's parameters.
    vectorParams.reserve(8);
    matrixParams.reserve(4);
    textureParams.reserve(4);
}
