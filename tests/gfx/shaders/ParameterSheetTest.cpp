/*
 * Exercises the sheet that stores shader parameters as parallel ids and descriptors, grouped by
 * kind, plus one run of value bytes. The tests write entries through the setters, read them back
 * by position, check offsets and hashes, and move whole sheets through the flat form, CopyFrom and
 * the copy constructor. Setters do not bring the hash up to date, so UpdateHash or Prepare comes
 * between a change and a comparison of hashes. The fixture supplies the property names and the
 * settings whose colour space decides how colour-like values are stored. The last test covers the
 * global state, which holds a sheet and a keyword set.
 */
#include "gfx/shaders/ParameterSheet.h"

#include "../../support/LogCapture.h"
#include "app/settings/ApplicationSettings.h"
#include "core/hash/MurmurHash.h"
#include "math/Color.h"
#include "object/ManagerTable.h"
#include "shell/ProgramEntry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr MemoryCategory kTestCategory = MemoryCategory(20);

// Property names exist; the colour space is chosen per test (gamma unless set).
class SheetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitShaderPropertyNames();
        SetManager(kApplicationSettingsSlot, &m_Settings);
    }
    void TearDown() override
    {
        // The slot was given the address of m_Settings, which dies with the fixture, so it is
        // emptied first.
        SetManager(kApplicationSettingsSlot, nullptr);
        CleanupShaderPropertyNames();
    }
    void UseLinearColorSpace(bool linear) { m_Settings.colorSpace = linear ? 1 : 0; }

    static ShaderPropertyName Name(const char* text) { return ShaderPropertyName(GetShaderPropertyId(text)); }
    static std::vector<int32_t> Ids(const ParameterSheet& sheet)
    {
        return std::vector<int32_t>(sheet.GetIds(), sheet.GetIds() + sheet.GetEntryCount());
    }
    // True when one single record of the given mode holds every part; parts spread over two
    // records do not count.
    static bool HasMessage(uint32_t mode, const std::vector<std::string>& parts)
    {
        for (const LogCapture::Record& record : LogCapture::Records())
        {
            if (record.mode != mode)
                continue;
            bool all = true;
            for (const std::string& part : parts)
                all = all && record.message.find(part) != std::string::npos;
            if (all)
                return true;
        }
        return false;
    }

    ApplicationSettings m_Settings;
};

TEST_F(SheetTest, HashesFollowTheThreeChainedMurmurHashes)
{
    ParameterSheet sheet(kTestCategory);
    // A sheet without entries answers 0 for both hashes.
    EXPECT_EQ(sheet.UpdateHash(), 0u);
    EXPECT_EQ(sheet.GetLayoutHash(), 0u);

    // Entries without value bytes still hash their ids and descriptors.
    ParameterSheet empty(kTestCategory);
    empty.InsertEntry(kPropertyFloat, 7, 0, 0, 0);
    empty.InsertEntry(kPropertyVector, 8, 0, 0, 0);
    ASSERT_EQ(empty.GetValueByteCount(), 0u);
    // Two entries give 2 * 4 = 8 bytes of ids and 8 of descriptors. Each hash seeds the next: ids
    // first, then descriptors, which yields the layout hash, then the value bytes, of which there
    // are none here.
    const uint32_t h1 = MurmurHash2(empty.GetIds(), 8, 0x9747B28Cu);
    const uint32_t h2 = MurmurHash2(empty.GetDescriptors(), 8, h1);
    EXPECT_EQ(empty.UpdateHash(), MurmurHash2(empty.GetValueBytes(), 0, h2));
    EXPECT_EQ(empty.GetLayoutHash(), h2);
    EXPECT_NE(empty.GetLayoutHash(), 0u);

    // Same entries in the same order hash equal; another order differently.
    ParameterSheet a(kTestCategory), b(kTestCategory), c(kTestCategory);
    for (ParameterSheet* s : {&a, &b})
    {
        s->SetFloat(Name("_Gloss"), 0.5f);
        s->SetVector(Name("_Tint"), Vector4(1, 2, 3, 4));
        s->SetFloat(Name("_Metal"), 0.25f);
    }
    // The same three entries with _Metal and _Gloss swapped. Both are floats, so their order
    // inside the float group, and with it the id array, differs from that of a and b.
    c.SetFloat(Name("_Metal"), 0.25f);
    c.SetVector(Name("_Tint"), Vector4(1, 2, 3, 4));
    c.SetFloat(Name("_Gloss"), 0.5f);
    EXPECT_EQ(a.UpdateHash(), b.UpdateHash());
    EXPECT_EQ(a.GetLayoutHash(), b.GetLayoutHash());
    EXPECT_NE(a.UpdateHash(), c.UpdateHash());
    // Overwriting _Gloss touches value bytes only; ids and descriptors stay, so the full hash
    // moves and the layout hash does not.
    b.SetFloat(Name("_Gloss"), 0.75f);
    EXPECT_NE(a.UpdateHash(), b.UpdateHash());
    EXPECT_EQ(a.GetLayoutHash(), b.GetLayoutHash()) << "the layout hash ignores values";

    // Preparing a changed sheet for the device brings its hashes up to date.
    a.SetFloat(Name("_Gloss"), 0.75f);
    EXPECT_EQ(a.Prepare(), b.UpdateHash());
    EXPECT_EQ(a.GetHash(), b.GetHash());
}

