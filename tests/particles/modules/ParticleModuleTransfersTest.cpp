/*
 * Writes curve and gradient parameters, reads them back and compares the results with what was
 * stored. Curves and current gradients go through three read passes: plain binary, byte-swapped
 * binary and a reader guided by a layout tree. The same Transfer body serves writing, reading and
 * describing the layout, so one lambda per pass is enough. The last test writes a gradient in its
 * version 1 form and reads it with the current Transfer, relying on the version kept in the tree.
 */
#include "../../object/serialize/BinaryTestSupport.h"
#include "ModuleStepSupport.h"
#include "object/serialize/LayoutTree.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "object/serialize/TypeLayoutBuilder.h"
#include "particles/modules/ParticleModuleTransfers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The layout of whatever body describes, under a root field as the class entry opens it.
template <class Body> void BuildLayout(LayoutTree& tree, Body&& body)
{
    TypeLayoutBuilder builder(tree, 0, nullptr, 0);
    // ReadByLayout opens the same root name and type, so the body sits at the same depth in both.
    builder.BeginField(kTransferRootFieldName, "Holder", nullptr, 0);
    body(builder);
    builder.EndField();
}

template <class Body> void ReadByLayout(const LayoutTree& tree, const std::vector<uint8_t>& data, Body&& body)
{
    // The array and the source over it are declared before the reader, so they outlive it.
    const DynamicArray<uint8_t> bytes = ToArray(data);
    ByteArrayBlockSource source(bytes);
    LayoutTreeReader reader;
    reader.Init(LayoutTreeIterator(&tree, 0), 0, bytes.size(), 0, MemoryCategory::Default);
    reader.OpenStream(&source);
    reader.BeginField(kTransferRootFieldName, "Holder", nullptr, true);
    body(reader);
    reader.EndField();
    // Errors are checked once the root is closed, which covers everything the body read.
    EXPECT_FALSE(reader.HasError());
    reader.End();
}

void SetCurve(KeyframeCurve& curve, std::vector<Keyframe> keys)
{
    curve.SetKeys(keys.data(), uint32_t(keys.size()));
}

ParticleCurve StoredCurve(int keyCount)
{
    ParticleCurve p;
    // The scalar is assigned directly, so no forms are built here; the copies being read have to
    // build their own.
    p.scalar = 2.5f;
    p.mode = int16_t(ParticleCurveMode::RandomBetweenCurves);
    std::vector<Keyframe> keys;
    for (int i = 0; i < keyCount; ++i)
        keys.push_back(Keyframe(float(i) / float(keyCount - 1), float(i) * 0.5f, 0.25f, -0.25f));
    SetCurve(p.maxCurve, keys);
    SetCurve(p.minCurve, {Keyframe(0, -1), Keyframe(1, 3)});
    // The default wrap mode is 2, so a 1 after reading must have come from the data.
    p.maxCurve.SetStoredPostWrapMode(1);
    return p;
}

void ExpectSameCurve(const ParticleCurve& read, const ParticleCurve& stored)
{
    EXPECT_EQ(read.scalar, stored.scalar);
    EXPECT_EQ(read.mode, stored.mode);
    // The counts are asserted before any key is indexed. A failed ASSERT leaves this helper but
    // not the test that called it.
    ASSERT_EQ(read.maxCurve.GetKeyCount(), stored.maxCurve.GetKeyCount());
    ASSERT_EQ(read.minCurve.GetKeyCount(), stored.minCurve.GetKeyCount());
    for (uint32_t i = 0; i < stored.maxCurve.GetKeyCount(); ++i)
        EXPECT_EQ(std::memcmp(&read.maxCurve.GetKey(i), &stored.maxCurve.GetKey(i), sizeof(Keyframe)), 0);
    // This and the wrap mode below are literals taken from StoredCurve, so the helper fits only
    // curves made there.
    EXPECT_EQ(read.minCurve.GetKey(1).value, 3.0f);
    EXPECT_EQ(read.maxCurve.GetStoredPostWrapMode(), 1);
}

