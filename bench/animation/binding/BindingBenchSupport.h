#pragma once

#include "object/Asset.h"
#include "object/Component.h"
#include "object/Entity.h"
#include "object/types/TypeRegistry.h"
#include "scene/transform/Transform.h"

// The object system and the classes both benchmark files use, set up by the
// first of them to run.
inline void EnsureBenchClasses()
{
    if (GetTypeRegistry())
        return;
    InitObjectSystem();
    RegisterContentObjectClass();
    RegisterComponentClass();
    RegisterAssetClass();
    RegisterEntityClass();
    RegisterTransformClass();
    GetTypeRegistry()->BuildIdTables();
}
