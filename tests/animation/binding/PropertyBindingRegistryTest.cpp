/*
 * Follows an animated property from its names to a live value: MakeKey turns path, class and
 * attribute into a BindingKey, Bind resolves the key against a transform into a BoundValue, and
 * the value functions read and write through that. A layout-described probe component supplies
 * fields that bind or are refused, and a recording handler claims one attribute through a handler
 * slot. The shared fixture starts the registry once its entity system is up and stops it first on
 * the way down. Tests of the hash table and of key ordering come first and need no registry.
 */
#include "animation/binding/BindingKeyOrder.h"
#include "animation/binding/PropertyBindingRegistry.h"
#include "animation/pose/BodyChannelNames.h"
#include "core/containers/EventCallbackLists.h"
#include "core/hash/Crc32.h"
#include "object/serialize/TransferEntries.h"

#include "../../object/EntityTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
// A component whose layout offers every kind of field the binder meets.
class BoundProbe : public Component
{
    // The class macro ties the probe to its base, which gives handler look-ups an ancestor chain
    // to walk from the derived probe below.
    GANNET_CLASS(BoundProbe, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    using Component::Component;
    template <class Pass> void Transfer(Pass& pass)
    {
        // The base entries go first in every pass; the probe's own fields are described to the
        // layout builder alone, so other passes carry none of them.
        Super::Transfer(pass);
        if constexpr (std::is_same_v<Pass, TypeLayoutBuilder>)
        {
            Field(pass, "m_Speed", kFloatTypeName, &speed, 4);
            Field(pass, "m_On", kBoolTypeName, &on, 1);
            // Same type and size as m_Byte, but with flag 0x100. That flag is what lets a one-byte
            // integer bind as a boolean; m_Byte without it is refused.
            Field(pass, "m_Flag", kUInt8TypeName, &flag, 1, 0x100);
            Field(pass, "m_Byte", kUInt8TypeName, &plainByte, 1);
            // A float like m_Speed apart from flag 0x800000, which is enough to keep it from
            // binding.
            Field(pass, "m_Hidden", kFloatTypeName, &hidden, 4, 0x800000);
            Field(pass, "m_Count", kSInt32TypeName, &count, 4);
            // The weight is described while m_Inner is still open, which makes its path
            // "m_Inner.m_Weight". Closing m_Inner first would turn it into a top-level "m_Weight",
            // a name the tests expect not to bind.
            pass.BeginField("m_Inner", "InnerRecord", &innerWeight, 0);
            Field(pass, "m_Weight", kFloatTypeName, &innerWeight, 4);
            pass.EndField();
        }
    }
    // Describes one leaf field. The size is set between BeginField and EndField because it belongs
    // to the field that is open at that moment.
    static void Field(TypeLayoutBuilder& pass, const char* name, const char* type, void* at, int32_t size,
                      uint32_t flags = 0)
    {
        pass.BeginField(name, type, at, flags);
        pass.SetByteSize(size);
        pass.EndField();
    }
    // Records each mode after the base class has handled it, so a test can see which wake the
    // binding code sent last.
    void WakeAfterLoad(int32_t mode) override
    {
        Component::WakeAfterLoad(mode);
        wakes.push_back(mode);
    }

    float speed = 2.5f;
    bool on = false;
    uint8_t flag = 0;
    uint8_t plainByte = 0;
    float hidden = 0.0f;
    int32_t count = 0;
    float innerWeight = 0.0f;
    std::vector<int32_t> wakes;
};
GANNET_DEFINE_TRANSFER_ENTRIES(BoundProbe)

class DerivedBoundProbe : public BoundProbe
{
    GANNET_CLASS(DerivedBoundProbe, BoundProbe)
public:
    using BoundProbe::BoundProbe;
};

// These ids serve twice: the fixture registers the classes under them, and the tests put them into
// keys as class ids. Both uses must agree or no component is found.
constexpr int32_t kBoundProbeId = 320;
constexpr int32_t kDerivedBoundProbeId = 321;

// Animates "m_Glow" of a probe; counts its calls.
class GlowHandler : public BindingHandler
{
public:
    // The result is what Bind will return, so passing -1 gives a handler that recognises the
    // attribute but fails to bind. The name is kept as a bare pointer and must outlive the
    // handler; the tests pass literals.
    explicit GlowHandler(const char* name = "m_Glow", int32_t result = kBoundFloatType) : name(name), result(result) {}
    float ReadValue(const BoundValue&) override { return value; }
    void WriteValue(const BoundValue&, float x) override { value = x; }
    void WriteReference(const BoundValue&, int32_t id) override { reference = id; }
    int32_t ReadReference(const BoundValue&) override { return reference; }
    bool MatchesPropertyName(const char* attribute, bool, void*) override
    {
        // Counted before the comparison, so the counter shows how often the handler was asked, not
        // how often it matched. A null attribute counts too and simply does not match.
        ++recognised;
        return attribute && std::strcmp(attribute, name) == 0;
    }
    int32_t Bind(SceneObject* target, void* descriptor, BoundValue* bound) override
    {
        boundTarget = target;
        // The descriptor arrives untyped and is read as a BindingKey. It is copied by value so a
        // test can inspect it after the call has returned.
        boundKey = *static_cast<const BindingKey*>(descriptor);
        // Kind and hook are noted as they stand on entry, which shows that the registry fills both
        // in before it calls the handler.
        seenKind = bound->kind;
        seenHook = bound->hook;
        // An arbitrary marker: finding 77 in the caller's BoundValue proves that what a handler
        // writes here reaches the caller.
        bound->key = 77;
        return result;
    }
    const char* name;
    int32_t result;
    float value = 0.0f;
    int32_t reference = 0;
    int recognised = 0;
    SceneObject* boundTarget = nullptr;
    BindingKey boundKey{};
    int32_t seenKind = 0;
    BindingHandler* seenHook = nullptr;
};

// Gives every test a running registry and two entities, with a probe on the child only. The root
// therefore doubles as the entity without a matching component.
class PropertyBindingRegistryTest : public EntityFixture
{
protected:
    void RegisterMoreClasses() override
    {
        RegisterClass<BoundProbe>({kBoundProbeId, "BoundProbe"});
        RegisterClass<DerivedBoundProbe>({kDerivedBoundProbeId, "DerivedBoundProbe"});
    }
    void SetUp() override
    {
        // The entity system must be up before the registry starts and before any entity is made;
        // TearDown undoes the two in reverse.
        EntityFixture::SetUp();
        StartPropertyBindingRegistry();
        registry = GetPropertyBindingRegistry();
        ASSERT_NE(registry, nullptr);
        root = MakeEntity("root");
        child = MakeEntity("child");
        Parent(root, child);
        probe = Make<BoundProbe>();
        child->AddComponent(probe);
    }
    void TearDown() override
    {
        StopPropertyBindingRegistry();
        EntityFixture::TearDown();
    }
    // Builds a key with script id 0, which suits native classes. Keys that name a script asset are
    // built in the other test fixture.
    BindingKey Key(const char* path, int32_t classId, const char* attribute, bool objectCurve = false)
    {
        BindingKey key;
        registry->MakeKey(path, classId, 0, attribute, objectCurve, key);
        return key;
    }
    // Bind works on the transform it is handed and does not walk the key's path, so the choice
    // between this helper and the next decides which entity is searched.
    int32_t BindOnRoot(const BindingKey& key, BoundValue& out) { return registry->Bind(key, *TransformOf(root), out); }
    int32_t BindOnChild(const BindingKey& key, BoundValue& out)
    {
        return registry->Bind(key, *TransformOf(child), out);
    }