ParticleGradient StoredGradient()
{
    ParticleGradient g;
    const GradientColourStop colours[3] = {{Color(1, 0, 0), 0.0f}, {Color(0.2f, 0.9f, 0.4f), 0.4f}, {Color(0, 0, 1), 1}};
    const GradientAlphaStop alphas[2] = {{1.0f, 0.0f}, {0.25f, 1.0f}};
    g.maxGradient.SetKeys(colours, 3, alphas, 2);
    // The min gradient keeps its default keys and differs in mode alone, so mixing up the two
    // gradients would show.
    g.minGradient.mode = 1;
    // Every byte value survives byte / 255 and back.
    g.minColor = PackedColor(0, 1, 127, 128);
    g.maxColor = PackedColor(254, 255, 3, 200);
    g.mode = int16_t(ParticleGradientMode::RandomBetweenGradients);
    return g;
}

void ExpectSameGradient(const ParticleGradient& read, const ParticleGradient& stored)
{
    EXPECT_EQ(read.minColor, stored.minColor);
    EXPECT_EQ(read.maxColor, stored.maxColor);
    EXPECT_EQ(read.mode, stored.mode);
    for (auto [a, b] : {std::pair{&read.maxGradient, &stored.maxGradient}, std::pair{&read.minGradient, &stored.minGradient}})
    {
        // The whole arrays are compared, slots past the key counts included, so a transfer has to
        // carry the unused slots as well.
        EXPECT_EQ(std::memcmp(a->keys, b->keys, sizeof(a->keys)), 0);
        EXPECT_EQ(std::memcmp(a->colorTimes, b->colorTimes, sizeof(a->colorTimes)), 0);
        EXPECT_EQ(a->colorKeyCount, b->colorKeyCount);
        EXPECT_EQ(a->alphaKeyCount, b->alphaKeyCount);
        EXPECT_EQ(a->mode, b->mode);
    }
}

// Version 1 of the colour parameter: the colours as packed words.
struct OlderParticleGradient
{
    // Holds a current gradient, so the values put in can be compared directly with what is read
    // back.
    ParticleGradient value;
    template <class Pass> void Transfer(Pass& pass, const char* name)
    {
        if (!pass.BeginComposite(name, "ParticleGradient", this, 0))
            return;
        // The version recorded here lets the reading side tell packed colours from the newer form.
        pass.SetVersion(1);
        TransferGradient(pass, value.maxGradient, kParticleGradientMaxGradientFieldName);
        TransferGradient(pass, value.minGradient, kParticleGradientMinGradientFieldName);
        TransferPackedColor(pass, value.minColor, kParticleGradientMinColorFieldName);
        TransferPackedColor(pass, value.maxColor, kParticleGradientMaxColorFieldName);
        pass.TransferScalar(value.mode, kParticleGradientModeFieldName, kSInt16TypeName, 0);
        // The mode takes two bytes, so the stream is padded back to a multiple of four.
        pass.Align();
        pass.EndComposite();
    }
};

} // namespace

TEST(ParticleCurveTransfer, LayoutDeclaresFourAndTwoByteNodes)
{
    ParticleCurve curve;
    LayoutTree tree(MemoryCategory::Default);
    BuildLayout(tree, [&](auto& pass) { curve.Transfer(pass, "m_Curve"); });
    const LayoutTreeIterator node = LayoutTree::FindByPath(LayoutTreeIterator(&tree, 0), "m_Curve");
    ASSERT_TRUE(node);
    EXPECT_STREQ(node.TypeName(), "ParticleCurve");
    const char* names[] = {kParticleCurveScalarFieldName, kParticleCurveMaxCurveFieldName,
                           kParticleCurveMinCurveFieldName, kParticleCurveModeFieldName};
    LayoutTreeIterator field = node.FirstChild();
    // The order matters as well as the names, because the plain binary readers go by position.
    for (const char* name : names)
    {
        ASSERT_TRUE(field);
        EXPECT_STREQ(field.Name(), name);
        field = field.NextSibling();
    }
    EXPECT_EQ(node.FirstChild().GetNode().byteSize, 4);
    const LayoutTreeIterator mode = LayoutTree::FindByPath(node, kParticleCurveModeFieldName);
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode.GetNode().byteSize, 2);
    EXPECT_STREQ(mode.TypeName(), kSInt16TypeName);
}

