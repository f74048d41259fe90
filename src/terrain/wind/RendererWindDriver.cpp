/*
 * Refreshes one renderer's wind shader values whenever the message that it is about to be drawn
 * arrives. With a wind asset the wind manager evaluates them; otherwise the active wind sources
 * are summed into a single vector. Drivers in a level-of-detail group that use the same asset rely
 * on one member, whose zone, phase record and last evaluation time stand for them all, and the
 * rest take over its sheet. Both deactivation and destruction hand the zone back.
 */
#include "terrain/wind/RendererWindDriver.h"

#include "app/TimeManager.h"
#include "gfx/camera/CullCompletion.h"
#include "gfx/materials/Material.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "gfx/renderers/LodSelector.h"
#include "gfx/renderers/base/Renderer.h"
#include "gfx/renderers/impostor/ImpostorRenderer.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "object/types/TypeRegistry.h"
#include "scene/transform/Transform.h"
#include "terrain/wind/VegetationWindAsset.h"
#include "terrain/wind/WindManager.h"
#include "terrain/wind/WindSource.h"

#include <algorithm>

GANNET_DEFINE_TRANSFER_ENTRIES(RendererWindDriver)

namespace
{

void HandleWillRenderObject(SceneObject* receiver, int32_t, MessageData*)
{
    static_cast<RendererWindDriver*>(receiver)->OnWillRenderObject();
}

Renderer* RendererOf(const Component& component)
{
    Entity* entity = component.GetEntity();
    return entity ? entity->GetComponent<Renderer>() : nullptr;
}

RendererWindDriver* DriverOf(const Renderer& renderer)
{
    Entity* entity = renderer.GetEntity();
    return entity ? entity->GetComponent<RendererWindDriver>() : nullptr;
}

// Without a time manager this gives 0, which still differs from the initial last wind time of -1,
// so a first evaluation goes ahead.
float CurrentTime()
{
    const TimeManager* time = GetTimeManager();
    return time ? time->GetTime() : 0.0f;
}

// The group that claimed the renderer, when it is a level-of-detail selector.
const LodSelector* GroupOf(Renderer& renderer)
{
    return dynamic_cast<const LodSelector*>(renderer.GetLodGroup());
}

// The first box replaces the default one, so the default never widens the result. Later boxes join
// by corners: x from -1 to 1 and x from 2 to 6 give -1 to 6, stored as centre 2.5 and half size
// 3.5.
void GrowBox(AABB& box, bool& any, const AABB& more)
{
    if (!any)
    {
        box = more;
        any = true;
        return;
    }
    const Vector3 lo = Min(box.GetMin(), more.GetMin());
    const Vector3 hi = Max(box.GetMax(), more.GetMax());
    box = AABB((lo + hi) * 0.5f, (hi - lo) * 0.5f);
}

} // namespace

int32_t GetWindEnablePropertyId()
{
    return ShaderPropertyNamesExist() ? GetShaderPropertyId(kWindEnablePropertyName) : -1;
}

int32_t GetWindVectorPropertyId()
{
    return ShaderPropertyNamesExist() ? GetShaderPropertyId(kWindVectorPropertyName) : -1;
}

RendererWindDriver::RendererWindDriver(MemoryCategory category, int32_t creationMode)
    : Component(category, creationMode)
{
    m_PhaseRecord.Clear();
}

RendererWindDriver::~RendererWindDriver()
{
    // A driver destroyed without its deactivation still hands its zone back.
    ReleaseZone();
}

uint32_t RendererWindDriver::GetMessageMask() const
{
    // The renderer then reports its visibility, which brings the draw message.
    return kVisibilityMessageMaskBit;
}

void RendererWindDriver::InitClass()
{
    GetMessageRegistry().RegisterHandler(GetClassTypeInfo(), kWillRenderObjectMessage, &HandleWillRenderObject,
                                         nullptr);
}

void RendererWindDriver::ReleaseZone()
{
    if (WindManager* manager = GetWindManager())
        manager->ReleaseLocalZone(m_LocalZone);
    // Cleared so that the destructor, which releases again after a deactivation, does not hand
    // back the same zone twice.
    m_LocalZone = nullptr;
}

void RendererWindDriver::Deactivate(int32_t)
{
    Deactivate();
}

void RendererWindDriver::Deactivate()
{
    Entity* entity = GetEntity();
    if (RigidMeshRenderer* mesh = entity ? entity->GetComponent<RigidMeshRenderer>() : nullptr)
    {
        mesh->ReleasePropertySheet();
        mesh->SetDrawFlagByte(0);
    }
    ReleaseZone();
}

// The result is true only when the asset path found wind. The path without an asset writes its
// vector but still returns false.
bool RendererWindDriver::Update()
{
    Renderer* renderer = RendererOf(*this);
    if (!renderer)
        return false;
    bool result = false;
    if (auto* asset = dynamic_cast<VegetationWindAsset*>(ResolveObjectId(m_WindParameters)))
    {
        result = UpdateFromAsset(*asset);
    }
    else
    {
        const AABB bounds = renderer->GetWorldAABB();
        const Vector4 w = SumWindAtTime(GetActiveWindSources(), bounds);
        const int32_t vectorId = GetWindVectorPropertyId();
        if (ParameterSheet* sheet = vectorId >= 0 ? renderer->GetUniquePropertySheet() : nullptr)
        {
            sheet->Clear(true);
            // Stays zero in still air and is written all the same, so the sheet holds an explicit
            // zero instead of the last gust.
            Vector4 value(0, 0, 0, 0);
            if (w.x != 0.0f || w.y != 0.0f || w.z != 0.0f || w.w != 0.0f)
            {
                // Only the direction is turned into the entity's space; w passes through
                // unchanged. Without a transform the world direction is used as it is.
                const Transform* transform = GetEntity()->GetComponent<Transform>();
                const Vector3 local = transform ? transform->RotateToLocal(Vector3(w.x, w.y, w.z))
                                                : Vector3(w.x, w.y, w.z);
                value = Vector4(local, w.w);
            }
            sheet->SetVector(ShaderPropertyName(vectorId), value);
            sheet->UpdateHash();
        }
    }
    // Written on every update that has a renderer, so a mesh whose wind has ceased loses the flag
    // again.
    if (auto* mesh = dynamic_cast<RigidMeshRenderer*>(renderer))
        mesh->SetDrawFlagByte(result ? 1 : 0);
    return result;
}

