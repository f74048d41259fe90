/*
 * Calls the mesh, mesh holder and skinned renderer bindings as scripts would, and checks both what
 * comes back and what the native objects then hold. The fixture starts a test script runtime,
 * defines the managed value classes and a list class, and installs a service that wraps native
 * objects on demand. Data goes in through managed arrays and is read back through the getters or
 * from the native side. Errors show up either as an exception, which Raised turns into text, or as
 * a log record, which LogCapture counts, and the tests pin which of the two a call uses. Meshes
 * that a tested call creates are entered in the base fixture's mesh list and id map.
 */
#include "gfx/renderers/skinning/SkinnedTestSupport.h"

#include "gfx/mesh/MeshCombining.h"
#include "bindings/MeshBindings.h"
#include "bindings/MeshRendererBindings.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptExceptions.h"
#include "object/managed/ScriptObjects.h"
#include "scene/script/ScriptWrappers.h"
#include "script/runtime/TestScriptRuntimeControl.h"
#include "support/ScriptTestRuntime.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{

// Meshes, holders and skinned renderers reached as scripts reach them: every
// native object is wrapped in an instance of the engine's managed base class.
class MeshBindingsTest : public SkinnedFixture
{
protected:
    void SetUp() override
    {
        SkinnedFixture::SetUp();
        // The runtime must be running before the classes below are looked up or added, so a failed
        // start ends SetUp here.
        ASSERT_TRUE(runtime.Start());
        s_ObjectClass = runtime.EngineObjectClass();
        engine = runtime.Api().GetClassImage(s_ObjectClass);
        CoreScriptClassTable& core = EditCoreScriptClasses();
        // The float counts fix the element sizes at 4 bytes per float: 12 for Vector3, 64 for
        // Matrix4x4, 72 for CombineInstance, 80 for CombineRendererEntry and 108 for BatchEntry.
        // The last three have to agree with the sizes that the combining test passes to
        // NewScriptArray.
        core.Vector2Class = ValueClass("Vector2", 2);
        core.Vector3Class = ValueClass("Vector3", 3);
        core.Vector4Class = ValueClass("Vector4", 4);
        core.ColorClass = ValueClass("Color", 4);
        core.Matrix4x4Class = ValueClass("Matrix4x4", 16);
        boneWeightClass = ValueClass("BoneWeight", 8);
        instanceClass = ValueClass("CombineInstance", 18);
        rendererEntryClass = ValueClass("CombineRendererEntry", 20);
        batchClass = ValueClass("BatchEntry", 27);
        listClass = runtime.Class(runtime.CoreImage(), "System.Collections.Generic", "List`1");
        // The list layout is looked up from the class, so these fields must be in place before a
        // test asks for it.
        runtime.Control().AddField(listClass, "_items", runtime.CoreType("Object"), 0);
        runtime.Control().AddField(listClass, "_size", runtime.CoreType("Int32"), 0);
        runtime.Control().AddField(listClass, "_version", runtime.CoreType("Int32"), 0);
        SetScriptClassServices(&kServices);
    }
    void TearDown() override
    {
        // The wrapping service is taken away first, so nothing can be wrapped while the class
        // table is being freed.
        SetScriptClassServices(nullptr);
        FreeCoreScriptClasses();
        SkinnedFixture::TearDown();
    }

