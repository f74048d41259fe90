/*
 * Builds schemas, value arrays, masks and weights by hand and checks what the operations on them
 * leave behind. A schema entry gives a value's kind and its index within that kind, so the tests
 * reach values through per-kind lists such as positions[0] or floats[1]. Mixing runs in a fixed
 * order: clear the touched mask, accumulate weighted inputs, then complete with defaults. Layer
 * tests instead carry an unwritten mask from call to call, which decides whether the base or the
 * output counts as the previous value. Expected results come from literals or from plain scalar
 * formulas written next to the calls.
 */
#include "animation/pose/PoseTestSupport.h"
#include "animation/pose/ValueArray.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

// A schema of the type codes, ids 100, 101, ... and indices per kind.
ValueArraySchema* MakeTypedSchema(BlobAllocator& allocator, const std::vector<uint32_t>& types)
{
    // The kind passed here is a placeholder, as the loop below overwrites each entry.
    ValueArraySchema* schema = ValueArraySchema::Create(kValueFloat, uint32_t(types.size()), allocator);
    // One running index per kind, addressed by the type code itself, so the codes used must stay
    // below 16.
    uint32_t next[16] = {};
    for (uint32_t i = 0; i < types.size(); ++i)
    {
        // Triggers and booleans share one storage list and so must share a counter. For {float,
        // trigger, boolean} the trigger gets boolean slot 0 and the boolean slot 1; separate
        // counters would put both in slot 0.
        const uint32_t kind = types[i] == kValueTrigger ? kValueBoolean : types[i];
        // Types {position, float, float, boolean} give ids 100 to 103 and indices 0, 0, 1, 0.
        schema->entries[i] = ValueSchemaEntry{100 + i, types[i], next[kind]++};
    }
    return schema;
}

// One position, one quaternion, one scale, one float, one integer, one boolean.
struct Arrays
{
    // Must stay declared ahead of schema: members initialise in declaration order, and the
    // constructor allocates the schema from this allocator.
    CountingBlobAllocator allocator;
    ValueArraySchema* schema = nullptr;
    // Holds pointers, so a reference returned by NewValues stays valid when a later call makes the
    // vector grow.
    std::vector<ValueArray*> values;
    std::vector<ValueArrayMask*> masks;

    explicit Arrays(const std::vector<uint32_t>& types = {kValuePosition, kValueQuaternion, kValueScale, kValueFloat,
                                                          kValueInteger, kValueBoolean})
        : schema(MakeTypedSchema(allocator, types))
    {
    }
    ValueArray& NewValues()
    {
        values.push_back(CreateValueArray(*schema, allocator));
        return *values.back();
    }
    // Fill 1 selects all values and fill 0 none; tests then flip single entries for the case they
    // need.
    ValueArrayMask& NewMask(uint8_t fill)
    {
        masks.push_back(CreateValueArrayMask(*schema, allocator));
        ValueArrayMask::Fill(*masks.back(), fill);
        return *masks.back();
    }
};

// Takes the length in double and rounds once per component, to keep the expected values more exact
// than the float code under test. The input must not be zero, since 0/0 would give NaN.
Float4 Normalized(Float4 q)
{
    const double n = std::sqrt(double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z + double(q.w) * q.w);
    return Float4{float(q.x / n), float(q.y / n), float(q.z / n), float(q.w / n)};
}

// Compares component by component, so q and -q count as different although they are the same
// rotation. A tolerance of 0 demands equal values, used where the arithmetic is exact or a value
// must not have been touched.
void ExpectNear4(const Float4& a, const Float4& b, double tolerance = 1e-5)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
    EXPECT_NEAR(a.w, b.w, tolerance);
}

} // namespace

