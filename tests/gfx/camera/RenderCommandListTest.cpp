/*
 * Checks how commands are recorded, without a device: the bytes each Add call appends to the
 * stream, the draw count and globals flag it updates, and the parameter sheets it stores. A
 * command is a 4-byte code followed by its payload, and the tests read it back by byte offset or
 * through the payload structs. The last tests cover copying a list and the per-event holders,
 * where attaching takes references and a copied holder gets lists of its own.
 */
#include "gfx/camera/CameraCommandLists.h"
#include "gfx/camera/RenderCommandList.h"
#include "gfx/shaders/ParameterSheet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace
{

// The offset is in bytes from the start of the stream. Copying the bytes out avoids reading raw
// storage through a pointer of another type.
int32_t WordAt(const RenderCommandList& list, uint32_t offset)
{
    int32_t word;
    std::memcpy(&word, list.GetStream().GetData() + offset, sizeof(word));
    return word;
}

float FloatAt(const RenderCommandList& list, uint32_t offset)
{
    float value;
    std::memcpy(&value, list.GetStream().GetData() + offset, sizeof(value));
    return value;
}

// Fills the matrix in memory order, so each entry reveals its position: entry 5 of Numbered(1) is
// 6. It relies on the matrix being 16 floats in a row.
Matrix4x4 Numbered(float start)
{
    Matrix4x4 m;
    float* values = reinterpret_cast<float*>(&m);
    for (int i = 0; i < 16; ++i)
        values[i] = start + float(i);
    return m;
}

TEST(RenderCommandListTest, ANewListIsEmptyWithTheDefaultName)
{
    RenderCommandList list;
    EXPECT_EQ(list.GetStream().GetSize(), 0u);
    EXPECT_EQ(list.GetStream().GetCapacity(), kCommandStreamInitialCapacity);
    EXPECT_EQ(list.GetName().size(), 22u);
    // A new list starts with the reference of its creator, who gives it up with Release when the
    // list was made with new.
    EXPECT_EQ(list.GetReferenceCount(), 1);
    EXPECT_EQ(list.GetCategory(), kScriptCommandListCategory);
}

TEST(RenderCommandListTest, TheStreamGrowsOnceByTheStepOrByALargerWrite)
{
    RenderCommandList list;
    // 25 float commands of 12 bytes each: 300 bytes.
    for (int i = 0; i < 25; ++i)
        list.AddSetGlobalFloat(i, float(i));
    EXPECT_EQ(list.GetStream().GetSize(), 300u);
    // The 300 bytes go beyond the initial capacity but fit after a single growth step, so the
    // capacity rises by that step once.
    EXPECT_EQ(list.GetStream().GetCapacity(), kCommandStreamInitialCapacity + kCommandStreamGrowth);

    RenderCommandList big;
    std::vector<float> values(2500, 1.0f);
    big.AddSetGlobalFloatArray(7, values.data(), int32_t(values.size()));
    // The 12 bytes of code, name id and count fit in the initial capacity. The 2500 floats need
    // 10000 bytes, more than the usual step, so the stream grows by the size of that write
    // instead.
    EXPECT_EQ(big.GetStream().GetCapacity(), kCommandStreamInitialCapacity + 10000u);
    EXPECT_EQ(big.GetStream().GetSize(), 12u + 10000u);
}

TEST(RenderCommandListTest, PayloadFieldsFollowTheTableOrder)
{
    RenderCommandList list;
    RenderTargetId named{kTargetTypeNamed, 77, 0};
    RenderTargetId plain{kTargetTypeTexture, -1, 1234};

    // A target is stored as texture, type, name id, although RenderTargetId is initialised as
    // type, name id, texture. That is why the name 77 is found at offset 12 and not at 8.
    list.AddSetTarget(named, 3, 4, 5);
    EXPECT_EQ(WordAt(list, 0), kCommandSetTarget);
    EXPECT_EQ(WordAt(list, 4), 0);  // texture id
    EXPECT_EQ(WordAt(list, 8), kTargetTypeNamed);
    EXPECT_EQ(WordAt(list, 12), 77);
    EXPECT_EQ(WordAt(list, 16), 3);
    EXPECT_EQ(WordAt(list, 20), 4);
    EXPECT_EQ(WordAt(list, 24), 5);
    list.Clear();

    list.AddBlit(plain, named, nullptr, 2);
    EXPECT_EQ(WordAt(list, 0), kCommandBlit);
    // The source target fills offsets 4 to 12 and the destination 16 to 24, both in the same
    // texture, type, name order.
    EXPECT_EQ(WordAt(list, 4), 1234);
    EXPECT_EQ(WordAt(list, 8), kTargetTypeTexture);
    EXPECT_EQ(WordAt(list, 12), -1);
    EXPECT_EQ(WordAt(list, 16), 0);
    EXPECT_EQ(WordAt(list, 20), kTargetTypeNamed);
    EXPECT_EQ(WordAt(list, 24), 77);
    EXPECT_EQ(WordAt(list, 28), 0);  // no material
    EXPECT_EQ(WordAt(list, 32), 2);
    list.Clear();

    // The color is stored ahead of the flags although the call takes the flags first: four floats
    // fill offsets 4 to 16, so the flags 6 follow at 20.
    list.AddClearTarget(6, Vector4(0.25f, 0.5f, 0.75f, 1), 0.5f, 9);
    EXPECT_EQ(FloatAt(list, 4), 0.25f);
    EXPECT_EQ(FloatAt(list, 16), 1.0f);
    EXPECT_EQ(WordAt(list, 20), 6);
    EXPECT_EQ(FloatAt(list, 24), 0.5f);
    EXPECT_EQ(WordAt(list, 28), 9);
    list.Clear();

    list.AddAcquireTemporary(11, 640, 480, 2, 24, 1, 3, 4);
    // Code, the eight arguments in call order, and one more word that is zero here: ten words, or
    // 40 bytes.
    const int32_t expected[] = {kCommandAcquireTemporary, 11, 640, 480, 2, 24, 1, 3, 4, 0};
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(WordAt(list, 4 * i), expected[i]) << i;
    EXPECT_EQ(list.GetStream().GetSize(), 40u);
    list.Clear();

    const Matrix4x4 m = Numbered(1);
    list.AddSetGlobalMatrix(0x80000002, m);
    EXPECT_EQ(uint32_t(WordAt(list, 4)), 0x80000002u);
    EXPECT_EQ(FloatAt(list, 8), 1.0f);
    // The matrix begins at offset 8, after the code and the id. Its last entry is 15 floats
    // further on and holds 1 + 15 = 16.
    EXPECT_EQ(FloatAt(list, 8 + 15 * 4), 16.0f);
    EXPECT_EQ(list.GetStream().GetSize(), 4u + 68u);
    list.Clear();

    RenderTargetId colors[2] = {{kTargetTypeNamed, 5, 0}, {kTargetTypeCurrent, -1, 0}};
    list.AddSetTargets(2, colors, plain, 1, 2, 3);
    // The payload has a fixed number of color slots, so unused ones must hold defined values; the
    // name id -1 means no name.
    auto* payload = reinterpret_cast<const SetTargetsPayload*>(list.GetStream().GetData() + 4);
    EXPECT_EQ(payload->count, 2);
    EXPECT_EQ(payload->colorTypes[0], kTargetTypeNamed);
    EXPECT_EQ(payload->colorNameIds[0], 5);
    EXPECT_EQ(payload->colorTypes[1], kTargetTypeCurrent);
    // Entries beyond the count: texture id 0 and name id -1.
    EXPECT_EQ(payload->colorTextures[2], 0);
    EXPECT_EQ(payload->colorNameIds[7], -1);
    EXPECT_EQ(payload->depth.texture, 1234);
    EXPECT_EQ(payload->mipLevel, 1);

    list.Clear();
    list.AddDrawProcedural(m, nullptr, 1, 3, 300, 2, nullptr);
    auto* procedural = reinterpret_cast<const DrawProceduralPayload*>(list.GetStream().GetData() + 4);
    EXPECT_EQ(procedural->matrix[5], 6.0f);
    EXPECT_EQ(procedural->pass, 1);
    EXPECT_EQ(procedural->topology, 3);
    EXPECT_EQ(procedural->vertexCount, 300);
    EXPECT_EQ(procedural->instanceCount, 2);
    // No sheet was passed, so none is stored and the index is -1.
    EXPECT_EQ(procedural->sheetIndex, -1);
    EXPECT_EQ(procedural->shader.Get<void>(), nullptr);
}

TEST(RenderCommandListTest, DrawCountAndGlobalsFlagFollowTheirCodes)
{
    const Matrix4x4 m = Numbered(0);
    const Vector4 v(1, 2, 3, 4);
    const float f[2] = {1, 2};
    const RenderTargetId target{kTargetTypeNamed, 3, 0};
    // One row per Add call. Renderer, mesh and instanced mesh draws raise the draw count, but
    // procedural ones do not. The globals flag is raised by the calls that set global properties,
    // and setting a target's sampling mode is not one of them.
    struct Case
    {
        const char* name;
        std::function<void(RenderCommandList&)> record;
        uint32_t draws;
        bool globals;
    };
    const Case cases[] = {
        {"draw renderer", [](RenderCommandList& l) { l.AddDrawRenderer(nullptr, nullptr, 0, 0xFFFF); }, 1, false},
        {"draw mesh", [&](RenderCommandList& l) { l.AddDrawMesh(m, nullptr, nullptr, 0, 0, nullptr); }, 1, false},
        {"procedural", [&](RenderCommandList& l) { l.AddDrawProcedural(m, nullptr, 0, 0, 3, 1, nullptr); }, 0, false},
        {"indirect", [&](RenderCommandList& l) { l.AddDrawProceduralIndirect(m, nullptr, 0, 0, 5, 0, nullptr); }, 0,
         false},
        {"instanced", [&](RenderCommandList& l) { l.AddDrawMeshInstanced(nullptr, 0, nullptr, 0, &m, 1, nullptr); },
         1, false},
        {"set target", [&](RenderCommandList& l) { l.AddSetTarget(target, 0, -1, 0); }, 0, false},
        {"blit", [&](RenderCommandList& l) { l.AddBlit(target, target, nullptr, -1); }, 0, false},
        {"clear", [&](RenderCommandList& l) { l.AddClearTarget(1, v, 1, 0); }, 0, false},
        {"acquire", [](RenderCommandList& l) { l.AddAcquireTemporary(1, 8, 8, 0, 0, 1, 0, 1); }, 0, false},
        {"release", [](RenderCommandList& l) { l.AddReleaseTemporary(1); }, 0, false},
        {"float", [](RenderCommandList& l) { l.AddSetGlobalFloat(1, 2); }, 0, true},
        {"vector", [&](RenderCommandList& l) { l.AddSetGlobalVector(1, v); }, 0, true},
        {"matrix", [&](RenderCommandList& l) { l.AddSetGlobalMatrix(1, m); }, 0, true},
        {"texture", [&](RenderCommandList& l) { l.AddSetGlobalTexture(1, target); }, 0, true},
        {"buffer", [](RenderCommandList& l) { l.AddSetGlobalBuffer(1, 9); }, 0, true},
        {"floats", [&](RenderCommandList& l) { l.AddSetGlobalFloatArray(1, f, 2); }, 0, true},
        {"vectors", [&](RenderCommandList& l) { l.AddSetGlobalVectorArray(1, &v, 1); }, 0, true},
        {"matrices", [&](RenderCommandList& l) { l.AddSetGlobalMatrixArray(1, &m, 1); }, 0, true},
        {"sampling", [&](RenderCommandList& l) { l.AddSetSamplingMode(target, 1); }, 0, false},
        {"device event", [](RenderCommandList& l) { l.AddDeviceEvent(1, 2); }, 0, false},
    };
    for (const Case& c : cases)
    {
        RenderCommandList list;
        c.record(list);
        EXPECT_EQ(list.GetDrawCount(), c.draws) << c.name;
        EXPECT_EQ(list.UsesGlobals(), c.globals) << c.name;
        // More than the 4 bytes of the code means that a payload was written too.
        EXPECT_GT(list.GetStream().GetSize(), 4u) << c.name;
    }
}

TEST(RenderCommandListTest, InstancedDrawsAlwaysCarryASheetWithTheMatrices)
{
    RenderCommandList list;
    const Matrix4x4 matrices[3] = {Numbered(0), Numbered(16), Numbered(32)};
    list.AddDrawMeshInstanced(nullptr, 0, nullptr, 0, matrices, 3, nullptr);
    ASSERT_EQ(list.GetSheets().size(), 1u);
    // The caller passed no sheet, yet one is created to carry the matrices. All three share a
    // single entry, since they are stored as one array.
    EXPECT_EQ(list.GetSheets()[0]->GetEntryCount(), 1);
    auto* payload = reinterpret_cast<const DrawMeshInstancedPayload*>(list.GetStream().GetData() + 4);
    EXPECT_EQ(payload->sheetIndex, 0);
}

TEST(RenderCommandListTest, ACopyKeepsNameCommandsAndSheetsButNoReplayState)
{
    RenderCommandList source;
    source.SetName("Glow");
    ParameterSheet sheet(MemoryCategory(20));
    sheet.SetFloat(ShaderPropertyName(5), 2.0f);
    source.AddDrawMesh(Numbered(0), nullptr, nullptr, 1, 0, &sheet);
    source.AddSetGlobalFloat(3, 4.0f);

    // The streams match byte for byte, including the sheet index, which stays valid because the
    // copy holds its own sheet at the same position.
    RenderCommandList copy(source);
    EXPECT_EQ(copy.GetName(), source.GetName());
    ASSERT_EQ(copy.GetStream().GetSize(), source.GetStream().GetSize());
    EXPECT_EQ(std::memcmp(copy.GetStream().GetData(), source.GetStream().GetData(), source.GetStream().GetSize()), 0);
    EXPECT_EQ(copy.GetDrawCount(), 1u);
    EXPECT_TRUE(copy.UsesGlobals());
    ASSERT_EQ(copy.GetSheets().size(), 1u);
    // A different pointer with the same content: the sheet is duplicated and not shared, so
    // clearing the copy below leaves the source's sheet in place.
    EXPECT_NE(copy.GetSheets()[0], source.GetSheets()[0]);
    EXPECT_EQ(copy.GetSheets()[0]->GetEntryCount(), 1);
    EXPECT_TRUE(copy.GetTemporaries().empty());
    EXPECT_TRUE(copy.GetAcquiredStates().empty());

    copy.Clear();
    EXPECT_EQ(copy.GetStream().GetSize(), 0u);
    EXPECT_EQ(copy.GetDrawCount(), 0u);
    EXPECT_FALSE(copy.UsesGlobals());
    EXPECT_TRUE(copy.GetSheets().empty());
    EXPECT_EQ(source.GetSheets().size(), 1u);
}

TEST(RenderCommandListTest, HoldersKeepOneReferencePerAttachment)
{
    for (int32_t events : {kCameraEventCount, kLightEventCount})
    {
        CommandListArray* holder = CreateCommandListArray(events);
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(holder->count, events);
        // The valid events run from 0 to count - 1, so the count itself and -1 both give null.
        EXPECT_EQ(holder->GetList(events), nullptr);
        EXPECT_EQ(holder->GetList(-1), nullptr);
        EXPECT_EQ(holder->CountAll(), 0u);

        auto* list = new RenderCommandList();
        AttachCommandList(holder, 0, list);
        AttachCommandList(holder, events - 1, list);
        AttachCommandList(holder, events - 1, list);
        EXPECT_EQ(holder->CountAll(), 3u);
        EXPECT_EQ(holder->GetList(events - 1)->size(), 2u);
        // One reference from new plus three attachments. Attaching the same list twice to one
        // event counts twice.
        EXPECT_EQ(list->GetReferenceCount(), 4);
        // Detaching takes every attachment of the list to that event.
        DetachCommandList(holder, events - 1, list);
        // Both attachments to the last event are gone: 4 - 2 = 2, the creator's reference and the
        // attachment to event 0.
        EXPECT_EQ(list->GetReferenceCount(), 2);
        EXPECT_TRUE(holder->GetList(events - 1)->empty());
        // Detaching a list that is no longer attached, and releasing an event that is already
        // empty, must not drop further references.
        DetachCommandList(holder, events - 1, list);
        ReleaseEventCommandLists(holder, events - 1);
        EXPECT_EQ(list->GetReferenceCount(), 2);
        ReleaseCommandLists(holder);
        EXPECT_EQ(holder->CountAll(), 0u);
        // Releasing the whole holder drops the attachment to event 0, which leaves only the
        // creator's reference.
        EXPECT_EQ(list->GetReferenceCount(), 1);
        AttachCommandList(holder, 1, list);
        list->Release();
        // The holder's reference keeps the list; destroying the holder frees it (clean under ASan).
        DestroyCommandListArray(holder);
    }
}

TEST(RenderCommandListTest, ACopiedHolderHasListsOfItsOwn)
{
    CommandListArray* source = CreateCommandListArray(kLightEventCount);
    auto* list = new RenderCommandList();
    list->AddSetGlobalFloat(1, 1.0f);
    AttachCommandList(source, 2, list);
    // From here the source holder alone keeps the list alive, so the pointer is valid only until
    // that holder is destroyed.
    list->Release();
    CommandListArray* copy = CopyCommandListArray(*source);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->GetList(2)->size(), 1u);
    RenderCommandList* copied = (*copy->GetList(2))[0];
    EXPECT_NE(copied, list);
    // Recorded after the copy was made, so the source grows to two commands of 12 bytes while the
    // copy keeps one.
    list->AddSetGlobalFloat(2, 2.0f);
    EXPECT_LT(copied->GetStream().GetSize(), list->GetStream().GetSize());
    // The new list belongs to the copied holder alone, so destroying that holder frees it without
    // touching the source.
    EXPECT_EQ(copied->GetReferenceCount(), 1);
    DestroyCommandListArray(copy);
    DestroyCommandListArray(source);
}

} // namespace
