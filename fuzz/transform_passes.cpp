// Reading stored transforms with the binary reader, the byte-swapped reader and
// the layout-tree reader into a few live transforms whose stored links the input
// points anywhere among them: at itself, into a loop, at an entity (another class)
// or nowhere. The load check and the wake must end, and leave every hierarchy
// with a sound tree.
#include "../tests/scene/transform/TransformTreeCheck.h"

#include "FuzzSupport.h"
#include "ObjectFuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "resources/objects/ObjectDestruction.h"
#include "object/Entity.h"
#include "object/serialize/ObjectRefConverter.h"

#include <type_traits>
#include <vector>

namespace
{

constexpr int kTransformCount = 4;

// Stored (file id, path id) pairs name the transforms, the first entity or null.
class PoolConverter : public ObjectRefConverter
{
public:
    void ToStored(InstanceId id, int32_t& fileId, int64_t& pathId) override
    {
        fileId = 0;
        pathId = id;
    }
    InstanceId FromStored(int32_t fileId, int64_t pathId) override
    {
        const uint64_t key = (uint64_t(pathId) ^ uint32_t(fileId)) + rotation;
        return targets[key % (kTransformCount + 2)];
    }
    InstanceId targets[kTransformCount + 2] = {};
    uint32_t rotation = 0;
};

struct Pool
{
    Entity* entities[kTransformCount];
    Transform* transforms[kTransformCount];
    PoolConverter converter;

    Pool()
    {
        for (int i = 0; i < kTransformCount; ++i)
        {
            entities[i] = MakeFuzzObject<Entity>();
            transforms[i] = MakeFuzzObject<Transform>();
            transforms[i]->Reset();
            entities[i]->AddComponentRaw(transforms[i]);
            converter.targets[i] = transforms[i]->GetInstanceId();
        }
        converter.targets[kTransformCount] = entities[0]->GetInstanceId();
        converter.targets[kTransformCount + 1] = 0;
    }
    ~Pool()
    {
        // The links may still be damaged in ways the check does not touch: each
        // transform leaves its hierarchy before any of them goes.
        for (Transform* t : transforms)
            t->AboutToDestroy();
        for (Entity* e : entities)
            DestroyEntityWithComponents(e);
    }
};

void CheckAndWake(Pool& pool)
{
    for (Transform* t : pool.transforms)
        t->CheckAfterDataCopy();
    for (Transform* t : pool.transforms)
        t->WakeAfterLoad(0);
    for (Transform* t : pool.transforms)
    {
        Transform* root = t->GetRoot();
        FUZZ_CHECK(CheckTreeConsistency(*root->GetHierarchyHandle().tree).empty());
        FUZZ_CHECK(t->GetDepth() < kTransformCount);
    }
}

template <class Read> void Run(const std::vector<uint8_t>& bytes, Read&& read)
{
    Pool pool;
    // Each transform reads the same input with the targets turned by its index,
    // so that one input gives the transforms different links.
    for (int i = 0; i < kTransformCount; ++i)
    {
        pool.converter.rotation = uint32_t(i);
        read(*pool.transforms[i], bytes, pool.converter);
    }
    CheckAndWake(pool);
}

template <class Reader>
void ReadBinary(Transform& t, const std::vector<uint8_t>& data, PoolConverter& converter, uint32_t flags)
{
    const DynamicArray<uint8_t> bytes = ToArray(data);
    ByteArrayBlockSource source(bytes);
    Reader reader(flags | kTransferObjectRefs, MemoryCategory::Default);
    reader.SetObjectRefConverter(&converter);
    reader.Init(&source, 0, bytes.size());
    if constexpr (std::is_same_v<Reader, SwappedBinaryReader>)
        t.TransferReadSwapped(reader);
    else
        t.TransferRead(reader);
    reader.End();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = []
    {
        SetUpStoredObjectClasses();
        Transform::InitClass();
        return true;
    }();
    (void)ready;
    const std::vector<uint8_t> bytes(data, data + size);
    Run(bytes, [](Transform& t, const std::vector<uint8_t>& b, PoolConverter& c)
        { ReadBinary<BinaryReader>(t, b, c, 0); });
    Run(bytes, [](Transform& t, const std::vector<uint8_t>& b, PoolConverter& c)
        { ReadBinary<SwappedBinaryReader>(t, b, c, kTransferSwapBytes); });
    Run(bytes, [](Transform& t, const std::vector<uint8_t>& b, PoolConverter& c)
        { ReadByName(t, b, kTransferObjectRefs, &c); });
    Run(bytes, [](Transform& t, const std::vector<uint8_t>& b, PoolConverter& c)
        { ReadByName(t, b, kTransferSwapBytes | kTransferObjectRefs, &c); });
    return 0;
}