    PropertyBindingRegistry* registry = nullptr;
    Entity* root = nullptr;
    Entity* child = nullptr;
    BoundProbe* probe = nullptr;
};

// Uses the production hash, so comparisons with it show only that MakeKey hashes the plain text.
// The hash itself is pinned by the known values in the first test.
uint32_t Crc(const std::string& text)
{
    return CRC32OfString(text.c_str());
}
} // namespace

// ---- name hashes and key order ------------------------------------------------------------------

TEST(BindingNameHashTest, TableIsTheReflectedStandardAndStable)
{
    BuildCrc32Table();
    const uint32_t* table = GetCrc32Table();
    EXPECT_EQ(table[1], 0x77073096u);
    // Index 128 has just its top bit set: seven shifts bring it down to 1, and the eighth step
    // shifts that out and leaves the reflected polynomial itself.
    EXPECT_EQ(table[128], 0xEDB88320u);
    EXPECT_EQ(table[255], 0x2D02EF8Du);
    // A copy is needed, since a pointer into the table would see the second build's values and
    // compare the table with itself.
    std::vector<uint32_t> before(table, table + 256);
    BuildCrc32Table();
    EXPECT_TRUE(std::equal(before.begin(), before.end(), GetCrc32Table()));
    // This is the published CRC-32 check value for the nine digits, so it covers the start value
    // and the final inversion as well as the table.
    EXPECT_EQ(CRC32OfString("123456789"), 0xCBF43926u);
    EXPECT_EQ(CRC32OfString(""), 0u);
}

