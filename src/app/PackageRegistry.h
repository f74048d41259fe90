#pragma once

#include "core/containers/DynamicArray.h"
#include "core/containers/HashMap.h"
#include "core/threads/ReadWriteLock.h"
#include "object/SceneObject.h"

constexpr int kLinePackageNotLive = 190;
constexpr uint32_t kModePackageNotLive = 0x200;

// The process-wide registry of live package load requests.
class PackageRegistry
{
public:
    PackageRegistry();

    // Null is ignored.
    void RegisterRequest(const void* request);
    void UnregisterRequest(const void* request);
    bool IsRegistered(const void* request);
    // Appends what the packages that a live package depends on require; a package id
    // that names no live package logs a warning and leaves the ids as they are.
    void AddDependencyIds(InstanceId package, DynamicArray<InstanceId>& ids);

private:
    ReadWriteLock m_Lock;
    HashMap<const void*, uint8_t, MultiplicativeHasher> m_Requests;
};

PackageRegistry* GetPackageRegistry();
