/*
 * Exercises the sampler cache and the translation of a sampler key into a D3D12 sampler
 * description. The fixture tests take and drop users through SamplerBinding, then compare
 * descriptor addresses, the number of keys and the number of users per key. A key stays in the
 * cache once created, while its user count follows the bindings that hold it. The description test
 * needs no cache and feeds keys straight to BuildSamplerDesc.
 */
#include "gfx/d3d12/D3D12Samplers.h"

#include "D3D12TestSupport.h"

namespace
{

class D3D12SamplersTest : public D3D12SamplerCacheTest
{
protected:
    // Dereferences without a check, so a test may call it only while the fixture has a cache.
    SamplerCache& Cache() { return *GetSamplerCache(); }
};

// Filter 0, 1 and 2 come out as point, linear with point mips, and fully linear; address 0 is wrap
// and 1 is clamp. The flags decide later whether the filter is honoured.
SamplerKey Key(uint8_t filter, uint8_t address, uint8_t anisotropy = 0, uint8_t flags = 0, float bias = 0.0f)
{
    SamplerKey key = {};
    key.mipBias = bias;
    key.filter = filter;
    key.addressMode = address;
    key.anisotropy = anisotropy;
    key.flags = flags;
    return key;
}

TEST_F(D3D12SamplersTest, TheDefaultAndTheFourBuiltInsExistAfterCreate)
{
    // Index order is point clamp, linear clamp, point repeat, linear repeat.
    const SamplerKey expected[4] = {Key(0, 1), Key(1, 1), Key(0, 0), Key(1, 0)};
    for (int index = 0; index < 4; ++index)
    {
        const SamplerBinding& binding = Cache().GetBuiltIn(index);
        EXPECT_EQ(binding.key, expected[index]) << index;
        EXPECT_NE(binding.cpu.ptr, 0u) << index;
        EXPECT_NE(binding.block, nullptr) << index;
    }
    // Point repeat is the default key: one descriptor, two users.
    EXPECT_EQ(Cache().GetBuiltIn(2).cpu.ptr, Cache().GetDefault().ptr);
    // The default and the four built-ins are five users of four keys, because index 2 repeats the
    // default key.
    EXPECT_EQ(Cache().GetKeyCount(), 4u);
    EXPECT_EQ(Cache().GetUserCount(SamplerKey{}), 2);
    EXPECT_EQ(Cache().GetUserCount(Key(1, 1)), 1);
}

TEST_F(D3D12SamplersTest, TexturesSamplingAlikeShareOneDescriptorThatOutlivesItsUsers)
{
    SamplerBinding a;
    SamplerBinding b;
    a.Init();
    b.Init();
    EXPECT_EQ(a.cpu.ptr, Cache().GetDefault().ptr);
    // Counted after Init, when both bindings still sit on the default key, so the two updates may
    // add exactly one key.
    const size_t keys = Cache().GetKeyCount();
    EXPECT_TRUE(a.Update(2, 1, 0, 0.5f, true, 0));
    EXPECT_TRUE(b.Update(2, 1, 0, 0.5f, true, 0));
    EXPECT_EQ(a.cpu.ptr, b.cpu.ptr);
    EXPECT_EQ(Cache().GetKeyCount(), keys + 1);
    const SamplerKey key = a.key;
    EXPECT_EQ(key.flags, kSamplerFlagOption);
    EXPECT_EQ(Cache().GetUserCount(key), 2);
    EXPECT_EQ(Cache().GetUserCount(SamplerKey{}), 2) << "both left the default key";

    // The same parameters again acquire nothing.
    EXPECT_FALSE(a.Update(2, 1, 0, 0.5f, true, 0));
    EXPECT_EQ(Cache().GetUserCount(key), 2);

    // Copied before the release, which resets the binding, to compare with the address a later
    // user gets.
    const D3D12_CPU_DESCRIPTOR_HANDLE shared = a.cpu;
    a.Release();
    b.Release();
    EXPECT_EQ(a.block, nullptr);
    EXPECT_EQ(Cache().GetUserCount(key), 0);
    SamplerBinding c;
    c.Init();
    c.Update(2, 1, 0, 0.5f, true, 0);
    // The key had dropped to zero users, yet the same descriptor comes back and the key count does
    // not grow.
    EXPECT_EQ(c.cpu.ptr, shared.ptr);
    EXPECT_EQ(Cache().GetKeyCount(), keys + 1);
    c.Release();
}

TEST_F(D3D12SamplersTest, UpdateKeepsTheComparisonBitAndSetsTheSuppressionForModeOne)
{
    SamplerBinding binding;
    binding.Init();
    binding.Set(Key(1, 0, 0, kSamplerFlagComparison));
    // Filter, address and anisotropy repeat the key just set, so the change reported here comes
    // from mode 1 alone.
    EXPECT_TRUE(binding.Update(1, 0, 0, 0.0f, false, 1));
    EXPECT_EQ(binding.key.flags, kSamplerFlagComparison | kSamplerFlagNoComparisonFilter);
    EXPECT_TRUE(binding.Update(1, 0, 0, 0.0f, false, 0));
    EXPECT_EQ(binding.key.flags, kSamplerFlagComparison);
    // So is the mark of a format that cannot filter.
    binding.Set(Key(0, 0, 0, kSamplerFlagPointsOnly));
    EXPECT_TRUE(binding.Update(2, 1, 4, 0.0f, true, 0));
    EXPECT_EQ(binding.key.flags, kSamplerFlagPointsOnly | kSamplerFlagOption);
    binding.Release();
}

TEST(D3D12SamplerDesc, FiltersAddressesAndTheFixedFields)
{
    struct Case
    {
        SamplerKey key;
        D3D12_FILTER filter;
    } cases[] = {
        {Key(0, 0), D3D12_FILTER_MIN_MAG_MIP_POINT},
        {Key(1, 0), D3D12_FILTER_MIN_MAG_LINEAR_MIP_POINT},
        {Key(2, 0), D3D12_FILTER_MIN_MAG_MIP_LINEAR},
        {Key(1, 0, 0, kSamplerFlagComparison), D3D12_FILTER_COMPARISON_MIN_MAG_LINEAR_MIP_POINT},
        {Key(2, 0, 4, kSamplerFlagComparison), D3D12_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR},
        // Bit 2 gives a comparison sampler the ordinary filter.
        {Key(1, 0, 0, kSamplerFlagComparison | kSamplerFlagNoComparisonFilter),
         D3D12_FILTER_MIN_MAG_LINEAR_MIP_POINT},
        {Key(2, 0, 1), D3D12_FILTER_MIN_MAG_MIP_LINEAR},
        {Key(2, 0, 2), D3D12_FILTER_ANISOTROPIC},
        {Key(0, 0, 16, kSamplerFlagOption), D3D12_FILTER_ANISOTROPIC},
        // A format that cannot filter samples points, but still compares.
        {Key(2, 0, 0, kSamplerFlagPointsOnly), D3D12_FILTER_MIN_MAG_MIP_POINT},
        {Key(1, 0, 8, kSamplerFlagPointsOnly), D3D12_FILTER_MIN_MAG_MIP_POINT},
        {Key(1, 0, 0, kSamplerFlagPointsOnly | kSamplerFlagComparison), D3D12_FILTER_COMPARISON_MIN_MAG_LINEAR_MIP_POINT},
    };
    for (const Case& c : cases)
    {
        // Anisotropy 1 keeps the linear filter and 2 switches to anisotropic, which also overrides
        // filter 0. A comparison key with anisotropy 4 stays linear, and the points-only flag
        // beats anisotropy 8.
        const D3D12_SAMPLER_DESC desc = BuildSamplerDesc(c.key);
        EXPECT_EQ(desc.Filter, c.filter) << int(c.key.filter) << "/" << int(c.key.anisotropy) << "/" << int(c.key.flags);
        // The key's value is passed through even when the chosen filter is not anisotropic.
        EXPECT_EQ(desc.MaxAnisotropy, c.key.anisotropy);
        EXPECT_EQ(desc.ComparisonFunc, D3D12_COMPARISON_FUNC_GREATER);
    }
    const D3D12_SAMPLER_DESC clamp = BuildSamplerDesc(Key(0, 1, 0, 0, -1.5f));
    EXPECT_EQ(clamp.AddressU, D3D12_TEXTURE_ADDRESS_MODE_CLAMP);
    EXPECT_EQ(clamp.AddressV, D3D12_TEXTURE_ADDRESS_MODE_CLAMP);
    EXPECT_EQ(clamp.AddressW, D3D12_TEXTURE_ADDRESS_MODE_CLAMP);
    EXPECT_FLOAT_EQ(clamp.MipLODBias, -1.5f);
    EXPECT_EQ(clamp.MinLOD, 0.0f);
    EXPECT_EQ(clamp.MaxLOD, D3D12_FLOAT32_MAX);
    for (float border : clamp.BorderColor)
        EXPECT_EQ(border, 0.0f);
    EXPECT_EQ(BuildSamplerDesc(Key(0, 0)).AddressU, D3D12_TEXTURE_ADDRESS_MODE_WRAP);
}

} // namespace