TEST(ValueArraySchemaTest, InitCreateCloneFindAndDestroy)
{
    CountingBlobAllocator allocator;
    ValueArraySchema* schema = ValueArraySchema::Create(kValueScale, 3, allocator);
    ASSERT_NE(schema, nullptr);
    ASSERT_EQ(schema->entries.count, 3u);
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(schema->entries[i].id, 0u);
        EXPECT_EQ(schema->entries[i].type, uint32_t(kValueScale));
        // With a single kind throughout, the index within the kind equals the entry's position.
        EXPECT_EQ(schema->entries[i].index, i);
    }
    // Two entries share id 7 so that the search order shows: index 1 must win over index 2.
    schema->entries[1].id = 7;
    schema->entries[2].id = 7;
    EXPECT_EQ(ValueArraySchema::FindById(schema, 7), 1) << "first match";
    EXPECT_EQ(ValueArraySchema::FindById(schema, 8), -1);
    EXPECT_EQ(ValueArraySchema::FindById(nullptr, 0), -1);

    ValueArraySchema* clone = ValueArraySchema::Clone(*schema, 2, allocator);
    ASSERT_EQ(clone->entries.count, 2u);
    // 24 bytes are the two cloned entries, each of three four-byte fields: id, type and index.
    EXPECT_EQ(std::memcmp(clone->entries.begin(), schema->entries.begin(), 24), 0);
    // A clone of no entries is still an object that has to be destroyed, but its entry data is
    // null.
    ValueArraySchema* empty = ValueArraySchema::Clone(*schema, 0, allocator);
    EXPECT_EQ(empty->entries.count, 0u);
    EXPECT_TRUE(empty->entries.data.IsNull());

    // The cast selects the schema form of Destroy, which also accepts weights; a bare nullptr
    // names neither. Destroying null must do nothing, which the unknown deallocation count below
    // confirms.
    ValueArraySchema::Destroy(static_cast<ValueArraySchema*>(nullptr), allocator);
    ValueArraySchema::Destroy(schema, allocator);
    ValueArraySchema::Destroy(clone, allocator);
    ValueArraySchema::Destroy(empty, allocator);
    EXPECT_TRUE(allocator.live.empty());
    EXPECT_EQ(allocator.unknownDeallocations, 0);
}

// Weights are one float per value, packed by kind into a single block. The second type list lacks
// positions and so tests the case where the list that leads the block is empty.
TEST(ValueArrayWeightsTest, OneZeroedBlockInKindOrderFreedByTheSchemaDestroy)
{
    // No positions: the first link still addresses the block, so it is freed.
    for (const std::vector<uint32_t>& types :
         {std::vector<uint32_t>{kValueFloat, kValueInteger, kValueInteger, kValueScale, kValueQuaternion,
                                kValuePosition, kValueBoolean},
          std::vector<uint32_t>{kValueFloat, kValueInteger, kValueInteger, kValueScale}})
    {
        CountingBlobAllocator allocator;
        ValueArraySchema* schema = MakeTypedSchema(allocator, types);
        // The schema's own allocations are already live, so the weights are counted relative to
        // them.
        const size_t before = allocator.live.size();
        ValueArrayWeights* weights = ValueArrayWeights::Create(*schema, allocator);
        ASSERT_NE(weights, nullptr);
        EXPECT_EQ(allocator.live.size(), before + 2) << "header and one block";
        const bool withPositions = types.size() > 4;
        EXPECT_EQ(weights->positions.count, withPositions ? 1u : 0u);
        EXPECT_EQ(weights->integers.count, 2u);
        EXPECT_EQ(weights->floats.count, 1u);
        // Read even when the position count is 0: the pointer must still hold the start of the
        // block, because the block is freed through it.
        const float* block = weights->positions.data.Get();
        ASSERT_NE(block, nullptr);
        // Two integers, so the floats start two elements after the first integer.
        EXPECT_EQ(weights->integers.begin() + 2, weights->floats.begin()) << "integers before floats";
        // Booleans have no weight: the seven types of the first list give 6 floats, the four of
        // the second give 4.
        const uint32_t total = withPositions ? 6u : 4u;
        for (uint32_t i = 0; i < total; ++i)
            EXPECT_EQ(block[i], 0.0f);
        // Fill works on bytes, not floats: 0x3f in each byte makes every weight 0x3f3f3f3f, about
        // 0.747.
        ValueArrayWeights::Fill(*weights, 0x3f);
        EXPECT_EQ(weights->floats[0], std::bit_cast<float>(0x3f3f3f3fu));
        ValueArraySchema::Destroy(weights, allocator);
        ValueArraySchema::Destroy(schema, allocator);
        EXPECT_TRUE(allocator.live.empty());
    }
}

TEST(ValueArrayMaskTest, FillClearCopyAndInvert)
{
    Arrays arrays({kValuePosition, kValuePosition, kValueFloat, kValueInteger, kValueQuaternion, kValueScale});
    ValueArrayMask& a = arrays.NewMask(1);
    ValueArrayMask& b = arrays.NewMask(0);
    b.positions[1] = 1;
    b.floats[0] = 1;
    // The result goes into the first mask. As a is all ones, it ends up equal to b: position 1 and
    // float 0 set, the rest clear.
    ValueArrayMask::And(a, b);
    EXPECT_EQ(a.positions[0], 0);
    EXPECT_EQ(a.positions[1], 1);
    EXPECT_EQ(a.floats[0], 1);
    EXPECT_EQ(a.integers[0], 0);
    EXPECT_EQ(a.quaternions[0], 0);
    ValueArrayMask::Invert(a);
    EXPECT_EQ(a.positions[0], 1);
    EXPECT_EQ(a.positions[1], 0);
    EXPECT_EQ(a.scales[0], 1);
    // After the inversion the two masks differ in every byte, so the comparison below can hold
    // only if the copy did its work.
    ValueArrayMask::Copy(b, a);
    // Six bytes from the first position span the whole mask: one byte for each of the six values,
    // the kinds lying back to back.
    EXPECT_EQ(std::memcmp(b.positions.begin(), a.positions.begin(), 6), 0);
    ValueArrayMask::Clear(b);
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(b.positions.begin()[i], 0);
}

