/*
 * Turns a file path and a local id into a manager or a preload list through the object store. Both
 * loaders get an instance id from IdOfLocal, resolve it to a registered object, and check its
 * class before the cast that SetManager needs. LoadGlobalSettingsFile stops at the first slot it
 * cannot fill, while LoadGlobalManagers clears such a slot and goes on. Errors travel back as
 * text, so an empty string means success.
 */
#include "resources/ManagerLoading.h"

#include "core/log/LogMessage.h"
#include "core/text/TextUtilities.h"
#include "object/ManagerTable.h"
#include "resources/PreloadList.h"
#include "object/serialize/ObjectStore.h"

// The slots the global settings file must fill, in load order.
static const int32_t kSettingsFileSlots[] = {0, 1, 10, 6, 11, 19};

// A live registered object, or null.
static SceneObject* ResolveLive(SceneObject* object)
{
    return object && object->IsDerivedFrom(SceneObject::GetClassTypeInfo()) ? object : nullptr;
}

// Prefers the live object and reads from the store only when there is none. Id 0 never reaches the
// store, so the result of IdOfLocal can be passed in unchecked.
static SceneObject* FindOrLoad(InstanceId id)
{
    if (id == 0)
        return nullptr;
    SceneObject* object = FindLiveObject(id);
    if (!object)
        object = LoadStoredObject(id);
    return ResolveLive(object);
}

static InstanceId IdOfLocal(const char* path, int64_t localId)
{
    ObjectStore* store = GetObjectStore();
    return store ? store->GetInstanceId(path, localId) : 0;
}

String LoadGlobalSettingsFile(const char* path)
{
    ManagerTable& table = GetManagerTable();
    for (int32_t slot : kSettingsFileSlots)
    {
        // Slot 10, for example, is looked up as local id 11.
        SceneObject* object = FindOrLoad(IdOfLocal(path, slot + 1));
        // Each slot's accessor types its manager by the slot's class: an object
        // of another class never goes in.
        if (IsManagerOfSlotClass(slot, object))
        {
            SetManager(slot, static_cast<Manager*>(object));
            continue;
        }
        // Only the failing slot is cleared. If slot 6 fails, slots 0, 1 and 10 keep the managers
        // just set, and 11 and 19 are left as they were.
        SetManager(slot, nullptr);
        const TypeInfo* expected = table.slotClass[slot];
        return FormatString("The global settings file holds no %s (manager slot %d).",
                            expected ? expected->name : GetManagerSlotClassName(slot), slot);
    }
    return String();
}

String LoadGlobalManagers(const char* globalsPath, const char* listPath, uint32_t slotMask)
{
    ManagerTable& table = GetManagerTable();
    for (int32_t slot = 0; slot < kGlobalManagerSlotCount; ++slot)
    {
        // A slot skipped here keeps its current manager, whereas a selected slot without a usable
        // object is set to null below. A mask of 6 selects slots 1 and 2.
        if (!(slotMask & (1u << slot)) || !table.slotClass[slot])
            continue;
        SceneObject* object = ResolveLive(ObjectRef::Get(IdOfLocal(globalsPath, slot + 1)));
        if (object && !IsManagerOfSlotClass(slot, object))
        {
            LogMessage(FormatString("The global settings file holds a %s where manager slot %d expects a %s; "
                                    "the slot stays empty.",
                                    object->GetTypeName(), slot, table.slotClass[slot]->name)
                           .c_str(),
                       0, "", kManagerOfOtherClassLine, 1, object, object->GetInstanceId(), 0);
            object = nullptr;
        }
        SetManager(slot, static_cast<Manager*>(object));
    }

    SceneObject* listObject = FindOrLoad(IdOfLocal(listPath, 1));
    const TypeInfo* listClass = PreloadList::GetClassTypeInfo();
    if (!listObject || listClass->classIndex == kUnnumberedClassIndex ||
        !listObject->IsDerivedFrom(listClass))
        return FormatString("The preload list is missing from %s.", listPath);

    // The store cannot be null here: without one IdOfLocal gives 0, and the missing list has
    // already returned.
    ObjectStore* store = GetObjectStore();
    const DynamicArray<InstanceId>& listed = static_cast<PreloadList*>(listObject)->GetIds();
    // LoadObjects works on a temporary copy of the ids, not on the array inside the list object.
    DynamicArray<InstanceId> ids(MemoryCategory::Temporary);
    ids.ResizeUninitialized(listed.size());
    for (uint32_t i = 0; i < listed.size(); ++i)
        ids[i] = listed[i];
    store->LoadObjects(ids.begin(), int32_t(ids.size()), nullptr);
    ids.Free();

    if (store->LoadFile(listPath) != 0)
        return FormatString("Loading the preload-list file %s failed.", listPath);
    return String();
}
