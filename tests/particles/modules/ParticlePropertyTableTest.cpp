/*
 * Module fields are read and written here as floats through tables of named rows. An accessor
 * joins a row array with a module slot and a function that finds that module in a system; a
 * property table merges several accessors and looks rows up by the CRC32 of their name. Writes
 * call the job-wait hook before they touch the module. That hook is global, so the tests that
 * install one set it back to null at the end.
 */
#include "app/AnimationBindingKey.h"
#include "particles/modules/ParticlePropertyTable.h"
#include "core/hash/Crc32.h"
#include "particles/modules/ParticleCurve.h"
#include "particles/store/WaitForParticleJobs.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <vector>

namespace
{

struct TestModule
{
    float speed = 2.5f;
    int32_t count = -7;
    // 200 lies above 127, so reading the byte as signed would give -56 and fail the test.
    uint8_t red = 200;
    bool on = true;
    ParticleCurve curve;
};

// A row's position is the index that GetFloat and SetFloat take, so reordering the rows changes
// what the tests below address. The row count is passed to the accessor separately and must stay
// at 5.
const ParticlePropertyField kFields[] = {
    {"test.speed", ParticlePropertyKind::Float, offsetof(TestModule, speed)},
    {"test.count", ParticlePropertyKind::Int, offsetof(TestModule, count)},
    {"test.red", ParticlePropertyKind::Byte, offsetof(TestModule, red)},
    {"test.on", ParticlePropertyKind::Bool, offsetof(TestModule, on)},
    {"test.curve", ParticlePropertyKind::CurveScalar, offsetof(TestModule, curve)},
};
// These rows supply only names and kinds for the sorting test. Their offsets are not used to reach
// memory there.
const ParticlePropertyField kOtherFields[] = {
    {"other.a", ParticlePropertyKind::Float, 0},
    {"other.b", ParticlePropertyKind::Float, 4},
    {"other.c", ParticlePropertyKind::Bool, 8},
};

// The "system" is the module itself here.
void* Self(void* system, ParticleModuleSlot)
{
    return system;
}

// The hook lambdas capture nothing, so they count in this shared variable. A test sets it to 0
// before the writes it wants to count.
int s_Waits = 0;

} // namespace

// The result is a float whatever the kind: true reads as 1 and a curve gives its scalar. Index 5,
// one past the end, and index -1 both read as 0.
TEST(ParticlePropertyAccessor, GetFloatConvertsEveryKind)
{
    TestModule m;
    m.curve.SetScalar(4.0f);
    const ParticlePropertyAccessor accessor(kFields, 5, ParticleModuleSlot::Trigger, &Self);
    EXPECT_EQ(accessor.GetFloat(&m, 0), 2.5f);
    EXPECT_EQ(accessor.GetFloat(&m, 1), -7.0f);
    EXPECT_EQ(accessor.GetFloat(&m, 2), 200.0f);
    EXPECT_EQ(accessor.GetFloat(&m, 3), 1.0f);
    EXPECT_EQ(accessor.GetFloat(&m, 4), 4.0f);
    EXPECT_EQ(accessor.GetFloat(&m, 5), 0.0f);
    EXPECT_EQ(accessor.GetFloat(&m, -1), 0.0f);
}

TEST(ParticlePropertyAccessor, SetFloatWaitsForTheJobsAndConverts)
{
    // Only waits that release the fence count: a setter must use them.
    SetWaitForParticleJobsHook([](bool release) { s_Waits += release ? 1 : 0; });
    const ParticlePropertyAccessor accessor(kFields, 5, ParticleModuleSlot::Trigger, &Self);
    struct Case
    {
        int32_t index;
        float value;
        float readBack;
    };
    // An int drops its fraction towards zero, so 3.9 gives 3 and -3.9 gives -3, and values beyond
    // 32 bits give -2147483648 for either sign. A byte keeps the low eight bits: 300 - 256 = 44,
    // and -1 gives 255. A bool is true for anything but 0, so -0.5 reads back as 1.
    for (const Case& c :
         {Case{0, -1.25f, -1.25f}, Case{1, 3.9f, 3.0f}, Case{1, -3.9f, -3.0f}, Case{1, 1e10f, -2147483648.0f},
          Case{1, -1e10f, -2147483648.0f}, Case{2, 300.0f, 44.0f}, Case{2, -1.0f, 255.0f},
          Case{3, 0.0f, 0.0f}, Case{3, -0.5f, 1.0f}, Case{4, 6.0f, 6.0f}})
    {
        TestModule m;
        s_Waits = 0;
        accessor.SetFloat(&m, c.index, c.value);
        EXPECT_EQ(s_Waits, 1);
        EXPECT_EQ(accessor.GetFloat(&m, c.index), c.readBack) << c.index << " " << c.value;
    }
    TestModule m;
    // Writing the mode directly bypasses the curve's own setters, so the check after SetFloat
    // shows that the write left the fast forms usable in this mode.
    m.curve.mode = int16_t(ParticleCurveMode::Curve);
    accessor.SetFloat(&m, 4, 3.0f);
    EXPECT_TRUE(m.curve.fastFormsValid) << "the fast forms follow the scalar";
    const TestModule before;
    // Index 9 lies past the five rows, so the write must be dropped; speed is compared with that
    // of an untouched module.
    accessor.SetFloat(&m, 9, 1.0f);
    EXPECT_EQ(m.speed, before.speed);
    SetWaitForParticleJobsHook(nullptr);
}