TEST(ParticleCurveTransfer, EveryReadPassKeepsTheFieldsAndRebuildsTheForms)
{
    // Three keys qualify for the fast forms, four do not.
    for (int keyCount : {3, 4})
    {
        ParticleCurve stored = StoredCurve(keyCount);
        const auto bytes = WriteWith([&](auto& w) { stored.Transfer(w, "m_Curve"); });
        ASSERT_EQ(bytes.size() % 4, 0u);
        // scalar, two curves of 4 + 16 n + 12 bytes, mode and padding.
        EXPECT_EQ(bytes.size(), 4u + (16u + 16u * keyCount) + (16u + 32u) + 4u);
        const auto mirrored = WriteWith<MirroredWriter>([&](auto& w) { stored.Transfer(w, "m_Curve"); });
        LayoutTree tree(MemoryCategory::Default);
        BuildLayout(tree, [&](auto& pass) { stored.Transfer(pass, "m_Curve"); });

        ParticleCurve native, swapped, byName;
        // The flag starts as the opposite of what is expected, so the check below passes only if
        // reading sets it, to true for three keys and to false for four.
        native.fastFormsValid = swapped.fastFormsValid = byName.fastFormsValid = keyCount == 4;
        ReadWith(bytes, [&](auto& r) { native.Transfer(r, "m_Curve"); });
        ReadWith<SwappedBinaryReader>(mirrored, [&](auto& r) { swapped.Transfer(r, "m_Curve"); }, kTransferSwapBytes);
        ReadByLayout(tree, bytes, [&](auto& r) { byName.Transfer(r, "m_Curve"); });
        for (ParticleCurve* read : {&native, &swapped, &byName})
        {
            ExpectSameCurve(*read, stored);
            EXPECT_EQ(read->fastFormsValid, keyCount == 3);
            if (keyCount == 3)
            {
                // The forms carry the stored scalar.
                const float v = _mm_cvtss_f32(read->maxForm.Evaluate(_mm_set1_ps(0.25f)));
                // The stored curve is unscaled, so the scalar of 2.5 is applied here to match the
                // form.
                EXPECT_NEAR(v, 2.5f * stored.maxCurve.EvaluateUncached(0.25f), 1e-5f);
            }
        }
    }
}

TEST(ParticleGradientTransfer, EveryReadPassKeepsEveryByte)
{
    ParticleGradient stored = StoredGradient();
    const auto bytes = WriteWith([&](auto& w) { stored.Transfer(w, "m_Color"); });
    // Two gradients of 72 bytes, two colours of four floats each, then the mode with its padding:
    // 180 in all.
    ASSERT_EQ(bytes.size(), 72u + 72u + 32u + 4u);
    float firstChannel;
    // The min colour starts after both gradients at 144, and its third channel lies 8 bytes
    // further on.
    std::memcpy(&firstChannel, &bytes[144 + 8], 4);
    EXPECT_EQ(firstChannel, 127.0f / 255.0f) << "min colour blue as byte / 255";
    LayoutTree tree(MemoryCategory::Default);
    BuildLayout(tree, [&](auto& pass) { stored.Transfer(pass, "m_Color"); });
    const LayoutTreeIterator node = LayoutTree::FindByPath(LayoutTreeIterator(&tree, 0), "m_Color");
    ASSERT_TRUE(node);
    EXPECT_EQ(node.GetNode().version, 2);

    ParticleGradient native, swapped, byName;
    ReadWith(bytes, [&](auto& r) { native.Transfer(r, "m_Color"); });
    // The swapped input is derived from the bytes already written, so all three passes read the
    // same values.
    ReadWith<SwappedBinaryReader>(MirrorParticleGradientBytes(bytes), [&](auto& r) { swapped.Transfer(r, "m_Color"); },
                                  kTransferSwapBytes);
    ReadByLayout(tree, bytes, [&](auto& r) { byName.Transfer(r, "m_Color"); });
    for (const ParticleGradient* read : {&native, &swapped, &byName})
        ExpectSameGradient(*read, stored);
}

TEST(ParticleGradientTransfer, LayoutTreeReadsVersionOnePackedColors)
{
    OlderParticleGradient older{StoredGradient()};
    const auto bytes = WriteWith([&](auto& w) { older.Transfer(w, "m_Color"); });
    LayoutTree tree(MemoryCategory::Default);
    BuildLayout(tree, [&](auto& pass) { older.Transfer(pass, "m_Color"); });
    ParticleGradient read;
    // Transfer must notice version 1 in the tree and unpack the colour words. Only the layout
    // route is used, since the tree is what carries that version.
    ReadByLayout(tree, bytes, [&](auto& r) { read.Transfer(r, "m_Color"); });
    ExpectSameGradient(read, older.value);
}
