#pragma once

#include "app/ModuleInterfaces.h"
#include "core/log/LogMessage.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

// A visibility-culling module for tests. Its data object is the stored bytes
// themselves (so the data's bytes start at its address); the renderer and portal
// entries are whatever the test sets. It records the data objects it made and
// released, the contexts and every open-state push.
class CullingModuleDouble : public CullingModuleInterface
{
public:
    struct PortalPush
    {
        void* data;
        void* context;
        int32_t entry;
        bool open;
        bool operator==(const PortalPush&) const = default;
    };
    static constexpr int kPortalOutOfRangeLine = 77;

    CullingModuleDouble() { SetCullingModule(this); }
    ~CullingModuleDouble() override
    {
        if (GetCullingModule() == this)
            SetCullingModule(nullptr);
    }

    void* CreateData(const void* bytes, uint32_t byteCount) override
    {
        auto block = std::make_unique<std::vector<uint8_t>>(static_cast<const uint8_t*>(bytes),
                                                            static_cast<const uint8_t*>(bytes) + byteCount);
        block->reserve(block->size() + 1);
        void* address = block->data();
        releasedBeforeCreate.push_back(released.size());
        blocks.push_back(std::move(block));
        created.push_back(address);
        return address;
    }
    void ReleaseData(void* data) override
    {
        released.push_back(data);
        for (auto& block : blocks)
        {
            if (block && block->data() == data)
                block.reset();
        }
    }
    uint32_t GetDataSize(const void* data) override
    {
        for (auto& block : blocks)
        {
            if (block && block->data() == data)
                return uint32_t(block->size());
        }
        return 0;
    }
    int32_t GetStaticRendererCount(const void*) override { return int32_t(staticIndices.size()); }
    int32_t GetStaticRendererIndex(const void*, int32_t entry) override
    {
        return staticIndices[size_t(entry)];
    }
    int32_t GetPortalCount(const void*) override { return int32_t(portalGlobalIndices.size()); }
    int32_t GetPortalGlobalIndex(const void*, int32_t entry) override
    {
        return portalGlobalIndices[size_t(entry)];
    }
    void* CreateContext(void* data) override
    {
        contexts.push_back(data);
        // Any distinct non-null value serves as a context.
        return reinterpret_cast<void*>(uintptr_t(0x1000 + contexts.size()));
    }
    void DestroyContext(void* context) override { destroyedContexts.push_back(context); }
    void SetPortalOpen(void* data, void* context, int32_t entry, bool open) override
    {
        if (entry < 0 || entry >= int32_t(portalGlobalIndices.size()))
        {
            LogMessage("Portal index beyond the data's portal count", 0, __FILE__, kPortalOutOfRangeLine, 1);
            return;
        }
        pushes.push_back({data, context, entry, open});
    }

    std::vector<std::unique_ptr<std::vector<uint8_t>>> blocks;
    std::vector<void*> created;
    std::vector<void*> released;
    // For each CreateData: how many releases had happened before it.
    std::vector<size_t> releasedBeforeCreate;
    std::vector<int32_t> staticIndices;
    std::vector<int32_t> portalGlobalIndices;
    std::vector<void*> contexts;
    std::vector<void*> destroyedContexts;
    std::vector<PortalPush> pushes;
};