TEST(BindingKeyOrderTest, OrderTable)
{
    // Unnamed trailing fields stay 0, so each row spells out only what matters to it. Note the
    // argument order: attribute comes before path, although path ranks higher for ordinary
    // classes.
    auto key = [](uint16_t classId, uint32_t attribute, uint32_t path, uint8_t custom = 0, uint8_t object = 0,
                  InstanceId script = 0) {
        BindingKey k;
        k.classId = classId;
        k.attribute = attribute;
        k.pathHash = path;
        k.customKind = custom;
        k.isObjectCurve = object;
        k.script = script;
        return k;
    };
    struct Case
    {
        const char* what;
        BindingKey a, b;
    };
    // Each case: a sorts strictly before b.
    const Case cases[] = {
        {"transform before class 1", key(4, 3, 9), key(1, 0, 0)},
        {"transform before class 0", key(4, 3, 9), key(0, 0, 0)},
        {"position before rotation", key(4, 1, 9), key(4, 2, 1)},
        {"euler before scale", key(4, 4, 9), key(4, 3, 1)},
        {"rotation ties by path", key(4, 2, 1), key(4, 4, 2)},
        {"class id", key(5, 0, 9), key(6, 0, 1)},
        {"object-curve flag", key(5, 9, 9, 9, 0), key(5, 0, 0, 0, 1)},
        {"custom kind", key(5, 9, 9, 1), key(5, 0, 0, 2)},
        {"path", key(5, 9, 1), key(5, 0, 2)},
        {"script signed", key(5, 9, 1, 0, 0, -5), key(5, 0, 1, 0, 0, 3)},
        {"attribute", key(5, 1, 1), key(5, 2, 1)},
        {"unsigned path", key(5, 0, 1), key(5, 0, 0x80000000u)},
    };
    // Most rows give the smaller key larger values in the lower-ranked fields, so only the
    // intended field can decide. In "class id", path 9 against 1 must lose to class 5 against 6.
    // Together the rows rank ordinary keys by class, object-curve flag, custom kind, path, script
    // and attribute, while transform keys go by property first and then by path.
    for (const Case& c : cases)
    {
        EXPECT_TRUE(BindingKeyLess(c.a, c.b)) << c.what;
        // The reversed check rules out a comparison that answers true both ways.
        EXPECT_FALSE(BindingKeyLess(c.b, c.a)) << c.what;
    }
    // A rotation and an Euler rotation of one path are one property.
    const BindingKey rotation = key(4, 2, 7, 1);
    // Attributes 2 and 4 and custom kinds 1 and 3 all differ, yet the keys are equal because
    // transform keys ignore these differences. For class 5 below, a differing custom kind does
    // make two keys distinct.
    const BindingKey euler = key(4, 4, 7, 3);
    EXPECT_TRUE(BindingKeyEqual(rotation, euler));
    EXPECT_FALSE(BindingKeyLess(rotation, euler));
    EXPECT_FALSE(BindingKeyLess(euler, rotation));
    EXPECT_FALSE(BindingKeyEqual(key(5, 1, 1, 1), key(5, 1, 1, 2)));
    // Class 95 alone does not make a body channel key; the custom kind decides, with 8 accepted
    // and 7 not.
    EXPECT_TRUE(IsBodyChannelKey(key(95, 3, 0, 8)));
    EXPECT_FALSE(IsBodyChannelKey(key(95, 3, 0, 7)));
}

