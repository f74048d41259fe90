#pragma once

#include "object/types/SceneObject.h"

// The result record of the archive-mounting step: the package the mount produced.
class PackageRequestResult
{
public:
    virtual ~PackageRequestResult() = default;
    // Computed once from the mount state, then cached; 0 when there is none.
    virtual InstanceId GetPackageId() = 0;
};

// An operation that loads or downloads a package archive and mounts it.
class AsyncPackageRequest
{
public:
    // Kind of a request that wraps another request (or only holds a result).
    static constexpr int32_t kWrappingKind = 2;

    virtual ~AsyncPackageRequest() = default;
    virtual bool IsDone() const = 0;
    // Run on the calling thread before the result is read.
    virtual void Complete() = 0;
    virtual int32_t GetKind() const = 0;
    // Null when the request has none.
    virtual PackageRequestResult* GetResult() = 0;
    // For kind 2: the request it wraps, or null.
    virtual AsyncPackageRequest* GetWrappedRequest() { return nullptr; }
};
