#pragma once

#include "app/ModuleInterfaces.h"
#include "culling/runtime/GateStates.h"
#include "culling/runtime/ShadowCuller.h"
#include "culling/runtime/SphereQuery.h"
#include "culling/runtime/VisibilityData.h"
#include "culling/runtime/VisibilityQuery.h"
#include "culling/runtime/VisibilityResult.h"

#include <cstdint>

struct OcclusionBuffer;

// Queries and shadow queries reach the callers as 32-bit handles; this many
// may be alive at once.
constexpr uint32_t kCullingHandleSlots = 1024;

// The visibility-culling module's interface object. It has no fields: every
// object it makes belongs to the caller, and the handles the callers hold are
// kept in a table of the module's own.
class CullingModule : public CullingModuleInterface
{
public:
    // ---- the module's operations, in their fixed order ----
    virtual VisibilityData* LoadData(const void* bytes, uint32_t size);
    virtual void FreeData(VisibilityData* data);
    virtual uint32_t GetDataSize(const VisibilityData* data);
    virtual int32_t GetObjectCount(const VisibilityData* data);
    virtual int32_t GetObjectUserId(const VisibilityData* data, int32_t index);
    virtual void* CreateShadowCuller();
    virtual void FreeShadowCuller(void* culler);
    virtual OcclusionBuffer* GetOcclusionBuffer(VisibilityResult* result);
    virtual VisibilityResult* CreateResult(const VisibilityData* data, int32_t* objectBuffer, MemoryCategory category);
    virtual void FreeResult(VisibilityResult* result, bool freeBuffer, MemoryCategory category);
    virtual void SetGateState(const VisibilityData* data, GateStates* states, int32_t gate, bool open);
    // The bit set of the data's gates, every gate open; the callers walk the
    // loaded scenes and close the gates their components report closed.
    virtual GateStates* CreateGateStates(const VisibilityData* data);
    virtual int32_t CullSpheres(const SphereCullRequest& request, SphereCullRange& range);
    virtual int32_t CullShadowCasters(const ShadowCasterJob& job, const ShadowCasterRange& range, int32_t jobIndex);
    virtual void MergeResults(CullingResultsHolder* holder, const VisibilityData* data,
                              VisibilityResult* const* results, int32_t count);
    virtual bool VisibilityQuery(VisibilityResult* result, const SceneCullInputs& inputs, uint32_t flags,
                                 int32_t partIndex, int32_t partCount);
    // The light's rays travel along lightDirection; boxes are minimum then
    // maximum corner, six floats each.
    virtual QueryStatus BuildShadowCuller(void* culler, const VisibilityResult* cameraResult,
                                          const SceneCullInputs& parameters, const float lightDirection[3],
                                          const float* boxes, int32_t boxCount);
    // Keeps, in order, the indices whose box (centre and extents, six floats)
    // passes the occlusion test; stores and returns the new count.
    virtual int32_t CullBoxes(const float* boxes, const OcclusionBuffer* occlusion, int32_t* items, int32_t& count);
    // For each index in [first, end) tests the sphere's (x, y, z, radius)
    // bounding cube: a pass ORs bit into the index's flag byte, a failure
    // clears it when clear is set.
    virtual void MarkVisibleSpheres(const float* spheres, const OcclusionBuffer* occlusion, int32_t first, int32_t end,
                                    uint8_t* flags, uint8_t bit, bool clear);

    // ---- what the callers ask, through the operations above ----
    void* CreateData(const void* bytes, uint32_t byteCount) override;
    void ReleaseData(void* data) override;
    uint32_t GetDataSize(const void* data) override;
    int32_t GetStaticRendererCount(const void* data) override;
    int32_t GetStaticRendererIndex(const void* data, int32_t entry) override;
    int32_t GetPortalCount(const void* data) override;
    int32_t GetPortalGlobalIndex(const void* data, int32_t entry) override;
    void* CreateContext(void* data) override;
    void DestroyContext(void* context) override;
    void SetPortalOpen(void* data, void* context, int32_t entry, bool open) override;
    void CullLights(void* jobRecord, int32_t job, int32_t& visibleCount) override;
    void FilterBoxes(const float* bounds, void* context, int32_t* indices, int32_t& count) override;
    void MarkVisibleSpheres(const float* spheres, void* context, int32_t begin, int32_t end, uint8_t* states,
                            uint8_t bit, bool clear) override;
    int32_t GetOcclusionEntryCount(void* data) override;
    uint32_t CreateOcclusionQuery(void* data, int32_t* indices, int32_t capacity, int32_t mode) override;
    void* GetOcclusionResult(uint32_t query) override;
    int32_t GetOcclusionResultCount(uint32_t query) override;
    uint32_t CreateQueryPart(uint32_t query) override;
    uint8_t RunQueryPart(uint32_t handle, const void* parameters, int32_t partIndex, int32_t partCount) override;
    void MergeQueryParts(const uint32_t* handles, int32_t count) override;
    void ReleaseQueryPart(uint32_t handle) override;
    void ReleaseQuery(uint32_t handle, int32_t flags, int32_t memoryCategory) override;
    uint32_t CreateShadowQuery(void* data) override;
    void BindShadowQuery(uint32_t handle, uint32_t cameraQuery, const uint8_t* cameraUsable,
                         const float* const* listBounds, int32_t listCount) override;
    void ComputeShadowQuery(uint32_t handle, const int32_t* receivers, int32_t receiverCount, const float* boxes,
                            int32_t boxCount, const Vector3& towardsLight) override;
    int32_t QueryShadowCasters(uint32_t handle, int32_t listIndex, int32_t begin, int32_t end, int32_t* out) override;
    void ReleaseShadowQuery(uint32_t handle) override;

    // The result a query or query-part handle stands for; null for 0, a
    // released or an unknown handle.
    static VisibilityResult* ResultOfHandle(uint32_t handle);
};

// The module's initialiser: registers the per-scene render data class and adds
// the module's life-cycle callbacks.
void RegisterModule_Culling();
// The create and destroy callbacks: publish the module object, or null.
void CreateCullingModuleInterface();
void DestroyCullingModuleInterface();
