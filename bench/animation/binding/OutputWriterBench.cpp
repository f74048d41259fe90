/*
 * Measures the per-frame copying of animated values into scene objects. GetRig builds a root with
 * child transforms and a Knobs component, describes them all in one clip, and turns that clip into
 * a binding set and then into bound outputs. Each writer benchmark changes the values of these
 * outputs and writes them out, while its counterpart stores the same values through a plain list.
 * All four share the rig and its value array, so values left by one are still there for the next.
 */
#include "BindingBenchSupport.h"
#include "animation/binding/BoundOutputs.h"
#include "animation/binding/ClipBindingSet.h"
#include "animation/clips/ClipAsset.h"
#include "animation/pose/AnimatorBlobAllocators.h"
#include "animation/pose/ClipData.h"
#include "animation/pose/ValueArray.h"
#include "core/hash/Crc32.h"
#include "object/MessageRegistry.h"
#include "object/serialize/TransferEntries.h"
#include "resources/objects/ComponentCreation.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

// The per-frame writers against the same setter calls through a plain list:
// 200 transforms (position and rotation each) and 100 float fields.

namespace
{
constexpr int kTransformCount = 200;
constexpr int kFieldCount = 100;

// Holds the float targets. Its fields are declared by a loop in the type layout, and other passes
// transfer only the base class.
class Knobs : public Component
{
    GANNET_CLASS(Knobs, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    using Component::Component;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        if constexpr (std::is_same_v<Pass, TypeLayoutBuilder>)
        {
            for (int i = 0; i < kFieldCount; ++i)
            {
                // Name i belongs to value i. The name pointer comes from a static list and so
                // stays valid after this call.
                pass.BeginField(Names()[size_t(i)].c_str(), kFloatTypeName, &values[i], 0);
                pass.SetByteSize(4);
                pass.EndField();
            }
        }
    }
    static const std::vector<std::string>& Names()
    {
        static const std::vector<std::string> names = []
        {
            std::vector<std::string> made;
            for (int i = 0; i < kFieldCount; ++i)
                made.push_back("m_Knob" + std::to_string(i));
            return made;
        }();
        return names;
    }
    float values[kFieldCount] = {};
};
GANNET_DEFINE_TRANSFER_ENTRIES(Knobs)
constexpr int32_t kKnobsId = 351;

// The transforms are kept in the order of their creation, which the setter loop relies on when it
// pairs them with values by index.
struct Rig
{
    Transform* root = nullptr;
    std::vector<Transform*> transforms;
    Knobs* knobs = nullptr;
    BoundOutputSet* outputs = nullptr;
};

// Makes an entity with a Transform but no parent; the caller attaches it.
Transform* NewNode(const std::string& name)
{
    auto* entity = static_cast<Entity*>(CreateObjectOfType(Entity::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    entity->SetName(name.c_str());
    auto* transform =
        static_cast<Transform*>(CreateObjectOfType(Transform::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    entity->AddComponent(transform);
    return transform;
}

// Everything is created on the first call, in order of need: registered classes, then objects,
// then the clip that names them, then the set and the outputs. The bone names in the clip and on
// the nodes come from one string, so their hashes agree.
Rig& GetRig()
{
    static Rig rig = []
    {
        Rig made;
        BuildCrc32Table();
        EnsureBenchClasses();
        // The class and, further down, the registry may have been set up by another benchmark in
        // the same program, so each is checked before it is made.
        if (!FindTypeById(kClipAssetClassId))
        {
            RegisterClipAssetBaseClass();
            RegisterClipAssetClass();
        }
        RegisterClass<Knobs>({kKnobsId, "Knobs"});
        // Built after the registration of Knobs, so that its id can be found.
        GetTypeRegistry()->BuildIdTables();
        InstallComponentCreation();
        if (!GetPropertyBindingRegistry())
            StartPropertyBindingRegistry();
        made.root = NewNode("root");
        auto* clip =
            static_cast<ClipAsset*>(CreateObjectOfType(ClipAsset::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        uint32_t values = 0;
        for (int i = 0; i < kTransformCount; ++i)
        {
            const std::string name = "bone" + std::to_string(i);
            Transform* node = NewNode(name);
            made.root->AppendChild(node);
            made.transforms.push_back(node);
            for (uint32_t attribute : {1u, 2u})
            {
                BindingKey key;
                key.classId = 4;
                key.pathHash = CRC32OfString(name.c_str());
                key.attribute = attribute;
                clip->bindingConstants.genericBindings.PushBack(key);
                // A rotation is a quaternion with four values and a position has three, so 200
                // transforms give 1,400 curves.
                values += attribute == 2 ? 4 : 3;
            }
        }
        made.knobs =
            static_cast<Knobs*>(CreateObjectOfType(Knobs::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        // The component goes on the root's entity, because the outputs are bound starting from the
        // root.
        made.root->GetEntity()->AddComponent(made.knobs);
        for (const std::string& name : Knobs::Names())
        {
            BindingKey key;
            GetPropertyBindingRegistry()->MakeKey("", kKnobsId, 0, name.c_str(), false, key);
            clip->bindingConstants.genericBindings.PushBack(key);
            ++values;
        }
        PagedBlobAllocator& arena = clip->GetArena();
        ClipData* data = new (arena.Allocate(sizeof(ClipData), 16)) ClipData();
        CurveData* curves = NewEmptyCurveData(arena, 16);
        // 1,400 transform curves and 100 floats make 1,500, which has to match the bindings added
        // above.
        curves->dense.curveCount = values;
        data->curves.Set(curves);
        clip->SetClipDataRecord(data, 1024);
        InstanceId id = clip->GetInstanceId();
        ClipBindingSet* set = BuildClipBindingSetWithoutController(&id, 1, GetHeapBlobAllocator());
        // Binds the set to the live objects below the root. The benchmarks reuse these outputs, so
        // no binding cost enters their loops.
        made.outputs = CreateBoundOutputs(*set, *made.root, nullptr, nullptr, false, GetHeapBlobAllocator());
        return made;
    }();
    return rig;
}

void BM_WriteTransformOutputs(benchmark::State& state)
{
    Rig& rig = GetRig();
    // The outputs' own default values serve as the input and are changed in place.
    ValueArray& values = *rig.outputs->defaults.values;
    float t = 0.0f;
    for (auto _ : state)
    {
        // Changes one component of one position, so the other transforms are written with the
        // values they already have.
        values.positions[0].x = (t += 1.0f);
        WriteTransformOutputs(*rig.outputs, values, rig.root);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTransformCount);
}

// The peer: the same no-notify setters through a plain list.
void BM_TransformSetterLoop(benchmark::State& state)
{
    Rig& rig = GetRig();
    ValueArray& values = *rig.outputs->defaults.values;
    float t = 0.0f;
    for (auto _ : state)
    {
        values.positions[0].x = (t += 1.0f);
        for (size_t i = 0; i < rig.transforms.size(); ++i)
        {
            // Position i and rotation i go to transform i, which assumes one of each for every
            // transform.
            const Float4& p = values.positions[uint32_t(i)];
            const Float4& q = values.quaternions[uint32_t(i)];
            rig.transforms[i]->SetLocalPositionNoNotify(Vector3(p.x, p.y, p.z));
            rig.transforms[i]->SetLocalRotationNoNotify(Quaternion(q.x, q.y, q.z, q.w));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTransformCount);
}

void BM_WriteFloatOutputs(benchmark::State& state)
{
    Rig& rig = GetRig();
    ValueArray& values = *rig.outputs->defaults.values;
    float t = 0.0f;
    for (auto _ : state)
    {
        t += 1.0f;
        // Every float changes in each iteration, so the writer cannot find its targets up to date.
        // The peer below does the same fill, so its cost is on both sides.
        for (uint32_t f = 0; f < values.floats.count; ++f)
            values.floats[f] = t;
        WriteFloatOutputs(*rig.outputs, values);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFieldCount);
}

// The peer: the same float stores through a plain list of addresses, and one wake.
void BM_FloatStoreLoop(benchmark::State& state)
{
    Rig& rig = GetRig();
    ValueArray& values = *rig.outputs->defaults.values;
    // The addresses are collected before the loop, so that the timed part is only the compare, the
    // store and the wake.
    std::vector<float*> addresses;
    for (float& value : rig.knobs->values)
        addresses.push_back(&value);
    float t = 0.0f;
    for (auto _ : state)
    {
        t += 1.0f;
        for (uint32_t f = 0; f < values.floats.count; ++f)
            values.floats[f] = t;
        bool changed = false;
        for (size_t i = 0; i < addresses.size(); ++i)
        {
            // The comparison comes before the store, since afterwards the two would be equal. The
            // results are gathered so that the component is woken at most once, and not at all if
            // nothing changed.
            changed |= *addresses[i] != values.floats[uint32_t(i)];
            *addresses[i] = values.floats[uint32_t(i)];
        }
        if (changed)
            rig.knobs->WakeAfterLoad(kAnimatedChangeWakeMode);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFieldCount);
}

} // namespace

// Each writer is registered just before its plain counterpart, so the pairs stand together in the
// results.
BENCHMARK(BM_WriteTransformOutputs);
BENCHMARK(BM_TransformSetterLoop);
BENCHMARK(BM_WriteFloatOutputs);
BENCHMARK(BM_FloatStoreLoop);
