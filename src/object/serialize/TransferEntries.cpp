/*
 * Records the layout of an object's class; without type info, size 0 yields no offsets.
 */
#include "object/serialize/TransferEntries.h"

void BuildLayoutTree(SceneObject& object, LayoutTree& tree, uint32_t transferFlags)
{
    const TypeInfo* type = object.GetTypeInfo();
    TypeLayoutBuilder builder(tree, transferFlags, &object, type ? type->instanceSize : 0);
    object.TransferLayout(builder);
}