// A system of two modules: the accessor's own and the playback module.
struct TwoModuleSystem
{
    TestModule own;
    TestModule playback;
};

// A null result for any other slot plays the part of a system that lacks the module, which the
// accessor has to accept.
void* ModuleOfTwo(void* system, ParticleModuleSlot slot)
{
    TwoModuleSystem* two = static_cast<TwoModuleSystem*>(system);
    return slot == ParticleModuleSlot::Playback      ? &two->playback
           : slot == ParticleModuleSlot::SpawnValues ? &two->own
                                                     : nullptr;
}

TEST(ParticlePropertyAccessor, RowsReachTheirModuleAndPlaybackRowsWaitToo)
{
    // The fourth entry finds a member from the module pointer and the offset is added to that
    // member. The fifth entry, when true, sends the row to the playback module instead of the
    // accessor's own slot.
    static const ParticlePropertyField rows[] = {
        {"two.speed", ParticlePropertyKind::Float, 0, &ParticlePropertyMemberOf<&TestModule::speed>},
        {"two.playbackSpeed", ParticlePropertyKind::Float, 0, &ParticlePropertyMemberOf<&TestModule::speed>,
         true},
        // A member plus an offset: the second byte of the count.
        {"two.countByte1", ParticlePropertyKind::Byte, 1, &ParticlePropertyMemberOf<&TestModule::count>},
    };
    // Unlike the hook in the test above, this one counts each wait, whether or not it releases the
    // fence.
    SetWaitForParticleJobsHook([](bool) { ++s_Waits; });
    const ParticlePropertyAccessor accessor(rows, 3, ParticleModuleSlot::SpawnValues, &ModuleOfTwo);
    TwoModuleSystem system;
    system.playback.speed = 7.0f;
    EXPECT_EQ(accessor.GetFloat(&system, 0), 2.5f);
    EXPECT_EQ(accessor.GetFloat(&system, 1), 7.0f);
    // The stored offset is 1 byte into the count, and that byte is 0xFF in either byte order.
    EXPECT_EQ(accessor.GetFloat(&system, 2), 255.0f) << "-7 is 0xFFFFFFF9";
    s_Waits = 0;
    // The update jobs read the playback settings as well.
    accessor.SetFloat(&system, 1, 0.5f);
    EXPECT_EQ(s_Waits, 1);
    EXPECT_EQ(system.playback.speed, 0.5f);
    EXPECT_EQ(system.own.speed, 2.5f);
    accessor.SetFloat(&system, 0, 4.0f);
    EXPECT_EQ(s_Waits, 2);
    EXPECT_EQ(system.own.speed, 4.0f);
    // An index outside the table neither waits nor writes.
    accessor.SetFloat(&system, 3, 1.0f);
    EXPECT_EQ(s_Waits, 2);
    // A system without the module reads 0 and takes no write.
    const ParticlePropertyAccessor other(rows, 3, ParticleModuleSlot::Trail, &ModuleOfTwo);
    // ModuleOfTwo returns null for the Trail slot, so the row is never resolved to an address.
    EXPECT_EQ(other.GetFloat(&system, 0), 0.0f);
    other.SetFloat(&system, 0, 9.0f);
    EXPECT_EQ(system.own.speed, 4.0f);
    SetWaitForParticleJobsHook(nullptr);
}

