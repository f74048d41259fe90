/*
 * Checks that the overloads taking a whole system input give the same results as those taking
 * separate sampling and instance blocks, and that they refuse unusable input without writing. A
 * helper struct lays out the blocks, a colour table and two texel buffers around one core, so a
 * test can hand the same state to either overload. Results are compared as raw bytes, which
 * catches stray writes as well as wrong values. Failure cases damage a fresh system, snapshot it
 * and only then make the calls. Report codes gather in Kinds(), which is cleared wherever earlier
 * reports would disturb a check.
 */
#include "../LightingDataBuilder.h"
#include "InputCoreFixture.h"
#include "KernelReports.h"

#include "lighting/kernels/ConstantEmission.h"
#include "lighting/kernels/SystemInputBuffers.h"
#include "lighting/runtime/data/LightingBlockMagics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

namespace system_input_forms_test
{
using namespace lighting_data_builder;
using Bytes = std::vector<uint8_t>;

constexpr uint64_t kFormsInstance = 0x51;
// Used both as the key of the first sampling entry and as the leaf key in the instance table. The
// two must agree, or the instance would not lead to that entry.
constexpr uint32_t kFormsLeafKey = 3;
// Shift binds tighter than or, so this is (2 << 16) | 1 = 0x20001. The second sampling entry uses
// 0x30001 and so differs in owner as well as in key.
constexpr uint32_t kFormsOwner = 2u << 16 | 1u;

// A system input of four sample points (one cluster of one run) whose third
// block is sampling data for its four input texels over two entries, the
// first the surface of one instance, and whose fourth block is the instance
// table; a colour table and both buffers laid out for it.
struct FormsSystem
{
    InputCoreFixture core{std::vector<uint8_t>{1}};
    // One list per input texel, the fourth being empty, followed by the two entries. The second
    // entry has key 4, which the instance table below does not mention.
    Block sampling = BuildInputSamplingData(
        2, {{{1, 0, {{0, 0, 1}}}}, {{1, 1, {{1, 0, 1}}}}, {{2, 0, {{0, 1, 2}}}}, {}},
        {{kFormsLeafKey, kFormsOwner}, {kFormsLeafKey + 1, 3u << 16 | 1u}});
    Block instances = BuildSystemInstanceTable({{{kFormsInstance}, 0, 2}},
                                               {{{{{0x20}, 1, {{{0x200}, int32_t(kFormsLeafKey)}}}}}}, 4);
    // Sized in units of 16 bytes, rounded down and then raised by one, so a byte count that is no
    // multiple of 16 is still covered: 40 bytes would give 3 units. The entry count 2 here and the
    // texel count 4 below must match the sampling data above.
    std::vector<Quad> table = std::vector<Quad>(InputColourTableBytes(2) / 16 + 1);
    std::vector<Quad> albedo = std::vector<Quad>(AlbedoInputBufferBytes(4) / 16 + 1);
    std::vector<Quad> emission = std::vector<Quad>(EmissionInputBufferBytes(4) / 16 + 1);
    std::vector<InputEntryKey> keys = std::vector<InputEntryKey>(4);
    // An alias into core, so a change through either name is seen by both. A memberwise copy of
    // this struct would keep referring to the source's core, which is why the tests build each
    // system separately.
    SystemInputData& input = core.input;