TEST(BindingKeyOrderTest, SortingRandomKeysGivesAStrictWeakOrder)
{
    // The fixed seed yields the same keys on every run, so a failing index can be reproduced.
    std::mt19937 random(159);
    // The ranges below allow at most 840 transform keys and 4200 others, 5040 in all, so 10000
    // keys are certain to contain duplicates. Equal keys are where a faulty ordering tends to
    // show.
    std::vector<BindingKey> keys(10000);
    const uint16_t classes[] = {1, 4, 4, 95, 114, 23};
    for (BindingKey& k : keys)
    {
        k.classId = classes[random() % 6];
        // Transform keys draw from the four real properties, 1 to 4, so both rotation forms occur;
        // the other classes draw from 0 to 4.
        k.attribute = k.classId == 4 ? 1 + random() % 4 : random() % 5;
        k.pathHash = random() % 7;
        k.customKind = uint8_t(random() % 3);
        k.isObjectCurve = uint8_t(random() % 2);
        // Yields -2 to 2, so negative script ids take part and the signed comparison matters.
        k.script = InstanceId(random() % 5) - 2;
    }
    // std::sort needs a strict weak ordering; with anything less its behaviour is undefined. The
    // loop below then lets equal neighbours pass and fails only if a later key sorts before an
    // earlier one.
    std::sort(keys.begin(), keys.end(), BindingKeyLess);
    for (size_t i = 1; i < keys.size(); ++i)
        ASSERT_FALSE(BindingKeyLess(keys[i], keys[i - 1])) << i;
    // Every transform key first.
    const auto firstOther =
        std::find_if(keys.begin(), keys.end(), [](const BindingKey& k) { return k.classId != 4; });
    // A transform key left behind the first other key would break this check.
    EXPECT_TRUE(std::all_of(firstOther, keys.end(), [](const BindingKey& k) { return k.classId != 4; }));
}

// ---- keys ---------------------------------------------------------------------------------------

TEST_F(PropertyBindingRegistryTest, MakeKeyHashesAndFindsBodyChannels)
{
    // The channel names have to be set up before GetName is asked for one.
    BodyChannelNames::Initialize();
    const char* channel = BodyChannelNames::GetName(12);
    ASSERT_NE(channel, nullptr);
    BindingKey body = Key("a/b", 95, channel);
    EXPECT_EQ(body.pathHash, Crc("a/b"));
    // A body channel key carries the channel's index, 12, in place of a name hash. The same name
    // on an object curve falls back to the hash.
    EXPECT_EQ(body.attribute, 12u);
    EXPECT_EQ(body.customKind, kBodyChannelCustomKind);
    // An object curve never names a body channel.
    BindingKey objectCurve = Key("a/b", 95, channel, true);
    EXPECT_EQ(objectCurve.attribute, Crc(channel));
    EXPECT_EQ(objectCurve.customKind, 0);
    EXPECT_EQ(objectCurve.isObjectCurve, 1);
    EXPECT_EQ(Key("", 23, "m_Speed").pathHash, 0u);
}

TEST_F(PropertyBindingRegistryTest, MakeKeyAsksHandlersOfTheClassAndItsAncestorsInOrder)
{
    GlowHandler other("m_Other");
    GlowHandler glow;
    GlowHandler late;
    // Slot 3 is asked first but knows another name, so the search has to go on past a refusal
    // before slot 12 accepts.
    registry->RegisterHandler(kBoundProbeId, 3, &other);
    registry->RegisterHandler(kBoundProbeId, 12, &glow);
    registry->RegisterHandler(kDerivedBoundProbeId, 13, &late);

    // Handlers are tried by slot and the first match ends the search. The derived class reaches
    // slot 12 through its base, so slot 13 is not asked even though it is registered for the
    // derived class itself.
    EXPECT_EQ(Key("child", kDerivedBoundProbeId, "m_Glow").customKind, 12);
    EXPECT_EQ(Key("child", kBoundProbeId, "m_Glow").customKind, 12);
    EXPECT_EQ(Key("child", kBoundProbeId, "m_Speed").customKind, 0);
    // Slot 12 answered first for the derived class, and the base class is no derived probe.
    EXPECT_EQ(late.recognised, 0);
    // Nobody claims m_Speed, so the search runs through to slot 13, and that handler's count goes
    // from 0 to 1.
    EXPECT_EQ(Key("child", kDerivedBoundProbeId, "m_Speed").customKind, 0);
    EXPECT_EQ(late.recognised, 1);
    // Negative, unknown and out-of-range ids get no custom kind and ask nobody.
    const int before = glow.recognised;
    EXPECT_EQ(Key("child", -1, "m_Glow").customKind, 0);
    EXPECT_EQ(Key("child", 100000 + 500, "m_Glow").customKind, 0);
    EXPECT_EQ(glow.recognised, before);
}

