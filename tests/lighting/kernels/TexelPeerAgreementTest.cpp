#include "lighting/kernels/TexelCodecs.h"
#include "lighting/kernels/TexelFormats.h"

#include <glm/gtc/packing.hpp>
#include <gtest/gtest.h>

#include <random>

namespace
{
uint32_t OurWord(float r, float g, float b, uint32_t code)
{
    return uint32_t(EncodeTexel(_mm_setr_ps(r, g, b, 0.0f), code, 1));
}

// The shared-exponent form follows the same rounding as glm's packF3x9_E1x5
// (round half up against the largest channel's exponent) except in the
// halving step, where we shift the rounded mantissas and glm rounds again.
TEST(TexelPeerAgreement, SharedExponentMatchesGlmOutsideTheHalvingStep)
{
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    int compared = 0;
    for (int i = 0; i < 20000; ++i)
    {
        const float scale = std::ldexp(1.0f, int(rng() % 30) - 14);
        const float c[3] = {unit(rng) * scale, unit(rng) * scale, unit(rng) * scale};
        const uint32_t ours = OurWord(c[0], c[1], c[2], TexelSharedExponent);
        const uint32_t peer = glm::packF3x9_E1x5(glm::vec3(c[0], c[1], c[2]));
        // Our stored exponent is one above the unhalved one only after halving.
        const float peak = std::max({c[0], c[1], c[2]});
        int e;
        std::frexp(peak, &e);
        if (int(ours >> 27) != e + 15)
            continue;
        ++compared;
        ASSERT_EQ(ours, peer) << c[0] << " " << c[1] << " " << c[2];
    }
    EXPECT_GT(compared, 15000);
}

// The packed-float form rounds half a unit up where glm truncates: they agree
// on every value the 11- and 10-bit fields hold exactly.
TEST(TexelPeerAgreement, PackedFloatMatchesGlmOnExactValues)
{
    for (uint32_t field = 0x40; field < 0x7C0; ++field)
    {
        float out[4];
        const uint32_t word = field | (field << 11) | ((field >> 1) << 22);
        ASSERT_TRUE(DecodeTexel(TexelPackedFloat, 1, word, 0, out));
        EXPECT_EQ(OurWord(out[0], out[1], out[2], TexelPackedFloat),
                  glm::packF2x11_1x10(glm::vec3(out[0], out[1], out[2])))
            << std::hex << field;
    }
}
} // namespace
