#pragma once

#include <cstdint>

using InstanceId = int32_t;

// Turns object references into their stored form and back when a pass runs with
// transfer flag 0x1: (file id, path id) pairs of the file being read or written.
// The object store supplies one; a pass without one stores every reference as
// (0, 0) and reads every reference as 0, as for an id the store does not know.
class ObjectRefConverter
{
public:
    virtual ~ObjectRefConverter() = default;
    virtual void ToStored(InstanceId id, int32_t& fileId, int64_t& pathId) = 0;
    virtual InstanceId FromStored(int32_t fileId, int64_t pathId) = 0;
};
