/*
 * Registers vehicles in a dense array, casts their suspension rays against the scene and steps
 * them in Update. A vehicle's array position is its number, and that number plus one sits in the
 * upper half of word2 in the filter records of its shapes and wheels, so that SuspensionPreFilter
 * can tell a ray's own vehicle. AddVehicle and RemoveVehicle change positions and mark them dirty;
 * the next Update rewrites those records before it casts. DestroyState has to run before CloseSdk,
 * which frees the arrays without freeing the vehicles in them.
 */
#include "physics/VehicleModule.h"

#include "app/ModuleCallbacks.h"
#include "core/memory/Allocation.h"
#include "object/ManagerTable.h"
#include "physics/Collider.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsModule.h"
#include "physics/VehicleWheel.h"
#include "object/managed/ScriptNativeMethods.h"
#include "object/types/TypeRegistry.h"

#include <algorithm>
#include <new>

namespace
{

constexpr uint32_t kWordTwoVehicleMask = 0xFFFFu;
// The shapes of an actor are fetched in chunks of this many.
constexpr uint32_t kShapeChunk = 8;

// The wheel's native methods: names ending with a null entry, and the
// functions in the same order. The bindings live above the module and hand
// their table over at start-up; until then there is nothing to register.
const char* const kNoBindingNames[] = {nullptr};
const void* const kNoBindingFunctions[] = {nullptr};
const char* const* s_BindingNames = kNoBindingNames;
const void* const* s_BindingFunctions = kNoBindingFunctions;

// Goes through the actor's userData, so it finds the body even while body.vehicle points at
// another vehicle; null at a missing link.
PhysicsBody* BodyOfVehicle(const PhysicsVehicleNoDrive* vehicle)
{
    PhysicsActor* actor = vehicle ? vehicle->GetRigidDynamicActor() : nullptr;
    return actor ? static_cast<PhysicsBody*>(actor->userData) : nullptr;
}

// Zero in the upper half means no vehicle, hence the plus one: index 4 turns 0x00030021 into
// 0x00050021 and leaves the low half alone. The index has to stay below 65535 to fit the sixteen
// bits.
uint32_t WithVehicleIndex(uint32_t word2, int32_t index)
{
    return (word2 & kWordTwoVehicleMask) | (uint32_t(index + 1) << 16);
}

} // namespace

VehicleModule::VehicleModule()
    : vehicles(kPhysicsCategory), wheelResults(kPhysicsCategory), dirtyList(kPhysicsCategory),
      dirtyBits(kPhysicsCategory)
{
}

VehicleModule::~VehicleModule()
{
    DestroyState();
}

// Pending dirty entries count too, so this can stay true after the last vehicle went, until Update
// empties the list.
bool VehicleModule::HasVehicles() const
{
    return dirtyList.size() > 0 || vehicles.size() > 0;
}

void VehicleModule::ForgetShape(Collider* collider)
{
    PhysicsShape* shape = collider ? collider->GetShape() : nullptr;
    if (!shape)
        return;
    // The bodies point at these same result arrays, so a stale shape here would reach
    // GetWheelContact, which reads its userData.
    for (PhysicsVehicleWheelQueryResults& entry : wheelResults)
        for (uint32_t i = 0; i < entry.count; ++i)
        {
            PhysicsWheelQueryResult& result = entry.results[i];
            if (result.tireContactShape != shape)
                continue;
            result.tireContactShape = nullptr;
            result.tireContactActor = nullptr;
            result.isInAir = true;
        }
    // The vehicles' own last rays must not hand the shape on either.
    for (PhysicsVehicleNoDrive* vehicle : vehicles)
        for (uint32_t w = 0; w < vehicle->GetWheelCount(); ++w)
        {
            PhysicsVehicleNoDrive::WheelState& state = vehicle->Dyn(w);
            if (state.rayHit.shape == shape)
            {
                state.hadContact = false;
                state.rayHit = PhysicsQueryHit();
            }
        }
}

