// The Animator's culling: it watches the renderers of its subtree, keeps one
// visibility byte, pauses its output node when hidden (in PauseWhenHidden)
// and catches up with one immediate update when seen again.
#include "animation/animator/Animator.h"

#include "animation/animator/AnimatorUpdate.h"
#include "app/TimeManager.h"
#include "gfx/renderers/base/Renderer.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "scene/transform/Transform.h"

namespace
{

// The list holds ids instead of pointers, so a renderer destroyed in the meantime gives null here.
// The type check comes before the cast because an id can resolve to some other kind of object.
Renderer* ResolveRenderer(InstanceId id)
{
    SceneObject* object = ObjectRef::Get(id);
    return object && object->IsDerivedFrom(Renderer::GetClassTypeInfo()) ? static_cast<Renderer*>(object) : nullptr;
}

void HandleRendererEvent(void* userData, SceneObject* object, int32_t kind)
{
    static_cast<Animator*>(userData)->OnRendererEvent(object, kind);
}

} // namespace

// Compares with the raw stored value, so setting the same policy again costs nothing; a real
// change rebuilds the watch list, since kRunAlways watches no renderers.
void Animator::SetCullPolicy(AnimatorCullPolicy mode)
{
    if (int32_t(mode) == cullPolicy)
        return;
    cullPolicy = int32_t(mode);
    RefreshVisibility();
}

AnimatorCullPolicy Animator::GetEffectiveCullPolicy() const
{
    // A mode the stored data should not hold runs always (warned when read).
    return cullPolicy >= kRunAlways && cullPolicy <= kPauseWhenHidden ? AnimatorCullPolicy(cullPolicy) : kRunAlways;
}

// The old callbacks come off before any are added, so repeated calls do not register a renderer
// twice. The byte is written directly, not through SetVisible, so no catch-up update runs from
// here.
void Animator::CollectAndRecomputeVisibility()
{
    ClearRenderers();
    if (GetEffectiveCullPolicy() == kRunAlways)
    {
        visible = 1;
        return;
    }
    Entity* entity = GetEntity();
    if (Transform* transform = entity ? static_cast<Transform*>(entity->GetTransform()) : nullptr)
        CollectRenderers(*transform);
    visible = AnyRendererVisible() ? 1 : 0;
}

// An inactive entity keeps its present list and byte, but the output node is still brought in line
// with the policy.
void Animator::RefreshVisibility()
{
    Entity* entity = GetEntity();
    if (entity && entity->IsEffectivelyActive())
        CollectAndRecomputeVisibility();
    UpdateOutputPlayState();
}

// Walks depth first and takes one renderer per entity. The id and the callback are added together,
// because ClearRenderers finds the callbacks to remove through the ids.
void Animator::CollectRenderers(Transform& transform)
{
    if (Entity* entity = transform.GetEntity())
        if (auto* renderer = static_cast<Renderer*>(entity->GetComponent(Renderer::GetClassTypeInfo())))
        {
            renderers.PushBack(renderer->GetInstanceId());
            renderer->AddEventCallback(&HandleRendererEvent, this);
        }
    for (int32_t i = 0; i < transform.GetChildCount(); ++i)
        CollectRenderers(*transform.GetChildTransform(i));
}

void Animator::ClearRenderers()
{
    // Removal passes the same function and user data as the registration, and it must run before
    // the list is freed.
    for (InstanceId id : renderers)
        if (Renderer* renderer = ResolveRenderer(id))
            renderer->RemoveEventCallback(&HandleRendererEvent, this);
    renderers.Free();
}

bool Animator::AnyRendererVisible() const
{
    for (InstanceId id : renderers)
    {
        Renderer* renderer = ResolveRenderer(id);
        // A renderer in no scene is never seen, whatever its bit says.
        if (renderer && renderer->GetRegistryHandle() != -1 && renderer->IsVisible())
            return true;
    }
    return false;
}

void Animator::OnRendererEvent(SceneObject* renderer, int32_t kind)
{
    switch (kind)
    {
    // One visible renderer is enough, so the others need no check.
    case 0:
        SetVisible(true);
        break;
    case kObjectDestroyedEvent:
    {
        if (renderer)
            renderer->RemoveEventCallback(&HandleRendererEvent, this);
        // The dying renderer leaves the list before visibility is asked again. Order does not
        // matter, so the last id fills the gap: removing B from A, B, C leaves A, C.
        const InstanceId id = renderer ? renderer->GetInstanceId() : 0;
        for (uint32_t i = 0; i < renderers.size(); ++i)
            if (renderers[i] == id)
            {
                renderers[i] = renderers[renderers.size() - 1];
                renderers.Erase(renderers.end() - 1, renderers.end());
                break;
            }
        SetVisible(AnyRendererVisible());
        break;
    }
    // Another renderer of the subtree may still be seen, so the whole list decides.
    case 1:
        SetVisible(AnyRendererVisible());
        break;
    default:
        break;
    }
}

void Animator::OnComponentAdded(SceneObject* component)
{
    if (!component || !component->IsDerivedFrom(Renderer::GetClassTypeInfo()))
        return;
    Entity* entity = GetEntity();
    if (entity && entity->IsEffectivelyActive())
        CollectAndRecomputeVisibility();
}

void Animator::UpdateOutputPlayState()
{
    GraphNode* node = output.Get();
    if (!node)
        return;
    // The node gets 0 in one case: hidden under kPauseWhenHidden.
    const bool playing = visible || GetEffectiveCullPolicy() != kPauseWhenHidden;
    node->SetPlayState(playing ? 1 : 0);
}

void Animator::SetVisible(bool flag)
{
    // Compared before the byte is overwritten, as the catch-up depends on the change from hidden
    // to visible.
    const bool becameVisible = flag && !visible;
    visible = flag ? 1 : 0;
    if (!IsWorldRunning())
        return;
    if (!becameVisible)
    {
        UpdateOutputPlayState();
        return;
    }
    TimeManager* time = GetTimeManager();
    const float delta = time ? time->GetDeltaTime() : 0.0f;
    // Without a clock or a frame to catch up with, there is nothing to run.
    if (!GetGraph() || delta == 0.0f)
        return;
    if (EnsureBound())
    {
        // Must be read before the next line sets forceEvaluate to 1; otherwise it would be true
        // under any policy.
        const bool catchUpPrepare = GetEffectiveCullPolicy() == kPauseWhenHidden || main.frameOutput->forceEvaluate;
        main.frameOutput->forceEvaluate = 1;
        main.frameOutput->poseWritten = 0;
        if (ownNode)
            RunSingleAnimatorUpdate(*this, delta, catchUpPrepare, true);
    }
    UpdateOutputPlayState();
}
