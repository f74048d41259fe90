/* A stand-in loader that exports five of the six commands the seam looks
   up: the last one (vkDestroyInstance) is missing. None is ever called. */
#define EXPORT __attribute__((visibility("default")))
EXPORT void* vkGetInstanceProcAddr(void* instance, const char* name) { (void)instance; (void)name; return 0; }
EXPORT int vkCreateInstance(const void* info, const void* allocator, void** instance)
{
    (void)info; (void)allocator; (void)instance; return -3;
}
EXPORT int vkEnumerateInstanceExtensionProperties(const char* layer, unsigned* count, void* records)
{
    (void)layer; (void)records; *count = 0; return 0;
}
EXPORT int vkEnumerateInstanceLayerProperties(unsigned* count, void* records) { (void)records; *count = 0; return 0; }
EXPORT int vkEnumeratePhysicalDevices(void* instance, unsigned* count, void* devices)
{
    (void)instance; (void)devices; *count = 0; return 0;
}