TEST(ValueArrayCopyTest, DifferentSizesCopyTheCommonPrefixOfEachKind)
{
    CountingBlobAllocator allocator;
    ValueArraySchema* small = MakeTypedSchema(allocator, {kValuePosition, kValueFloat, kValueFloat, kValueBoolean});
    ValueArraySchema* large = MakeTypedSchema(
        allocator, {kValuePosition, kValuePosition, kValueFloat, kValueInteger, kValueBoolean, kValueBoolean});
    ValueArray* s = CreateValueArray(*small, allocator);
    ValueArray* l = CreateValueArray(*large, allocator);
    s->positions[0] = Float4{1, 2, 3, 4};
    s->floats[0] = 5;
    s->floats[1] = 6;
    s->booleans[0] = 1;
    // Markers in slots the small array does not have; they must survive the copy.
    l->positions[1] = Float4{9, 9, 9, 9};
    l->booleans[1] = 1;
    // Each kind is cut to the smaller count by itself: one of the two floats fits, one boolean is
    // copied, and the integer has no source.
    ValueArray::Copy(*s, *l);
    ExpectNear4(l->positions[0], Float4{1, 2, 3, 4}, 0);
    ExpectNear4(l->positions[1], Float4{9, 9, 9, 9}, 0);
    EXPECT_EQ(l->floats[0], 5.0f);
    EXPECT_EQ(l->booleans[0], 1);
    EXPECT_EQ(l->booleans[1], 1);
    l->floats[0] = 7;
    // The reverse direction has one source float for two destination floats, so the second keeps
    // its 6.
    ValueArray::Copy(*l, *s);
    EXPECT_EQ(s->floats[0], 7.0f);
    EXPECT_EQ(s->floats[1], 6.0f) << "beyond the source's floats";
}

TEST(ValueArrayCopyTest, CopyMaskedLeavesBooleansAndUnmaskedValues)
{
    Arrays arrays;
    ValueArray& source = arrays.NewValues();
    ValueArray& destination = arrays.NewValues();
    source.positions[0] = Float4{1, 1, 1, 1};
    source.floats[0] = 2;
    source.integers[0] = 3;
    source.booleans[0] = 1;
    ValueArrayMask& mask = arrays.NewMask(1);
    // The one cleared entry: the destination float must keep the 0 it was created with instead of
    // taking 2.
    mask.floats[0] = 0;
    ValueArray::CopyMasked(source, destination, mask);
    ExpectNear4(destination.positions[0], Float4{1, 1, 1, 1}, 0);
    EXPECT_EQ(destination.floats[0], 0.0f);
    EXPECT_EQ(destination.integers[0], 3);
    // The mask byte of the boolean is 1 and the source holds 1, yet it is not copied: masked
    // copying passes over booleans.
    EXPECT_EQ(destination.booleans[0], 0);
}

TEST(ValueArrayCopyTest, BindingsCopyOnlyWhereTheKindsMatch)
{
    CountingBlobAllocator allocator;
    // Source: float, trigger, boolean, position, integer.
    ValueArraySchema* from =
        MakeTypedSchema(allocator, {kValueFloat, kValueTrigger, kValueBoolean, kValuePosition, kValueInteger});
    // Destination: boolean, position, trigger, float, float (bound to the integer).
    ValueArraySchema* to =
        MakeTypedSchema(allocator, {kValueBoolean, kValuePosition, kValueTrigger, kValueFloat, kValueFloat});
    ValueArray* a = CreateValueArray(*from, allocator);
    ValueArray* b = CreateValueArray(*to, allocator);
    a->floats[0] = 1.5f;
    a->booleans[0] = 1; // the trigger
    // Differs from the trigger's 1, so that a mix-up of the two slots in the shared list would
    // show.
    a->booleans[1] = 2; // the boolean
    a->positions[0] = Float4{4, 5, 6, 0};
    a->integers[0] = 9;
    // Indexed by destination entry and holding the source entry: destination 0, a boolean, reads
    // source 2, the boolean. Destination 4, a float, reads source 4, an integer, and is skipped.
    const int32_t toMap[5] = {2, 3, 1, 0, 4};
    ValueArray::CopyToBindings(*from, *a, *to, *b, toMap);
    EXPECT_EQ(b->booleans[0], 2);
    EXPECT_EQ(b->booleans[1], 1);
    ExpectNear4(b->positions[0], Float4{4, 5, 6, 0}, 0);
    EXPECT_EQ(b->floats[0], 1.5f);
    EXPECT_EQ(b->floats[1], 0.0f) << "integer into float: kinds differ";

    ValueArray* c = CreateValueArray(*to, allocator);
    // The opposite direction: indexed by source entry and holding the destination entry. Source 0,
    // the float, goes to destination 3, and -1 leaves the integer unbound.
    const int32_t fromMap[5] = {3, 2, 0, 1, -1};
    ValueArray::CopyFromBindings(*from, *a, *to, *c, fromMap);
    EXPECT_EQ(c->floats[0], 1.5f);
    EXPECT_EQ(c->booleans[1], 1);
    EXPECT_EQ(c->booleans[0], 2);
    ExpectNear4(c->positions[0], Float4{4, 5, 6, 0}, 0);
}

