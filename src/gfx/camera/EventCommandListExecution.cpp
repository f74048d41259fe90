/*
 * Runs the command lists attached to an event, either from a holder's array or from a light. The
 * overloads that take a state and a queue perform a single step each, and the caller keeps the
 * order: prepare, then execute with the same queue, then release where needed. The overloads
 * without a state fetch the global one and take each list through all the steps with a queue of
 * their own.
 */
#include "gfx/camera/EventCommandListExecution.h"

#include "gfx/lighting/LightSettings.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/view/DrawNode.h"

namespace
{

CommandListVector* ListsOf(CommandListArray* holder, int32_t event)
{
    // A missing holder, a missing vector and an empty one all become null, so callers need a
    // single test before they loop.
    CommandListVector* lists = holder ? holder->GetList(event) : nullptr;
    return lists && !lists->empty() ? lists : nullptr;
}

// Every command list on the light's event; other attached objects are skipped.
template <class Step> void ForEachLightList(const LightSettings& light, int32_t event, Step step)
{
    // The count is read once, so the walk stays within the number of lists found at the start.
    const uint32_t count = CountLightEventCommandLists(light, event);
    for (uint32_t i = 0; i < count; ++i)
        if (RenderCommandList* list = GetLightEventCommandList(light, event, i))
            step(*list);
}

} // namespace

void PrepareEventCommandLists(CommandListArray* holder, int32_t event, ShaderGlobalState& state, DrawNodeQueue& queue)
{
    if (CommandListVector* lists = ListsOf(holder, event))
        for (RenderCommandList* list : *lists)
            list->Prepare(state, queue);
}

void ExecuteEventCommandLists(CommandListArray* holder, int32_t event, ShaderGlobalState& state, DrawNodeQueue& queue)
{
    if (CommandListVector* lists = ListsOf(holder, event))
        for (RenderCommandList* list : *lists)
            list->Execute(state, queue);
}

void ApplyEventCommandListGlobals(CommandListArray* holder, int32_t event, ShaderGlobalState& state)
{
    if (CommandListVector* lists = ListsOf(holder, event))
        for (RenderCommandList* list : *lists)
            list->ApplyGlobalProperties(state);
}

void ReleaseEventCommandListResources(CommandListArray* holder, int32_t event)
{
    if (CommandListVector* lists = ListsOf(holder, event))
        for (RenderCommandList* list : *lists)
            list->ReleaseResources();
}

// Has no work to do, since the ExecuteEventCommandLists overload with an owner prepares each list
// itself just before running it.
void PrepareEventCommandLists(CommandListArray* holder, int32_t event, InstanceId owner)
{
    (void)holder;
    (void)event;
    (void)owner;
}

void ExecuteEventCommandLists(CommandListArray* holder, int32_t event, InstanceId owner)
{
    (void)owner;
    CommandListVector* lists = ListsOf(holder, event);
    ShaderGlobalState* state = GetShaderGlobalState();
    // Without lists or a global state nothing runs, and no queue is built.
    if (!lists || !state)
        return;
    // The draws of these lists belong to this call alone.
    DrawNodeQueue queue;
    // Each list is prepared, executed and released before the next one begins, so a later list is
    // prepared against the state the earlier ones left behind. The queue is shared by the lists
    // and cleared once, after the last.
    for (RenderCommandList* list : *lists)
    {
        list->Prepare(*state, queue);
        list->Execute(*state, queue);
        list->ReleaseResources();
    }
    queue.Clear();
}

void PrepareLightEventCommandLists(const LightSettings& light, int32_t event, ShaderGlobalState& state,
                                   DrawNodeQueue& queue)
{
    ForEachLightList(light, event, [&](RenderCommandList& list) { list.Prepare(state, queue); });
}

void ExecuteLightEventCommandLists(const LightSettings& light, int32_t event, ShaderGlobalState& state,
                                   DrawNodeQueue& queue)
{
    ForEachLightList(light, event, [&](RenderCommandList& list) { list.Execute(state, queue); });
}

void ApplyLightEventCommandListGlobals(const LightSettings& light, int32_t event, ShaderGlobalState& state)
{
    ForEachLightList(light, event, [&](RenderCommandList& list) { list.ApplyGlobalProperties(state); });
}

void ExecuteLightEventCommandLists(const LightSettings& light, int32_t event)
{
    ShaderGlobalState* state = GetShaderGlobalState();
    // The count includes attached objects that are not command lists, so passing this test does
    // not mean that a list will run; the walk below sorts that out.
    if (!state || CountLightEventCommandLists(light, event) == 0)
        return;
    DrawNodeQueue queue;
    ForEachLightList(light, event,
                     [&](RenderCommandList& list)
                     {
                         // Same order as for a holder's lists: Execute uses the queue that Prepare
                         // was given, and resources go only after execution.
                         list.Prepare(*state, queue);
                         list.Execute(*state, queue);
                         list.ReleaseResources();
                     });
    queue.Clear();
}
