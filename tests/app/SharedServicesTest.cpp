#include "app/ProcessorFeatures.h"
#include "app/SharedOperations.h"
#include "app/settings/ApplicationSettings.h"
#include "platform/common/Sha1HexDigest.h"
#include "platform/windows/WideTextConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{

std::u16string Units(const Utf16Array& array)
{
    return std::u16string(reinterpret_cast<const char16_t*>(array.data()), array.size());
}

const uint16_t* U(const char16_t* text)
{
    return reinterpret_cast<const uint16_t*>(text);
}

// ---- wide text conversion ----

int g_Calls = 0;
int CountingCall(uint32_t codePage, const uint16_t* source, int length, char* output, int capacity)
{
    ++g_Calls;
    return SystemWideToMultiByte(codePage, source, length, output, capacity);
}
int NoOutputCall(uint32_t, const uint16_t*, int, char*, int)
{
    ++g_Calls;
    return 0;
}

TEST(WideTextConversion, PathsComeOutWithSlashesAndUtf8Bytes)
{
    String out;
    WidePathToUtf8(U(u"C:\\Users\\J\u00f6rg\\\u65e5\u672c.txt"), out);
    EXPECT_STREQ(out.c_str(), "C:/Users/J\xC3\xB6rg/\xE6\x97\xA5\xE6\x9C\xAC.txt");
    WideToUtf8(U(u"a\\b"), out);
    EXPECT_STREQ(out.c_str(), "a\\b") << "only the path form turns separators";
}

TEST(WideTextConversion, EmptyNullOrSilentConversionsGiveAnEmptyStringWithoutASecondCall)
{
    String out("old");
    g_Calls = 0;
    WideToMultiByte(U(u""), 0, out, kCodePageUtf8, CountingCall);
    EXPECT_TRUE(out.empty());
    out = "old";
    WideToMultiByte(nullptr, 5, out, kCodePageUtf8, CountingCall);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(g_Calls, 0);
    out = "old";
    WideToMultiByte(U(u"abc"), 3, out, kCodePageUtf8, NoOutputCall);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(g_Calls, 1);
    g_Calls = 0;
    WideToMultiByte(U(u"abcdef"), 3, out, kCodePageUtf8, CountingCall);
    EXPECT_STREQ(out.c_str(), "abc") << "exactly count units, no terminator needed";
    EXPECT_EQ(g_Calls, 2);
    WideToUtf8(nullptr, out);
    EXPECT_TRUE(out.empty());
}

TEST(WidePaths, Utf8ToWidePathTurnsSlashesIntoBackslashes)
{
    Utf16Array out(MemoryCategory::Temporary);
    Utf8ToWidePath("C:/data/caf\xC3\xA9/x.log", out);
    EXPECT_EQ(Units(out), u"C:\\data\\caf\u00e9\\x.log");
    StringToWidePath(String("a/b"), out);
    EXPECT_EQ(Units(out), u"a\\b");
    Utf8ToWidePath("", out);
    EXPECT_EQ(out.size(), 0u);
    Utf8ToWidePath("x", out);
    Utf8ToWidePath(nullptr, out);
    EXPECT_EQ(out.size(), 0u);
    Utf8ToWide("abcdef", 3, out);
    EXPECT_EQ(Units(out), u"abc");
    Utf8ToWidePath("x/\xF0\x9F\x98\x80", out);
    EXPECT_EQ(Units(out), u"x\\\U0001F600") << "a character beyond the Basic Multilingual Plane is a surrogate pair";
}

// ---- shared operations ----

TEST(SharedOperations, ColorSpaceAndDisplayManagerBeforeTheyExist)
{
    EXPECT_EQ(GetColorSpace(), -1);
    ApplicationSettings settings;
    settings.colorSpace = 1;
    SetManager(kApplicationSettingsSlot, &settings);
    EXPECT_EQ(GetColorSpace(), 1);
    SetManager(kApplicationSettingsSlot, nullptr);
    EXPECT_EQ(GetDisplayManager(), nullptr);
    EXPECT_GT(GetUnixTime(), int64_t(1600000000));
}