TEST(ValueArrayMixTest, UndrivenValuesStayUntouchedAndWeightsCompleteFromDefaults)
{
    Arrays arrays({kValuePosition, kValuePosition, kValueQuaternion, kValueFloat, kValueFloat, kValueScale});
    ValueArray& output = arrays.NewValues();
    ValueArray& input = arrays.NewValues();
    ValueArray& defaults = arrays.NewValues();
    ValueArrayMask& touched = arrays.NewMask(0);
    ValueArrayMask& inputMask = arrays.NewMask(1);
    // Position 1 and float 1 are driven by no input, so they must keep the output's 7 and take
    // neither the input nor the default.
    inputMask.positions[1] = 0;
    inputMask.floats[1] = 0;
    ValueArrayWeights* weights = ValueArrayWeights::Create(*arrays.schema, arrays.allocator);

    output.positions[1] = Float4{7, 7, 7, 7};
    output.floats[1] = 7;
    // Stale content: the first accumulation into an untouched value must replace x, y and z rather
    // than add to the 9s, while the fourth float 3 has to survive.
    output.positions[0] = Float4{9, 9, 9, 3};
    output.scales[0] = Float4{9, 9, 9, 5};
    input.positions[0] = Float4{2, 4, 6, 100};
    input.floats[0] = 8;
    input.scales[0] = Float4{2, 2, 2, 2};
    defaults.positions[0] = Float4{1, 1, 1, 1};
    defaults.positions[1] = Float4{1, 1, 1, 1};
    defaults.floats[0] = 4;
    defaults.floats[1] = 4;
    defaults.scales[0] = Float4{1, 1, 1, 1};

    ValueArray::AccumulateWeighted(output, *weights, touched, input, inputMask, 0.25f);
    ValueArray::CompleteWithDefaults(output, touched, *weights, &defaults);
    EXPECT_EQ(touched.positions[1], 0);
    EXPECT_EQ(touched.floats[1], 0);
    ExpectNear4(output.positions[1], Float4{7, 7, 7, 7}, 0);
    EXPECT_EQ(output.floats[1], 7.0f);
    // 0.25 of the input and 0.75 of the default; the fourth float kept.
    ExpectNear4(output.positions[0], Float4{0.5f + 0.75f, 1 + 0.75f, 1.5f + 0.75f, 3});
    ExpectNear4(output.scales[0], Float4{0.5f + 0.75f, 0.5f + 0.75f, 0.5f + 0.75f, 5});
    // 0.25 of the input 8 is 2, and the missing 0.75 of the default 4 is 3.
    EXPECT_FLOAT_EQ(output.floats[0], 2 + 3);

    // Weight exactly one: no default at all.
    ValueArrayMask::Clear(touched);
    // The output still holds the earlier blend, 1.25 in x; clearing touched makes this call start
    // over. The two halves are exact in float, so x becomes 2 * 0.5 + 2 * 0.5 = 2 with no
    // tolerance needed.
    ValueArray::AccumulateWeighted(output, *weights, touched, input, inputMask, 0.5f);
    ValueArray::AccumulateWeighted(output, *weights, touched, input, inputMask, 0.5f);
    ValueArray::CompleteWithDefaults(output, touched, *weights, &defaults);
    ExpectNear4(output.positions[0], Float4{2, 4, 6, 3}, 0);
    EXPECT_EQ(output.floats[0], 8.0f);
    ValueArraySchema::Destroy(weights, arrays.allocator);
}

