#include "images/ImageTables.h"

#include "images/HalfConversion.h"

#include <mutex>

ImageTables g_ImageTables;

void BuildLuminanceTables(ImageTables& tables)
{
    for (int i = 0; i < 256; ++i)
    {
        tables.luminanceRed[i] = uint8_t(float(i) * kLuminanceRedWeight);
        tables.luminanceGreen[i] = uint8_t(float(i) * kLuminanceGreenWeight);
        tables.luminanceBlue[i] = uint8_t(float(i) * kLuminanceBlueWeight);
    }
}

void InitImageTables()
{
    // A plain flag would let a second thread read half-built tables while the
    // first still writes them.
    static std::once_flag built;
    std::call_once(built, [] {
        BuildHalfTables(g_ImageTables);
        BuildLuminanceTables(g_ImageTables);
    });
}