// Update has checked the index against vehicles. The shapes and the wheel records must carry the
// same number, or a wheel's ray could hit its own vehicle.
void VehicleModule::RewriteFilterRecords(int32_t index)
{
    PhysicsVehicleNoDrive* vehicle = vehicles[uint32_t(index)];
    if (PhysicsActor* actor = vehicle->GetRigidDynamicActor())
    {
        PhysicsShape* chunk[kShapeChunk];
        const uint32_t total = actor->GetShapeCount();
        for (uint32_t start = 0; start < total; start += kShapeChunk)
        {
            const uint32_t got = actor->GetShapes(chunk, kShapeChunk, start);
            for (uint32_t i = 0; i < got; ++i)
            {
                PhysicsFilterData data = chunk[i]->GetQueryFilterData();
                data.word2 = WithVehicleIndex(data.word2, index);
                chunk[i]->SetQueryFilterData(data);
            }
        }
    }
    PhysicsVehicleWheelsSimData& data = vehicle->GetWheelsSimData();
    for (uint32_t w = 0; w < data.GetWheelCount(); ++w)
    {
        PhysicsFilterData record = data.GetSceneQueryFilterData(w);
        record.word2 = WithVehicleIndex(record.word2, index);
        data.SetSceneQueryFilterData(w, record);
    }
}

// Brings the filter records up to date, grows the ray buffers if needed, then casts and steps. The
// records are rewritten even when no scene exists.
void VehicleModule::Update(float deltaTime)
{
    for (int32_t index : dirtyList)
    {
        // An index can outlive its vehicle in the list, since RemoveVehicle shrinks the array but
        // leaves the list alone.
        if (index < 0 || uint32_t(index) >= dirtyBits.m_BitCount || uint32_t(index) >= vehicles.size())
            continue;
        uint32_t& word = dirtyBits.m_Words[uint32_t(index) / 32];
        const uint32_t mask = 1u << (uint32_t(index) % 32);
        // A clear bit means the entry was handled already or its vehicle was removed.
        if (!(word & mask))
            continue;
        word &= ~mask;
        RewriteFilterRecords(index);
    }
    dirtyList.ResizeUninitialized(0);
    for (uint32_t i = 0; i < dirtyBits.m_WordCount; ++i)
        dirtyBits.m_Words[i] = 0;

    PhysicsScene* scene = GetSdkScene();
    if (!stateCreated || !scene)
        return;
    // 132 slots against a capacity of 128 give a new block for 164. When the allocation fails the
    // capacity reads as 0, so the next step tries again.
    if (GetRaycastCapacity() < totalWheelSlots)
    {
        FreeRaycastBuffers();
        if (!AllocateRaycastBuffers(totalWheelSlots + kVehicleRaycastSlack))
            return;
    }
    if (vehicles.size() == 0 || !raycastBuffers || !batchQuery || !frictionPairs)
        return;
    PhysicsVehicleSuspensionRaycasts(*batchQuery, vehicles.size(), vehicles.begin(), raycastBuffers->capacity,
                                     raycastBuffers->results);
    PhysicsVehicleUpdates(deltaTime, scene->GetGravity(), *frictionPairs, vehicles.size(), vehicles.begin(),
                          wheelResults.begin());
}

void VehicleModule::UpdateVehicleMass(void* vehicle, float mass)
{
    if (vehicle)
        VehicleWheel::SplitSprungMass(*static_cast<PhysicsVehicleNoDrive*>(vehicle), mass);
}

void* VehicleModule::GetWheelOwner(void* vehicle, int32_t wheel)
{
    auto* v = static_cast<PhysicsVehicleNoDrive*>(vehicle);
    if (!v || wheel < 0 || uint32_t(wheel) >= v->GetWheelCount())
        return nullptr;
    return v->GetWheelOwner(uint32_t(wheel));
}