TEST(ValueArrayMixTest, OppositeQuaternionsAlignAndIntegersTakeTheHeaviestFirst)
{
    Arrays arrays;
    ValueArray& output = arrays.NewValues();
    ValueArrayMask& touched = arrays.NewMask(0);
    ValueArrayMask& all = arrays.NewMask(1);
    ValueArrayWeights* weights = ValueArrayWeights::Create(*arrays.schema, arrays.allocator);
    // Its w is negative, so the check also catches a result flipped to the positive-w form of the
    // same rotation.
    const Float4 q = Normalized(Float4{-0.3f, -0.2f, -0.5f, -0.6f});
    const Float4 minusQ{-q.x, -q.y, -q.z, -q.w};
    const int32_t integers[3] = {5, 6, 7};
    const float integerWeights[3] = {0.3f, 0.7f, 0.7f};
    for (int k = 0; k < 3; ++k)
    {
        ValueArray& input = arrays.NewValues();
        // Added as they are, 0.5 q and 0.5 (-q) would cancel to zero. The second input has to be
        // negated to match the first, which gives q back.
        input.quaternions[0] = k == 0 ? q : minusQ;
        input.integers[0] = integers[k];
        // The third input has weight 0 and must change nothing; the total stays at 1.
        ValueArray::AccumulateWeighted(output, *weights, touched, input, all, k == 2 ? 0.0f : 0.5f);
    }
    // Null defaults are accepted here; completion still normalises the accumulated quaternion.
    ValueArray::CompleteWithDefaults(output, touched, *weights, nullptr);
    ExpectNear4(output.quaternions[0], q, 1e-4);

    ValueArrayMask::Clear(touched);
    for (int k = 0; k < 3; ++k)
    {
        ValueArray& input = arrays.NewValues();
        input.integers[0] = integers[k];
        // Integers are chosen, not averaged: 5 enters at 0.3, 6 replaces it at 0.7, and 7 at an
        // equal 0.7 does not, so a tie keeps the earlier input. The choice is made while
        // accumulating, hence no completion before the check.
        ValueArray::AccumulateWeighted(output, *weights, touched, input, all, integerWeights[k]);
    }
    EXPECT_EQ(output.integers[0], 6);

    // A zero quaternion stays zero at completion.
    ValueArrayMask::Clear(touched);
    ValueArray& zero = arrays.NewValues();
    // Set explicitly because a new array starts with identity quaternions. Dividing by the zero
    // length would make every component NaN.
    zero.quaternions[0] = Float4{0, 0, 0, 0};
    ValueArray::AccumulateWeighted(output, *weights, touched, zero, all, 1.0f);
    ValueArray::CompleteWithDefaults(output, touched, *weights, nullptr);
    ExpectNear4(output.quaternions[0], Float4{0, 0, 0, 0}, 0);
    EXPECT_FALSE(std::isnan(output.quaternions[0].w));
    ValueArraySchema::Destroy(weights, arrays.allocator);
}

// Each masked value blends from a previous value, which is the base while its unwritten flag is 1
// and the current output afterwards. Blending a value clears its flag, so the order of the calls
// below matters.
TEST(ValueArrayLayerTest, OverrideLayers)
{
    Arrays arrays;
    ValueArray& base = arrays.NewValues();
    ValueArray& layer = arrays.NewValues();
    ValueArray& output = arrays.NewValues();
    ValueArrayMask& layerMask = arrays.NewMask(1);
    layerMask.floats[0] = 0;
    base.positions[0] = Float4{1, 2, 3, 4};
    base.floats[0] = 5;
    base.integers[0] = 1;
    layer.positions[0] = Float4{3, 6, 9, 8};
    layer.quaternions[0] = Normalized(Float4{0.1f, 0.2f, 0.3f, 0.9f});
    layer.scales[0] = Float4{2, 2, 2, 2};
    layer.integers[0] = 2;
    // A marker that neither the base nor the layer holds, so any write to the masked-out float
    // shows.
    output.floats[0] = -1;

    // Weight 1 replaces exactly; the unmasked float stays unwritten.
    ValueArrayMask& unwritten = arrays.NewMask(1);
    ValueArray::BlendLayer(base, layer, layerMask, 1.0f, false, output, unwritten);
    // Compared bit for bit: at weight 1 the layer is copied, with no lerp or renormalising that
    // could change the last bits.
    EXPECT_EQ(std::memcmp(&output.positions[0], &layer.positions[0], 16), 0);
    EXPECT_EQ(std::memcmp(&output.quaternions[0], &layer.quaternions[0], 16), 0);
    EXPECT_EQ(output.integers[0], 2);
    EXPECT_EQ(output.floats[0], -1.0f);
    EXPECT_EQ(unwritten.positions[0], 0);
    EXPECT_EQ(unwritten.floats[0], 1);

    // Weight 0 writes back the previous values: the base where unwritten.
    ValueArrayMask::Fill(unwritten, 1);
    // The output still holds the layer's values from the previous call, so getting the base back
    // proves that the flags, reset to 1, decide the source.
    ValueArray::BlendLayer(base, layer, layerMask, 0.0f, false, output, unwritten);
    ExpectNear4(output.positions[0], base.positions[0], 0);
    // The base quaternion was never assigned; identity is what a new array holds.
    ExpectNear4(output.quaternions[0], Float4{0, 0, 0, 1}, 1e-6);
    EXPECT_EQ(output.integers[0], 1);
    EXPECT_EQ(unwritten.quaternions[0], 0);
    EXPECT_EQ(unwritten.integers[0], 0);

    // Half way over the written output (now base values): all four floats lerp; the
    // integer switches only above the threshold.
    ValueArray::BlendLayer(base, layer, layerMask, 0.5f, false, output, unwritten);
    // Halfway between (1, 2, 3, 4) and (3, 6, 9, 8). Unlike mixing, an override layer blends the
    // fourth float too.
    ExpectNear4(output.positions[0], Float4{2, 4, 6, 6});
    EXPECT_EQ(output.integers[0], 1);
    // The integer was still 1 after weight 0.5; at 0.6 the layer's 2 takes over.
    ValueArray::BlendLayer(base, layer, layerMask, 0.6f, false, output, unwritten);
    EXPECT_EQ(output.integers[0], 2);
}