// Picks the first claimed mesh renderer whose driver has the same asset, so all such members agree
// on one driver. With meshes A and B and an impostor C on one asset, all three get A; if C alone
// uses it, C gets itself.
RendererWindDriver* RendererWindDriver::FindSharingDriver(Renderer& renderer)
{
    const LodSelector* group = GroupOf(renderer);
    if (!group)
        return this;
    for (Renderer* member : group->GetClaimedRenderers())
    {
        if (!member || !dynamic_cast<RigidMeshRenderer*>(member))
            continue;
        RendererWindDriver* driver = DriverOf(*member);
        if (driver && driver->m_WindParameters == m_WindParameters)
            return driver;
    }
    return this;
}

bool RendererWindDriver::UpdateFromAsset(VegetationWindAsset& asset)
{
    Renderer* renderer = RendererOf(*this);
    if (!renderer)
        return false;
    // An exact type match, which is what permits the static cast near the end.
    const bool isBillboard = renderer->GetTypeInfo() == ImpostorRenderer::GetClassTypeInfo();

    Material* material = renderer->GetMaterialCount() > 0
                             ? dynamic_cast<Material*>(ResolveObjectId(renderer->GetMaterialRef(0)))
                             : nullptr;
    const int32_t enable = GetWindEnablePropertyId();
    if (!material || !material->HasProperty(enable) || material->GetFloat(enable) == 0.0f)
    {
        // Forgetting the time makes this driver evaluate afresh if the material's wind comes back
        // on within the same frame time.
        m_LastWindTime = -1.0f;
        renderer->ReleasePropertySheet();
        return false;
    }

    RendererWindDriver* sharing = FindSharingDriver(*renderer);
    Renderer* sharingRenderer = sharing == this ? renderer : RendererOf(*sharing);
    if (!sharingRenderer)
        return false;
    const float now = CurrentTime();
    WindManager* manager = GetWindManager();
    // One evaluation serves a whole frame time: if A evaluates at 2.0, B drawn at 2.0 finds that
    // time on the shared driver and skips to the copy below, as does a second camera.
    if (now != sharing->m_LastWindTime && manager)
    {
        AABB bounds;
        bool any = false;
        if (const LodSelector* group = GroupOf(*renderer))
        {
            // The box spans all members on this asset, impostors included, so it does not depend
            // on which member happens to be drawn first.
            for (Renderer* member : group->GetClaimedRenderers())
            {
                RendererWindDriver* driver = member ? DriverOf(*member) : nullptr;
                if (driver && driver->m_WindParameters == m_WindParameters)
                    GrowBox(bounds, any, member->GetWorldAABB());
            }
        }
        if (!any)
            bounds = renderer->GetWorldAABB();
        // An impostor gets the reduced set only when it evaluates for itself; one that follows a
        // mesh must leave the mesh's full set intact.
        const bool reduced = sharing == this && isBillboard;
        // The record and zone of the sharing driver are passed, not this one's, so the group keeps
        // one phase history whichever member triggers the evaluation.
        VegetationWindState* state =
            manager->GetStateForRenderer(sharing->m_PhaseRecord, sharing->m_LocalZone, bounds, &asset);
        if (ParameterSheet* sheet = sharingRenderer->GetUniquePropertySheet())
        {
            SetupWindShaderProperties(*sheet, reduced);
            UploadWindShaderProperties(*sheet, reduced, state, sharing->m_PhaseRecord);
        }
        sharing->m_LastWindTime = now;
    }

    // Fetched after the evaluation, which may be what gives the renderer its sheet. A missing or
    // empty sheet ends up as no wind.
    const ParameterSheet* shared = sharingRenderer->GetPropertySheet();
    if (sharing != this && shared)
    {
        if (dynamic_cast<RigidMeshRenderer*>(renderer))
        {
            // A mesh takes the whole sheet, while an impostor below receives just the wind
            // properties in its own sheet and keeps its other values. Further renderer kinds get
            // no shared wind.
            renderer->SetPropertySheet(*shared);
        }
        else if (!isBillboard)
        {
            return false;
        }
        else if (ParameterSheet* own = renderer->GetUniquePropertySheet())
        {
            CopyWindShaderProperties(*own, *shared);
            own->UpdateHash();
        }
    }
    // Set on every draw that gets this far, even when the evaluation was skipped, so the impostor
    // follows the phase of the driver it shares.
    if (isBillboard)
        static_cast<ImpostorRenderer*>(renderer)->SetExtraParam(sharing->m_PhaseRecord.phases[0]);
    // The weight, the sheet's first float, is 1 exactly when a state was uploaded.
    return shared && shared->GetBound(kPropertyVector) > 0 && shared->GetFloat(0) == 1.0f;
}

void RegisterRendererWindDriverClass()
{
    // The lookup lets this function be called repeatedly; the type is registered only once.
    if (!FindTypeById(kRendererWindDriverClassId))
        RegisterClass<RendererWindDriver>({kRendererWindDriverClassId, "RendererWindDriver", "", false, false,
                                           &RendererWindDriver::InitClass, &RendererWindDriver::PostInitClass});
}