    ScriptClass* ValueClass(const char* name, int floats)
    {
        // The class is a value type, so its instances lie inline in an array. That is what allows
        // the helpers below to copy elements as plain bytes.
        ScriptClass* klass = runtime.Class(engine, kEngineScriptNamespace, name, nullptr, kTestClassValueType);
        for (int i = 0; i < floats; ++i)
            runtime.Control().AddField(klass, ("f" + std::to_string(i)).c_str(), runtime.CoreType("Single"), 0);
        return klass;
    }
    static ScriptObject* Wrap(SceneObject* object)
    {
        // An object that already has a wrapper gets the same one again. Tests rely on this when
        // they compare wrappers by pointer to find out whether a call returned the same native
        // object.
        if (ScriptObject* cached = object->GetScriptObject())
            return cached;
        return BindScriptObject(NewScriptObject(s_ObjectClass), object);
    }
    static Mesh* Native(ScriptObject* wrapper) { return static_cast<Mesh*>(GetScriptWrapperTarget(wrapper)); }
    ScriptObject* NewMeshWrapper()
    {
        // MeshCreate puts a new native mesh behind an empty wrapper. The mesh and its id are then
        // noted in the base fixture; a test that gets a new mesh from another call has to do this
        // by hand.
        ScriptObject* self = NewScriptObject(s_ObjectClass);
        MeshCreate(self);
        Mesh* mesh = Native(self);
        m_Meshes.push_back(mesh);
        m_MeshIds[mesh] = mesh->GetInstanceId();
        return self;
    }
    template <class T> ScriptObject* Values(ScriptClass* klass, const std::vector<T>& values) const
    {
        // The values are copied as raw bytes, so T must be trivially copyable. An empty vector
        // skips the copy because the array then has no element 0 whose address could be taken.
        ScriptObject* array = NewScriptArray(klass, sizeof(T), uint32_t(values.size()));
        if (!values.empty())
            std::memcpy(ScriptArrayElementAddress(array, 0, sizeof(T)), values.data(), values.size() * sizeof(T));
        return array;
    }
    ScriptObject* Vectors(const std::vector<Vector3>& values) const
    {
        return Values(CoreScriptClasses().Vector3Class, values);
    }
    ScriptObject* Ints(const std::vector<int32_t>& values) const { return Values(runtime.CoreClass("Int32"), values); }
    template <class T> static std::vector<T> Elements(ScriptObject* array)
    {
        const uint32_t n = GetScriptArrayLength(array);
        std::vector<T> out(n);
        if (n)
            std::memcpy(out.data(), ScriptArrayElementAddress(array, 0, sizeof(T)), n * sizeof(T));
        return out;
    }
    static std::vector<float> Floats(ScriptObject* array, uint32_t perElement)
    {
        // Flattens the array: three Vector4 elements read with perElement 4 give twelve floats.
        std::vector<float> out(GetScriptArrayLength(array) * perElement);
        if (!out.empty())
            std::memcpy(out.data(), ScriptArrayElementAddress(array, 0, int32_t(perElement * 4)), out.size() * 4);
        return out;
    }
    // The class name of what the call raised; empty when it returned.
    template <class Call> static std::string Raised(Call call)
    {
        try
        {
            call();
        }
        catch (const ScriptRaise& raise)
        {
            // The result is the class name, a colon and the message. Tests therefore match the
            // class with StartsWith, or search the text for a number that the message must name.
            return std::string(raise.className) + ": " + raise.message;
        }
        return std::string();
    }
    ScriptObject* NewList(ScriptClass* elementClass, uint32_t capacity)
    {
        // Only the items array is filled in; the count and version of the new list stay at zero.
        // Its capacity is the length of that array.
        ScriptObject* list = NewScriptObject(listClass);
        ScriptListLayout layout;
        EXPECT_TRUE(GetScriptListLayout(list, layout));
        StoreScriptReference(reinterpret_cast<ScriptObject**>(reinterpret_cast<uint8_t*>(list) + layout.itemsOffset),
                             NewScriptArray(elementClass, 4, capacity));
        return list;
    }

    // Static because Wrap is static: kServices holds it as a plain function pointer, which leaves
    // no way to hand it the fixture.
    static inline ScriptClass* s_ObjectClass = nullptr;
    static constexpr ScriptClassServices kServices{nullptr, nullptr, nullptr, &Wrap};
    ScriptTestRuntime runtime{GANNET_SCRIPT_RUNTIME_LIBRARY};
    ScriptImage* engine = nullptr;
    ScriptClass* listClass = nullptr;
    ScriptClass* boneWeightClass = nullptr;
    ScriptClass* instanceClass = nullptr;
    ScriptClass* rendererEntryClass = nullptr;
    ScriptClass* batchClass = nullptr;
};

constexpr const char* kArgument = "ArgumentException";
constexpr const char* kNullReference = "NullReferenceException";

bool StartsWith(const std::string& text, const char* prefix)
{
    // Searching backwards from position 0 can only match at the start, so this is a prefix test
    // that does not scan the rest of the text.
    return text.rfind(prefix, 0) == 0;
}

// ---- meshes ----

TEST_F(MeshBindingsTest, CreateMakesABoundRegisteredMeshInTheScriptCategoryWokenAsMadeInCode)
{
    ScriptObject* self = NewMeshWrapper();
    Mesh* mesh = Native(self);
    ASSERT_NE(mesh, nullptr);
    // The link is checked in both directions, since Native went from the wrapper to the mesh and
    // this goes back.
    EXPECT_EQ(mesh->GetScriptObject(), self);
    EXPECT_EQ(FindLiveObject(mesh->GetInstanceId()), mesh);
    EXPECT_EQ(mesh->GetMemoryCategory(), kScriptObjectCategory);
    EXPECT_NE(mesh->GetDrawKey(), 0u) << "woken: the draw key is taken";
    EXPECT_EQ(MeshGetVertexCount(self), 0);
    EXPECT_TRUE(MeshIsReadable(self));
    EXPECT_TRUE(StartsWith(Raised([] { MeshGetVertexCount(nullptr); }), kNullReference));
}