// An additive layer adds weight times the layer to the previous value, and for quaternions
// multiplies by a scaled-down rotation. All values are flagged unwritten, so the previous value is
// the base.
TEST(ValueArrayLayerTest, AdditiveLayers)
{
    Arrays arrays;
    ValueArray& base = arrays.NewValues();
    ValueArray& layer = arrays.NewValues();
    ValueArray& output = arrays.NewValues();
    ValueArrayMask& layerMask = arrays.NewMask(1);
    ValueArrayMask& unwritten = arrays.NewMask(1);
    // A turn of 45 degrees about y; the layer's turn is 60 degrees about x. With different axes
    // the product depends on its order.
    const Float4 previous = Normalized(Float4{0.0f, 0.3826834f, 0.0f, 0.9238795f});
    base.positions[0] = Float4{1, 1, 1, 1};
    base.quaternions[0] = previous;
    base.floats[0] = 1;
    layer.positions[0] = Float4{2, 4, 6, 8};
    layer.quaternions[0] = Normalized(Float4{0.5f, 0.0f, 0.0f, 0.8660254f});
    layer.floats[0] = 2;
    ValueArray::BlendLayer(base, layer, layerMask, 0.5f, true, output, unwritten);
    // 1 + 0.5 * (2, 4, 6, 8), the fourth float included.
    ExpectNear4(output.positions[0], Float4{2, 3, 4, 5});
    EXPECT_FLOAT_EQ(output.floats[0], 2.0f);
    const Float4 d = layer.quaternions[0];
    // The weight scales x, y and z but not w, and normalising follows. This is close to the true
    // fraction of the angle but not equal: half of 60 degrees comes out at about 32.2, so a slerp
    // would not match.
    const Float4 scaled = Normalized(Float4{0.5f * d.x, 0.5f * d.y, 0.5f * d.z, d.w});
    // The previous rotation stands on the left; swapping the factors gives another result.
    ExpectNear4(output.quaternions[0], MultiplyQuaternions(previous, scaled), 1e-5);
}

