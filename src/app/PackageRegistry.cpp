#include "app/PackageRegistry.h"

#include "core/log/LogMessage.h"
#include "object/TypeRegistry.h"

#include <cstdio>
#include <mutex>
#include <shared_mutex>

namespace
{
// The class id of asset packages; the registry only tells them apart by class.
constexpr int32_t kPackageClassId = 142;
const void* const kDeletedRequestKey = reinterpret_cast<const void*>(uintptr_t(1));
} // namespace

PackageRegistry::PackageRegistry() : m_Requests(nullptr, kDeletedRequestKey) {}

void PackageRegistry::RegisterRequest(const void* request)
{
    if (!request)
        return;
    std::unique_lock lock(m_Lock);
    m_Requests.insert({request, 1});
}

void PackageRegistry::UnregisterRequest(const void* request)
{
    if (!request)
        return;
    std::unique_lock lock(m_Lock);
    m_Requests.erase(request);
}

bool PackageRegistry::IsRegistered(const void* request)
{
    if (!request)
        return false;
    std::shared_lock lock(m_Lock);
    return m_Requests.find(request) != m_Requests.end();
}

void PackageRegistry::AddDependencyIds(InstanceId package, DynamicArray<InstanceId>& ids)
{
    (void)ids;
    std::shared_lock lock(m_Lock);
    const TypeInfo* packageType = FindTypeById(kPackageClassId);
    SceneObject* object = package != 0 ? FindLiveObject(package) : nullptr;
    if (object && packageType && object->IsDerivedFrom(packageType))
    {
        // No mounted package is indexed by name yet, so a dependency adds no ids.
        return;
    }
    char message[128];
    std::snprintf(message, sizeof(message), "Package %d of a load request is not loaded", int(package));
    LogMessage(message, 0, "", kLinePackageNotLive, kModePackageNotLive);
}

PackageRegistry* GetPackageRegistry()
{
    static PackageRegistry registry;
    return &registry;
}
