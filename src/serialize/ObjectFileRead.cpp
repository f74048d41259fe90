/*
 * Looks an object up by path id, sets its persistence and hands out the layout tree stored for its
 * type.
 */
#include "serialize/ObjectFile.h"

#include "object/SceneObject.h"

void ObjectFile::ReadObject(int64_t pathId, int32_t, bool makePersistent, LayoutTree** storedTree,
                            uint8_t* readWithLayout, SceneObject& object)
{
    // Cleared before the lookup, so an unknown id reports 0 as well.
    if (readWithLayout)
        *readWithLayout = 0;
    const ObjectEntry* entry = FindEntry(pathId);
    // An unknown id leaves the object and the caller's tree pointer untouched.
    if (!entry)
        return;
    object.SetPersistent(makePersistent);
    if (storedTree)
        *storedTree = m_Types[uint32_t(entry->typeIndex)].tree;
}