TEST(ValueArrayReferenceTest, SubtractAndAddScaledDifferenceMatchDoublePrecision)
{
    Arrays arrays;
    ValueArray& reference = arrays.NewValues();
    ValueArray& values = arrays.NewValues();
    ValueArrayMask& mask = arrays.NewMask(1);
    // Scales are masked out, so they must come through the subtraction unchanged.
    mask.scales[0] = 0;
    reference.positions[0] = Float4{1, 2, 3, 10};
    reference.quaternions[0] = Normalized(Float4{0.2f, 0.1f, 0.0f, 0.97f});
    reference.floats[0] = 0.25f;
    reference.scales[0] = Float4{5, 5, 5, 5};
    values.positions[0] = Float4{4, 4, 4, 7};
    values.quaternions[0] = Normalized(Float4{0.0f, 0.3f, 0.1f, 0.95f});
    values.floats[0] = 1.0f;
    values.scales[0] = Float4{2, 2, 2, 2};
    // Copied first because SubtractReference overwrites values in place.
    const Float4 q = values.quaternions[0], r = reference.quaternions[0];
    ValueArray::SubtractReference(reference, values, mask);
    // x, y and z are subtracted, but the fourth float stays 7 instead of becoming 7 - 10 = -3.
    ExpectNear4(values.positions[0], Float4{3, 2, 1, 7}, 0);
    EXPECT_EQ(values.floats[0], 0.75f);
    ExpectNear4(values.scales[0], Float4{2, 2, 2, 2}, 0);
    // conjugate(r) ⊗ q in double precision.
    const double rx = -r.x, ry = -r.y, rz = -r.z, rw = r.w;
    // The conjugate's signs are already in rx, ry and rz. If q equalled r, the product would be
    // the identity, meaning no difference from the reference.
    const double ex = rw * q.x + rx * q.w + ry * q.z - rz * q.y;
    const double ey = rw * q.y - rx * q.z + ry * q.w + rz * q.x;
    const double ez = rw * q.z + rx * q.y - ry * q.x + rz * q.w;
    const double ew = rw * q.w - rx * q.x - ry * q.y - rz * q.z;
    ExpectNear4(values.quaternions[0], Float4{float(ex), float(ey), float(ez), float(ew)}, 2e-6);

    // output += (a - b) t with the fourth float kept; quaternions by the scaled difference.
    ValueArray& a = arrays.NewValues();
    ValueArray& b = arrays.NewValues();
    ValueArray& output = arrays.NewValues();
    a.positions[0] = Float4{2, 2, 2, 9};
    b.positions[0] = Float4{1, 0, 2, 3};
    output.positions[0] = Float4{0, 0, 0, 42};
    a.floats[0] = 3;
    b.floats[0] = 1;
    // The quaternions of b and output stay at identity, so the difference is this rotation itself
    // and the result is just its scaled form.
    a.quaternions[0] = reference.quaternions[0];
    ValueArray::AddScaledDifference(a, b, output, 0.5f, mask);
    // From zero: (2 - 1) * 0.5 = 0.5, (2 - 0) * 0.5 = 1 and (2 - 2) * 0.5 = 0.
    ExpectNear4(output.positions[0], Float4{0.5f, 1, 0, 42}, 0);
    EXPECT_EQ(output.floats[0], 1.0f);
    const Float4 half = Normalized(Float4{0.5f * r.x, 0.5f * r.y, 0.5f * r.z, r.w});
    ExpectNear4(output.quaternions[0], half, 2e-6);
}