TEST_F(SheetTest, AFloatGoesToTheEndOfItsGroupAndLaterPositionsShiftWithTheirValuesInPlace)
{
    ParameterSheet sheet(kTestCategory);
    // One entry of each kind. The values take 4, 16, 64, 32 and 4 bytes, so they start at offsets
    // 0, 4, 20, 84 and 116.
    sheet.SetFloat(Name("_F1"), 1.0f);
    sheet.SetVector(Name("_V1"), Vector4(1, 1, 1, 1));
    sheet.SetMatrix(Name("_M1"), Matrix4x4());
    sheet.SetTexture(Name("_T1"), 5, 2, 0);
    sheet.SetHandle(Name("_H1"), 77);
    const std::vector<uint32_t> offsetsBefore = {sheet.GetValueOffset(1), sheet.GetValueOffset(2),
                                                 sheet.GetValueOffset(3), sheet.GetValueOffset(4)};

    sheet.SetFloat(Name("_F2"), 2.0f);
    EXPECT_EQ(Ids(sheet), (std::vector<int32_t>{Name("_F1").index, Name("_F2").index, Name("_V1").index,
                                                Name("_M1").index, Name("_T1").index, Name("_H1").index}));
    // Bound k marks the end of group k - 1. Two floats put bound 1 at 2, and each following group
    // of one entry adds one more.
    for (int32_t k = 1; k <= kPropertyKindCount; ++k)
        EXPECT_EQ(sheet.GetBound(k), k + 1) << k;
    // The old positions 1 to 4 are now 2 to 5, yet their offsets are the same, because an
    // insertion shifts ids and descriptors but not value bytes.
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(sheet.GetValueOffset(i + 2), offsetsBefore[size_t(i)]);
    EXPECT_EQ(sheet.GetValueOffset(1), 4u + 16 + 64 + 32 + 4) << "the new value is appended";
    // This look-up answers a byte offset, not a position, and -1 for an id that belongs to another
    // kind, as _V1 does below.
    EXPECT_EQ(sheet.FindHandleOffset(Name("_H1").index), int32_t(offsetsBefore[3]));
    EXPECT_EQ(sheet.GetHandle(5), 77u);
    EXPECT_EQ(sheet.FindHandleOffset(Name("_V1").index), -1);
    EXPECT_TRUE(sheet.Contains(Name("_M1").index));
    EXPECT_FALSE(sheet.Contains(Name("_Absent").index));
}

