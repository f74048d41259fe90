// The graphics classes (textures of every kind, shaders, materials, sprites,
// render textures, warm-up sets, compute shaders) loaded through the object
// store with the program's class table, as the player loads them: the file
// is opened from the memory file system, its objects created, read and woken
// on a null graphics device (so the uploads and shader builds run), and
// destroyed again with a fresh store for every input. Nothing is left behind.
#include "ObjectFuzzSupport.h"

#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/NullGraphicsDevice.h"

namespace
{

constexpr const char* kInputPath = "fuzzmem:/graphics.asset";

void SetUpGraphics()
{
    static const bool done = []
    {
        SetUpMemoryFiles();
        FillNullDeviceCaps(GetGraphicsCaps());
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.supports2DArrayTextures = caps.supports3DTextures = caps.supportsCubeArrayTextures = true;
        SetMainGraphicsDevice(NewTagged<NullGraphicsDevice>(kGraphicsDeviceCategory));
        GetTypeRegistry()->CallInitHooks();
        return true;
    }();
    (void)done;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetUpStoredObjectClasses();
    SetUpGraphics();
    DynamicArray<InstanceId> before(MemoryCategory::Temporary);
    CollectInstanceIdsOfClass(SceneObject::GetClassTypeInfo(), before, false);
    LoadAndDestroyThroughStore(kInputPath, data, size);
    // What the class hooks made once (the fallback material) stays; nothing of the file does.
    DynamicArray<InstanceId> after(MemoryCategory::Temporary);
    CollectInstanceIdsOfClass(SceneObject::GetClassTypeInfo(), after, false);
    FUZZ_CHECK(after.size() == before.size());
    return 0;
}