// The four-wide steps and their scalar tails against the plain rules, at random
// masks, weights and values (6 positions and 11 floats: full steps and tails).
TEST(ValueArrayMixTest, WideAndTailStepsFollowThePlainRules)
{
    std::vector<uint32_t> types(6, kValuePosition);
    types.insert(types.end(), 5, kValueQuaternion);
    types.insert(types.end(), 11, kValueFloat);
    Arrays arrays(types);
    ValueArray& output = arrays.NewValues();
    ValueArray& defaults = arrays.NewValues();
    ValueArrayMask& touched = arrays.NewMask(0);
    ValueArrayWeights* weights = ValueArrayWeights::Create(*arrays.schema, arrays.allocator);
    // A fixed seed makes every run use the same values, so a failing trial can be repeated.
    uint32_t seed = 155;
    // The arithmetic wraps modulo 2^32. The low bits of such a generator repeat after short
    // cycles, so the lowest eight are dropped.
    const auto next = [&seed]() { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    // Steps of 0.001 from -1 to 1.
    const auto real = [&next]() { return float(next() % 2001) / 1000.0f - 1.0f; };
    for (int trial = 0; trial < 50; ++trial)
    {
        // Only the touched mask is reset between trials; output and weights keep their old
        // contents, which the first accumulation into each value must replace.
        ValueArrayMask::Clear(touched);
        for (uint32_t i = 0; i < 11; ++i)
            defaults.floats[i] = real();
        for (uint32_t i = 0; i < 6; ++i)
            defaults.positions[i] = Float4{real(), real(), real(), real()};
        double expected[11] = {}, weight[11] = {};
        double expectedPositions[6][3] = {}, positionWeight[6] = {};
        bool driven[11] = {}, drivenPositions[6] = {};
        const float oldW = output.positions[0].w;
        for (int input = 0; input < 3; ++input)
        {
            ValueArray& in = arrays.NewValues();
            ValueArrayMask& mask = arrays.NewMask(0);
            // From 0 to 0.495, so three inputs total at most 1.485 and the trials can fall on
            // either side of 1.
            const float w = float(next() % 100) / 200.0f;
            for (uint32_t i = 0; i < 11; ++i)
            {
                in.floats[i] = real();
                mask.floats[i] = uint8_t(next() % 3 != 0);
                if (mask.floats[i])
                {
                    driven[i] = true;
                    expected[i] += double(w) * in.floats[i];
                    weight[i] += w;
                }
            }
            for (uint32_t i = 0; i < 6; ++i)
            {
                in.positions[i] = Float4{real(), real(), real(), real()};
                mask.positions[i] = uint8_t(next() % 2);
                if (mask.positions[i])
                {
                    drivenPositions[i] = true;
                    positionWeight[i] += w;
                    expectedPositions[i][0] += double(w) * in.positions[i].x;
                    expectedPositions[i][1] += double(w) * in.positions[i].y;
                    expectedPositions[i][2] += double(w) * in.positions[i].z;
                }
            }
            ValueArray::AccumulateWeighted(output, *weights, touched, in, mask, w);
        }
        ValueArray::CompleteWithDefaults(output, touched, *weights, &defaults);
        for (uint32_t i = 0; i < 11; ++i)
        {
            ASSERT_EQ(touched.floats[i], driven[i] ? 1 : 0) << i;
            // An undriven float still holds whatever earlier trials and layers left, so there is
            // nothing to compare with the sums.
            if (!driven[i])
                continue;
            // Below 1 the default fills the gap. From 1 upwards the sum stays as it is and is not
            // divided by the total: a weight of 1.2 gives a result scaled by 1.2.
            if (weight[i] < 1.0)
                expected[i] += (1.0 - weight[i]) * defaults.floats[i];
            EXPECT_NEAR(output.floats[i], expected[i], 1e-5) << trial << " float " << i;
            // Holds this trial's total alone, although the weights were never cleared: the first
            // touch restarts them.
            EXPECT_NEAR(weights->floats[i], weight[i], 1e-6);
        }
        for (uint32_t i = 0; i < 6; ++i)
        {
            ASSERT_EQ(touched.positions[i], drivenPositions[i] ? 1 : 0) << i;
            EXPECT_NEAR(weights->positions[i], drivenPositions[i] ? positionWeight[i] : weights->positions[i], 1e-6);
            if (!drivenPositions[i])
                continue;
            // Walks x, y and z as consecutive floats; the loop stops before the fourth, which
            // mixing leaves alone.
            const float* d = &defaults.positions[i].x;
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR((&output.positions[i].x)[k],
                            expectedPositions[i][k] + (positionWeight[i] < 1 ? (1 - positionWeight[i]) * d[k] : 0),
                            1e-5);
        }
        EXPECT_EQ(output.positions[0].w, oldW) << "the fourth float is kept";

        // A layer in each mode over random unwritten and layer masks.
        for (int mode = 0; mode < 3; ++mode)
        {
            ValueArray& layer = arrays.NewValues();
            ValueArrayMask& layerMask = arrays.NewMask(0);
            ValueArrayMask& unwritten = arrays.NewMask(0);
            // Mode 0 is additive at 0.4, mode 1 overrides at 0.4 and mode 2 overrides at 1. Each
            // mode works on the output the one before it left.
            const bool additive = mode == 0;
            const float t = mode == 2 ? 1.0f : 0.4f;
            float before[11];
            for (uint32_t i = 0; i < 11; ++i)
            {
                layer.floats[i] = real();
                layerMask.floats[i] = uint8_t(next() % 2);
                unwritten.floats[i] = uint8_t(next() % 2);
                before[i] = output.floats[i];
            }
            uint8_t wasUnwritten[11];
            // BlendLayer clears flags as it writes, so the expected values need the state from
            // before the call.
            std::memcpy(wasUnwritten, unwritten.floats.begin(), 11);
            // The defaults array serves as the base here.
            ValueArray::BlendLayer(defaults, layer, layerMask, t, additive, output, unwritten);
            for (uint32_t i = 0; i < 11; ++i)
            {
                if (!layerMask.floats[i])
                {
                    EXPECT_EQ(output.floats[i], before[i]);
                    EXPECT_EQ(unwritten.floats[i], wasUnwritten[i]);
                    continue;
                }
                // Same source rule as in the library call: the base where flagged unwritten, else
                // the output before this layer.
                const double previous = wasUnwritten[i] ? defaults.floats[i] : before[i];
                const double d = layer.floats[i];
                // With previous 0.5, layer -0.5 and t 0.4, additive gives -0.2 + 0.5 = 0.3 and
                // override gives 0.6 * 0.5 - 0.2 = 0.1. At t 1 the override is the layer value
                // itself.
                const double want = additive ? d * t + previous : (t < 1 ? (1 - t) * previous + t * d : d);
                EXPECT_NEAR(output.floats[i], want, 1e-6) << mode << " float " << i;
                EXPECT_EQ(unwritten.floats[i], 0);
            }
        }
    }
    ValueArraySchema::Destroy(weights, arrays.allocator);
}
