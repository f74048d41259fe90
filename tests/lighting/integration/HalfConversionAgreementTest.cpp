#include "images/HalfConversion.h"
#include "images/ImageTables.h"
#include "lighting/runtime/base/LightingByteOrder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{

// The runtime keeps its own conversion (its rounding is fixed and it stands
// apart from the image kernels); both round half away from zero, so they agree
// wherever neither saturates.
TEST(HalfConversionAgreementTest, TheRuntimeAndTheImageKernelsAgreeBelowTheHalfRange)
{
    InitImageTables();
    int checked = 0;
    for (uint64_t bits = 0; bits < 0x100000000ull; bits += 0x10001ull)
    {
        float value;
        const uint32_t word = uint32_t(bits);
        std::memcpy(&value, &word, sizeof(value));
        if (!std::isfinite(value) || std::fabs(value) >= 65520.0f)
            continue;
        const uint16_t runtime = LightingRuntime::FloatToHalf(value);
        // The runtime keeps the sign of a value too small for a half; the image
        // kernels give +0 for it.
        if (runtime == 0x8000)
        {
            EXPECT_EQ(::FloatToHalf(value) & 0x7FFF, 0) << std::hex << word;
            continue;
        }
        ASSERT_EQ(runtime, ::FloatToHalf(value)) << std::hex << word;
        ++checked;
    }
    EXPECT_GT(checked, 20000);
}

} // namespace