// ---- binding ------------------------------------------------------------------------------------

TEST_F(PropertyBindingRegistryTest, EntityActiveStateAndAnimatorKeys)
{
    BoundValue out;
    // A recognisable pointer that is compared but not dereferenced; it shows that this kind of
    // binding does not touch the hook.
    out.hook = reinterpret_cast<BindingHandler*>(0x10);
    EXPECT_EQ(BindOnRoot(Key("child", 1, BindingConstants::kEntityActiveAttributeName), out), kBoundBooleanType);
    EXPECT_EQ(out.kind, kBoundEntityActive);
    EXPECT_EQ(out.key, 0u);
    // The target is the entity of the transform passed in, not one looked up by the path. Here the
    // path serves to tell the animated root, which is refused, from the entities below it.
    EXPECT_EQ(out.target, TransformOf(root)->GetEntity());
    EXPECT_EQ(out.hook, reinterpret_cast<BindingHandler*>(0x10));  // left alone
    // The root entity (empty path) and other attributes do not bind.
    BoundValue none;
    EXPECT_EQ(BindOnRoot(Key("", 1, BindingConstants::kEntityActiveAttributeName), none), -1);
    EXPECT_EQ(BindOnRoot(Key("child", 1, "m_Other"), none), -1);

    BoundValue animator;
    // The preset 42 survives because an animator key reports its type without filling in the
    // BoundValue. Callers learn of success from the return value alone.
    animator.kind = 42;
    EXPECT_EQ(BindOnRoot(Key("", 95, "Speed"), animator), kBoundFloatType);
    EXPECT_EQ(animator.kind, 42);
}

TEST_F(PropertyBindingRegistryTest, NativeFieldsBindByTheirDottedPath)
{
    struct Case
    {
        const char* path;
        int32_t result;
        int32_t kind;
        void* address;
    };
    const Case cases[] = {
        {"m_Speed", kBoundFloatType, kBoundFloat, &probe->speed},
        {"m_On", kBoundBooleanType, kBoundBoolean, &probe->on},
        {"m_Flag", kBoundBooleanType, kBoundBoolean, &probe->flag},
        {"m_Inner.m_Weight", kBoundFloatType, kBoundFloat, &probe->innerWeight},
        {"m_Byte", -1, 0, nullptr},
        {"m_Hidden", -1, 0, nullptr},
        {"m_Count", -1, 0, nullptr},
        {"m_Weight", -1, 0, nullptr},
        {".m_Speed", -1, 0, nullptr},
    };
    for (const Case& c : cases)
    {
        BoundValue out;
        // The preset kind must be overwritten even on failure, where it becomes 0. Without it, a
        // refused field that left the kind alone would go unnoticed.
        out.kind = 99;
        EXPECT_EQ(BindOnChild(Key("", kBoundProbeId, c.path), out), c.result) << c.path;
        EXPECT_EQ(out.kind, c.kind) << c.path;
        if (c.address)
        {
            EXPECT_EQ(reinterpret_cast<void*>(out.key), c.address) << c.path;
            EXPECT_EQ(out.target, probe) << c.path;
        }
    }
    // The table is built once per class; a second probe binds its own address.
    Entity* other = MakeEntity("other");
    // A table that remembered the first probe's address, and not the place of the field within the
    // object, would return that address here and fail.
    BoundProbe* second = Make<BoundProbe>();
    other->AddComponent(second);
    BoundValue out;
    EXPECT_EQ(registry->Bind(Key("", kBoundProbeId, "m_Speed"), *TransformOf(other), out), kBoundFloatType);
    EXPECT_EQ(reinterpret_cast<void*>(out.key), &second->speed);
}

TEST_F(PropertyBindingRegistryTest, FieldOfTheWrongKindOrAMissingComponentDoesNotBind)
{
    // An object-curve key on a float field clears address and target.
    BoundValue out;
    // Key and target start out filled so that the refused bind can be seen to clear them, not
    // merely to leave them empty.
    out.key = 1;
    out.target = probe;
    EXPECT_EQ(BindOnChild(Key("", kBoundProbeId, "m_Speed", true), out), -1);
    EXPECT_EQ(out.key, 0u);
    EXPECT_EQ(out.target, nullptr);
    EXPECT_EQ(out.kind, 0);
    // Object references bind only on script components and handlers.
    EXPECT_EQ(registry->BindObjectReference(Key("", kBoundProbeId, "m_Speed", true), *TransformOf(child), out), -1);
    // The root has no probe; a class id past the table is refused before any look-up.
    EXPECT_EQ(BindOnRoot(Key("", kBoundProbeId, "m_Speed"), out), -1);
    // The class id is overwritten by hand to reach both ends of the refused range: the first index
    // past the table and the largest 16-bit value.
    BindingKey builtin = Key("", kBoundProbeId, "m_Speed");
    builtin.classId = uint16_t(kNativeClassTableCount);
    EXPECT_EQ(BindOnChild(builtin, out), -1);
    builtin.classId = 0xFFFF;
    EXPECT_EQ(BindOnChild(builtin, out), -1);
}