TEST_F(MeshBindingsTest, ChannelsAreSetReadAndTestedByTheScriptsNumbers)
{
    ScriptObject* self = NewMeshWrapper();
    const std::vector<Vector3> positions{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // Channel 0 is the position, and setting it also sets the vertex count. The number before the
    // array is the floats per vertex and the last one counts vertices, not floats. Further down, 7
    // is the tangent and 3 a texture coordinate channel.
    MeshSetChannel(self, 0, 0, 3, Vectors(positions), 3);
    EXPECT_EQ(MeshGetVertexCount(self), 3);
    const std::vector<float> tangents{1, 0, 0, 1, 0, 1, 0, -1, 0, 0, 1, 1};
    MeshSetChannel(self, 7, 0, 4, Values(CoreScriptClasses().Vector4Class, tangents), 3);

    // A negative channel number is answered with false and does not raise.
    EXPECT_FALSE(MeshHasChannel(self, -1));
    EXPECT_TRUE(MeshHasChannel(self, 0));
    EXPECT_FALSE(MeshHasChannel(self, 1));
    EXPECT_TRUE(MeshHasChannel(self, 7)) << "tangents are tested like the others";
    EXPECT_EQ(Floats(MeshGetChannel(self, 7, 0, 4), 4), tangents);
    const std::vector<Vector3> back = Elements<Vector3>(MeshGetChannel(self, 0, 0, 3));
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[1], positions[1]);

    const std::vector<float> uvs{0, 0, 1, 0, 0, 1};
    MeshSetChannel(self, 3, 0, 2, Values(CoreScriptClasses().Vector2Class, uvs), 3);
    EXPECT_EQ(Floats(MeshGetChannel(self, 3, 0, 2), 2), uvs);

    // A short items array is replaced; the count is set and the version raised.
    ScriptObject* list = NewList(CoreScriptClasses().Vector3Class, 1);
    ScriptListLayout layout;
    ASSERT_TRUE(GetScriptListLayout(list, layout));
    // The old items array is kept to compare by identity. It had room for one element and three
    // are coming, so a different array must be in the list afterwards.
    ScriptObject* before = GetScriptListItems(list, layout);
    EXPECT_EQ(MeshGetChannelIntoList(self, 0, 0, 3, list), 3);
    EXPECT_NE(GetScriptListItems(list, layout), before);
    EXPECT_EQ(GetScriptListCount(list, layout), 3);
    EXPECT_EQ(Elements<Vector3>(GetScriptListItems(list, layout))[2], positions[2]);
    int32_t version;
    std::memcpy(&version, reinterpret_cast<uint8_t*>(list) + layout.versionOffset, 4);
    // One refill raises the version by one, however many elements it writes.
    EXPECT_EQ(version, 1);
}