void VehicleModule::MarkVehicleDirty(int32_t vehicleIndex)
{
    if (vehicleIndex < 0)
        return;
    const uint32_t bit = uint32_t(vehicleIndex);
    if (bit >= dirtyBits.m_BitCount && !dirtyBits.Resize(bit + 1, false))
        return;
    uint32_t& word = dirtyBits.m_Words[bit / 32];
    // Index 37 is bit 5 of word 1, mask 0x20. A set bit means the index already waits in the list,
    // so repeated marks add no second entry.
    const uint32_t mask = 1u << (bit % 32);
    if (word & mask)
        return;
    dirtyList.PushBack(vehicleIndex);
    word |= mask;
}

void VehicleModule::StartSdk()
{
    if (PhysicsSdk* sdk = GetSdkPhysics())
        PhysicsInitVehicleSdk(*sdk);
}

// Can be called again: a former state is torn down first, while the wheel material is kept and set
// back to its values.
void VehicleModule::CreateState()
{
    PhysicsSdk* sdk = GetSdkPhysics();
    if (!sdk)
        return;
    if (stateCreated)
        DestroyState();
    if (!wheelMaterial)
        wheelMaterial = sdk->CreateMaterial(0.0f, 0.0f, 1.0f);
    else
    {
        wheelMaterial->SetStaticFriction(0.0f);
        wheelMaterial->SetDynamicFriction(0.0f);
        wheelMaterial->SetRestitution(1.0f);
    }
    if (wheelMaterial)
        wheelMaterial->SetFlag(kPhysicsMaterialDisableFriction, true);

    vehicles.Reserve(kVehicleReservedEntries);
    wheelResults.Reserve(kVehicleReservedEntries);
    dirtyList.Reserve(kVehicleReservedEntries);
    dirtyBits.Resize(kVehicleReservedEntries, false);
    for (uint32_t i = 0; i < dirtyBits.m_WordCount; ++i)
        dirtyBits.m_Words[i] = 0;
    totalWheelSlots = 0;

    AllocateRaycastBuffers(kVehicleInitialRaycastCapacity);
    frictionPairs = PhysicsVehicleFrictionPairs::Allocate(1, 1);
    if (frictionPairs)
    {
        const PhysicsMaterial* none = nullptr;
        const uint32_t surfaceType = 0;
        frictionPairs->Setup(&none, &surfaceType);
    }
    stateCreated = true;
}

// One block holds the head, then capacity results, then capacity hits, so a single free releases
// them. The caller has to have freed the former block, because raycastBuffers is overwritten.
// Without a scene no query is made, and Update stops before the casts while batchQuery is null.
bool VehicleModule::AllocateRaycastBuffers(uint32_t capacity)
{
    const uint32_t bytes = uint32_t(sizeof(VehicleRaycastBuffers) +
                                    capacity * (sizeof(PhysicsRaycastQueryResult) + sizeof(PhysicsQueryHit)));
    void* block = AllocateTagged(bytes, kPhysicsCategory, 16, __FILE__, __LINE__);
    if (!block)
        return false;
    auto* head = new (block) VehicleRaycastBuffers{};
    auto* results = reinterpret_cast<PhysicsRaycastQueryResult*>(head + 1);
    auto* hits = reinterpret_cast<PhysicsQueryHit*>(results + capacity);
    for (uint32_t i = 0; i < capacity; ++i)
    {
        new (results + i) PhysicsRaycastQueryResult();
        new (hits + i) PhysicsQueryHit();
    }
    head->results = results;
    head->hits = hits;
    head->preFilter = &SuspensionPreFilter;
    head->capacity = capacity;
    raycastBuffers = head;
    if (PhysicsScene* scene = GetSdkScene())
    {
        PhysicsBatchQueryDesc desc;
        desc.results = results;
        desc.hits = hits;
        desc.raycastCapacity = capacity;
        desc.touchCapacity = capacity;
        desc.preFilter = &SuspensionPreFilter;
        batchQuery = PhysicsBatchQuery::Create(*scene, desc);
    }
    return true;
}

void VehicleModule::FreeRaycastBuffers()
{
    if (batchQuery)
        batchQuery->Release();
    batchQuery = nullptr;
    if (raycastBuffers)
        FreeTagged(raycastBuffers, kPhysicsCategory);
    raycastBuffers = nullptr;
}