    FormsSystem()
    {
        input.thirdBlock.blockType = kInputSamplingBlockType;
        // The input only points at the block's storage. Both blocks are members of this struct and
        // have to stay in place while the input is in use.
        input.thirdBlock.data = sampling.data();
        input.thirdBlock.byteSize = int32_t(sampling.size);
        input.fourthBlock.blockType = kInstanceTableBlockType;
        input.fourthBlock.data = instances.data();
        input.fourthBlock.byteSize = int32_t(instances.size);
        // Set, Update and Mark calls work on this table, so it is prepared here for the entries of
        // the sampling data before a test makes any of them.
        InitMaterialColours(sampling.data(), table.data());
        CreateAlbedoInputBuffer(&input, albedo.data());
        CreateEmissionInputBuffer(&input, emission.data());
    }
    ~FormsSystem()
    {
        // Members are destroyed in reverse order, so the blocks go before core does. Clearing both
        // slots keeps core's input from holding pointers to released storage, and it works equally
        // when a test has swapped the slots.
        input.thirdBlock.data = nullptr;
        input.fourthBlock.data = nullptr;
    }
    // Returns a copy rather than a view, so a result taken before a call serves as a snapshot for
    // comparison after it. The spare space at the end of the vector is included.
    template <class T> static Bytes BytesOf(const std::vector<T>& v)
    {
        const auto* p = reinterpret_cast<const uint8_t*>(v.data());
        return Bytes(p, p + v.size() * sizeof(T));
    }
};

// A 2 by 2 texture of four bytes per texel. The bytes run from 40 to 40 + 13 * 15 = 235, so they
// are distinct, never wrap and are never zero.
struct FormsTexture
{
    Bytes texels = Bytes(2 * 2 * 4, 0);
    FormsTexture()
    {
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = uint8_t(40 + 13 * i);
    }
    // The description points into texels, so the texture object must outlive it.
    InputTextureDescription Description() const { return {texels.data(), 2, 2, 8}; }
};

using SystemInputFormsTest = KernelReports;

TEST_F(SystemInputFormsTest, CreateFormsTakeTheCoresIdAndSamplePoints)
{
    InputCoreFixture core(std::vector<uint8_t>{1, 2}, 0, 0, SystemId{0x1234, 0x5678});
    struct Case
    {
        void* (*create)(const SystemInputData*, void*);
        // Drives the memory layout below: with 4 bytes per texel the block is 32 + 12 * 4 + 8 = 88
        // bytes, namely header, texels and guard.
        size_t texelBytes;
    };
    const Case cases[] = {{CreateAlbedoInputBuffer, 4}, {CreateEmissionInputBuffer, 8}, {CreateInputByteBuffer, 1}};
    for (const Case& c : cases)
    {
        // The 0xAB fill makes the zeroing of the texels observable, and the 8 extra bytes show
        // whether creation runs past the last texel.
        Bytes memory(32 + 12 * c.texelBytes + 8, 0xAB);
        ASSERT_EQ(c.create(&core.input, memory.data()), memory.data());
        InputBufferHeader header;
        std::memcpy(&header, memory.data(), sizeof(header));
        EXPECT_EQ(header.idLow, 0x1234u);
        EXPECT_EQ(header.idHigh, 0x5678u);
        // Three runs of four sample points.
        EXPECT_EQ(header.texelCount, 12u);
        EXPECT_EQ(Bytes(memory.begin() + 32, memory.begin() + 32 + 12 * c.texelBytes), Bytes(12 * c.texelBytes, 0));
        EXPECT_EQ(memory[32 + 12 * c.texelBytes], 0xAB);

        // Null core or memory: null without a report; a refused core: the
        // validator's one report, nothing written.
        Kinds().clear();
        EXPECT_EQ(c.create(nullptr, memory.data()), nullptr);
        EXPECT_EQ(c.create(&core.input, nullptr), nullptr);
        EXPECT_TRUE(Kinds().empty());
        Bytes untouched(64, 0xCD);
        core.input.core.blockType = 5;
        EXPECT_EQ(c.create(&core.input, untouched.data()), nullptr);
        // The core is shared by the three cases, so its valid type has to be restored before the
        // next one creates a buffer from it.
        core.input.core.blockType = 4;
        EXPECT_EQ(Kinds(), (std::vector<int32_t>{16}));
        EXPECT_EQ(untouched, Bytes(64, 0xCD));
    }
}

TEST_F(SystemInputFormsTest, SetAndUpdateFormsGiveTheBlockFormsResults)
{
    const FormsTexture texture;
    const InputTextureDescription description = texture.Description();
    // Separate systems with equal contents, so that neither form can see or overwrite what the
    // other produced.
    FormsSystem bySystem;
    FormsSystem byBlock;
    ASSERT_TRUE(SetAlbedoInputFromTexture(bySystem.table.data(), &bySystem.input, &description, 0,
                                          bySystem.albedo.data()));
    ASSERT_TRUE(SetEmissionInputFromTexture(bySystem.table.data(), &bySystem.input, &description, 2.0f, 0,
                                            bySystem.emission.data()));
    // The cast to const void* selects the overload that takes the sampling block directly instead
    // of the system input.
    ASSERT_TRUE(SetAlbedoInputFromTexture(byBlock.table.data(), static_cast<const void*>(byBlock.sampling.data()),
                                          &description, 0, byBlock.albedo.data()));
    ASSERT_TRUE(SetEmissionInputFromTexture(byBlock.table.data(), static_cast<const void*>(byBlock.sampling.data()),
                                            &description, 2.0f, 0, byBlock.emission.data()));
    EXPECT_EQ(FormsSystem::BytesOf(bySystem.albedo), FormsSystem::BytesOf(byBlock.albedo));
    EXPECT_EQ(FormsSystem::BytesOf(bySystem.emission), FormsSystem::BytesOf(byBlock.emission));
    // Byte 32 is the first one after the header. Without this check, two buffers that were both
    // left at zero would also compare equal.
    EXPECT_NE(FormsSystem::BytesOf(bySystem.albedo)[32], 0);
    EXPECT_TRUE(UpdateAlbedoInputColours(bySystem.table.data(), &bySystem.input, bySystem.albedo.data()));
    EXPECT_TRUE(UpdateEmissionInputColours(bySystem.table.data(), &bySystem.input, bySystem.emission.data()));
    EXPECT_EQ(ErrorCount(), 0);
}

TEST_F(SystemInputFormsTest, SetAndUpdateFormsRefuseWhatTheSamplingDataCannotServe)
{
    const FormsTexture texture;
    const InputTextureDescription description = texture.Description();
    struct Case
    {
        const char* name;
        void (*damage)(FormsSystem&);
        // Needed as a flag because input is a reference inside FormsSystem, so a damage function
        // cannot turn it into a null pointer.
        bool nullInput;
    };
    const Case cases[] = {
        {"no system input", [](FormsSystem&) {}, true},
        {"a core of another type", [](FormsSystem& s) { s.input.core.blockType = 6; }, false},
        {"no sampling data", [](FormsSystem& s) { s.input.thirdBlock = DataBlockRef{}; }, false},
        {"sampling data shorter than its header", [](FormsSystem& s) { s.input.thirdBlock.byteSize = 20; }, false},
        // Laid out for three texels and for three entries: the computation
        // would write past the buffer or read past the table.
        {"a buffer for other texels",
         [](FormsSystem& s) {
             InitAlbedoInputBuffer(1, 2, 3, s.albedo.data());
             InitEmissionInputBuffer(1, 2, 3, s.emission.data());
         },
         false},
        {"a table for other entries",
         [](FormsSystem& s) { reinterpret_cast<InputColourTableHeader*>(s.table.data())->entryCount = 3; }, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FormsSystem s;
        c.damage(s);
        const SystemInputData* input = c.nullInput ? nullptr : &s.input;
        // Taken after the damage, since one case lays the buffers out again and would otherwise
        // differ from its own snapshot.
        const Bytes albedo = FormsSystem::BytesOf(s.albedo);
        const Bytes emission = FormsSystem::BytesOf(s.emission);
        Kinds().clear();
        EXPECT_FALSE(SetAlbedoInputFromTexture(s.table.data(), input, &description, 0, s.albedo.data()));
        EXPECT_FALSE(SetEmissionInputFromTexture(s.table.data(), input, &description, 1.0f, 0, s.emission.data()));
        // With changed constant colours due, the update would write too.
        reinterpret_cast<InputColourTableHeader*>(s.table.data())->albedoFlags = kColourChangeConstant;
        // Set only after the two Set calls, so those are refused on the damaged state alone. The
        // table is left out of the comparison because these writes change it.
        reinterpret_cast<InputColourTableHeader*>(s.table.data())->emissionFlags = kColourChangeConstant;
        EXPECT_FALSE(UpdateAlbedoInputColours(s.table.data(), input, s.albedo.data()));
        EXPECT_FALSE(UpdateEmissionInputColours(s.table.data(), input, s.emission.data()));
        // One report for each of the four refused calls, whichever damage was applied.
        EXPECT_EQ(Kinds(), (std::vector<int32_t>{16, 16, 16, 16}));
        EXPECT_EQ(FormsSystem::BytesOf(s.albedo), albedo);
        EXPECT_EQ(FormsSystem::BytesOf(s.emission), emission);
    }

    // The table, description and buffer are looked at before the input.
    FormsSystem s;
    Kinds().clear();
    // A bare nullptr would convert equally well to const void*, so the typed null is needed to
    // name the system input overload. Table and input are both null here, yet the call adds a
    // single report.
    EXPECT_FALSE(SetAlbedoInputFromTexture(nullptr, static_cast<const SystemInputData*>(nullptr), &description, 0,
                                           s.albedo.data()));
    EXPECT_FALSE(UpdateAlbedoInputColours(s.table.data(), &s.input, nullptr));
    EXPECT_EQ(Kinds(), (std::vector<int32_t>{16, 16}));
}

TEST_F(SystemInputFormsTest, MarkAndColourFormsReadTheInstanceTable)
{
    FormsSystem s;
    const InputId128 instance{kFormsInstance, 0};
    const InputId128 none{};
    // The third channel lies above one, so the check on entry 0 further down also shows that the
    // colour is not clamped.
    const float colour[4] = {0.5f, 0.25f, 2.0f, 1.0f};
    // Marking comes before colouring in all three systems, so their tables go through the same
    // steps and can be compared byte for byte.
    EXPECT_TRUE(MarkConstantEmission(s.table.data(), &s.input, instance, none, none, s.keys.data()));
    EXPECT_TRUE(SetConstantEmissionColour(s.table.data(), &s.input, instance, none, none, colour, s.keys.data()));

    // The sampling data and instance table are found by their types in
    // either slot.
    FormsSystem swapped;
    // Swaps the references, type and pointer together, and leaves the blocks themselves where they
    // are.
    std::swap(swapped.input.thirdBlock, swapped.input.fourthBlock);
    EXPECT_TRUE(MarkConstantEmission(swapped.table.data(), &swapped.input, instance, none, none, swapped.keys.data()));
    EXPECT_TRUE(SetConstantEmissionColour(swapped.table.data(), &swapped.input, instance, none, none, colour,
                                          swapped.keys.data()));
    EXPECT_EQ(FormsSystem::BytesOf(s.table), FormsSystem::BytesOf(swapped.table));

    FormsSystem byBlock;
    EXPECT_TRUE(MarkConstantEmission(byBlock.table.data(), byBlock.sampling.data(), byBlock.instances.data(),
                                     instance, none, none, byBlock.keys.data()));
    EXPECT_TRUE(SetConstantEmissionColour(byBlock.table.data(), byBlock.sampling.data(), byBlock.instances.data(),
                                          instance, none, none, colour, byBlock.keys.data()));
    EXPECT_EQ(FormsSystem::BytesOf(s.table), FormsSystem::BytesOf(byBlock.table));
    // The instance's entry became constant with the colour; the other did not.
    const auto* entries = reinterpret_cast<const InputColourEntry*>(
        reinterpret_cast<const uint8_t*>(s.table.data()) +
        reinterpret_cast<const InputColourTableHeader*>(s.table.data())->emissionOffset);
    // Entry 0 carries key 3, the leaf listed under kFormsInstance, while entry 1 carries key 4 and
    // must stay as it was initialised.
    EXPECT_EQ(entries[0].constant, 1);
    EXPECT_FLOAT_EQ(entries[0].current[2], 2.0f);
    EXPECT_EQ(entries[1].constant, 0);
    EXPECT_EQ(ErrorCount(), 0);

    // Null table, input or keys: false without a report.
    EXPECT_FALSE(MarkConstantEmission(nullptr, &s.input, instance, none, none, s.keys.data()));
    EXPECT_FALSE(MarkConstantEmission(s.table.data(), nullptr, instance, none, none, s.keys.data()));
    EXPECT_FALSE(SetConstantEmissionColour(s.table.data(), &s.input, instance, none, none, colour, nullptr));
    // Nothing has cleared the list since the test began, so this covers the successful calls above
    // too. The Set and Update forms differ here: they do report a null table or buffer.
    EXPECT_TRUE(Kinds().empty());

    struct Case
    {
        const char* name;
        void (*damage)(FormsSystem&);
    };
    // The last case lowers the entry count to 1 where the earlier test raised it to 3, so a
    // mismatch is refused in both directions.
    const Case refused[] = {
        {"a core of another type", [](FormsSystem& f) { f.input.core.blockType = 6; }},
        {"no sampling data", [](FormsSystem& f) { f.input.thirdBlock = DataBlockRef{}; }},
        {"no instance table", [](FormsSystem& f) { f.input.fourthBlock = DataBlockRef{}; }},
        {"cluster vectors for sampling data",
         [](FormsSystem& f) { f.input.thirdBlock.blockType = kClusterVectorsBlockType; }},
        {"cluster points for an instance table",
         [](FormsSystem& f) { f.input.fourthBlock.blockType = kClusterPointsBlockType; }},
        {"a table for other entries",
         [](FormsSystem& f) { reinterpret_cast<InputColourTableHeader*>(f.table.data())->entryCount = 1; }},
    };
    for (const Case& c : refused)
    {
        SCOPED_TRACE(c.name);
        FormsSystem f;
        c.damage(f);
        // The entry count case edits the table itself, so the snapshot has to follow the damage.
        const Bytes before = FormsSystem::BytesOf(f.table);
        Kinds().clear();
        EXPECT_FALSE(MarkConstantEmission(f.table.data(), &f.input, instance, none, none, f.keys.data()));
        EXPECT_FALSE(SetConstantEmissionColour(f.table.data(), &f.input, instance, none, none, colour, f.keys.data()));
        EXPECT_EQ(Kinds(), (std::vector<int32_t>{16, 16}));
        EXPECT_EQ(FormsSystem::BytesOf(f.table), before);
    }
}
} // namespace system_input_forms_test