TEST_F(PropertyBindingRegistryTest, ScriptFieldWithoutScriptComponentDoesNotBind)
{
    BoundValue out;
    out.kind = 5;
    EXPECT_EQ(BindOnChild(Key("", 114, "m_Value"), out), -1);
    EXPECT_EQ(out.kind, 0);
    // Set again because the bind above has already reset it; otherwise the second check would
    // prove nothing.
    out.kind = 5;
    EXPECT_EQ(registry->BindObjectReference(Key("", 114, "m_Value", true), *TransformOf(child), out), -1);
    EXPECT_EQ(out.kind, 0);
    // The domain-reload list reaches the registry's release.
    GetEventCallbackLists().lists[1].Invoke();
    EXPECT_EQ(registry->GetScriptTableCount(), 0);
}

TEST_F(PropertyBindingRegistryTest, HandlerBindingsRunOnTheKeysComponent)
{
    GlowHandler glow;
    registry->RegisterHandler(kBoundProbeId, 20, &glow);
    // The handler is registered for the base class, and a key made for the derived class still
    // finds it. The slot number becomes the key's custom kind.
    const BindingKey key = Key("", kDerivedBoundProbeId, "m_Glow");
    ASSERT_EQ(key.customKind, 20);
    Entity* derivedEntity = MakeEntity("derived");
    DerivedBoundProbe* derived = Make<DerivedBoundProbe>();
    derivedEntity->AddComponent(derived);

    BoundValue out;
    EXPECT_EQ(registry->Bind(key, *TransformOf(derivedEntity), out), kBoundFloatType);
    EXPECT_EQ(glow.boundTarget, derived);
    EXPECT_EQ(glow.seenKind, 20);
    EXPECT_EQ(glow.seenHook, &glow);
    EXPECT_EQ(glow.boundKey.attribute, key.attribute);
    EXPECT_EQ(out.key, 77u);
    EXPECT_EQ(out.kind, 20);
    EXPECT_EQ(out.hook, &glow);
    EXPECT_EQ(out.target, derived);

    // Through the handler: the values.
    EXPECT_FALSE(SetBoundValue(out, 0.75f));
    EXPECT_FLOAT_EQ(GetBoundValue(out), 0.75f);
    EXPECT_FALSE(SetBoundObjectReference(out, 33));
    EXPECT_EQ(GetBoundObjectReference(out), 33);

    // No component of the class, a failing bind and an empty slot give -1 and leave out alone.
    BoundValue untouched;
    EXPECT_EQ(registry->Bind(key, *TransformOf(root), untouched), -1);
    GlowHandler failing("m_Glow", -1);
    registry->RegisterHandler(kBoundProbeId, 21, &failing);
    // Set by hand, since MakeKey would settle on slot 20, which recognises the same name earlier.
    BindingKey failingKey = key;
    failingKey.customKind = 21;
    EXPECT_EQ(registry->Bind(failingKey, *TransformOf(derivedEntity), untouched), -1);
    EXPECT_EQ(untouched.kind, 0);
    failingKey.customKind = 22;
    EXPECT_EQ(registry->Bind(failingKey, *TransformOf(derivedEntity), untouched), -1);
    registry->UnregisterHandler(kBoundProbeId, 20);
    EXPECT_EQ(registry->GetHandler(20), nullptr);
    // The key still says 20 after the handler has gone. A stale key therefore fails to bind and
    // does not reach a removed handler.
    EXPECT_EQ(registry->Bind(key, *TransformOf(derivedEntity), untouched), -1);
}

