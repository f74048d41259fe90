// The immediate-mode GUI's hot paths.
//
// One frame of dispatch: 20 GUI behaviours with 50 controls each over 10
// queued events (layout, input and repaint passes, no drawing), against a
// hand-written loop that calls 1,000 empty control functions per pass through
// std::function. Target: at most 3 times the peer (the GUI adds id tables,
// clipping and focus).
//
// The clip stack: push, mouse test and pop of 10,000 nested rects, against the
// same rect intersections and point tests written as plain float code.
// Target: at most 1.5 times the peer.
#include "input/InputEventQueue.h"
#include "object/ComponentUpdateList.h"
#include "scene/script/GuiControlIdList.h"
#include "ui/imgui/GuiControls.h"
#include "ui/imgui/GuiManager.h"
#include "ui/imgui/GuiScriptMethods.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace
{

// 20 behaviours with 50 controls each give the 1,000 control calls per pass that the peer also
// makes.
constexpr int kBehaviours = 20;
constexpr int kControls = 50;
constexpr int kEvents = 10;

// One registered GUI behaviour. The manager links it through node, and the callbacks receive it as
// a void pointer and cast it back.
struct BenchBehaviour
{
    UpdateListNode node;
    ControlIdList list;
};

// Collects the results of the control calls and is passed to DoNotOptimize at the end, so the
// calls cannot be discarded as unused.
int32_t g_Sink = 0;

// Plays the part of a script's GUI method: installed as invokeGuiMethod, it issues all the
// controls of one behaviour against the current GUI state.
ScriptObject* RunControls(ScriptObject*, ScriptMethod*, bool, int32_t)
{
    GuiState& state = *CurrentGuiState();
    for (int32_t c = 0; c < kControls; ++c)
    {
        // Control c starts at x = 4c and is 40 wide, so neighbours overlap; the last one covers
        // 196 to 236. The y range of 10 to 30 contains the queued mouse y of 15.
        const GuiRect rect{float(c * 4), 10.0f, 40.0f, 20.0f};
        // c & 3 repeats 0, 1, 2, 3, so over 50 controls 0 and 1 are asked for 13 times and 2 and 3
        // for 12 times. The id list has to tell these repeats apart.
        g_Sink += GetControlIdWithRect(state, c & 3, kGuiFocusKeyboard, rect);
        g_Sink += GetEventTypeForControl(state, *state.event, c);
    }
    return nullptr;
}

bool BenchCallGui(void* behaviour, int32_t withLayout, int32_t mode, int32_t display)
{
    auto* b = static_cast<BenchBehaviour*>(behaviour);
    return CallGuiMethod(display, &b->list, withLayout, mode, nullptr, false, 0);
}

// Installs the global hooks, then creates the managers and registers the behaviours; the
// destructor undoes this. The hooks are process-wide, so only one instance may exist at a time.
struct DispatchWorld
{
    DispatchWorld()
    {
        GuiBehaviourOps& ops = GetGuiBehaviourOps();
        ops.callGui = &BenchCallGui;
        ops.idList = [](void* b) { return &static_cast<BenchBehaviour*>(b)->list; };
        ops.usesLayout = [](void*) { return true; };
        ops.displayMask = [](void*) { return 1; };
        GuiScriptCalls& calls = GetGuiScriptCalls();
        calls.setDisplay = [](int32_t) {};
        calls.beginCall = [](int32_t, int32_t, int32_t) {};
        calls.endCall = [](int32_t) {};
        calls.invokeGuiMethod = &RunControls;
        calls.notifyMouseUsed = [] {};
        CreateGuiManager();
        CreateGuiStates();
        CreateInputEventQueue();
        for (int i = 0; i < kBehaviours; ++i)
        {
            // Each behaviour is allocated on its own, so the address of its registered node does
            // not change when the vector grows.
            behaviours.emplace_back(new BenchBehaviour);
            // The address serves only as a token. It is not a real Component; the callbacks above
            // cast it back to BenchBehaviour.
            behaviours.back()->node.component = reinterpret_cast<Component*>(behaviours.back().get());
            GetGuiManager()->RegisterGuiBehaviour(behaviours.back()->node);
        }
    }
    ~DispatchWorld()
    {
        // Tears down in the reverse order of creation. The behaviours vector is destroyed after
        // this body, so the nodes are still alive while the manager goes away.
        DestroyInputEventQueue();
        DestroyGuiStates();
        DestroyGuiManager();
        ResetGuiBehaviourOps();
        ResetGuiScriptCalls();
    }
    std::vector<std::unique_ptr<BenchBehaviour>> behaviours;
};

void QueueFrameEvents(InputEventQueue& queue)
{
    // Drops anything left from the previous frame, so each iteration handles exactly ten events.
    queue.Clear();
    for (int e = 0; e < kEvents; ++e)
    {
        InputEvent event(0);
        // Even events are drags and odd ones key presses, five of each. The drags move from x = 0
        // to x = 240 in steps of 60.
        event.type = (e & 1) ? kGuiKeyDown : kGuiMouseDrag;
        event.keyCode = 'a';
        event.mouseX = float(e * 30);
        event.mouseY = 15.0f;
        queue.Push(event);
    }
}

void BM_GuiFrameDispatch(benchmark::State& state)
{
    // Local rather than static: the library may call this function several times while it picks an
    // iteration count, and each call builds and removes its own world.
    DispatchWorld world;
    InputEventQueue& queue = *GetInputEventQueue();
    for (auto _ : state)
    {
        QueueFrameEvents(queue);
        GetGuiManager()->ProcessQueuedInputEvents(queue);
        GetGuiManager()->Repaint(0);
    }
    benchmark::DoNotOptimize(g_Sink);
}
BENCHMARK(BM_GuiFrameDispatch);

// The peer: per event a layout and an input pass, then one repaint, each
// calling 1,000 empty control functions through std::function.
void BM_GuiFrameDispatchPeer(benchmark::State& state)
{
    std::vector<std::function<int(int, int)>> controls;
    for (int i = 0; i < kBehaviours * kControls; ++i)
        controls.emplace_back([](int id, int type) { return id + type; });
    int sink = 0;
    for (auto _ : state)
    {
        // 10 * 2 + 2 = 22 passes, so one iteration makes 22,000 calls.
        const int passes = kEvents * 2 + 2;
        for (int pass = 0; pass < passes; ++pass)
            for (size_t i = 0; i < controls.size(); ++i)
                sink += controls[i](int(i), pass);
        benchmark::DoNotOptimize(sink);
    }
}
BENCHMARK(BM_GuiFrameDispatchPeer);

constexpr int kNestedRects = 10000;

void BM_ClipStackNested(benchmark::State& state)
{
    ClipStack stack;
    InputEvent event(0);
    event.type = kGuiMouseDrag;
    event.mouseX = 5000.0f;
    event.mouseY = 5000.0f;
    int inside = 0;
    for (auto _ : state)
    {
        stack.BeginEvent(event);
        for (int i = 0; i < kNestedRects; ++i)
        {
            // Each rect is offset by 0.5 and is 1 smaller than the one before. In the peer's
            // arithmetic level i spans 0.5 * (i + 1) to 20000.5 - 0.5 * i, so the deepest covers
            // 5000 to 15001 and the mouse at 5000 is still inside.
            stack.Push(event, {0.5f, 0.5f, 20000.0f - float(i), 20000.0f - float(i)}, {}, {}, false);
            inside += stack.IsMouseInside();
        }
        for (int i = 0; i < kNestedRects; ++i)
            stack.Pop(event);
        stack.EndEvent(event);
        benchmark::DoNotOptimize(inside);
    }
}
BENCHMARK(BM_ClipStackNested);

// The peer: the same intersections, scroll sums and point tests on a plain
// vector of rects.
void BM_ClipStackNestedPeer(benchmark::State& state)
{
    struct Rect
    {
        float x, y, w, h, sx, sy;
    };
    std::vector<Rect> rects;
    // Room for the root and all nested rects, so push_back never reallocates during the timed
    // loop.
    rects.reserve(kNestedRects + 1);
    const float mx = 5000.0f;
    const float my = 5000.0f;
    int inside = 0;
    for (auto _ : state)
    {
        rects.clear();
        // The root starts at -10000 with a scroll of 10000; the two cancel, so the first child's
        // offset is measured from 0.
        rects.push_back({-10000.0f, -10000.0f, 40000.0f, 40000.0f, 10000.0f, 10000.0f});
        for (int i = 0; i < kNestedRects; ++i)
        {
            const Rect& p = rects.back();
            const float size = 20000.0f - float(i);
            float left = 0.5f + p.x + p.sx;
            float top = 0.5f + p.y + p.sy;
            float right = std::min(left + size, p.x + p.w);
            float bottom = std::min(top + size, p.y + p.h);
            float sx = 0.0f;
            float sy = 0.0f;
            // A child that starts before its parent is cut at the parent's edge, and the cut is
            // kept as negative scroll. With p.x = 10 and left = 4, sx becomes -6 and left 10, so a
            // grandchild is still measured from 4.
            if (p.x > left)
            {
                sx += left - p.x;
                left = p.x;
            }
            if (p.y > top)
            {
                sy += top - p.y;
                top = p.y;
            }
            // A child entirely outside its parent ends up with zero size rather than a negative
            // one.
            right = std::max(right, left);
            bottom = std::max(bottom, top);
            rects.push_back({left, top, right - left, bottom - top, sx, sy});
            const Rect& r = rects.back();
            // The left and top edges count as inside, the right and bottom ones do not.
            inside += mx >= r.x && mx < r.x + r.w && my >= r.y && my < r.y + r.h;
            benchmark::DoNotOptimize(mx - r.sx - r.x);
        }
        // Stops at the root, so back() always has an element to return after the pop.
        while (rects.size() > 1)
        {
            rects.pop_back();
            const Rect& r = rects.back();
            inside += mx >= r.x && mx < r.x + r.w;
        }
        benchmark::DoNotOptimize(inside);
    }
}
BENCHMARK(BM_ClipStackNestedPeer);

} // namespace