TEST_F(SheetTest, ColourLikeValuesAreStoredLinearAndReadBackAsSet)
{
    for (bool linear : {false, true})
    {
        // The colour space is chosen before the sheet is written, since both storing and reading
        // back convert by the current setting.
        UseLinearColorSpace(linear);
        ParameterSheet sheet(kTestCategory);
        sheet.SetFloat(Name("_Shade"), 0.5f, kSheetColor);
        // GetFloat would undo the conversion, so the raw bytes are read: 0.5 is stored as about
        // 0.214 in linear space and as 0.5 in gamma space.
        const float stored = *reinterpret_cast<const float*>(sheet.GetValueBytes() + sheet.GetValueOffset(0));
        EXPECT_FLOAT_EQ(stored, linear ? SrgbToLinear(0.5f) : 0.5f) << linear;
        EXPECT_NEAR(sheet.GetFloat(0), 0.5f, 1e-5f) << linear;

        // A later plain set keeps the entry colour-like.
        sheet.SetFloat(Name("_Shade"), 0.25f, 0);
        EXPECT_TRUE(sheet.GetDescriptor(0) & kDescriptorColorBit);
        EXPECT_NEAR(sheet.GetFloat(0), 0.25f, 1e-5f) << linear;

        sheet.SetVector(Name("_Tint"), Vector4(0.5f, 0.25f, 1.0f, 0.5f), kSheetColor);
        const int32_t tint = sheet.FindPosition(kPropertyVector, Name("_Tint").index);
        const Vector4 back = sheet.GetVector(tint);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(back[i], (Vector4(0.5f, 0.25f, 1.0f, 0.5f))[i], 1e-5f) << linear << i;
    }
}

// Alpha written one component at a time is stored as given, like SetVector's.
TEST_F(SheetTest, VectorComponentConvertsOnlyTheColourComponents)
{
    UseLinearColorSpace(true);
    ParameterSheet sheet(kTestCategory);
    // The first call makes the entry from the default of ones and then writes alpha. The second
    // passes a zero vector as its default, which must be ignored because the entry exists: y stays
    // 1. It also passes no colour flag, yet x still reads back as 0.5.
    sheet.SetVectorComponent(Name("_Tint"), 3, 0.5f, Vector4(1, 1, 1, 1), kSheetColor);
    sheet.SetVectorComponent(Name("_Tint"), 0, 0.5f, Vector4(), 0);
    const Vector4 back = sheet.GetVector(0);
    EXPECT_NEAR(back.x, 0.5f, 1e-5f);
    EXPECT_NEAR(back.y, 1.0f, 1e-5f);
    EXPECT_NEAR(back.w, 0.5f, 1e-6f);
    // A new plain entry starts from the default vector.
    sheet.SetVectorComponent(Name("_Plain"), 1, 7.0f, Vector4(1, 2, 3, 4), 0);
    EXPECT_EQ(sheet.GetVector(1), Vector4(1, 7, 3, 4));
}

