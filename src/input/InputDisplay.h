#pragma once

#include <cstdint>

// What input needs of the display manager, which sits above it: the view
// height in pixels (mouse positions have their origin at the bottom left,
// event positions at the top left) and the display's dots per inch. The
// display manager installs the queries when it is made; without them the
// height and the dots per inch read 0.
struct InputDisplayQueries
{
    int32_t (*getHeight)();
    float (*getDotsPerInch)();
};
void SetInputDisplayQueries(const InputDisplayQueries* queries);
int32_t GetInputDisplayHeight();
float GetInputDisplayDotsPerInch();