TEST_F(PropertyBindingRegistryTest, HandlersOutsideTheSlotsAreRefused)
{
    GlowHandler glow;
    // Slots 0 and 31, slots 5 to 9 and a null handler are all turned away at registration. The
    // count of 0 further down proves that none of them was stored, as a stored one would have been
    // asked.
    registry->RegisterHandler(kBoundProbeId, 0, &glow);
    registry->RegisterHandler(kBoundProbeId, 31, &glow);
    registry->RegisterHandler(kBoundProbeId, 4, nullptr);
    for (int32_t slot = 5; slot <= 9; ++slot)
        registry->RegisterHandler(kBoundProbeId, slot, &glow);
    EXPECT_EQ(Key("", kBoundProbeId, "m_Glow").customKind, 0);
    EXPECT_EQ(glow.recognised, 0);
}

// ---- value access -------------------------------------------------------------------------------

TEST_F(PropertyBindingRegistryTest, ValueAccessOfFieldsAndEntityState)
{
    BoundValue speed, on;
    ASSERT_EQ(BindOnChild(Key("", kBoundProbeId, "m_Speed"), speed), kBoundFloatType);
    ASSERT_EQ(BindOnChild(Key("", kBoundProbeId, "m_On"), on), kBoundBooleanType);
    EXPECT_FLOAT_EQ(GetBoundValue(speed), 2.5f);
    // The result means "the value changed": 2.5 to 4.0 is a change, and writing 4.0 again is not.
    EXPECT_TRUE(SetBoundValue(speed, 4.0f));
    EXPECT_FALSE(SetBoundValue(speed, 4.0f));
    EXPECT_EQ(probe->speed, 4.0f);

    struct Case
    {
        float x;
        bool expected;
    };
    // The size of the number decides, not its sign: 0.0005 either way is off and 0.5 either way is
    // on. The exact limit between them is not pinned here.
    const Case thresholds[] = {{0.0f, false}, {0.0005f, false}, {-0.0005f, false}, {0.5f, true}, {-0.5f, true}};
    for (const Case& c : thresholds)
    {
        SetBoundValue(on, c.x);
        EXPECT_EQ(probe->on, c.expected) << c.x;
        // A boolean reads back as the full value, not as the number written: after -0.5 it gives
        // kBooleanFullValue.
        EXPECT_EQ(GetBoundValue(on), c.expected ? BindingConstants::kBooleanFullValue : 0.0f) << c.x;
    }
    // The last row above left the field on, so it is cleared to make the next write a real change.
    probe->on = false;
    EXPECT_TRUE(SetBoundValue(on, 1.0f));
    EXPECT_FALSE(SetBoundValue(on, 1.0f));

    BoundValue active;
    ASSERT_EQ(BindOnRoot(Key("child", 1, BindingConstants::kEntityActiveAttributeName), active), kBoundBooleanType);
    Entity* entity = static_cast<Entity*>(active.target);
    // False is returned although the entity is switched off, so the result cannot be used to
    // detect a change of the active state.
    EXPECT_FALSE(SetBoundValue(active, 0.0f));
    EXPECT_FALSE(entity->GetActiveSelf());
    EXPECT_EQ(GetBoundValue(active), 0.0f);
    EXPECT_FALSE(SetBoundValue(active, 1.0f));
    EXPECT_TRUE(entity->GetActiveSelf());
    EXPECT_EQ(GetBoundValue(active), BindingConstants::kBooleanFullValue);

    WakeForAnimatedChange(probe);
    // A null object is accepted and does nothing that the probe could record.
    WakeForAnimatedChange(nullptr);
    ASSERT_FALSE(probe->wakes.empty());
    EXPECT_EQ(probe->wakes.back(), kAnimatedChangeWakeMode);
}

TEST_F(PropertyBindingRegistryTest, StartAndStopAreOnceEach)
{
    StartPropertyBindingRegistry();
    EXPECT_EQ(GetPropertyBindingRegistry(), registry);
    EXPECT_EQ(registry->GetEntityActiveHash(), Crc(BindingConstants::kEntityActiveAttributeName));
    // The first stop ends the registry and the second finds nothing to do. After the restart the
    // member must be fetched again, because the old pointer refers to the stopped registry.
    StopPropertyBindingRegistry();
    EXPECT_EQ(GetPropertyBindingRegistry(), nullptr);
    StopPropertyBindingRegistry();
    StartPropertyBindingRegistry();
    registry = GetPropertyBindingRegistry();
    EXPECT_NE(registry, nullptr);
}
