#include "object/RegisterAllTypes.h"

// The classes register here as they are added to the program; none beyond
// SceneObject, which the object system registers itself, exists yet.
void RegisterAllTypes()
{
}