TEST_F(SheetTest, ArraysAreLimitedAndNeverGrown)
{
    LogCapture log;
    ParameterSheet sheet(kTestCategory);
    std::vector<float> values(2000, 3.0f);
    // The 2000 elements are cut to 1023, so the array takes 1023 * 4 = 4092 bytes, and the warning
    // names both counts.
    const int32_t position = sheet.SetArray(Name("_Weights"), kPropertyFloat, values.data(), 4, 2000);
    ASSERT_GE(position, 0);
    EXPECT_EQ(sheet.GetArray(position).count, 1023u);
    EXPECT_TRUE(HasMessage(0x200, {"_Weights", "2000", "1023"}));
    EXPECT_EQ(sheet.GetValueByteCount(), 1023u * 4);

    LogCapture::Records().clear();
    values.assign(1100, 5.0f);
    EXPECT_EQ(sheet.SetArray(Name("_Weights"), kPropertyFloat, values.data(), 4, 1100), position);
    EXPECT_TRUE(HasMessage(0x200, {"_Weights", "1100", "1023"}));
    // This pointer leads into the sheet's own value bytes. It is read again after the next
    // SetArray, which works because writing to an existing array adds no bytes and so leaves the
    // storage where it is.
    const float* stored = static_cast<const float*>(sheet.GetArray(position).data);
    EXPECT_EQ(stored[0], 5.0f);
    EXPECT_EQ(stored[1022], 5.0f);
    EXPECT_EQ(sheet.GetValueByteCount(), 1023u * 4) << "the array keeps its size";

    // Fewer elements: the stored count stays and only they are written.
    EXPECT_EQ(sheet.SetArray(Name("_Weights"), kPropertyFloat, nullptr, 4, 2), position);
    // The null source writes zeros over the two elements asked for; element 2 keeps its 5.
    EXPECT_EQ(sheet.GetArray(position).count, 1023u);
    EXPECT_EQ(stored[0], 0.0f);
    EXPECT_EQ(stored[1], 0.0f);
    EXPECT_EQ(stored[2], 5.0f);

    sheet.UpdateHash();
    const uint32_t hash = sheet.GetHash();
    // A count of 0 makes no entry and answers -1. The hash taken before the call shows that
    // nothing else in the sheet changed either.
    EXPECT_EQ(sheet.SetArray(Name("_Other"), kPropertyVector, values.data(), 16, 0), -1);
    EXPECT_EQ(sheet.GetEntryCount(), 1);
    EXPECT_EQ(sheet.UpdateHash(), hash);

    // A new array from a null source is zero-filled; a plain entry is no array.
    const int32_t vectors = sheet.SetArray(Name("_Dirs"), kPropertyVector, nullptr, 16, 3);
    const Vector4* dirs = static_cast<const Vector4*>(sheet.GetArray(vectors).data);
    EXPECT_EQ(sheet.GetArray(vectors).count, 3u);
    EXPECT_EQ(dirs[2], Vector4());
    sheet.SetFloat(Name("_Single"), 1.0f);
    EXPECT_EQ(sheet.GetArray(sheet.FindPosition(kPropertyFloat, Name("_Single").index)).data, nullptr);

    // ReserveArray takes no values, but the same limit applies: 5000 becomes 1023.
    sheet.ReserveArray(Name("_Bones"), kPropertyMatrix, 5000);
    const int32_t bones = sheet.FindPosition(kPropertyMatrix, Name("_Bones").index);
    EXPECT_EQ(sheet.GetArray(bones).count, 1023u);
}

// Value offsets live in 20 bits: an entry that would start past them is
// refused instead of aliasing earlier values.
TEST_F(SheetTest, AnEntryBeyondTheAddressableValueBytesIsRefused)
{
    LogCapture log;
    ParameterSheet sheet(kTestCategory);
    // One array of 1023 matrices takes 1023 * 64 = 65472 bytes. Sixteen of them end at 1047552,
    // just below 2^20 = 1048576, so the seventeenth may still start there. It runs on to 1113024,
    // after which no new entry has an offset that fits.
    for (int i = 0; i < 17; ++i)
        ASSERT_GE(sheet.SetArray(Name(("_Bones" + std::to_string(i)).c_str()), kPropertyMatrix, nullptr, 64, 1023),
                  0);
    ASSERT_GT(sheet.GetValueByteCount(), 1u << 20);
    EXPECT_TRUE(LogCapture::Records().empty());

    const int32_t entries = sheet.GetEntryCount();
    const uint32_t bytes = sheet.GetValueByteCount();
    // A float, a matrix, an array and a texture are each tried, because every way of adding an
    // entry has to refuse. Neither the entry count nor the byte count may move, or a half-made
    // entry would be left behind.
    sheet.SetFloat(Name("_TooFar"), 1.0f);
    EXPECT_EQ(sheet.SetMatrix(Name("_TooFarMatrix"), Matrix4x4()), -1);
    EXPECT_EQ(sheet.SetArray(Name("_TooFarArray"), kPropertyVector, nullptr, 16, 4), -1);
    sheet.SetTextureFromObject(Name("_TooFarTexture"), nullptr);
    EXPECT_EQ(sheet.GetEntryCount(), entries);
    EXPECT_EQ(sheet.GetValueByteCount(), bytes);
    EXPECT_TRUE(HasMessage(1, {"_TooFar"}));
    // Existing entries still take values.
    EXPECT_GE(sheet.SetArray(Name("_Bones0"), kPropertyMatrix, nullptr, 64, 1), 0);
}