TEST(ParticlePropertyTable, EntriesAreSortedBySignedHashWhateverTheOrder)
{
    const ParticlePropertyAccessor a(kFields, 5, ParticleModuleSlot::Trigger, &Self),
        b(kOtherFields, 3, ParticleModuleSlot::Light, &Self);
    const ParticlePropertyAccessor* forward[] = {&a, &b};
    const ParticlePropertyAccessor* backward[] = {&b, &a};
    // Both tables hold the same rows, taken in opposite order, so the lookups below must give the
    // same answers for either.
    const ParticlePropertyTable one(forward, 2), two(backward, 2);
    ASSERT_EQ(one.GetBindings().size(), 8u);
    std::set<uint32_t> hashes;
    for (uint32_t i = 0; i < one.GetBindings().size(); ++i)
    {
        hashes.insert(one.GetBindings()[i].nameHash);
        if (i > 0)
        {
            // The order is that of the hash read as a signed number: a hash of 0x80000000 or more
            // is negative and comes before 1. A binary search comparing unsigned values would miss
            // entries. The strict comparison also rules out duplicates.
            EXPECT_LT(int32_t(one.GetBindings()[i - 1].nameHash), int32_t(one.GetBindings()[i].nameHash));
        }
    }
    EXPECT_EQ(hashes.size(), 8u) << "no two paths share a hash";
    for (const ParticlePropertyTable* table : {&one, &two})
    {
        ParticlePropertyBinding found;
        ASSERT_TRUE(table->FindByName("test.red", found));
        EXPECT_EQ(found.nameHash, CRC32OfString("test.red"));
        uint32_t out = 0;
        EXPECT_EQ(table->GetTypeId(0, CRC32OfString("other.c"), out), kParticlePropertyBool);
        EXPECT_EQ(out, CRC32OfString("other.c"));
        // An Int row is reported as a float property, in line with GetValue, which returns the
        // count as -7.0.
        EXPECT_EQ(table->GetTypeId(0, CRC32OfString("test.count"), out), kParticlePropertyFloat);
        EXPECT_EQ(table->GetTypeId(1, CRC32OfString("test.count"), out), -1) << "flag byte set";
        TestModule m;
        EXPECT_EQ(table->GetValue(CRC32OfString("test.count"), &m), -7.0f);
        table->SetValue(CRC32OfString("test.speed"), &m, 9.0f);
        EXPECT_EQ(m.speed, 9.0f);
    }
}

TEST(ParticlePropertyTable, AnUnknownPathIsNotFound)
{
    const ParticlePropertyAccessor a(kFields, 5, ParticleModuleSlot::Trigger, &Self);
    const ParticlePropertyAccessor* accessors[] = {&a};
    ParticlePropertyTable table(accessors, 1);
    // Whatever hash is in here after the failed search must match no row, because the calls below
    // use it as their key.
    ParticlePropertyBinding found;
    EXPECT_FALSE(table.FindByName("no.such.path", found));
    uint32_t out = 0;
    EXPECT_EQ(table.GetTypeId(0, found.nameHash, out), -1);
    TestModule m;
    EXPECT_EQ(table.GetValue(found.nameHash, &m), 0.0f);
    table.SetValue(found.nameHash, &m, 5.0f);
    EXPECT_EQ(m.speed, 2.5f);
    // The animation module's binder: an unknown hash binds to nothing.
    BindingKey key;
    key.attribute = found.nameHash;
    AnimatedPropertyBinding bound;
    // A name is accepted only if a row has it and the second argument is false; the known name
    // test.on is refused when that argument is true.
    EXPECT_FALSE(table.MatchesPropertyName("no.such.path", false, &key));
    EXPECT_EQ(table.Bind(nullptr, &key, &bound), -1);
    EXPECT_TRUE(table.MatchesPropertyName("test.on", false, &key));
    EXPECT_FALSE(table.MatchesPropertyName("test.on", true, &key));
    // Bind works from the hash in the key, returns the row's type and copies the hash into the
    // binding. Once isObjectCurve is set, the same hash is refused with -1.
    key.attribute = CRC32OfString("test.on");
    EXPECT_EQ(table.Bind(nullptr, &key, &bound), kParticlePropertyBool);
    EXPECT_EQ(bound.key, CRC32OfString("test.on"));
    key.isObjectCurve = 1;
    EXPECT_EQ(table.Bind(nullptr, &key, &bound), -1);
}

TEST(ParticlePropertyTable, WithoutTheAnimationModuleNoTableIsMade)
{
    // Creation depends on the animation module being set, so code that calls
    // GetParticlePropertyTable has to be ready for null.
    SetAnimationModule(nullptr);
    CreateParticlePropertyTable(198);
    EXPECT_EQ(GetParticlePropertyTable(), nullptr);
}
