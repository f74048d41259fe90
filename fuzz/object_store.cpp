// Loading a whole stored file through the object store, as the player loads a
// scene: the file is opened from the memory file system, its objects created,
// read, woken, and then destroyed again with a fresh store for every input.
#include "ObjectFuzzSupport.h"

namespace
{

constexpr const char* kInputPath = "fuzzmem:/input.asset";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetUpStoredObjectClasses();
    LoadAndDestroyThroughStore(kInputPath, data, size);
    return 0;
}
