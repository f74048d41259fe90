/*
 * Measures how fast animated float fields are resolved by their hashed names, and how fast paths
 * are hashed. GetScene builds one entity with a component of many named floats and one key for
 * each field; the registry benchmark binds these keys, and its counterpart looks up the same
 * attributes in a standard hash map. The two CRC benchmarks run over identical path lists from
 * MakePaths and need no scene.
 */
#include "BindingBenchSupport.h"
#include "animation/binding/PropertyBindingRegistry.h"
#include "core/hash/Crc32.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "object/serialize/TransferEntries.h"
#include "object/types/TypeRegistry.h"
#include "resources/objects/ComponentCreation.h"
#include "resources/objects/ObjectDestruction.h"
#include "scene/transform/Transform.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <string>
#include <unordered_map>
#include <vector>

// Binding 10^4 float fields of one class through the registry (after the
// table is built) against a hash map look-up of the same hashes, and the
// path CRC-32 against zlib's over transform paths of 20 to 60 bytes.

namespace
{
// Sizes the names, the component's values and the key list alike, so index i means the same field
// in all three.
constexpr int kFieldCount = 10000;

// A static list, so the character pointers handed to the layout builder stay valid after Transfer
// returns.
std::vector<std::string>& FieldNames()
{
    static std::vector<std::string> names = []
    {
        std::vector<std::string> made;
        for (int i = 0; i < kFieldCount; ++i)
            made.push_back("m_Weight" + std::to_string(i));
        return made;
    }();
    return names;
}

// A component whose fields exist by name only in its type layout, which lets a loop declare them
// instead of thousands of members.
class ManyFloats : public Component
{
    GANNET_CLASS(ManyFloats, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    using Component::Component;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        // Only the layout pass sees the generated fields. Other passes carry just the base class,
        // so the values are not transferred by them.
        if constexpr (std::is_same_v<Pass, TypeLayoutBuilder>)
        {
            for (int i = 0; i < kFieldCount; ++i)
            {
                pass.BeginField(FieldNames()[size_t(i)].c_str(), kFloatTypeName, &values[i], 0);
                // The size of one float, matching the type name given to BeginField.
                pass.SetByteSize(4);
                pass.EndField();
            }
        }
    }
    float values[kFieldCount] = {};
};
GANNET_DEFINE_TRANSFER_ENTRIES(ManyFloats)

constexpr int32_t kManyFloatsId = 350;

struct Scene
{
    Entity* entity = nullptr;
    Transform* transform = nullptr;
    std::vector<BindingKey> keys;
};

// Builds the scene on the first call. EnsureBenchClasses may already have built the id tables, so
// they are built again once ManyFloats is registered, and the objects are created only after the
// registries are ready.
Scene& GetScene()
{
    static Scene scene = []
    {
        Scene made;
        EnsureBenchClasses();
        RegisterClass<ManyFloats>({kManyFloatsId, "ManyFloats"});
        GetTypeRegistry()->BuildIdTables();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        InstallComponentCreation();
        GetTypeRegistry()->CallInitHooks();
        GetTypeRegistry()->CallPostInitHooks();
        GetMessageRegistry().BuildHandlerBits();
        StartPropertyBindingRegistry();
        made.entity = static_cast<Entity*>(CreateObjectOfType(Entity::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        made.transform =
            static_cast<Transform*>(CreateObjectOfType(Transform::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        // The Transform is the starting point passed to Bind, and the component with the fields
        // sits on the same entity.
        made.entity->AddComponent(made.transform);
        made.entity->AddComponent(
            static_cast<Component*>(CreateObjectOfType(ManyFloats::GetClassTypeInfo(), 0, MemoryCategory::Default, 0)));
        // The keys follow the order of the fields, which BM_UnorderedMapLookup uses to work out
        // their offsets.
        for (const std::string& name : FieldNames())
        {
            BindingKey key;
            GetPropertyBindingRegistry()->MakeKey("", kManyFloatsId, 0, name.c_str(), false, key);
            made.keys.push_back(key);
        }
        // A first Bind outside the timing, so that work done once for the class does not fall into
        // the measured loop.
        BoundValue first;
        GetPropertyBindingRegistry()->Bind(made.keys[0], *made.transform, first);
        return made;
    }();
    return scene;
}

void BM_RegistryBindFloatFields(benchmark::State& state)
{
    Scene& scene = GetScene();
    PropertyBindingRegistry* registry = GetPropertyBindingRegistry();
    for (auto _ : state)
    {
        for (const BindingKey& key : scene.keys)
        {
            // A new result for each key, so no bind can profit from the one before it.
            BoundValue out;
            benchmark::DoNotOptimize(registry->Bind(key, *scene.transform, out));
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFieldCount);
}

struct MapEntry
{
    int32_t offset;
    int32_t kind;
};

// The peer: the same hashes in a hash map, found with one look-up each.
void BM_UnorderedMapLookup(benchmark::State& state)
{
    Scene& scene = GetScene();
    std::unordered_map<uint32_t, MapEntry> map;
    // Fields are four bytes apart, so field 3 gets offset 12. Two equal attributes would share one
    // entry, the later one winning.
    for (int i = 0; i < kFieldCount; ++i)
        map[scene.keys[size_t(i)].attribute] = {i * 4, 5};
    for (auto _ : state)
    {
        for (const BindingKey& key : scene.keys)
        {
            auto found = map.find(key.attribute);
            benchmark::DoNotOptimize(found == map.end() ? nullptr : &found->second);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFieldCount);
}

// Path i has 20 + i % 41 characters: 20 for i = 0, 60 for i = 40 and 20 again for i = 41. Parts
// are added until the length is reached and the rest is cut, so i = 0 grows to 21 characters and
// ends as "Root/Hips/Spine/Ches". A cut name does no harm, as the bytes are only hashed.
std::vector<std::string> MakePaths()
{
    std::vector<std::string> paths;
    const char* parts[] = {"Hips", "Spine", "Chest", "Neck", "Head", "LeftArm", "LeftForeArm", "LeftHand"};
    for (int i = 0; i < 64; ++i)
    {
        std::string path = "Root";
        for (int depth = 0; path.size() < size_t(20 + i % 41); ++depth)
            path += std::string("/") + parts[(i + depth) % 8];
        paths.push_back(path.substr(0, size_t(20 + i % 41)));
    }
    return paths;
}

void BM_PathCrc32(benchmark::State& state)
{
    // The table has to exist before the first hash, and this benchmark may run without the scene.
    BuildCrc32Table();
    const std::vector<std::string> paths = MakePaths();
    // The bytes hashed in one iteration, which turns the result into a throughput that does not
    // depend on the mix of lengths.
    size_t bytes = 0;
    for (const std::string& path : paths)
        bytes += path.size();
    for (auto _ : state)
        for (const std::string& path : paths)
            benchmark::DoNotOptimize(CRC32OfString(path.c_str()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_PathZlibCrc32(benchmark::State& state)
{
    const std::vector<std::string> paths = MakePaths();
    size_t bytes = 0;
    for (const std::string& path : paths)
        bytes += path.size();
    // The length is measured inside the loop on purpose: CRC32OfString receives only a C string
    // and has to find its end too, so both sides pay for that.
    for (auto _ : state)
        for (const std::string& path : paths)
            benchmark::DoNotOptimize(crc32(0, reinterpret_cast<const Bytef*>(path.c_str()),
                                           uInt(std::char_traits<char>::length(path.c_str()))));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

} // namespace

// Each benchmark is followed by its counterpart, so their results appear next to each other.
BENCHMARK(BM_RegistryBindFloatFields);
BENCHMARK(BM_UnorderedMapLookup);
BENCHMARK(BM_PathCrc32);
BENCHMARK(BM_PathZlibCrc32);
