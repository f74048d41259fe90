/*
 * Times entity and component operations beside plain C++ loops, and defines the one-time setup
 * that registers the engine types, the bench classes and one message. Benchmarks get their
 * fixtures before the timed loop; these are function-local statics, built on first use and then
 * reused, since the library may call a benchmark function several times. Fixture constructors run
 * the setup before creating objects, because creation goes through class type information. The
 * look-up, message and update pairs each work on the same objects on both sides, and the test
 * components only add to a counter, which keeps the work behind each call small.
 */
#include "core/memory/Allocation.h"
#include "core/sync/ThreadIdentity.h"
#include "object/Behaviour.h"
#include "object/ComponentUpdateList.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "BenchObjectSystem.h"
#include "scene/transform/Transform.h"
#include "object/types/TypeRegistry.h"

#include <benchmark/benchmark.h>

#include <vector>

// Entities and their components against the plain C++ forms of the same work:
// the slot scan against dynamic_cast, the registry's bit test against a virtual
// call per component, the update list against a vector walk, and an activation
// pass over a hierarchy against a recursive walk that calls every component.

namespace
{

// Shared base of the bench kinds. Every callback adds to m_Sum, so a call leaves a trace in memory
// while costing little beyond its dispatch.
class BenchComponent : public Component
{
    GANNET_CLASS(BenchComponent, Component)
public:
    using Component::Component;
    virtual void OnMessage(int32_t value) { m_Sum += value; }
    void RunUpdate() override { ++m_Sum; }
    void WakeAfterLoad(int32_t) override { ++m_Sum; }
    void Deactivate(int32_t) override { ++m_Sum; }
    int64_t m_Sum = 0;
    // Lives inside the component and stays idle until UpdateFixture points its component field
    // back at the owner and adds it to the update list.
    UpdateListNode m_Node;
};
// The kinds add no state and no overrides, so they differ only in type identity. A new kind also
// needs a RegisterClass line with its own id in EnsureObjectSystem, ahead of BuildIdTables.
#define GANNET_BENCH_COMPONENT(Name)                                                                         \
    class Name : public BenchComponent                                                                       \
    {                                                                                                        \
        GANNET_CLASS(Name, BenchComponent)                                                                   \
    public:                                                                                                  \
        using BenchComponent::BenchComponent;                                                                \
    };
GANNET_BENCH_COMPONENT(KindA)
GANNET_BENCH_COMPONENT(KindB)
GANNET_BENCH_COMPONENT(KindC)
GANNET_BENCH_COMPONENT(KindD)
GANNET_BENCH_COMPONENT(Wanted)

MessageDescriptor s_BenchMessage{"BenchMessage", 0, kNoMessageId, nullptr, 0};

void HandleBenchMessage(SceneObject* component, int32_t, MessageData* data)
{
    // The cast is unchecked and relies on EnsureObjectSystem registering this handler for
    // BenchComponent's type.
    static_cast<BenchComponent*>(component)->m_Sum += int64_t(data->value);
}

template <class T> T* Make()
{
    return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
}

// Nine components of other classes, then the one looked for.
struct TenComponents
{
    TenComponents()
    {
        EnsureObjectSystem();
        entity = Make<Entity>();
        for (int i = 0; i < 9; ++i)
        {
            BenchComponent* c;
            // Nine rounds give A, B, C, D, A, B, C, D, A: three of KindA and two of each other
            // kind, none of them a Wanted.
            switch (i % 4)
            {
            case 0:
                c = Make<KindA>();
                break;
            case 1:
                c = Make<KindB>();
                break;
            case 2:
                c = Make<KindC>();
                break;
            default:
                c = Make<KindD>();
                break;
            }
            entity->AddComponentRaw(c);
            plain.push_back(c);
        }
        // Added last, so a front-to-back scan rejects nine components before the tenth matches.
        Wanted* wanted = Make<Wanted>();
        entity->AddComponentRaw(wanted);
        plain.push_back(wanted);
    }
    Entity* entity;
    std::vector<Component*> plain;
};

TenComponents& Fixture()
{
    static TenComponents fixture;
    return fixture;
}

void BM_EntityGetComponent(benchmark::State& state)
{
    TenComponents& f = Fixture();
    const TypeInfo* wanted = Wanted::GetClassTypeInfo();
    for (auto _ : state)
    {
        // Makes the compiler assume the pointer may have changed, so the look-up cannot be worked
        // out once and reused for all iterations.
        benchmark::DoNotOptimize(wanted);
        benchmark::DoNotOptimize(f.entity->GetComponent(wanted));
    }
}
BENCHMARK(BM_EntityGetComponent);

void BM_DynamicCastScan(benchmark::State& state)
{
    TenComponents& f = Fixture();
    for (auto _ : state)
    {
        Wanted* found = nullptr;
        for (Component* c : f.plain)
        {
            // A failed cast leaves found null and the scan goes on; with this fixture it stops at
            // index 9.
            if ((found = dynamic_cast<Wanted*>(c)))
                break;
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_DynamicCastScan);

void BM_EntitySendMessage(benchmark::State& state)
{
    TenComponents& f = Fixture();
    MessageData data{nullptr, 1, 0};
    for (auto _ : state)
    {
        f.entity->SendMessage(s_BenchMessage, data);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_EntitySendMessage);

void BM_VirtualCallEach(benchmark::State& state)
{
    TenComponents& f = Fixture();
    int32_t value = 1;
    for (auto _ : state)
    {
        // Hides the constant 1 from the optimiser, so the calls below take a run-time value.
        benchmark::DoNotOptimize(value);
        for (Component* c : f.plain)
            static_cast<BenchComponent*>(c)->OnMessage(value);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_VirtualCallEach);

constexpr int kUpdateCount = 10000;

struct UpdateFixture
{
    UpdateFixture()
    {
        EnsureObjectSystem();
        for (int i = 0; i < kUpdateCount; ++i)
        {
            // Even i gives KindB and odd i gives KindA. The cast on one arm is needed because
            // KindA* and KindB* have no common pointer type of their own.
            BenchComponent* c = (i % 2) ? static_cast<BenchComponent*>(Make<KindA>()) : Make<KindB>();
            c->m_Node.component = c;
            // The second argument cycles through 0, 1, 2 while the kind alternates, so the pairing
            // repeats every six: i = 0 is KindB with 0, i = 3 is KindA with 0.
            GetUpdateList()->Add(c->m_Node, i % 3);
            plain.push_back(c);
        }
    }
    std::vector<Component*> plain;
};

UpdateFixture& Updates()
{
    static UpdateFixture fixture;
    return fixture;
}

void BM_UpdateListRun(benchmark::State& state)
{
    // Called for its side effect: the first call fills the global update list, later calls add
    // nothing.
    Updates();
    for (auto _ : state)
    {
        GetUpdateList()->Run();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kUpdateCount);
}
BENCHMARK(BM_UpdateListRun);

void BM_VectorVirtualUpdate(benchmark::State& state)
{
    UpdateFixture& f = Updates();
    for (auto _ : state)
    {
        // Runs in creation order, whatever second argument each node was added with.
        for (Component* c : f.plain)
            c->RunUpdate();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kUpdateCount);
}
BENCHMARK(BM_VectorVirtualUpdate);

// 1000 entities: a root, ten children, each with ten children, each with nine.
struct Hierarchy
{
    Hierarchy()
    {
        EnsureObjectSystem();
        root = MakeNode(nullptr);
        for (int a = 0; a < 10; ++a)
        {
            Entity* ea = MakeNode(root);
            for (int b = 0; b < 10; ++b)
            {
                Entity* eb = MakeNode(ea);
                // The cap makes the last branch uneven. The root and nine full branches make 1 + 9
                // * 101 = 910 nodes; in the last branch the ninth child gets only 8 leaves, which
                // reaches 1000, and the tenth is still made but gets none, so count ends at 1001.
                for (int c = 0; c < 9 && count < 1000; ++c)
                    MakeNode(eb);
            }
        }
        root->Activate();
    }
    Entity* MakeNode(Entity* parent)
    {
        Entity* e = Make<Entity>();
        // The transform must be in place before GetTransform is used below to link the entity
        // under its parent.
        e->AddComponentRaw(Make<Transform>());
        e->AddComponentRaw(Make<KindA>());
        e->AddComponentRaw(Make<KindB>());
        e->Activate();
        if (parent)
            static_cast<Transform*>(parent->GetTransform())
                ->AppendChild(static_cast<Transform*>(e->GetTransform()));
        ++count;
        return e;
    }
    Entity* root;
    int count = 0;
};

void BM_ActivationPass1000(benchmark::State& state)
{
    static Hierarchy h;
    for (auto _ : state)
    {
        // Switching off and on again lets every iteration start from an active root. Two passes
        // over 1001 entities count as 2002 items.
        h.root->Deactivate(0);
        h.root->Activate();
    }
    state.SetItemsProcessed(state.iterations() * 2 * h.count);
}
BENCHMARK(BM_ActivationPass1000);

// The peer: the same tree as plain nodes, each pass a recursive walk that flips
// a flag and calls a virtual on each component.
struct PlainNode
{
    bool active = true;
    std::vector<BenchComponent*> components;
    std::vector<PlainNode*> children;
};

// The flag is set on the way down, but a node's components are called only after all its children
// have been walked.
void Walk(PlainNode* node, bool on)
{
    node->active = on;
    for (PlainNode* child : node->children)
        Walk(child, on);
    for (BenchComponent* c : node->components)
    {
        if (on)
            c->WakeAfterLoad(8);
        else
            c->Deactivate(0);
    }
}

void BM_RecursiveWalk1000(benchmark::State& state)
{
    EnsureObjectSystem();
    // Sized once and not resized afterwards, because the children lists hold pointers to its
    // elements.
    static std::vector<PlainNode> nodes(1000);
    static std::vector<BenchComponent*> components;
    // Keeps a repeated call of this function from linking the same tree a second time.
    if (components.empty())
    {
        for (int i = 0; i < 2000; ++i)
            components.push_back(Make<KindA>());
        int next = 1;
        for (int i = 0; i < 1000; ++i)
        {
            nodes[i].components = {components[2 * i], components[2 * i + 1]};
            // Indices are handed out in breadth order: node 0 gets 1 to 10, node 1 gets 11 to 20,
            // and node 99 gets the last nine, 991 to 999. Later nodes are leaves.
            for (int c = 0; c < 10 && next < 1000; ++c)
                nodes[i].children.push_back(&nodes[next++]);
        }
    }
    for (auto _ : state)
    {
        Walk(&nodes[0], false);
        Walk(&nodes[0], true);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2 * 1000);
}
BENCHMARK(BM_RecursiveWalk1000);

} // namespace

// Shared by every benchmark of the folder: one object system per process.
void EnsureObjectSystem()
{
    // Initialising a local static runs the lambda once, and concurrent first callers wait until it
    // is done.
    static bool ready = []
    {
        SetMainThreadId(CurrentThreadId());
        InitMemoryManager();
        InitObjectSystem();
        AddMessageDescriptor(&s_BenchMessage);
        RegisterContentObjectClass();
        RegisterComponentClass();
        RegisterEntityClass();
        RegisterBehaviourClass();
        RegisterTransformClass();
        // The base is registered before the kinds derived from it, each under a distinct id.
        RegisterClass<BenchComponent>({400, "BenchComponent"});
        RegisterClass<KindA>({401, "KindA"});
        RegisterClass<KindB>({402, "KindB"});
        RegisterClass<KindC>({403, "KindC"});
        RegisterClass<KindD>({404, "KindD"});
        RegisterClass<Wanted>({405, "Wanted"});
        GetTypeRegistry()->BuildIdTables();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        GetTypeRegistry()->CallInitHooks();
        // Placed after Init and before BuildHandlerBits, so the handler is already known when the
        // bits are built.
        GetMessageRegistry().RegisterHandler(BenchComponent::GetClassTypeInfo(), s_BenchMessage,
                                             HandleBenchMessage, nullptr);
        GetTypeRegistry()->CallPostInitHooks();
        GetMessageRegistry().BuildHandlerBits();
        return true;
    }();
    (void)ready;
}