TEST(SharedOperations, BoxOverlapCountsTouchingBoxes)
{
    // Reference boxes: unit boxes (extent 1) centred at x = 0, 10, 20, 30.
    FourBoxes references;
    references.centerX = _mm_setr_ps(0, 10, 20, 30);
    references.centerY = _mm_setzero_ps();
    references.centerZ = _mm_setzero_ps();
    references.extentX = references.extentY = references.extentZ = _mm_set1_ps(1);
    const AABB far(Vector3(5, 0, 0), Vector3(1, 1, 1));
    const AABB touching(Vector3(22, 0, 0), Vector3(1, 1, 1));
    const AABB aboveY(Vector3(30, 2.5f, 0), Vector3(0.5f, 0.4f, 0.5f));
    const AABB inside(Vector3(30, 0, 0.5f), Vector3(0.1f, 0.1f, 0.1f));
    const AABB none[] = {far, aboveY};
    const AABB some[] = {far, touching};
    const AABB last[] = {far, aboveY, inside};
    EXPECT_FALSE(OverlapsAnyOfFourBoxes(references, none, 2));
    EXPECT_TRUE(OverlapsAnyOfFourBoxes(references, some, 2)) << "face to face counts";
    EXPECT_TRUE(OverlapsAnyOfFourBoxes(references, last, 3));
    EXPECT_FALSE(OverlapsAnyOfFourBoxes(references, some, 0));
}

TEST(Sha1HexDigest, FortyLowerCaseDigits)
{
    EXPECT_STREQ(Sha1HexDigest("abc", 3).c_str(), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_STREQ(Sha1HexDigest(nullptr, 0).c_str(), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_TRUE(Sha1HexDigest(nullptr, 3).empty());
}

// ---- processor features ----

struct FakeProcessor
{
    uint32_t highestLeaf = 7;
    uint32_t leaf1Ecx = 0;
    uint32_t leaf1Edx = 0;
    uint32_t leaf7Ebx = 0;
    uint64_t xcr0 = 0;
    int calls = 0;
};
FakeProcessor g_Cpu;
ProcessorFeatures* g_Features = nullptr;
bool g_DetectedEarly = false;

CpuidRegisters FakeCpuid(uint32_t leaf, uint32_t)
{
    ++g_Cpu.calls;
    g_DetectedEarly = g_DetectedEarly || g_Features->detected;
    if (leaf == 0)
        return {g_Cpu.highestLeaf, 0, 0, 0};
    if (leaf == 1)
        return {0, 0, g_Cpu.leaf1Ecx, g_Cpu.leaf1Edx};
    if (leaf == 7)
        return {0, g_Cpu.leaf7Ebx, 0, 0};
    return {};
}

uint64_t FakeXcr0()
{
    return g_Cpu.xcr0;
}

ProcessorFeatures Detect()
{
    ProcessorFeatures features;
    g_Features = &features;
    g_DetectedEarly = false;
    DetectProcessorFeatures(features, FakeCpuid, FakeXcr0);
    EXPECT_FALSE(g_DetectedEarly) << "detected is set last";
    EXPECT_EQ(features.detected, 1);
    return features;
}

TEST(ProcessorFeatures, FlagsComeFromTheLeavesAndAvxNeedsTheSystemsSupport)
{
    constexpr uint32_t kAllLeaf1 =
        (1u << 0) | (1u << 9) | (1u << 19) | (1u << 20) | (1u << 27) | (1u << 28) | (1u << 29) | (1u << 12);
    g_Cpu = FakeProcessor{7, kAllLeaf1, 1u << 26, (1u << 5) | (1u << 16), 0x7};
    ProcessorFeatures all = Detect();
    EXPECT_EQ(ProcessorFeatureMask(all),
              0x80u | 0x100 | 0x200 | 0x400 | 0x1000 | 0x2000 | 0x4000 | 0x8000 | 0x10000 | 0x20000);

    g_Cpu.xcr0 = 0x3; // the system saves no upper vector halves
    ProcessorFeatures noAvx = Detect();
    EXPECT_EQ(noAvx.avx + noAvx.avx2 + noAvx.avx512f, 0);
    EXPECT_EQ(noAvx.f16c, 1);
    EXPECT_EQ(noAvx.fma, 1);
    EXPECT_EQ(noAvx.sse42, 1);

    g_Cpu.xcr0 = 0x7;
    g_Cpu.leaf1Ecx = kAllLeaf1 & ~(1u << 27);
    EXPECT_EQ(Detect().avx, 0) << "without the system's save support";

    g_Cpu = FakeProcessor{0, kAllLeaf1, 1u << 26, ~0u, 0x7};
    ProcessorFeatures none = Detect();
    EXPECT_EQ(ProcessorFeatureMask(none), 0u);
    EXPECT_EQ(g_Cpu.calls, 1) << "only leaf 0 is asked";

    g_Cpu = FakeProcessor{1, kAllLeaf1, 1u << 26, ~0u, 0x7};
    ProcessorFeatures noLeaf7 = Detect();
    EXPECT_EQ(noLeaf7.avx, 1);
    EXPECT_EQ(noLeaf7.avx2, 0);
}

TEST(ProcessorFeatures, TheGlobalRecordIsFilledBeforeMain)
{
    const ProcessorFeatures& features = GetProcessorFeatures();
    EXPECT_EQ(features.detected, 1);
    EXPECT_EQ(features.sse2, 1) << "every x86-64 processor has SSE2";
}

} // namespace