// A second call finds null pointers and empty arrays, which lets the destructor call it after a
// normal shutdown.
void VehicleModule::DestroyState()
{
    FreeRaycastBuffers();
    if (frictionPairs)
        frictionPairs->Release();
    frictionPairs = nullptr;
    // The bodies forget their vehicles with them.
    for (PhysicsVehicleNoDrive* vehicle : vehicles)
    {
        if (PhysicsBody* body = BodyOfVehicle(vehicle))
        {
            if (body->vehicle == vehicle)
            {
                body->vehicle = nullptr;
                body->vehicleIndex = -1;
                body->wheelQueryResults = nullptr;
            }
        }
        // The owners are read from the vehicle, so they must be told before Free.
        for (uint32_t w = 0; w < vehicle->GetWheelCount(); ++w)
            if (auto* wheel = static_cast<VehicleWheel*>(vehicle->GetWheelOwner(w)))
                wheel->ForgetVehicle();
        vehicle->Free();
    }
    // AllocateResults in the wheel code uses the same category; the bodies' pointers to these
    // arrays were cleared above.
    for (PhysicsVehicleWheelQueryResults& entry : wheelResults)
        FreeTagged(entry.results, MemoryCategory::Default);
    vehicles.ResizeUninitialized(0);
    wheelResults.ResizeUninitialized(0);
    dirtyBits.Resize(0, false);
    totalWheelSlots = 0;
    stateCreated = false;
}

void VehicleModule::CloseSdk()
{
    vehicles.Free();
    wheelResults.Free();
    PhysicsCloseVehicleSdk();
    dirtyList.Free();
    // The physics object took its materials along.
    wheelMaterial = nullptr;
}

// Takes the next position in both parallel arrays and keeps the results pointer, so that array
// must live until RemoveVehicle. The slot total stays a multiple of four: 0 plus 5 wheels gives 8,
// and 4 more give 12.
int32_t VehicleModule::AddVehicle(PhysicsVehicleNoDrive* vehicle, uint32_t wheelCount,
                                  PhysicsWheelQueryResult* results)
{
    totalWheelSlots = (totalWheelSlots + wheelCount + 3) & ~3u;
    const int32_t index = int32_t(vehicles.size());
    vehicles.PushBack(vehicle);
    wheelResults.PushBack({results, wheelCount});
    MarkVehicleDirty(index);
    return index;
}

// Takes the vehicle out without freeing it; it must still be alive, because its wheel count is
// read. A vehicle that is not at the given index changes nothing.
void VehicleModule::RemoveVehicle(PhysicsVehicleNoDrive* vehicle, int32_t index)
{
    if (index < 0 || uint32_t(index) >= vehicles.size() || vehicles[uint32_t(index)] != vehicle)
        return;
    const uint32_t count = vehicle->GetWheelCount();
    // Undoes the rounding of AddVehicle: 12 less 5 is 7, rounded down to 4.
    totalWheelSlots = (totalWheelSlots >= count ? totalWheelSlots - count : 0) & ~3u;
    const uint32_t last = vehicles.size() - 1;
    // The last vehicle fills the gap, so its body has to learn the new number and its records
    // become dirty.
    if (uint32_t(index) != last)
    {
        vehicles[uint32_t(index)] = vehicles[last];
        wheelResults[uint32_t(index)] = wheelResults[last];
        MarkVehicleDirty(index);
        if (PhysicsBody* body = BodyOfVehicle(vehicles[uint32_t(index)]))
            body->vehicleIndex = index;
    }
    vehicles.ResizeUninitialized(last);
    wheelResults.ResizeUninitialized(last);
    // The vacated position loses its mark, so Update skips a list entry left over for it.
    if (last < dirtyBits.m_BitCount)
        dirtyBits.m_Words[last / 32] &= ~(1u << (last % 32));
}