TEST_F(MeshBindingsTest, ACountBeyondTheArrayRaisesBeforeAnythingChanges)
{
    ScriptObject* self = NewMeshWrapper();
    MeshSetChannel(self, 0, 0, 3, Vectors({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), 3);
    MeshSetSubMeshCount(self, 1);
    // 4 is more than either array holds and -1 is less than nothing. Both calls must raise before
    // they touch the mesh, which the checks after the loop confirm: no normals have appeared and
    // the sub-mesh is still empty.
    for (int32_t count : {4, -1})
    {
        EXPECT_TRUE(StartsWith(Raised([&] { MeshSetChannel(self, 1, 0, 3, Vectors({{0, 1, 0}}), count); }), kArgument))
            << count;
        EXPECT_TRUE(StartsWith(Raised([&] { MeshSetTriangles(self, 0, Ints({0, 1, 2}), count, 1); }), kArgument))
            << count;
    }
    EXPECT_FALSE(MeshHasChannel(self, 1));
    EXPECT_TRUE(Elements<int32_t>(MeshGetTriangles(self, 0)).empty());
    // Channel 7 is accepted elsewhere and 8 is refused, even with an empty array and a count of 0.
    EXPECT_TRUE(StartsWith(Raised([&] { MeshSetChannel(self, 8, 0, 3, Vectors({}), 0); }), kArgument));
    // A count below the array length is allowed. The 9, an index that the three vertices do not
    // have, lies past the count and is ignored.
    MeshSetTriangles(self, 0, Ints({0, 1, 2, 9}), 3, 1);
    EXPECT_EQ(Elements<int32_t>(MeshGetTriangles(self, 0)), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(Elements<int32_t>(MeshGetTriangles(self, -1)), (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(MeshBindingsTest, TrianglesForSubMeshMinusOneReplaceEverySubMeshWithOne)
{
    ScriptObject* self = NewMeshWrapper();
    MeshSetChannel(self, 0, 0, 3, Vectors({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}), 4);
    // Two of the three sub-meshes get triangles, so the call for -1 has existing sections to throw
    // away as well as an empty one.
    MeshSetSubMeshCount(self, 3);
    MeshSetTriangles(self, 1, Ints({0, 1, 2}), 3, 1);
    MeshSetTriangles(self, 2, Ints({1, 3, 2}), 3, 1);
    LogCapture log;
    // -1 is the one negative sub-mesh with a meaning when writing: the six indices become the only
    // section. Reading with -1 then returns that same list.
    MeshSetTriangles(self, -1, Ints({0, 1, 2, 2, 1, 3}), 6, 1);
    EXPECT_TRUE(LogCapture::Records().empty());
    EXPECT_EQ(MeshGetSubMeshCount(self), 1);
    EXPECT_EQ(Elements<int32_t>(MeshGetTriangles(self, -1)), (std::vector<int32_t>{0, 1, 2, 2, 1, 3}));
    // Other negative sub-meshes stay refused.
    MeshSetTriangles(self, -2, Ints({0, 1, 2}), 3, 1);
    // The refusal is logged and not raised, and the triangles written before it stay as they were.
    EXPECT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(Elements<int32_t>(MeshGetTriangles(self, 0)), (std::vector<int32_t>{0, 1, 2, 2, 1, 3}));
}

TEST_F(MeshBindingsTest, AnUnreadableMeshIsLoggedByNameAndLeftAlone)
{
    ScriptObject* self = NewMeshWrapper();
    Mesh* mesh = Native(self);
    mesh->SetName("rock");
    MeshSetChannel(self, 0, 0, 3, Vectors({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), 3);
    // From here on the setter, the getter and the recalculation are each refused with one record,
    // three in total. Asking whether a channel exists still works and logs nothing.
    mesh->SetReadable(false);
    LogCapture log;
    MeshSetChannel(self, 0, 0, 3, Vectors({{5, 5, 5}}), 1);
    EXPECT_EQ(mesh->GetVertexCount(), 3u);
    // Scripts get an empty array here and not null, so code that reads its length goes on working.
    EXPECT_EQ(GetScriptArrayLength(MeshGetChannel(self, 0, 0, 3)), 0u);
    MeshRecalculateNormals(self, 0);
    EXPECT_FALSE(MeshHasChannel(self, 1));
    ASSERT_EQ(LogCapture::Records().size(), 3u);
    for (const auto& entry : LogCapture::Records())
        EXPECT_NE(entry.message.find("'rock'"), std::string::npos) << entry.message;
}

TEST_F(MeshBindingsTest, ClearKeepsTheLayoutOnlyWhenAsked)
{
    ScriptObject* self = NewMeshWrapper();
    const std::vector<Vector3> three{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    MeshSetChannel(self, 0, 0, 3, Vectors(three), 3);
    MeshSetChannel(self, 1, 0, 3, Vectors(three), 3);
    // With 1 the vertices go but the normal channel is still reported. With 0, further down, the
    // channel goes too.
    MeshClear(self, 1);
    EXPECT_EQ(MeshGetVertexCount(self), 0);
    EXPECT_TRUE(MeshHasChannel(self, 1));
    // Puts vertices back, so the second clear also has data to remove.
    MeshSetChannel(self, 0, 0, 3, Vectors(three), 3);
    MeshClear(self, 0);
    EXPECT_FALSE(MeshHasChannel(self, 1));
}

TEST_F(MeshBindingsTest, SubMeshCountAndBaseVertexLogTheirBadArguments)
{
    ScriptObject* self = NewMeshWrapper();
    MeshSetChannel(self, 0, 0, 3, Vectors({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}), 4);
    MeshSetSubMeshCount(self, 2);
    // The indices 0, 1, 2 are given relative to base vertex 1. Reading them back yields 1, 2, 3
    // with the base added, and vertex 3 exists because the mesh has four.
    MeshSetTrianglesWithBaseVertex(self, 1, 1, Ints({0, 1, 2}), 3, 1);
    LogCapture log;
    MeshSetSubMeshCount(self, -1);
    EXPECT_EQ(MeshGetSubMeshCount(self), 2) << "a negative count keeps the sections";
    // Valid sub-meshes are 0 and 1. The getter logs for 2 and answers 0, which together with the
    // negative count makes the two records.
    EXPECT_EQ(MeshGetBaseVertex(self, 2), 0) << "an index equal to the count";
    EXPECT_EQ(LogCapture::Records().size(), 2u);
    EXPECT_EQ(MeshGetBaseVertex(self, 1), 1);
    EXPECT_EQ(Elements<int32_t>(MeshGetIndices(self, 1)), (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(MeshBindingsTest, NativeBuffersCheckTheirIndexAndTheAddressOfNullIsZero)
{
    Mesh* mesh = MakeMesh();
    ScriptObject* self = Wrap(mesh);
    const int32_t count = MeshGetVertexBufferCount(self);
    ASSERT_GE(count, 1);
    // The recording device's buffers keep no back-end object: a plug-in gets none.
    intptr_t out = -1;
    EXPECT_EQ(MeshGetNativeVertexBuffer(self, 0, &out), 0);
    EXPECT_EQ(out, 0);
    // These are the nearest bad indices on each side of the valid range. The message has to name
    // both the index and the number of buffers.
    for (int32_t index : {-1, count})
    {
        const std::string raised = Raised([&] { MeshGetNativeVertexBuffer(self, index, &out); });
        EXPECT_NE(raised.find(std::to_string(index)), std::string::npos) << raised;
        EXPECT_NE(raised.find(std::to_string(count)), std::string::npos) << raised;
    }
    // Set to -1 again, so the zero checked below must come from this call and not from the one
    // before.
    out = -1;
    EXPECT_EQ(MeshGetNativeIndexBuffer(self, &out), 0);
    EXPECT_EQ(out, 0);
    // The address getter accepts null and answers zero, whereas the buffer getter in the last
    // check raises for it.
    EXPECT_EQ(MeshGetNativeObjectAddress(nullptr), 0);
    EXPECT_EQ(MeshGetNativeObjectAddress(self), reinterpret_cast<intptr_t>(mesh));
    EXPECT_FALSE(Raised([&] { MeshGetNativeIndexBuffer(nullptr, &out); }).empty());
}

TEST_F(MeshBindingsTest, BlendShapeAccessorsRaiseForBadIndicesAndLengths)
{
    ScriptObject* self = NewMeshWrapper();
    const std::vector<Vector3> three{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    MeshSetChannel(self, 0, 0, 3, Vectors(three), 3);
    // The deltas hold one entry per vertex, and only vertex 0 moves, by (0, 0, 1). The other two
    // arrays may be null when a frame has nothing for them.
    MeshAddBlendShapeFrame(self, runtime.Api().NewStringFromUtf8("smile"), 0.5f, Vectors({{0, 0, 1}, {}, {}}),
                           nullptr, nullptr);
    EXPECT_EQ(MeshGetBlendShapeCount(self), 1);
    EXPECT_EQ(MeshGetBlendShapeIndex(self, runtime.Api().NewStringFromUtf8("smile")), 0);
    // A name that is not there gives -1 and no exception, unlike the bad indices below.
    EXPECT_EQ(MeshGetBlendShapeIndex(self, runtime.Api().NewStringFromUtf8("frown")), -1);
    EXPECT_EQ(MeshGetBlendShapeFrameCount(self, 0), 1);
    EXPECT_FLOAT_EQ(MeshGetBlendShapeFrameWeight(self, 0, 0), 0.5f);
    // The caller supplies the array and the call fills it in place, so it must already have one
    // entry per vertex. A null array is simply left out.
    ScriptObject* deltas = Vectors(std::vector<Vector3>(3));
    MeshGetBlendShapeFrameDeltas(self, 0, 0, deltas, nullptr, nullptr);
    EXPECT_EQ(Elements<Vector3>(deltas)[0], Vector3(0, 0, 1));

    ScriptObject* name = runtime.Api().NewStringFromUtf8("smile");
    // In order: a shape past the end, a negative shape, a frame past the end, output arrays with
    // one entry where three are needed, input arrays that are too short, and a frame whose weight
    // 0.5 is not above that of the last one. Each lambda has a type of its own, so std::function
    // is what lets them share a vector.
    const std::vector<std::function<void()>> refused{
        [&] { MeshGetBlendShapeName(self, 1); },
        [&] { MeshGetBlendShapeFrameCount(self, -1); },
        [&] { MeshGetBlendShapeFrameWeight(self, 0, 1); },
        [&] { MeshGetBlendShapeFrameDeltas(self, 0, 0, Vectors({{}}), nullptr, nullptr); },
        [&] { MeshGetBlendShapeFrameDeltas(self, 0, 0, deltas, Vectors({{}}), nullptr); },
        [&] { MeshAddBlendShapeFrame(self, name, 1.0f, Vectors({{}, {}}), nullptr, nullptr); },
        [&] { MeshAddBlendShapeFrame(self, name, 1.0f, deltas, nullptr, Vectors({{}})); },
        [&] { MeshAddBlendShapeFrame(self, name, 0.5f, deltas, nullptr, nullptr); },
    };
    for (size_t i = 0; i < refused.size(); ++i)
        EXPECT_TRUE(StartsWith(Raised(refused[i]), kArgument)) << i;
    // Still one frame, so none of the refused adds left a partial frame behind.
    EXPECT_EQ(MeshGetBlendShapeFrameCount(self, 0), 1);
    MeshAddBlendShapeFrame(self, name, 1.0f, deltas, nullptr, nullptr);
    EXPECT_EQ(MeshGetBlendShapeFrameCount(self, 0), 2) << "a greater weight adds a frame";
    MeshAddBlendShapeFrame(self, runtime.Api().NewStringFromUtf8("blink"), 1.0f, deltas, nullptr, nullptr);
    // Weight 2.0 is above the last weight of smile, which is 1.0. The refusal can therefore only
    // come from blink now being the last shape.
    EXPECT_TRUE(StartsWith(Raised([&] { MeshAddBlendShapeFrame(self, name, 2.0f, deltas, nullptr, nullptr); }),
                           kArgument))
        << "only the last shape takes frames";
    EXPECT_EQ(MeshGetBlendShapeCount(self), 2);
    MeshClearBlendShapes(self);
    EXPECT_EQ(MeshGetBlendShapeCount(self), 0);
}

TEST_F(MeshBindingsTest, SkinningDataListsReplaceAShortItemsArray)
{
    Mesh* mesh = MakeSkinnedMesh();
    ScriptObject* self = Wrap(mesh);
    EXPECT_EQ(GetScriptArrayLength(MeshGetBoneWeights(self)), 3u);
    EXPECT_EQ(MeshGetBindPoseCount(self), 2);
    // The list starts with no room at all, so filling it has to bring in a new items array, here
    // of exactly two elements.
    ScriptObject* list = NewList(CoreScriptClasses().Matrix4x4Class, 0);
    EXPECT_EQ(MeshGetBindPosesIntoList(self, list), 2);
    ScriptListLayout layout;
    ASSERT_TRUE(GetScriptListLayout(list, layout));
    EXPECT_EQ(GetScriptArrayLength(GetScriptListItems(list, layout)), 2u);
    LogCapture log;
    // Two entries for three vertices. The mismatch is logged and not raised, and the weights
    // already stored stay in place.
    MeshSetBoneWeights(self, Values(boneWeightClass, std::vector<BoneWeights4>(2)));
    EXPECT_EQ(LogCapture::Records().size(), 1u) << "a count other than the vertex count is refused";
    EXPECT_EQ(GetScriptArrayLength(MeshGetBoneWeights(self)), 3u);
}

TEST_F(MeshBindingsTest, CombiningFormsBuildRecordsAndTheBatchIsANewNamedMesh)
{
    Mesh* a = MakeMesh();
    Mesh* b = MakeMesh({AABB(Vector3(5, 0, 0), Vector3(1, 1, 1))});
    ScriptMeshCombineInstance entries[3] = {};
    entries[0].mesh = a->GetInstanceId();
    entries[1].mesh = 0; // no mesh: the combiner skips it
    entries[2].mesh = b->GetInstanceId();
    for (auto& entry : entries)
    {
        Matrix4x4 identity;
        identity.SetIdentity();
        // The transform in the record is raw storage, so the matrix is copied in byte by byte.
        std::memcpy(entry.transform, &identity, sizeof entry.transform);
    }
    // 72 is the size of one record, equal to the 18 floats of CombineInstance. The records are
    // copied in as one block, so the native struct and the managed element must have the same
    // size.
    ScriptObject* array = NewScriptArray(instanceClass, 72, 3);
    std::memcpy(ScriptArrayElementAddress(array, 0, 72), entries, sizeof entries);
    ScriptObject* target = NewMeshWrapper();
    // The two meshes have three vertices each and the entry with id 0 adds none, hence 6 vertices.
    // The pieces end up in a single sub-mesh.
    MeshCombineMeshes(target, array, 1, 1);
    EXPECT_EQ(MeshGetVertexCount(target), 6);
    EXPECT_EQ(MeshGetSubMeshCount(target), 1);

    ScriptMeshCombineRenderer forRenderer[1] = {};
    forRenderer[0].mesh = a->GetInstanceId();
    std::memcpy(forRenderer[0].transform, entries[0].transform, 64);
    ScriptObject* rendererArray = NewScriptArray(rendererEntryClass, 80, 1);
    std::memcpy(ScriptArrayElementAddress(rendererArray, 0, 80), forRenderer, sizeof forRenderer);
    ScriptObject* other = NewMeshWrapper();
    MeshCombineForObject(rendererArray, other);
    // The result for a renderer differs from an ordinary combined mesh: scripts cannot read it,
    // but it is marked to keep its indices.
    EXPECT_EQ(Native(other)->GetVertexCount(), 3u);
    EXPECT_FALSE(Native(other)->IsReadable());
    EXPECT_TRUE(Native(other)->GetKeepIndices());
    EXPECT_FALSE(Raised([&] { MeshCombineForObject(rendererArray, nullptr); }).empty());

    ScriptMeshBatchEntry batch[2] = {};
    batch[0].mesh = a->GetInstanceId();
    batch[1].mesh = b->GetInstanceId();
    for (auto& entry : batch)
        std::memcpy(entry.transform, entries[0].transform, 64);
    ScriptObject* batchArray = NewScriptArray(batchClass, 108, 2);
    std::memcpy(ScriptArrayElementAddress(batchArray, 0, 108), batch, sizeof batch);
    // This form takes no target and returns a wrapper for a mesh it has made itself. The test
    // therefore has to enter that mesh in the fixture's list and id map.
    ScriptObject* made = MeshBuildBatch(batchArray, runtime.Api().NewStringFromUtf8("batch"));
    Mesh* batched = Native(made);
    ASSERT_NE(batched, nullptr);
    m_Meshes.push_back(batched);
    m_MeshIds[batched] = batched->GetInstanceId();
    EXPECT_STREQ(batched->GetName(), "batch");
    EXPECT_EQ(batched->GetVertexCount(), 6u);
    EXPECT_EQ(batched->GetMemoryCategory(), kScriptObjectCategory);
}

// ---- mesh holder and skinned renderer ----

TEST_F(MeshBindingsTest, TheHoldersOwnMeshIsMadeOnceAndAnnouncedOnce)
{
    // The handler is registered first and the handler bits are built afterwards, so that they take
    // the new registration into account.
    GetMessageRegistry().RegisterHandler(TransformListener::GetClassTypeInfo(), kMeshHolderChangedMessage, &Handle,
                                         nullptr);
    GetMessageRegistry().BuildHandlerBits();
    Mesh* shared = MakeMesh();
    Entity* entity = MakeNode(nullptr, true);
    auto* holder = static_cast<MeshHolder*>(CreateAndAttachComponent(nullptr, kMeshHolderClassId, entity, nullptr));
    CreateAndAttachComponent(nullptr, kRigidMeshRendererClassId, entity, nullptr);
    holder->SetMesh(shared);
    // Counts only the messages about a changed mesh, since the received list may hold others too.
    auto messages = [] {
        int count = 0;
        for (const ReceivedMessage& m : Received())
            count += m.messageId == kMeshHolderChangedMessage.id ? 1 : 0;
        return count;
    };
    ScriptObject* self = Wrap(holder);
    // The SetMesh call above may already have sent a message, so the test compares with this
    // starting count and does not expect an absolute number.
    const int before = messages();
    LogCapture log;
    ScriptObject* first = MeshHolderGetOwnMesh(self);
    EXPECT_EQ(LogCapture::Records().size(), 1u) << "outside play the copy is logged and still made";
    Mesh* own = Native(first);
    ASSERT_NE(own, nullptr);
    m_Meshes.push_back(own);
    m_MeshIds[own] = own->GetInstanceId();
    EXPECT_NE(own, shared);
    // The second request returns the same wrapper, so no second copy is made. The count checked
    // next covers both requests and has risen by one.
    EXPECT_EQ(MeshHolderGetOwnMesh(self), first);
    EXPECT_EQ(messages(), before + 1);
    MeshHolderSetMesh(self, nullptr);
    // The holder stores its mesh as an instance id, and 0 means that it has none.
    EXPECT_EQ(holder->GetMeshRef(), 0);
    MeshHolderSetMeshById(self, Wrap(shared));
    EXPECT_EQ(holder->GetMeshRef(), shared->GetInstanceId());
}

TEST_F(MeshBindingsTest, BonesReplaceTheListAndOnlyANonEmptyOneDropsTheBinding)
{
    Entity* top = MakeNode();
    top->AddComponent(Make<FakeAnimator>());
    Mesh* mesh = MakeSkinnedMesh();
    // The mesh names its bones by the hashes 11 and 12, and the table set below maps these to 4
    // and 7. Both must be in place before the renderer looks its bones up.
    mesh->GetBoneNameHashes().PushBack(11);
    mesh->GetBoneNameHashes().PushBack(12);
    animation.table = {{11, 4}, {12, 7}};
    SkinnedRenderer* renderer = MakeSkinned(mesh, top);
    // Asking for the bone indices is what triggers the binding, so this check has to come before
    // the one on the animator.
    ASSERT_EQ(renderer->GetBoneIndices().size(), 2u) << "bound on first use";
    ASSERT_NE(renderer->GetAnimator(), nullptr);
    ScriptObject* self = Wrap(renderer);
    SkinnedRendererSetBones(self, NewScriptArray(s_ObjectClass, sizeof(void*), 0));
    EXPECT_NE(renderer->GetAnimator(), nullptr) << "an empty list keeps the binding";
    Entity* a = MakeNode();
    Entity* b = MakeNode();
    // Slot 1 stays null on purpose. It must become id 0 and keep its place, because bones are
    // addressed by position and closing the gap would shift the one after it.
    ScriptObject* bones = NewScriptArray(s_ObjectClass, sizeof(void*), 3);
    SetScriptArrayElementRef(bones, 0, Wrap(a->GetComponent<Transform>()));
    SetScriptArrayElementRef(bones, 2, Wrap(b->GetComponent<Transform>()));
    SkinnedRendererSetBones(self, bones);
    ASSERT_EQ(renderer->GetBones().size(), 3u);
    EXPECT_EQ(renderer->GetBones()[0], a->GetComponent<Transform>()->GetInstanceId());
    EXPECT_EQ(renderer->GetBones()[1], 0);
    EXPECT_EQ(renderer->GetAnimator(), nullptr) << "a non-empty list drops it";
    SkinnedRendererSetBones(self, nullptr);
    EXPECT_TRUE(renderer->GetBones().empty()) << "a null array is an empty list";
    EXPECT_TRUE(StartsWith(Raised([&] { SkinnedRendererSetBones(nullptr, bones); }), kNullReference));

    SkinnedRendererSetRootBone(self, Wrap(a->GetComponent<Transform>()));
    // The getter returns a wrapper, so the comparison is made on the native transform behind it.
    // Null goes both ways: setting it clears the root bone, and the getter then answers null.
    EXPECT_EQ(GetScriptWrapperTarget(SkinnedRendererGetRootBone(self)), a->GetComponent<Transform>());
    SkinnedRendererSetRootBone(self, nullptr);
    EXPECT_EQ(SkinnedRendererGetRootBone(self), nullptr);
}

TEST_F(MeshBindingsTest, BlendShapeWeightsGrowToTheShapeCountAndOutOfRangeIsQuiet)
{
    SkinnedMeshSpec spec;
    spec.blendChannels = 5;
    SkinnedRenderer* renderer = MakeSkinned(MakeSkinnedMesh(spec));
    ScriptObject* self = Wrap(renderer);
    // No weight has been set yet, and each of the five shapes must already read as 0.
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(SkinnedRendererGetBlendShapeWeight(self, i), 0.0f);
    // Setting one weight in the middle sizes the list for all five shapes at once, not just up to
    // index 2, and the new entries start at 0.
    SkinnedRendererSetBlendShapeWeight(self, 2, 40.0f);
    ASSERT_EQ(renderer->GetBlendShapeWeights().size(), 5u);
    EXPECT_EQ(renderer->GetBlendShapeWeights()[2], 40.0f);
    EXPECT_EQ(renderer->GetBlendShapeWeights()[4], 0.0f);
    LogCapture log;
    // With five shapes, 5 is one past the end. Both setters are refused with one record each and
    // no exception, and the getters below answer 0 for the same indices.
    SkinnedRendererSetBlendShapeWeight(self, 5, 1.0f);
    SkinnedRendererSetBlendShapeWeight(self, -1, 1.0f);
    EXPECT_EQ(LogCapture::Records().size(), 2u);
    EXPECT_EQ(SkinnedRendererGetBlendShapeWeight(self, 5), 0.0f);
    EXPECT_EQ(SkinnedRendererGetBlendShapeWeight(self, -1), 0.0f);
}

TEST_F(MeshBindingsTest, LocalBoundsSetClearsTheUpdateFlagAndPoseBoundsAnswerTheComputedOnes)
{
    SkinnedRenderer* renderer = MakeSkinned(MakeSkinnedMesh());
    ScriptObject* self = Wrap(renderer);
    // The arguments are centre and half size; the centre alone is enough below to tell the boxes
    // apart.
    const AABB set(Vector3(9, 9, 9), Vector3(1, 1, 1));
    SkinnedRendererSetLocalBounds(self, &set);
    EXPECT_FALSE(renderer->GetBoundsNeedUpdate());
    AABB out;
    SkinnedRendererGetLocalBounds(self, &out);
    EXPECT_EQ(out.m_Center, set.m_Center);
    SkinnedRendererSetPoseBounds(self, 1);
    EXPECT_TRUE(SkinnedRendererGetPoseBounds(self));
    // Read while pose bounds are on and before another box is set, so it can serve as the
    // reference for the check after the next setter.
    AABB computed;
    SkinnedRendererGetLocalBounds(self, &computed);
    const AABB other(Vector3(-4, -4, -4), Vector3(2, 2, 2));
    // The value is still accepted while pose bounds are on, but the getter does not answer it in
    // that mode.
    SkinnedRendererSetLocalBounds(self, &other);
    SkinnedRendererGetLocalBounds(self, &out);
    EXPECT_EQ(out.m_Center, computed.m_Center) << "the renderer's computed bounds, not the value just set";
    EXPECT_NE(out.m_Center, other.m_Center);

    EXPECT_TRUE(SkinnedRendererGetCachedSkin(self));
    SkinnedRendererSetCachedSkin(self, 0);
    EXPECT_FALSE(SkinnedRendererGetCachedSkin(self));
    SkinnedRendererSetSkinWeights(self, 2);
    EXPECT_EQ(SkinnedRendererGetSkinWeights(self), 2);
    // Baking needs a mesh to write into, so null raises. Assigning a null mesh, as in the next
    // call, is valid and leaves the renderer without one.
    EXPECT_TRUE(StartsWith(Raised([&] { SkinnedRendererBakeMesh(self, nullptr); }), kNullReference));
    SkinnedRendererSetMesh(self, nullptr);
    EXPECT_EQ(SkinnedRendererGetMesh(self), nullptr);
}

TEST_F(MeshBindingsTest, CreateMeshInCodeRegistersResetsAndWakes)
{
    // This creation path involves no wrapper, so the returned pointer is entered in the fixture's
    // list and id map directly.
    Mesh* mesh = CreateMeshInCode(kMeshMadeInCodeWakeMode, kScriptObjectCategory);
    ASSERT_NE(mesh, nullptr);
    m_Meshes.push_back(mesh);
    m_MeshIds[mesh] = mesh->GetInstanceId();
    EXPECT_EQ(FindLiveObject(mesh->GetInstanceId()), mesh);
    EXPECT_EQ(mesh->GetMemoryCategory(), kScriptObjectCategory);
    // A non-zero draw key is the sign that the mesh has been woken, as in the test for meshes
    // created by a script.
    EXPECT_NE(mesh->GetDrawKey(), 0u);
}

} // namespace