TEST_F(SheetTest, AddFlagMakesASecondEntryThatLookUpsDoNotFind)
{
    ParameterSheet sheet(kTestCategory);
    sheet.SetFloat(Name("_Twice"), 1.0f);
    // The flag skips the search for an existing entry, so a second float with the same id lands at
    // position 1.
    sheet.SetFloat(Name("_Twice"), 2.0f, kSheetAddNew);
    ASSERT_EQ(sheet.GetEntryCount(), 2);
    // The look-up answers the first match, so the plain set that follows changes position 0 from 1
    // to 3 and leaves the 2 at position 1 alone.
    EXPECT_EQ(sheet.FindPosition(kPropertyFloat, Name("_Twice").index), 0);
    sheet.SetFloat(Name("_Twice"), 3.0f);
    EXPECT_EQ(sheet.GetFloat(0), 3.0f);
    EXPECT_EQ(sheet.GetFloat(1), 2.0f);
}

TEST_F(SheetTest, FlatFormRoundTripsAndAnAttachedSheetNeverWritesTheBlock)
{
    ParameterSheet sheet(kTestCategory);
    sheet.SetFloat(Name("_A"), 1.5f);
    sheet.SetVector(Name("_B"), Vector4(1, 2, 3, 4));
    Matrix4x4 m;
    m.SetIdentity();
    sheet.SetMatrix(Name("_C"), m);
    sheet.SetHandle(Name("_D"), 9);
    sheet.UpdateHash();
    const uint32_t size = sheet.GetFlatSize();
    // The flat form takes 32 fixed bytes, 8 for each entry (a 4-byte id and a 4-byte descriptor)
    // and the value bytes. Here the values need 4 + 16 + 64 + 4 = 88, so the size is 88 + 32 + 32
    // = 152.
    EXPECT_EQ(size, sheet.GetValueByteCount() + 8 * 4 + 32);

    std::vector<uint8_t> block(size);
    sheet.WriteFlat(block.data());
    // The view works on the block itself, so this copy is what reveals a write through it.
    const std::vector<uint8_t> original = block;

    ParameterSheet view(MemoryCategory(21));
    // Attaching has to replace what the sheet held: _Old must be gone from the ids compared below.
    view.SetFloat(Name("_Old"), 9.0f);
    ASSERT_TRUE(view.AttachFlat(block.data(), size));
    EXPECT_TRUE(view.IsAttachedToFlatForm());
    EXPECT_EQ(view.GetHash(), sheet.GetHash());
    EXPECT_EQ(view.GetLayoutHash(), sheet.GetLayoutHash());
    EXPECT_EQ(view.UpdateHash(), sheet.GetHash());
    EXPECT_EQ(Ids(view), Ids(sheet));
    EXPECT_EQ(view.GetFloat(view.FindPosition(kPropertyFloat, Name("_A").index)), 1.5f);
    EXPECT_EQ(view.GetVector(view.FindPosition(kPropertyVector, Name("_B").index)), Vector4(1, 2, 3, 4));
    EXPECT_EQ(view.FindHandleOffset(Name("_D").index), sheet.FindHandleOffset(Name("_D").index));

    // Growth copies out; changing the copy, clearing and copying into it leave the block alone.
    view.SetFloat(Name("_New"), 2.0f);
    view.SetFloat(Name("_A"), 7.0f);
    EXPECT_FALSE(view.IsAttachedToFlatForm());
    EXPECT_EQ(block, original);
    ASSERT_TRUE(view.AttachFlat(block.data(), size));
    // If Clear(true) kept the attached block as storage to reuse, the SetFloat after it would
    // write into the block.
    view.Clear(true);
    view.SetFloat(Name("_A"), 8.0f);
    view.AttachFlat(block.data(), size);
    view.CopyFrom(sheet);
    EXPECT_EQ(block, original);

    LogCapture log;
    // Sixteen bytes are fewer than the 32 fixed ones, so the size alone is reason to refuse.
    EXPECT_FALSE(view.AttachFlat(block.data(), 16));
    std::vector<uint8_t> bad = original;
    bad[4] = 0xFF;  // b1 below b0
    EXPECT_FALSE(view.AttachFlat(bad.data(), size));
    EXPECT_EQ(Ids(view), Ids(sheet)) << "a refused block leaves the sheet as it was";
    // One record for each of the two refusals.
    EXPECT_EQ(LogCapture::Records().size(), 2u);
}