// Decides for a ray and a shape whether the shape can carry the wheel. The shape blocks the ray
// when none of the tests rejects it.
uint32_t VehicleModule::SuspensionPreFilter(const PhysicsFilterData& rayData, const PhysicsFilterData& shapeData,
                                            const PhysicsShape& shape, const PhysicsActor& actor)
{
    (void)actor;
    // Zero is tested apart, so that a ray without a vehicle number does not match the shapes that
    // have none.
    const uint32_t rayVehicle = rayData.word2 >> 16;
    if (rayVehicle != 0 && rayVehicle == (shapeData.word2 >> 16))
        return kPhysicsHitNone;
    if (rayData.word1 == 0 && rayData.word3 == 0)
        return kPhysicsHitNone;
    const auto* collider = static_cast<const Collider*>(shape.userData);
    if (collider && collider->SupportsTrigger() && collider->IsTrigger())
        return kPhysicsHitNone;
    if (const PhysicsManager* manager = GetPhysicsManager())
    {
        // word0 carries the layer in its low eight bits; a number beyond the layer count skips the
        // LayersCollide test.
        const uint32_t a = rayData.word0 & 0xFFu;
        const uint32_t b = shapeData.word0 & 0xFFu;
        if (a < uint32_t(kPhysicsLayerCount) && b < uint32_t(kPhysicsLayerCount) && !manager->LayersCollide(a, b))
            return kPhysicsHitNone;
    }
    if (rayData.word1 && shapeData.word1)
    {
        // word1 holds the collider's address. Either side's ignore list is enough, so both are
        // asked.
        const auto* ours = reinterpret_cast<const Collider*>(rayData.word1);
        const auto* theirs = reinterpret_cast<const Collider*>(shapeData.word1);
        if (ours->IsIgnoring(theirs) || theirs->IsIgnoring(ours))
            return kPhysicsHitNone;
    }
    if ((rayData.word2 | shapeData.word2) & kFilterCollisionsOff)
        return kPhysicsHitNone;
    return kPhysicsHitBlock;
}

// ---- the module's life --------------------------------------------------------------------------------

VehicleModule* GetVehicleModuleImplementation()
{
    return dynamic_cast<VehicleModule*>(GetVehicleModule());
}

void CreateVehicleModuleInterface()
{
    if (GetVehicleModuleImplementation())
        return;
    void* block = AllocateTaggedWithFlags(sizeof(VehicleModule), 16, kPhysicsCategory, kAllocateNullOnFailure,
                                          __FILE__, __LINE__);
    SetVehicleModule(block ? new (block) VehicleModule() : nullptr);
}

void DestroyVehicleModuleInterface()
{
    if (VehicleModule* module = GetVehicleModuleImplementation())
    {
        // The module was built by placement new, so its destructor is called by hand before the
        // block goes back under the same category. The interface pointer is still set while it
        // runs.
        module->~VehicleModule();
        FreeTagged(module, kPhysicsCategory);
    }
    SetVehicleModule(nullptr);
}

void SetVehicleScriptBindingTables(const char* const* names, const void* const* functions)
{
    const bool complete = names && functions;
    s_BindingNames = complete ? names : kNoBindingNames;
    s_BindingFunctions = complete ? functions : kNoBindingFunctions;
}

void RegisterVehicleScriptBindings()
{
    // The tables are read when the callback runs, so they can be handed over after
    // RegisterModule_Vehicles.
    for (uint32_t i = 0; s_BindingNames[i]; ++i)
        RegisterNativeMethod(s_BindingNames[i], s_BindingFunctions[i]);
}

void RegisterModule_Vehicles()
{
    if (!FindTypeById(kVehicleWheelClassId))
        RegisterClass<VehicleWheel>({kVehicleWheelClassId, "VehicleWheel"});
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    callbacks->registerBindings.Register(&RegisterVehicleScriptBindings, nullptr);
    callbacks->createInterfaces.Register(&CreateVehicleModuleInterface, nullptr);
    callbacks->destroyInterfaces.Register(&DestroyVehicleModuleInterface, nullptr);
}
