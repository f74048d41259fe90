#pragma once

// Our procedural package format and the writer the tests, the fuzz seeds and
// the sample make packages with. A package holds graphs; a graph has typed
// inputs, a list of nodes that each read only earlier nodes, and outputs
// naming a node. Every number is a little-endian 32-bit word; names are a
// word of length and their bytes. The generator library reads it back and
// refuses anything out of place.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace gannet_generator
{

constexpr uint32_t kPackageMagic = 0x4B504747u;  // "GGPK"
constexpr uint32_t kLinkedMagic = 0x444C4747u;   // "GGLD"
constexpr uint32_t kPackageVersion = 1;
constexpr uint32_t kLinkedVersion = 1;
constexpr uint32_t kMaxGraphs = 256;
constexpr uint32_t kMaxGraphItems = 4096;
constexpr uint32_t kMaxNameLength = 1024;
constexpr uint32_t kMaxSide = 4096;
constexpr uint32_t kNodeParameterCount = 8;

enum NodeKind : uint32_t
{
    // params 0..3 the colour; input `a` (a float-4 input id, 0 for none) replaces it.
    kNodeConstant = 1,
    // From params 0..3 to params 4..7, across x (a = 0) or down y (a = 1).
    kNodeGradient = 2,
    // Grey value noise of params[0] cells a side; input `a` (0 for none) or params[1] the seed.
    kNodeNoise = 3,
    // Node a to node b by input `c`'s first float (0 for none: params[0]).
    kNodeBlend = 4,
    // Node a remapped from params[0]..params[1] to 0..1, clamped.
    kNodeLevels = 5,
    // Node a's first channel as a height field, params[0] the strength; packed normal.
    kNodeHeightToNormal = 6,
    // The image of input `a` (an image input), sampled nearest over the output.
    kNodeImageInput = 7,
};

struct PackageInput
{
    uint32_t id = 0;
    uint32_t valueType = 0;
    float defaults[4] = {};
};

struct PackageNode
{
    uint32_t kind = kNodeConstant;
    uint32_t a = 0;
    uint32_t b = 0;
    uint32_t c = 0;
    float params[kNodeParameterCount] = {};
};

struct PackageOutput
{
    uint32_t id = 0;
    uint32_t node = 0;
};

struct PackageGraph
{
    std::string name;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<PackageInput> inputs;
    std::vector<PackageNode> nodes;
    std::vector<PackageOutput> outputs;
};

inline void PutWord(std::vector<uint8_t>& bytes, uint32_t word)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(uint8_t(word >> (8 * i)));
}

inline void PutFloat(std::vector<uint8_t>& bytes, float value)
{
    uint32_t word = 0;
    std::memcpy(&word, &value, 4);
    PutWord(bytes, word);
}

inline void PutGraph(std::vector<uint8_t>& bytes, const PackageGraph& graph)
{
    PutWord(bytes, uint32_t(graph.name.size()));
    bytes.insert(bytes.end(), graph.name.begin(), graph.name.end());
    PutWord(bytes, graph.width);
    PutWord(bytes, graph.height);
    PutWord(bytes, uint32_t(graph.inputs.size()));
    for (const PackageInput& input : graph.inputs)
    {
        PutWord(bytes, input.id);
        PutWord(bytes, input.valueType);
        for (float value : input.defaults)
            PutFloat(bytes, value);
    }
    PutWord(bytes, uint32_t(graph.nodes.size()));
    for (const PackageNode& node : graph.nodes)
    {
        PutWord(bytes, node.kind);
        PutWord(bytes, node.a);
        PutWord(bytes, node.b);
        PutWord(bytes, node.c);
        for (float value : node.params)
            PutFloat(bytes, value);
    }
    PutWord(bytes, uint32_t(graph.outputs.size()));
    for (const PackageOutput& output : graph.outputs)
    {
        PutWord(bytes, output.id);
        PutWord(bytes, output.node);
    }
}

inline std::vector<uint8_t> WritePackage(const std::vector<PackageGraph>& graphs)
{
    std::vector<uint8_t> bytes;
    PutWord(bytes, kPackageMagic);
    PutWord(bytes, kPackageVersion);
    PutWord(bytes, uint32_t(graphs.size()));
    for (const PackageGraph& graph : graphs)
        PutGraph(bytes, graph);
    return bytes;
}

// The sample's graph: a gradient blended with value noise by input 1 (a
// float), into output 11 (the blend) and output 12 (the noise through levels).
inline PackageGraph MakeGradientNoiseGraph(const char* name, uint32_t width, uint32_t height)
{
    PackageGraph graph;
    graph.name = name;
    graph.width = width;
    graph.height = height;
    PackageInput mix;
    mix.id = 1;
    mix.valueType = 0;
    mix.defaults[0] = 0.5f;
    PackageInput seed;
    seed.id = 2;
    seed.valueType = 4;
    seed.defaults[0] = 7.0f;
    graph.inputs = {mix, seed};
    PackageNode gradient;
    gradient.kind = kNodeGradient;
    const float from[4] = {1.0f, 0.25f, 0.0f, 1.0f};
    const float to[4] = {0.0f, 0.5f, 1.0f, 1.0f};
    std::memcpy(gradient.params, from, sizeof(from));
    std::memcpy(gradient.params + 4, to, sizeof(to));
    PackageNode noise;
    noise.kind = kNodeNoise;
    noise.a = 2;
    noise.params[0] = 8.0f;
    PackageNode blend;
    blend.kind = kNodeBlend;
    blend.a = 0;
    blend.b = 1;
    blend.c = 1;
    PackageNode levels;
    levels.kind = kNodeLevels;
    levels.a = 1;
    levels.params[0] = 0.2f;
    levels.params[1] = 0.8f;
    graph.nodes = {gradient, noise, blend, levels};
    graph.outputs = {{11, 2}, {12, 3}};
    return graph;
}

} // namespace gannet_generator
