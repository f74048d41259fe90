#pragma once

// A fresh object system with the texture classes and their id map; shared by
// the fuzz target of the texture read passes and its seed writer.
#include "gfx/textures/Texture2D.h"
#include "object/ContentObject.h"
#include "object/types/TypeRegistry.h"

// registerMore adds further classes before the id tables are built.
inline void SetUpTextureClasses(void (*registerMore)() = nullptr)
{
    if (GetTypeRegistry())
    {
        GetTypeRegistry()->CallCleanupHooks();
        ShutdownObjectSystem();
    }
    InitObjectSystem();
    RegisterContentObjectClass();
    RegisterAssetClass();
    RegisterTextureClass();
    RegisterTexture2DClass();
    if (registerMore)
        registerMore();
    GetTypeRegistry()->BuildIdTables();
    GetTypeRegistry()->CallInitHooks();
}

inline Texture2D* MakeTexture2D()
{
    return static_cast<Texture2D*>(
        CreateObjectOfType(Texture2D::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
}
