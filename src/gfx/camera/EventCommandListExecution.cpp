#include "gfx/camera/EventCommandListExecution.h"

#include "gfx/shaders/ParameterSheet.h"
#include "gfx/view/DrawNode.h"

namespace
{

CommandListVector* ListsOf(CommandListArray* holder, int32_t event)
{
    CommandListVector* lists = holder ? holder->GetList(event) : nullptr;
    return lists && !lists->empty() ? lists : nullptr;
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
    if (!lists || !state)
        return;
    // The draws of these lists belong to this call alone.
    DrawNodeQueue queue;
    for (RenderCommandList* list : *lists)
    {
        list->Prepare(*state, queue);
        list->Execute(*state, queue);
        list->ReleaseResources();
    }
    queue.Clear();
}