TEST_F(SheetTest, ClearCopyAndTheCopyConstructor)
{
    ParameterSheet source(kTestCategory);
    for (int i = 0; i < 5; ++i)
        source.SetFloat(Name(("_F" + std::to_string(i)).c_str()), float(i));
    source.SetVector(Name("_V"), Vector4(1, 2, 3, 4));
    source.UpdateHash();

    // The constructor uses the category it is given, not the source's, and carries the source's
    // hash over, so the copy needs no UpdateHash of its own.
    ParameterSheet copy(MemoryCategory(21), source);
    EXPECT_EQ(copy.GetMemoryCategory(), MemoryCategory(21));
    EXPECT_EQ(Ids(copy), Ids(source));
    EXPECT_EQ(copy.GetHash(), source.GetHash());
    EXPECT_EQ(copy.GetFlagByte(), 1);
    EXPECT_EQ(copy.GetRefCount(), 1);

    ParameterSheet target(MemoryCategory(50));
    target.SetHandle(Name("_H"), 1);
    // CopyFrom, unlike the constructor, leaves the target's category at 50. The handle set before
    // is replaced along with everything else.
    target.CopyFrom(source);
    EXPECT_EQ(target.GetMemoryCategory(), MemoryCategory(50));
    EXPECT_EQ(Ids(target), Ids(source));
    // The five floats hold positions 0 to 4, so the vector is at 5.
    EXPECT_EQ(target.GetVector(5), Vector4(1, 2, 3, 4));
    EXPECT_EQ(target.GetHash(), source.GetHash());

    // Whatever the argument, Clear has to leave no entries, bytes, bounds or hash, and a sheet
    // that still accepts a new value at position 0.
    for (bool keep : {true, false})
    {
        ParameterSheet sheet(kTestCategory, source);
        sheet.Clear(keep);
        EXPECT_EQ(sheet.GetEntryCount(), 0);
        EXPECT_EQ(sheet.GetValueByteCount(), 0u);
        EXPECT_EQ(sheet.GetHash(), 0u);
        for (int32_t k = 0; k <= kPropertyKindCount; ++k)
            EXPECT_EQ(sheet.GetBound(k), 0);
        sheet.SetFloat(Name("_After"), 1.0f);
        EXPECT_EQ(sheet.GetFloat(0), 1.0f);
    }
}

TEST_F(SheetTest, GlobalStateCopiesTheJobsSettingAndItsFields)
{
    // Set before the create hook runs, because the new state takes its jobs field from this
    // setting: true becomes 1.
    m_Settings.renderJobsEnabled = true;
    // The shell makes it through its start-up hook.
    InstallShaderGlobalStateHooks();
    ASSERT_NE(GetStartupHooks().createShaderGlobalState, nullptr);
    GetStartupHooks().createShaderGlobalState();
    ShaderGlobalState* state = GetShaderGlobalState();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->jobs, 1);
    EXPECT_EQ(state->fullStencil, 1);
    EXPECT_EQ(state->value, 0);
    EXPECT_EQ(state->keywords.Count(), 0);

    // These fields are moved away from the starting values checked above (value 0, no keywords,
    // fullStencil 1), so that one left out by CopyFrom would show in the snapshot.
    state->value = 3;
    state->keywords.Enable(9);
    state->sheet.SetFloat(Name("_Global"), 4.0f);
    state->fullStencil = 0;
    ShaderGlobalState snapshot;
    snapshot.CopyFrom(*state);
    EXPECT_EQ(snapshot.value, 3);
    EXPECT_TRUE(snapshot.keywords == state->keywords);
    EXPECT_EQ(snapshot.sheet.GetFloat(0), 4.0f);
    EXPECT_EQ(snapshot.fullStencil, 0);
    EXPECT_EQ(snapshot.jobs, 1);

    // The state pointer is dead after this call, so only the getter is asked, and it must answer
    // null.
    GetStartupHooks().destroyShaderGlobalState();
    EXPECT_EQ(GetShaderGlobalState(), nullptr);
}

} // namespace
