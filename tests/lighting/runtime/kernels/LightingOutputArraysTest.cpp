/*
 * Checks the size and init functions of three output array kinds through integration hooks that
 * compute sizes from a fake system, which is a single int32_t holding the element count. The
 * fixture installs the hooks before a test and removes them afterwards. The last test runs outside
 * the fixture and clears the hooks itself, to see what is answered without an integration.
 */
#include "lighting/runtime/base/LightingIntegrationHooks.h"
#include "lighting/runtime/kernels/LightingOutputArrays.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

int32_t OutputArraysElementCount(const void* system)
{
    return *static_cast<const int32_t*>(system);
}

class OutputArraysTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LightingIntegrationHooks h{};
        // A system whose first word is its element count and which has every kind.
        h.getColourOutputSize = [](const void* s) { return OutputArraysElementCount(s) * 4 + 32; };
        h.getHalfOutputSize = [](const void* s) { return OutputArraysElementCount(s) * 8 + 32; };
        // A negative count stands for a system that lacks this kind, so the size is -1 instead of
        // 31.
        h.getByteOutputSize = [](const void* s) { return OutputArraysElementCount(s) < 0 ? -1 : OutputArraysElementCount(s) + 32; };
        SetLightingIntegrationHooks(&h);
    }
    void TearDown() override { SetLightingIntegrationHooks(nullptr); }
};

} // namespace

TEST_F(OutputArraysTest, HeaderCarriesTheCountAndMissingPartsGiveNull)
{
    const int32_t system = 5;
    // Sized for the largest kind, 32 + 8 * 5 = 72 bytes.
    alignas(16) uint8_t memory[32 + 8 * 5];
    struct Kind
    {
        void* (*init)(const void*, void*);
        int32_t (*size)(const void*);
        int32_t expectedSize;
    } kinds[] = {{InitColourOutputArray, GetColourOutputSize, 52},
                 {InitHalfOutputArray, GetHalfOutputSize, 72},
                 {InitByteOutputArray, GetByteOutputSize, 37}};
    for (const Kind& kind : kinds)
    {
        // The nonzero fill shows that the zeros found below were written by init; bytes 16 to 19
        // are exempt because they hold the count.
        std::memset(memory, 0xAB, sizeof(memory));
        EXPECT_EQ(kind.size(&system), kind.expectedSize);
        EXPECT_EQ(kind.init(&system, memory), memory);
        EXPECT_EQ(OutputArrayCount(memory), 5);
        for (int i = 0; i < 32; ++i)
        {
            if (i < 16 || i >= 20)
            {
                EXPECT_EQ(memory[i], 0) << i;
            }
        }
        EXPECT_EQ(kind.init(nullptr, memory), nullptr);
        EXPECT_EQ(kind.init(&system, nullptr), nullptr);
        EXPECT_EQ(kind.size(nullptr), -1);
    }
    const int32_t noKind = -1;
    EXPECT_EQ(GetByteOutputSize(&noKind), -1);
    EXPECT_EQ(InitByteOutputArray(&noKind, memory), nullptr);
}

TEST(OutputArraysLeast, WithoutAnIntegrationEverySystemLacksEveryKind)
{
    SetLightingIntegrationHooks(nullptr);
    const int32_t system = 5;
    alignas(16) uint8_t memory[64];
    EXPECT_EQ(GetColourOutputSize(&system), -1);
    EXPECT_EQ(GetHalfOutputSize(&system), -1);
    EXPECT_EQ(InitColourOutputArray(&system, memory), nullptr);
    // Least kernels report no work.
    int32_t cost = 9;
    // The hook stays callable with no integration set, and it overwrites the 9 with 0.
    EXPECT_FALSE(GetLightingIntegrationHooks().runProbeSetKernel(nullptr, &cost));
    EXPECT_EQ(cost, 0);
}
