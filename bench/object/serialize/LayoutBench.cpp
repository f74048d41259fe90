/*
 * Walks one object's field description through two passes: the layout builder, which fills a
 * LayoutTree, and a peer that records the same fields in vectors of nodes with owned strings. Both
 * walks go through FiftyFields::Transfer, so they see the same sequence of calls. The tree
 * benchmark leaves its node count in a shared variable, and the peer compares its own count with
 * it.
 */
#include "core/containers/StaticStringTable.h"
#include "core/memory/Allocation.h"
#include "core/sync/ThreadIdentity.h"
#include "object/serialize/TransferEntries.h"
#include "object/types/TypeRegistry.h"

#include <benchmark/benchmark.h>

#include <string>
#include <type_traits>
#include <vector>

// Building the layout tree of a class with 50 fields, against the same walk
// recording nodes with owned standard strings.

namespace
{

constexpr int kFieldCount = 50;

// Declared ahead because FiftyFields::Transfer names the type in a comparison before its
// definition.
class PlainLayoutPass;

const std::vector<std::string>& FieldNames()
{
    // Built once and not changed afterwards, so the c_str() pointers handed to the passes stay
    // valid until exit.
    static const std::vector<std::string> names = []
    {
        std::vector<std::string> n;
        for (int i = 0; i < kFieldCount; ++i)
            n.push_back("m_Field" + std::to_string(i));
        return n;
    }();
    return names;
}

class FiftyFields : public SceneObject
{
    GANNET_CLASS(FiftyFields, SceneObject)
    GANNET_TRANSFER_ENTRIES()
public:
    using SceneObject::SceneObject;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        // The walk is measured in the layout pass and in its peer, node for node.
        if constexpr (std::is_same_v<Pass, TypeLayoutBuilder> || std::is_same_v<Pass, PlainLayoutPass>)
            DescribeLayout(pass);
    }
    template <class Pass> void DescribeLayout(Pass& pass)
    {
        const std::vector<std::string>& names = FieldNames();
        // Ten of the fifty fields are structs of three nodes each and forty are single ints, so
        // this loop describes 30 + 40 = 70 nodes.
        for (int i = 0; i < kFieldCount; ++i)
        {
            // Every fifth field a small struct of two floats, the rest ints.
            if (i % 5 == 0)
            {
                pass.BeginField(names[i].c_str(), "Vector2f", &values[i], kMetaFloatTuple);
                pass.BeginField("x", "float", &values[i], 0);
                pass.SetByteSize(4);
                pass.EndField();
                pass.BeginField("y", "float", &values[i], 0);
                pass.SetByteSize(4);
                pass.EndField();
                pass.EndField();
            }
            else
            {
                pass.BeginField(names[i].c_str(), "int", &values[i], 0);
                pass.SetByteSize(4);
                pass.EndField();
            }
        }
    }
    int32_t values[kFieldCount] = {};
};
GANNET_DEFINE_TRANSFER_ENTRIES(FiftyFields)

FiftyFields* Instance()
{
    static FiftyFields* object = []
    {
        // As in the program: the memory manager active, the common-string index built.
        SetMainThreadId(CurrentThreadId());
        InitMemoryManager();
        CreateStaticStringTable();
        InitObjectSystem();
        RegisterClass<FiftyFields>({300, "FiftyFields"});
        GetTypeRegistry()->BuildIdTables();
        return static_cast<FiftyFields*>(
            CreateObjectOfType(FiftyFields::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    }();
    return object;
}

// Stays zero until the tree benchmark has run, which tells the peer that there is no count to
// compare with.
uint32_t s_TreeNodes = 0;

void Layout_Build50FieldTree(benchmark::State& state)
{
    FiftyFields* object = Instance();
    int32_t nodes = 0;
    for (auto _ : state)
    {
        // A new tree per iteration puts both building and freeing the nodes into the measured
        // time.
        LayoutTree tree(kLayoutTreeCategory);
        BuildLayoutTree(*object, tree, 0);
        nodes = tree.GetNodeCount();
        benchmark::DoNotOptimize(nodes);
    }
    s_TreeNodes = uint32_t(nodes);
    state.counters["nodes"] = double(nodes);
}
BENCHMARK(Layout_Build50FieldTree);

// The peer pass: one heap node per field with copied names, parents by stack.
struct PlainNode
{
    std::string name;
    std::string type;
    int depth;
    int size;
};

class PlainLayoutPass
{
public:
    void BeginField(const char* name, const char* type, const void*, uint32_t)
    {
        // The depth is the number of fields still open: 0 for the root, 1 for m_Field0, 2 for its
        // x.
        nodes.push_back({name, type, int(stack.size()), 0});
        // The stack keeps indices and not pointers, since growing the vector may move the nodes.
        stack.push_back(int(nodes.size()) - 1);
    }
    // Applies to the innermost open field and replaces its size, so it needs a BeginField without
    // its EndField yet.
    void SetByteSize(int32_t size) { nodes[size_t(stack.back())].size = size; }
    void EndField()
    {
        int closed = stack.back();
        stack.pop_back();
        // A closed field adds its size to its parent: x and y of 4 bytes each make the Vector2f 8.
        // The root has no parent, hence the check.
        if (!stack.empty())
            nodes[size_t(stack.back())].size += nodes[size_t(closed)].size;
    }
    std::vector<PlainNode> nodes;
    std::vector<int> stack;
};

void Layout_PlainStringNodes(benchmark::State& state)
{
    FiftyFields* object = Instance();
    size_t nodes = 0;
    for (auto _ : state)
    {
        PlainLayoutPass pass;
        // Transfer describes only the fields, so the root node is opened and closed by hand around
        // it.
        pass.BeginField("Base", "FiftyFields", object, 0);
        object->Transfer(pass);
        pass.EndField();
        nodes = pass.nodes.size();
        benchmark::DoNotOptimize(nodes);
    }
    state.counters["nodes"] = double(nodes);
    // Differing counts would mean the two benchmarks did different work, so the result is reported
    // as an error. When a filter runs the peer alone, the check is passed over.
    if (s_TreeNodes && nodes != s_TreeNodes)
        state.SkipWithError("the peer recorded another number of nodes than the layout tree holds");
}
BENCHMARK(Layout_PlainStringNodes);

} // namespace
