// Our procedural generator: reads packages of our own format, links the
// graphs the player selects into linked data of our own format (renumbering
// ids that two copies of a package share and reporting each change through
// the identifier callback), and computes the requested outputs on the calling
// thread as 8-bit RGBA or BC1/BC3 images with their mip chains. Every entry
// answers 0 on success; every byte read from a package or linked data is
// checked, and a refusal is a non-zero result.

#include "platform/generator/GeneratorPackageFormat.h"

// The compressor lives inside this library, local to it.
#define STB_DXT_STATIC
#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

// C linkage keeps the entry names unmangled, and default visibility exports them even when the
// library is built with hidden symbols.
#define GANNET_GENERATOR_EXPORT extern "C" __attribute__((visibility("default")))

namespace gannet_generator
{

using Handle = uintptr_t;

// The record an output image is handed over in (the player's layout).
struct OutputImage
{
    // For outputs, GannetGeneratorFetchOutput points this at a block from the player's allocate
    // callback and leaves that block to the player. For image inputs the player supplies the
    // record, and the pixels are only read here.
    uint8_t* pixels;
    uint16_t width;
    uint16_t height;
    uint8_t format;
    uint8_t extra;
    uint8_t mipCount;
};

using OutputReadyCallback = void (*)(void*, void*, void*);
using LevelRaiseCallback = void (*)(void*, void*);
using AllocateCallback = void* (*)(uint32_t, uint32_t);
using FreeCallback = void (*)(void*);
using ImageInputCallback = void (*)(void*, Handle, uint32_t, void*, void*);
using IdentifierCallback = void (*)(void*, int32_t, uint32_t, uint32_t);

enum Result : int32_t
{
    kOk = 0,
    kBadHandle = 1,
    kBadArgument = 2,
    kBadData = 3,
    kUnknownId = 4,
    kUnsupportedFormat = 5,
    kNoMemory = 6,
};

constexpr uint32_t kContextFlags = 0x10004;
constexpr uint32_t kLinkerContextFlags = 0x10001;
constexpr uint32_t kLinkerVersion = 19;
// The first id handed out for a duplicate is 65536, the next 65537. Each linker counts on its own,
// with one counter for inputs and outputs together.
constexpr uint32_t kRenumberBase = 0x10000;
// Ties image inputs to image nodes: ReadGraph refuses a graph where a node of another kind reads
// an input of this type, or an image node reads one of a different type.
constexpr uint32_t kImageValueType = 5;
constexpr uint8_t kFormatRgba = 0;
constexpr uint8_t kFormatBc1 = 1;
constexpr uint8_t kFormatBc3 = 17;

// ---- reading ------------------------------------------------------------------------------------------

class Reader
{
public:
    Reader(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}
    bool Word(uint32_t& out)
    {
        // m_Offset never passes m_Size, so this subtraction cannot wrap. A failed read leaves the
        // offset where it was.
        if (m_Size - m_Offset < 4)
            return m_Ok = false;
        // Assembles the word from single bytes, lowest first, so neither alignment nor the host's
        // byte order matters: bytes 01 02 00 00 give 513.
        out = uint32_t(m_Data[m_Offset]) | uint32_t(m_Data[m_Offset + 1]) << 8 | uint32_t(m_Data[m_Offset + 2]) << 16 |
              uint32_t(m_Data[m_Offset + 3]) << 24;
        m_Offset += 4;
        return true;
    }
    bool Float(float& out)
    {
        uint32_t word = 0;
        if (!Word(word))
            return false;
        std::memcpy(&out, &word, 4);
        // Infinities and NaN are refused here, so every number a graph or channel mapping brings
        // in is finite when the computing code gets it.
        return std::isfinite(out) || (m_Ok = false);
    }
    bool Bytes(std::string& out, uint32_t count)
    {
        if (m_Size - m_Offset < count)
            return m_Ok = false;
        out.assign(reinterpret_cast<const char*>(m_Data + m_Offset), count);
        m_Offset += count;
        return true;
    }
    size_t Offset() const { return m_Offset; }
    bool AtEnd() const { return m_Offset == m_Size; }

private:
    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_Offset = 0;
    bool m_Ok = true;
};

// Reads name, size, inputs, nodes and outputs in that order, then checks the references between
// them. EvaluateGraph and ComputeOutput index planes without further tests, so they depend on the
// refusals made here. ReadLinked uses it on what PutGraph wrote, so the two layouts must change
// together. After a failure the graph is partly filled and must be dropped.
bool ReadGraph(Reader& reader, PackageGraph& graph)
{
    uint32_t nameLength = 0, count = 0;
    if (!reader.Word(nameLength) || nameLength > kMaxNameLength || !reader.Bytes(graph.name, nameLength))
        return false;
    // A side of zero has to be refused, as the noise node and the image sampling divide by width
    // and height.
    if (!reader.Word(graph.width) || !reader.Word(graph.height) || graph.width == 0 || graph.height == 0 ||
        graph.width > kMaxSide || graph.height > kMaxSide)
        return false;
    // The count is limited before the resize, so a corrupt word cannot ask for a huge allocation.
    if (!reader.Word(count) || count > kMaxGraphItems)
        return false;
    graph.inputs.resize(count);
    for (PackageInput& input : graph.inputs)
    {
        if (!reader.Word(input.id) || !reader.Word(input.valueType) || input.id == 0)
            return false;
        // Lets through types 0 to 5 and 8 to 10, the same set GannetGeneratorSetInput knows how to
        // store.
        if (input.valueType > 10 || (input.valueType > 5 && input.valueType < 8))
            return false;
        for (float& value : input.defaults)
            if (!reader.Float(value))
                return false;
    }
    if (!reader.Word(count) || count > kMaxGraphItems)
        return false;
    graph.nodes.resize(count);
    for (size_t i = 0; i < graph.nodes.size(); ++i)
    {
        PackageNode& node = graph.nodes[i];
        if (!reader.Word(node.kind) || !reader.Word(node.a) || !reader.Word(node.b) || !reader.Word(node.c))
            return false;
        for (float& value : node.params)
            if (!reader.Float(value))
                return false;
        // Nodes read only earlier nodes.
        switch (node.kind)
        {
        case kNodeConstant:
        case kNodeGradient:
        case kNodeNoise:
        case kNodeImageInput: break;
        case kNodeBlend:
            // Node 3 may read nodes 0 to 2, and a blend at position 0 is refused outright. This
            // rules out cycles and lets EvaluateGraph work through the nodes in a single pass.
            if (node.a >= i || node.b >= i)
                return false;
            break;
        case kNodeLevels:
        case kNodeHeightToNormal:
            if (node.a >= i)
                return false;
            break;
        default: return false;
        }
        // The upper bound also keeps the lattice coordinates small: EvaluateGraph scales texel
        // positions to between 0 and this count, which fits the integer conversion in ValueNoise.
        if (node.kind == kNodeNoise && !(node.params[0] >= 1.0f && node.params[0] <= 1024.0f))
            return false;
    }
    if (!reader.Word(count) || count > kMaxGraphItems)
        return false;
    graph.outputs.resize(count);
    // The node index is used directly to pick a plane in ComputeOutput, so it has to be in range
    // here.
    for (PackageOutput& output : graph.outputs)
        if (!reader.Word(output.id) || !reader.Word(output.node) || output.node >= graph.nodes.size() || output.id == 0)
            return false;
    // Node inputs name inputs of the graph with a fitting type.
    auto findInput = [&](uint32_t id) -> const PackageInput*
    {
        for (const PackageInput& input : graph.inputs)
            if (input.id == id)
                return &input;
        return nullptr;
    };
    for (const PackageNode& node : graph.nodes)
    {
        // A blend needs a and b for its two source nodes and so keeps its input id in c; the other
        // kinds that read an input keep it in a. GannetGeneratorAddPackage makes the same
        // distinction when it renumbers.
        const uint32_t inputId = node.kind == kNodeBlend ? node.c : node.a;
        const bool readsInput = node.kind == kNodeConstant || node.kind == kNodeNoise || node.kind == kNodeBlend ||
                                node.kind == kNodeImageInput;
        // An id of 0 means that the node falls back on its own params. An image node has no such
        // fallback, so its 0 goes on to the lookup and fails there, because no input may have the
        // id 0.
        if (!readsInput || (inputId == 0 && node.kind != kNodeImageInput))
            continue;
        const PackageInput* input = findInput(inputId);
        if (!input || ((input->valueType == kImageValueType) != (node.kind == kNodeImageInput)))
            return false;
    }
    return true;
}

// Null data with a size of 0 passes the first test and then fails on the missing magic word. On
// failure the vector may hold graphs that were only partly read, so callers must use it only after
// true.
bool ReadPackage(const uint8_t* data, size_t size, std::vector<PackageGraph>& graphs)
{
    if (!data && size)
        return false;
    Reader reader(data, size);
    uint32_t magic = 0, version = 0, count = 0;
    if (!reader.Word(magic) || magic != kPackageMagic || !reader.Word(version) || version != kPackageVersion ||
        !reader.Word(count) || count == 0 || count > kMaxGraphs)
        return false;
    graphs.resize(count);
    for (PackageGraph& graph : graphs)
        if (!ReadGraph(reader, graph))
            return false;
    // Bytes left over after the last graph make the whole package invalid.
    return reader.AtEnd();
}

// ---- objects --------------------------------------------------------------------------------------------

struct DeclaredOutput
{
    // Assigned by GannetGeneratorDeclareOutput as the position in the linker's list plus one, so
    // the first output has id 1. This is a numbering of its own, apart from the graph output ids
    // that the channels name as source.
    uint32_t id = 0;
    uint32_t format = 0;
    int32_t option = 0;
    // Copied as one 16-byte block from the player's mapping, so the order and size of these fields
    // are part of the interface. Source is a graph output id, channel picks one of its four
    // components, and a and b are the offset and factor of an optional linear mapping.
    struct Channel
    {
        uint32_t source;
        uint32_t channel;
        float a;
        float b;
    } channels[4] = {};
    // Non-zero switches on the a + b * value mapping for all four channels; with zero, a and b are
    // ignored.
    uint32_t flag = 0;
};

// Callbacks stay null until GannetGeneratorSetCallback sets them. Run goes on without a ready
// callback and image nodes stay black without an imageInput one, but an output cannot be fetched
// without allocate.
struct Context
{
    void* userData = nullptr;
    OutputReadyCallback ready = nullptr;
    LevelRaiseCallback levelRaise = nullptr;
    AllocateCallback allocate = nullptr;
    FreeCallback release = nullptr;
    ImageInputCallback imageInput = nullptr;
};

struct LinkerContext
{
    IdentifierCallback identifier = nullptr;
};

struct Linker
{
    LinkerContext* context = nullptr;
    std::vector<PackageGraph> graphs;
    // These two sets hold the ids of all graphs added so far, as they are after renumbering. Later
    // calls on the linker must therefore use the new ids.
    std::set<uint32_t> inputIds;
    std::set<uint32_t> outputIds;
    uint32_t nextId = kRenumberBase;
    std::vector<DeclaredOutput> declared;
    std::map<uint32_t, std::vector<int32_t>> constants;
    std::set<uint32_t> selected;
    // The bytes GannetGeneratorLink hands out a pointer into. They belong to the linker, so the
    // pointer ends with the next link or with the linker's release.
    std::vector<uint8_t> linked;
};

struct ReadyOutput
{
    // GannetGeneratorRun passes the address of this field to the ready callback, and
    // GannetGeneratorGetOutputInfo reads a 32-bit id back from such an address.
    uint32_t id = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t mipCount = 0;
    uint8_t format = 0;
    // All mip levels back to back, largest first, without padding between them.
    std::vector<uint8_t> bytes;
};

// Holds what one CreateInstance call parsed, plus the state between SetInput, RequestOutputs, Run
// and FetchOutput. The context is a plain pointer and not owned, so it has to outlive the
// instance.
struct Instance
{
    Context* context = nullptr;
    std::vector<PackageGraph> graphs;
    std::vector<DeclaredOutput> declared;
    // The settable inputs in order: graph index and input index.
    std::vector<std::pair<uint32_t, uint32_t>> inputs;
    // Keyed by input id and filled for every input at creation, constants included. Each vector
    // holds four floats whatever the input's type; SetInput and the node code copy four without
    // asking for the size.
    std::map<uint32_t, std::vector<float>> values;
    // Only the player's pointer is kept, so the record must stay alive for as long as runs may
    // read it.
    std::map<uint32_t, const OutputImage*> images;
    std::vector<uint32_t> requested;
    // A map keeps its elements in place while others are added, so the id address given to a ready
    // callback survives the outputs that follow, until the entry is erased.
    std::map<uint32_t, ReadyOutput> ready;
    uint32_t level = 0;
};

// Live handles with the kind of object each names: a released handle, or
// one of another kind that took its address, is refused.
enum class HandleKind
{
    kContext,
    kLinkerContext,
    kLinker,
    kInstance,
};
// A further type with handles needs an enumerator and a specialisation here, since Publish, Lookup
// and Retire all take the tag from this function.
template <class T> constexpr HandleKind KindOf();
template <> constexpr HandleKind KindOf<Context>() { return HandleKind::kContext; }
template <> constexpr HandleKind KindOf<LinkerContext>() { return HandleKind::kLinkerContext; }
template <> constexpr HandleKind KindOf<Linker>() { return HandleKind::kLinker; }
template <> constexpr HandleKind KindOf<Instance>() { return HandleKind::kInstance; }

// Guards the table, not the objects in it. Lookup gives up the lock before its caller uses the
// pointer, so a handle must not be released while another call on it is still running.
std::mutex g_HandlesLock;
std::map<const void*, HandleKind> g_Handles;

template <class T> Handle Publish(T* object)
{
    std::lock_guard<std::mutex> lock(g_HandlesLock);
    g_Handles[object] = KindOf<T>();
    return reinterpret_cast<Handle>(object);
}

// The handle is an object's address in disguise. It is compared with the table and only then
// turned into a pointer, so an unknown or released value is never dereferenced.
template <class T> T* Lookup(Handle handle)
{
    std::lock_guard<std::mutex> lock(g_HandlesLock);
    auto found = g_Handles.find(reinterpret_cast<const void*>(handle));
    return handle && found != g_Handles.end() && found->second == KindOf<T>() ? reinterpret_cast<T*>(handle) : nullptr;
}

// Lookup and erase happen under one lock, so of two calls with the same handle one succeeds and
// the other gets false.
template <class T> bool Retire(Handle handle)
{
    T* object = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_HandlesLock);
        auto found = g_Handles.find(reinterpret_cast<const void*>(handle));
        if (!handle || found == g_Handles.end() || found->second != KindOf<T>())
            return false;
        g_Handles.erase(found);
        object = reinterpret_cast<T*>(handle);
    }
    // The entry is already gone, so nobody can look the object up any more, and the destructor
    // runs without holding the lock.
    delete object;
    return true;
}

// ---- linked data ----------------------------------------------------------------------------------------

void WriteLinked(Linker& linker)
{
    // Clearing the linker's own buffer makes a second link start afresh; it also ends the use of
    // whatever pointer the previous link gave out.
    std::vector<uint8_t>& out = linker.linked;
    out.clear();
    PutWord(out, kLinkedMagic);
    PutWord(out, kLinkedVersion);
    PutWord(out, 0); // total size, filled below
    PutWord(out, uint32_t(linker.graphs.size()));
    for (const PackageGraph& graph : linker.graphs)
        PutGraph(out, graph);
    PutWord(out, uint32_t(linker.declared.size()));
    // The flag is written before the channels, although it comes after them in the struct.
    // ReadLinked reads in exactly this order.
    for (const DeclaredOutput& output : linker.declared)
    {
        PutWord(out, output.id);
        PutWord(out, output.format);
        PutWord(out, uint32_t(output.option));
        PutWord(out, output.flag);
        for (const DeclaredOutput::Channel& channel : output.channels)
        {
            PutWord(out, channel.source);
            PutWord(out, channel.channel);
            PutFloat(out, channel.a);
            PutFloat(out, channel.b);
        }
    }
    PutWord(out, uint32_t(linker.constants.size()));
    // The map yields ids in rising order, so the order of the ConstantInput calls leaves no trace
    // in the bytes. No length is stored, because each id has exactly four values.
    for (const auto& [id, values] : linker.constants)
    {
        PutWord(out, id);
        for (int32_t value : values)
            PutWord(out, uint32_t(value));
    }
    const uint32_t size = uint32_t(out.size());
    // Offset 8 skips the magic and version words, 4 bytes each, and lands on the size placeholder.
    std::memcpy(out.data() + 8, &size, 4);
}

// Fills the instance as it goes, so after false it holds a partial state and has to be thrown
// away, as GannetGeneratorCreateInstance does.
bool ReadLinked(const uint8_t* data, uint32_t size, Instance& instance, std::map<uint32_t, std::vector<int32_t>>& constants)
{
    if (!data)
        return false;
    if (size == 0)
    {
        // A block kept from an earlier link carries its size.
        uint32_t header[3];
        // With a size of 0 the length is taken from the block itself, so the caller must vouch for
        // 12 readable bytes here and then for as many as the header states.
        std::memcpy(header, data, sizeof(header));
        // The lower bound of 16 covers the four words that start every block: magic, version, size
        // and graph count. The upper bound is 1 GiB.
        if (header[0] != kLinkedMagic || header[2] < 16 || header[2] > (1u << 30))
            return false;
        size = header[2];
    }
    Reader reader(data, size);
    uint32_t magic = 0, version = 0, stored = 0, count = 0;
    if (!reader.Word(magic) || magic != kLinkedMagic || !reader.Word(version) || version != kLinkedVersion ||
        !reader.Word(stored) || stored != size || !reader.Word(count) || count > kMaxGraphs)
        return false;
    instance.graphs.resize(count);
    for (PackageGraph& graph : instance.graphs)
        if (!ReadGraph(reader, graph))
            return false;
    if (!reader.Word(count) || count > kMaxGraphItems)
        return false;
    instance.declared.resize(count);
    for (DeclaredOutput& output : instance.declared)
    {
        uint32_t option = 0;
        if (!reader.Word(output.id) || !reader.Word(output.format) || !reader.Word(option) || !reader.Word(output.flag))
            return false;
        output.option = int32_t(option);
        // Repeats the test of GannetGeneratorDeclareOutput, since this data may have been stored
        // in between. ComputeOutput would otherwise compress any unknown format as BC1.
        if (output.format != kFormatRgba && output.format != kFormatBc1 && output.format != kFormatBc3)
            return false;
        // The channel is later added to a pointer into four-float texels; a 4 would already mean
        // the red of the next texel.
        for (DeclaredOutput::Channel& channel : output.channels)
            if (!reader.Word(channel.source) || !reader.Word(channel.channel) || channel.channel > 3 ||
                !reader.Float(channel.a) || !reader.Float(channel.b))
                return false;
    }
    if (!reader.Word(count) || count > kMaxGraphItems)
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t id = 0;
        std::vector<int32_t> values(4);
        if (!reader.Word(id))
            return false;
        for (int32_t& value : values)
        {
            uint32_t word = 0;
            if (!reader.Word(word))
                return false;
            value = int32_t(word);
        }
        // Should an id occur twice, the later values replace the earlier ones.
        constants[id] = values;
    }
    return reader.AtEnd();
}

// ---- computing ------------------------------------------------------------------------------------------

using Plane = std::vector<float>;

// Unsigned arithmetic wraps by definition, also for negative cells after the cast, so the same
// cell and seed give the same hash on every machine. Changing a constant changes the look of all
// noise nodes.
uint32_t HashCell(int32_t x, int32_t y, uint32_t seed)
{
    uint32_t h = uint32_t(x) * 0x8da6b343u ^ uint32_t(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

// Blends the hashed values of the four surrounding lattice points, first along x and then along y.
// Neighbouring cells share their corner values, so there is no seam between them.
float ValueNoise(float x, float y, uint32_t seed)
{
    const int32_t x0 = int32_t(std::floor(x));
    const int32_t y0 = int32_t(std::floor(y));
    const float fx = x - float(x0);
    const float fy = y - float(y0);
    // Takes the low 16 bits of the hash, which gives a value from 0 to 1 with both ends possible.
    auto value = [&](int32_t cx, int32_t cy) { return float(HashCell(cx, cy, seed) & 0xffffu) / 65535.0f; };
    // The smoothstep weight is flat at 0 and 1, which hides the lattice lines a linear blend would
    // show. For x = 2.25, fx is 0.25 and sx is 0.0625 * 2.5 = 0.15625.
    const float sx = fx * fx * (3.0f - 2.0f * fx);
    const float sy = fy * fy * (3.0f - 2.0f * fy);
    const float top = value(x0, y0) + (value(x0 + 1, y0) - value(x0, y0)) * sx;
    const float bottom = value(x0, y0 + 1) + (value(x0 + 1, y0 + 1) - value(x0, y0 + 1)) * sx;
    return top + (bottom - top) * sy;
}

const std::vector<float>* InputValue(const Instance& instance, uint32_t id)
{
    auto found = instance.values.find(id);
    return found == instance.values.end() ? nullptr : &found->second;
}

// The graph's nodes as RGBA planes of width x height.
bool EvaluateGraph(Instance& instance, uint32_t graphIndex, std::vector<Plane>& planes)
{
    // Nodes are computed in stored order, which works because ReadGraph lets them refer only to
    // earlier ones. Every plane is kept, as an output may name any node. With four floats per
    // texel, a 1024 x 1024 graph takes 16 MiB per node.
    const PackageGraph& graph = instance.graphs[graphIndex];
    const uint32_t w = graph.width, h = graph.height;
    const size_t texels = size_t(w) * h;
    // All planes are created up front, so the references to planes taken below are not invalidated
    // by the vector growing.
    planes.assign(graph.nodes.size(), Plane());
    for (size_t n = 0; n < graph.nodes.size(); ++n)
    {
        const PackageNode& node = graph.nodes[n];
        Plane& plane = planes[n];
        plane.resize(texels * 4);
        switch (node.kind)
        {
        case kNodeConstant:
        {
            // The node's own colour applies unless it names an input. InputValue also finds inputs
            // fixed at link time, so those need no case of their own.
            float colour[4] = {node.params[0], node.params[1], node.params[2], node.params[3]};
            if (const std::vector<float>* value = node.a ? InputValue(instance, node.a) : nullptr)
                std::copy(value->begin(), value->begin() + 4, colour);
            for (size_t t = 0; t < texels; ++t)
                std::copy(colour, colour + 4, plane.begin() + ptrdiff_t(t * 4));
            break;
        }
        case kNodeGradient:
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                {
                    // Dividing by the side minus one makes the last texel reach the end colour
                    // exactly: a width of 5 gives 0, 0.25, 0.5, 0.75 and 1. A side of 1 would
                    // divide by zero and gets t = 0. Here a is a direction, not an input id: 1
                    // runs down the image, other values run across.
                    const float t = node.a == 1 ? (h > 1 ? float(y) / float(h - 1) : 0.0f)
                                                : (w > 1 ? float(x) / float(w - 1) : 0.0f);
                    for (int c = 0; c < 4; ++c)
                        plane[(size_t(y) * w + x) * 4 + c] = node.params[c] + (node.params[4 + c] - node.params[c]) * t;
                }
            break;
        case kNodeNoise:
        {
            // The detour through int32_t gives negative seeds a defined meaning, -1 becoming
            // 0xffffffff; converting a negative float straight to unsigned is undefined.
            uint32_t seed = uint32_t(int32_t(node.params[1]));
            if (const std::vector<float>* value = node.a ? InputValue(instance, node.a) : nullptr)
                seed = uint32_t(int32_t((*value)[0]));
            const float cells = node.params[0];
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                {
                    // Maps the width onto the cell count, so with 8 cells over 256 texels each
                    // cell spans 32 and x = 48 samples at 1.5.
                    const float v = ValueNoise(float(x) * cells / float(w), float(y) * cells / float(h), seed);
                    float* p = &plane[(size_t(y) * w + x) * 4];
                    p[0] = p[1] = p[2] = v;
                    p[3] = 1.0f;
                }
            break;
        }
        case kNodeBlend:
        {
            // The weight is not clamped: 0 gives a, 1 gives b, and values outside continue the
            // line past them. Alpha is blended like the colours.
            float t = node.params[0];
            if (const std::vector<float>* value = node.c ? InputValue(instance, node.c) : nullptr)
                t = (*value)[0];
            const Plane& a = planes[node.a];
            const Plane& b = planes[node.b];
            for (size_t i = 0; i < plane.size(); ++i)
                plane[i] = a[i] + (b[i] - a[i]) * t;
            break;
        }
        case kNodeLevels:
        {
            const float low = node.params[0];
            // The range may be negative, which inverts: with low 1 and high 0, an input of 0.25
            // becomes 0.75. Equal bounds would divide by zero, so colours turn 0 then.
            const float range = node.params[1] - node.params[0];
            const Plane& a = planes[node.a];
            // Every fourth float is alpha and passes through unchanged and unclamped.
            for (size_t i = 0; i < plane.size(); ++i)
                plane[i] = (i % 4 == 3) ? a[i]
                                        : std::clamp(range != 0.0f ? (a[i] - low) / range : 0.0f, 0.0f, 1.0f);
            break;
        }
        case kNodeHeightToNormal:
        {
            const Plane& a = planes[node.a];
            // Only the red channel counts as height. The coordinates are signed because the left
            // and top edges ask for position -1, which is clamped to the edge texel.
            auto height = [&](int32_t x, int32_t y)
            {
                x = std::clamp(x, 0, int32_t(w) - 1);
                y = std::clamp(y, 0, int32_t(h) - 1);
                return a[(size_t(y) * w + size_t(x)) * 4];
            };
            for (int32_t y = 0; y < int32_t(h); ++y)
                for (int32_t x = 0; x < int32_t(w); ++x)
                {
                    // Differences run from the previous to the next texel, so a slope spans two
                    // steps, and params[0] sets the strength. Flat ground gives the normal (0, 0,
                    // 1), stored as 0.5, 0.5, 1 and as bytes 128, 128, 255.
                    const float dx = (height(x + 1, y) - height(x - 1, y)) * node.params[0];
                    const float dy = (height(x, y + 1) - height(x, y - 1)) * node.params[0];
                    const float length = std::sqrt(dx * dx + dy * dy + 1.0f);
                    float* p = &plane[(size_t(y) * w + size_t(x)) * 4];
                    p[0] = -dx / length * 0.5f + 0.5f;
                    p[1] = -dy / length * 0.5f + 0.5f;
                    p[2] = 1.0f / length * 0.5f + 0.5f;
                    p[3] = 1.0f;
                }
            break;
        }
        case kNodeImageInput:
        {
            // The player fills the image record the input was set to.
            uint32_t position = 0;
            // Finds the same position the player uses in GannetGeneratorSetInput, as the callback
            // names inputs that way. An input fixed at link time is not in the list, so the search
            // runs to the end and the plane stays zero.
            for (; position < instance.inputs.size(); ++position)
            {
                const auto [g, i] = instance.inputs[position];
                if (g == graphIndex && instance.graphs[g].inputs[i].id == node.a)
                    break;
            }
            // Done before any of the exits below, so an image that is not there leaves transparent
            // black.
            std::fill(plane.begin(), plane.end(), 0.0f);
            Context* context = instance.context;
            auto record = instance.images.find(node.a);
            if (!context || !context->imageInput || position == instance.inputs.size() || record == instance.images.end() ||
                !record->second)
                break;
            uint8_t request[24] = {};
            // The callback gets the wanted size in this block, width at byte 12 and height at byte
            // 16; memcpy avoids relying on the alignment of a byte array.
            const int32_t width = int32_t(w), height = int32_t(h);
            std::memcpy(request + 12, &width, 4);
            std::memcpy(request + 16, &height, 4);
            request[20] = 0;
            // Runs on the thread that called GannetGeneratorRun. The record is read right after it
            // returns, so the player must have filled it by then.
            context->imageInput(context->userData, reinterpret_cast<Handle>(&instance), position, nullptr, request);
            const OutputImage& image = *record->second;
            // Only uncompressed four-byte pixels can be sampled below; any other format leaves the
            // plane at zero.
            if (!image.pixels || image.format != 0 || image.width == 0 || image.height == 0)
                break;
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                {
                    // Picks the nearest source texel, rounding down: with an image 4 wide on a
                    // graph 8 wide, x = 5 reads column 5 * 4 / 8 = 2. Rows are taken as tightly
                    // packed, width * 4 bytes each.
                    const uint8_t* source =
                        image.pixels + (size_t(y * image.height / h) * image.width + x * image.width / w) * 4;
                    for (int c = 0; c < 4; ++c)
                        plane[(size_t(y) * w + x) * 4 + c] = float(source[c]) / 255.0f;
                }
            break;
        }
        }
    }
    return true;
}

uint8_t ToByte(float value)
{
    // Rounds to the nearest step, so 0.5 becomes 127.5 and then 128. The clamp comes first, as
    // blends and channel mappings may leave the 0 to 1 range.
    return uint8_t(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

// The next level of an RGBA8 level: a 2 x 2 box, edges repeated.
std::vector<uint8_t> HalveLevel(const std::vector<uint8_t>& level, uint32_t w, uint32_t h, uint32_t& nw, uint32_t& nh)
{
    // A side stops at 1 while the other goes on shrinking: 8 x 2 is followed by 4 x 1, 2 x 1 and 1
    // x 1.
    nw = std::max(1u, w / 2);
    nh = std::max(1u, h / 2);
    std::vector<uint8_t> out(size_t(nw) * nh * 4);
    for (uint32_t y = 0; y < nh; ++y)
        for (uint32_t x = 0; x < nw; ++x)
            for (int c = 0; c < 4; ++c)
            {
                uint32_t sum = 0;
                for (uint32_t dy = 0; dy < 2; ++dy)
                    for (uint32_t dx = 0; dx < 2; ++dx)
                    {
                        // Once a side is 1, the second sample would lie outside the level; the
                        // clamp counts the single row or column twice instead, so the divisor
                        // stays 4.
                        const uint32_t sx = std::min(w - 1, x * 2 + dx), sy = std::min(h - 1, y * 2 + dy);
                        sum += level[(size_t(sy) * w + sx) * 4 + c];
                    }
                // Adding 2 rounds to nearest rather than down: a sum of 10 gives 3, a sum of 9
                // gives 2.
                out[(size_t(y) * nw + x) * 4 + c] = uint8_t((sum + 2) / 4);
            }
    return out;
}

// Appends to out without clearing it, which is how ComputeOutput gathers the whole mip chain in
// one buffer.
void CompressLevel(const std::vector<uint8_t>& level, uint32_t w, uint32_t h, bool alpha, std::vector<uint8_t>& out)
{
    // Rounds up to whole blocks, so a height of 5 takes two rows of blocks and a height of 1 still
    // takes one.
    for (uint32_t by = 0; by < std::max(1u, (h + 3) / 4); ++by)
        for (uint32_t bx = 0; bx < std::max(1u, (w + 3) / 4); ++bx)
        {
            uint8_t block[64];
            for (uint32_t y = 0; y < 4; ++y)
                for (uint32_t x = 0; x < 4; ++x)
                {
                    // Blocks that stick out over the edge repeat the last row or column, so the
                    // encoder never sees texels from outside the level.
                    const uint32_t sx = std::min(w - 1, bx * 4 + x), sy = std::min(h - 1, by * 4 + y);
                    std::memcpy(block + (y * 4 + x) * 4, &level[(size_t(sy) * w + sx) * 4], 4);
                }
            uint8_t encoded[16];
            // The encoder takes 16 RGBA texels row by row. It writes 16 bytes with alpha (BC3) and
            // 8 without (BC1), so only that many are appended.
            stb_compress_dxt_block(encoded, block, alpha ? 1 : 0, STB_DXT_HIGHQUAL);
            out.insert(out.end(), encoded, encoded + (alpha ? 16 : 8));
        }
}

// Gathers four channels, possibly from different graphs, into one 8-bit image and builds its mip
// chain. The evaluated map is shared by all outputs of a run, so a graph that feeds several of
// them is computed once.
bool ComputeOutput(Instance& instance, const DeclaredOutput& declared,
                   std::map<uint32_t, std::pair<uint32_t, std::vector<Plane>>>& evaluated, ReadyOutput& ready)
{
    // Each channel reads one graph output; the first one sets the size.
    uint32_t width = 0, height = 0;
    std::vector<const float*> sources(4, nullptr);
    for (int c = 0; c < 4; ++c)
    {
        const uint32_t source = declared.channels[c].source;
        bool found = false;
        for (uint32_t g = 0; g < instance.graphs.size() && !found; ++g)
            for (const PackageOutput& output : instance.graphs[g].outputs)
                if (output.id == source)
                {
                    auto done = evaluated.find(g);
                    if (done == evaluated.end())
                    {
                        std::vector<Plane> planes;
                        EvaluateGraph(instance, g, planes);
                        // The source pointers taken below stay valid when another channel adds a
                        // further graph, because a map does not move its elements.
                        done = evaluated.emplace(g, std::make_pair(g, std::move(planes))).first;
                    }
                    const PackageGraph& graph = instance.graphs[g];
                    if (width == 0)
                    {
                        width = graph.width;
                        height = graph.height;
                    }
                    // A graph of another size cannot be read texel for texel, so its channel keeps
                    // a null source and gets the default value. The pointer starts at the chosen
                    // component: with channel 1, texel 2 is read at float 2 * 4 + 1 = 9.
                    if (graph.width == width && graph.height == height)
                        sources[c] = done->second.second[output.node].data() + declared.channels[c].channel;
                    found = true;
                    break;
                }
    }
    // The width is still 0 only if none of the four sources named a known graph output.
    if (width == 0)
        return false;
    std::vector<uint8_t> level(size_t(width) * height * 4);
    for (size_t t = 0; t < size_t(width) * height; ++t)
        for (int c = 0; c < 4; ++c)
        {
            const DeclaredOutput::Channel& channel = declared.channels[c];
            // A channel without a source reads 0 for colour and 1 for alpha, so the image is
            // opaque by default. The mapping below still applies to these values.
            float value = sources[c] ? sources[c][t * 4] : (c == 3 ? 1.0f : 0.0f);
            // With a = 1 and b = -1 this inverts the channel.
            if (declared.flag)
                value = channel.a + channel.b * value;
            level[t * 4 + size_t(c)] = ToByte(value);
        }
    ready.width = width;
    ready.height = height;
    ready.format = uint8_t(declared.format);
    ready.mipCount = 0;
    uint32_t w = width, h = height;
    // Always goes down to 1 x 1, so a 256 x 64 output has 9 levels. Each is averaged from the
    // previous 8-bit level, before compression, so block errors do not add up along the chain.
    for (;;)
    {
        if (declared.format == kFormatRgba)
            ready.bytes.insert(ready.bytes.end(), level.begin(), level.end());
        else
            CompressLevel(level, w, h, declared.format == kFormatBc3, ready.bytes);
        ++ready.mipCount;
        if (w == 1 && h == 1)
            break;
        uint32_t nw = 0, nh = 0;
        level = HalveLevel(level, w, h, nw, nh);
        w = nw;
        h = nh;
    }
    return true;
}

} // namespace gannet_generator

using namespace gannet_generator;

// ---- context and instances -----------------------------------------------------------------------------

GANNET_GENERATOR_EXPORT int32_t GannetGeneratorCreateContext(Handle* context, void* userData, uint32_t flags, uint32_t)
{
    if (!context || flags != kContextFlags)
        return kBadArgument;
    auto* made = new (std::nothrow) Context();
    if (!made)
        return kNoMemory;
    made->userData = userData;
    *context = Publish(made);
    return kOk;
}

// Passing null for the function takes a callback away again. The casts hold only if the player's
// function has exactly the signature of its slot.
GANNET_GENERATOR_EXPORT int32_t GannetGeneratorSetCallback(Handle context, int32_t slot, void* function)
{
    Context* target = Lookup<Context>(context);
    if (!target)
        return kBadHandle;
    switch (slot)
    {
    case 2: target->ready = reinterpret_cast<OutputReadyCallback>(function); break;
    case 3: target->levelRaise = reinterpret_cast<LevelRaiseCallback>(function); break;
    case 5: target->allocate = reinterpret_cast<AllocateCallback>(function); break;
    case 6: target->release = reinterpret_cast<FreeCallback>(function); break;
    case 9: target->imageInput = reinterpret_cast<ImageInputCallback>(function); break;
    // Accepted without effect, so a player that sets this slot still gets a success result.
    case 10: break;
    default: return kBadArgument;
    }
    return kOk;
}

GANNET_GENERATOR_EXPORT int32_t GannetGeneratorDestroyContext(Handle context)
{
    return Retire<Context>(context) ? kOk : kBadHandle;
}

GANNET_GENERATOR_EXPORT int32_t GannetGeneratorCreateInstance(Handle* instance, Handle context, const void* linkedData,
                                                              uint32_t size, uint32_t)
{
    Context* owner = Lookup<Context>(context);
    if (!instance || !owner)
        return kBadHandle;
    // Held by a unique_ptr until it is published, so refused data frees the half-filled instance.
    auto made = std::make_unique<Instance>();
    made->context = owner;
    std::map<uint32_t, std::vector<int32_t>> constants;
    if (!ReadLinked(static_cast<const uint8_t*>(linkedData), size, *made, constants))
        return kBadData;
    for (uint32_t g = 0; g < made->graphs.size(); ++g)
        for (uint32_t i = 0; i < made->graphs[g].inputs.size(); ++i)
        {
            const PackageInput& input = made->graphs[g].inputs[i];
            auto constant = constants.find(input.id);
            // An input fixed at link time gets its value here and drops out of the settable list,
            // which shifts the positions after it: of inputs 10, 11 and 12 with 11 fixed, position
            // 1 is input 12.
            if (constant != constants.end())
            {
                made->values[input.id] = {float(constant->second[0]), float(constant->second[1]),
                                          float(constant->second[2]), float(constant->second[3])};
                continue;
            }
            made->values[input.id] = std::vector<float>(input.defaults, input.defaults + 4);
            made->inputs.push_back({g, i});
        }
    *instance = Publish(made.release());
    return kOk;
}

GANNET_GENERATOR_EXPORT int32_t GannetGeneratorReleaseInstance(Handle instance)
{
    return Retire<Instance>(instance) ? kOk : kBadHandle;
}

// Positions run without gaps from 0, so a caller can count up until it gets kUnknownId. The
// descriptor must have room for two words, the id and the value type.
GANNET_GENERATOR_EXPORT int32_t GannetGeneratorGetInputDescriptor(Handle instance, uint32_t position, uint32_t* descriptor)
{
    Instance* target = Lookup<Instance>(instance);
    if (!target || !descriptor)
        return kBadHandle;
    if (position >= target->inputs.size())
        return kUnknownId;
    const auto [g, i] = target->inputs[position];
    descriptor[0] = target->graphs[g].inputs[i].id;
    descriptor[1] = target->graphs[g].inputs[i].valueType;
    return kOk;
}

GANNET_GENERATOR_EXPORT int32_t GannetGeneratorSetInput(Handle instance, uint32_t flags, uint32_t position,
                                                        int32_t valueType, const void* value, uint32_t)
{
    Instance* target = Lookup<Instance>(instance);
    if (!target)
        return kBadHandle;
    if (position >= target->inputs.size())
        return kUnknownId;
    const auto [g, i] = target->inputs[position];
    const PackageInput& input = target->graphs[g].inputs[i];
    // With this flag the call only confirms the handle and position; the value is neither checked
    // nor stored.
    if (flags == 0x800)
        return kOk;
    if (flags != 0 || !value || uint32_t(valueType) != input.valueType)
        return kBadArgument;
    std::vector<float>& stored = target->values[input.id];
    // Copies 16 bytes whatever the type, so the value must point to four components even where
    // fewer carry meaning.
    if (valueType >= 0 && valueType <= 3)
        std::memcpy(stored.data(), value, 16);
    else if (valueType == 4 || (valueType >= 8 && valueType <= 10))
    {
        int32_t ints[4];
        std::memcpy(ints, value, 16);
        // Integers are kept as floats like all other values, exact up to 16777216 in magnitude.
        for (int c = 0; c < 4; ++c)
            stored[size_t(c)] = float(ints[c]);
    }
    else if (uint32_t(valueType) == kImageValueType)
        target->images[input.id] = static_cast<const OutputImage*>(value);
    else
        return kBadArgument;
    return kOk;
}

GANNET_GENERATOR_EXPORT int32_t GannetGeneratorRequestOutputs(Handle instance, uint32_t flags, const uint32_t* ids,
                                                              uint32_t count, uint32_t)
{
    Instance* target = Lookup<Instance>(instance);
    if (!target)
        return kBadHandle;
    if ((flags != 2 && flags != 0x802) || (!ids && count))
        return kBadArgument;
    // All ids are checked before anything is stored, so one unknown id leaves the earlier request
    // as it was.
    for (uint32_t k = 0; k < count; ++k)
    {
        const bool known = std::any_of(target->declared.begin(), target->declared.end(),
                                       [&](const DeclaredOutput& output) { return output.id == ids[k]; });
        if (!known)
            return kUnknownId;
    }
    // Replaces the previous request rather than adding to it. The other accepted flag value,
    // 0x802, stops at the checks.
    if (flags == 2)
        target->requested.assign(ids, ids + count);
    return kOk;
}

GANNET_GENERATOR_EXPORT int32_t GannetGeneratorSetOptions(Handle instance, uint32_t, const void* options, uint32_t, uint32_t)
{
    Instance* target = Lookup<Instance>(instance);
    if (!target || !options)
        return kBadHandle;
    // Reads bytes 68 to 71, so the options block must be at least 72 bytes long; its stated size
    // is not consulted.
    std::memcpy(&target->level, static_cast<const uint8_t*>(options) + 68, 4);
    return kOk;
}

GANNET_GENERATOR_EXPORT int32_t GannetGeneratorRun(Handle instance, uint32_t)
{
    Instance* target = Lookup<Instance>(instance);
    if (!target)
        return kBadHandle;
    std::vector<uint32_t> requested;
    // Takes the request out of the instance at once, so it is used up even if the run fails, and a
    // second run without a new request computes nothing.
    requested.swap(target->requested);
    // Lives for this run only, so inputs set afterwards are seen by the next one.
    std::map<uint32_t, std::pair<uint32_t, std::vector<Plane>>> evaluated;
    for (uint32_t id : requested)
    {
        for (const DeclaredOutput& declared : target->declared)
        {
            if (declared.id != id)
                continue;
            ReadyOutput ready;
            ready.id = id;
            // Ends the run at the first output that cannot be made; those finished before it stay
            // ready to fetch.
            if (!ComputeOutput(*target, declared, evaluated, ready))
                return kBadData;
            target->ready[id] = std::move(ready);
            // Called after the output is stored and with no lock held, so the player can fetch it
            // from inside the callback. The pointer it gets leads into the stored entry.
            if (target->context->ready)
                target->context->ready(&target->ready[id].id, target, target->context->userData);
            break;
        }
    }
    return kOk;
}

// Drops the computed outputs and any open request but keeps input values and images. Outputs
// already fetched are not affected, as the player holds its own copies.
GANNET_GENERATOR_EXPORT int32_t GannetGeneratorEndRun(Handle instance)
{
    Instance* target = Lookup<Instance>(instance);
    if (!target)
        return kBadHandle;
    target->ready.clear();
    target->requested.clear();
    return kOk;
}

// Expects the first pointer that the ready callback received, and only while the entry behind it
// exists, that is, until GannetGeneratorEndRun or the instance's release.
GANNET_GENERATOR_EXPORT int32_t GannetGeneratorGetOutputInfo(void* first, void*, uint32_t* info)
{
    if (!first || !info)
        return kBadArgument;
    info[0] = *static_cast<const uint32_t*>(first);
    return kOk;
}

// Copies instead of handing over, so the same output can be fetched again, each time into a new
// block. The image record is written only after every check and the allocation have succeeded.
GANNET_GENERATOR_EXPORT int32_t GannetGeneratorFetchOutput(Handle instance, uint32_t kind, uint32_t outputId,
                                                           uint32_t count, OutputImage* image)
{
    Instance* target = Lookup<Instance>(instance);
    if (!target)
        return kBadHandle;
    if (kind != 2 || count != 1 || !image)
        return kBadArgument;
    auto found = target->ready.find(outputId);
    if (found == target->ready.end())
        return kUnknownId;
    const ReadyOutput& ready = found->second;
    // The record stores its sides in 16 bits, so larger ones would be cut off.
    if (!target->context->allocate || ready.width > 65535 || ready.height > 65535)
        return kBadArgument;
    void* block = target->context->allocate(uint32_t(ready.bytes.size()), 16);
    if (!block)
        return kNoMemory;
    std::memcpy(block, ready.bytes.data(), ready.bytes.size());
    image->pixels = static_cast<uint8_t*>(block);
    image->width = uint16_t(ready.width);
    image->height = uint16_t(ready.height);
    image->format = ready.format;
    image->extra = 0;
    image->mipCount = uint8_t(ready.mipCount);
    return kOk;
}

// ---- linking ---------------------------------------------------------------------------------------------

GANNET_GENERATOR_EXPORT int32_t GannetGeneratorCreateLinkerContext(Handle* context, uint32_t flags, uint32_t version)
{
    if (!context || flags != kLinkerContextFlags || version != kLinkerVersion)
        return kBadArgument;
    auto* made = new (std::nothrow) LinkerContext();
    if (!made)
        return kNoMemory;
    *context = Publish(made);
    return kOk;
}

GANNET_GENERATOR_EXPORT int32_t GannetGeneratorSetLinkerCallback(Handle context, int32_t slot, void* function)
{
    LinkerContext* target = Lookup<LinkerContext>(context);
    if (!target)
        return kBadHandle;
    if (slot != 4)
        return kBadArgument;
    // GannetGeneratorAddPackage looks this up when it is called, so it has to be set before
    // packages are added for their changed ids to be reported.
    target->identifier = reinterpret_cast<IdentifierCallback>(function);
    return kOk;
}

GANNET_GENERATOR_EXPORT int32_t GannetGeneratorCreateLinker(Handle* linker, Handle context)
{
    LinkerContext* owner = Lookup<LinkerContext>(context);
    if (!linker || !owner)
        return kBadHandle;
    auto* made = new (std::nothrow) Linker();
    if (!made)
        return kNoMemory;
    made->context = owner;
    *linker = Publish(made);
    return kOk;
}

GANNET_GENERATOR_EXPORT int32_t GannetGeneratorAddPackage(Handle linker, const void* bytes, uint32_t size)
{
    Linker* target = Lookup<Linker>(linker);
    if (!target)
        return kBadHandle;
    // Parsed into a local vector first, so a package that is refused leaves the linker unchanged.
    std::vector<PackageGraph> graphs;
    if (!ReadPackage(static_cast<const uint8_t*>(bytes), size, graphs))
        return kBadData;
    // The limit applies to the linker as a whole, because ReadLinked refuses a block with more
    // graphs than this.
    if (target->graphs.size() + graphs.size() > kMaxGraphs)
        return kBadData;
    IdentifierCallback identifier = target->context ? target->context->identifier : nullptr;
    // A second copy of a package gets ids of its own; the player hears of each.
    for (PackageGraph& graph : graphs)
    {
        // Starts empty for every graph: nodes refer only to inputs of their own graph, and the
        // same old id may get a different new one in the next.
        std::map<uint32_t, uint32_t> renumbered;
        for (PackageInput& input : graph.inputs)
        {
            if (target->inputIds.count(input.id))
            {
                const uint32_t fresh = target->nextId++;
                renumbered[input.id] = fresh;
                // The second argument tells inputs (1) from outputs (0). If input 7 is taken and
                // nothing was renumbered yet, the player is told 7 and 65536.
                if (identifier)
                    identifier(nullptr, 1, input.id, fresh);
                input.id = fresh;
            }
            target->inputIds.insert(input.id);
        }
        // Nodes name inputs by id and have to follow the change, or ReadGraph would refuse the
        // linked data for naming an input that is not there. Kinds that use a as a node index or
        // direction must be left alone.
        for (PackageNode& node : graph.nodes)
        {
            uint32_t& inputId = node.kind == kNodeBlend ? node.c : node.a;
            const bool readsInput = node.kind == kNodeConstant || node.kind == kNodeNoise || node.kind == kNodeBlend ||
                                    node.kind == kNodeImageInput;
            if (readsInput && renumbered.count(inputId))
                inputId = renumbered[inputId];
        }
        // Outputs refer to their node by index and no node refers to an output, so changing the id
        // is all that is needed.
        for (PackageOutput& output : graph.outputs)
        {
            if (target->outputIds.count(output.id))
            {
                const uint32_t fresh = target->nextId++;
                if (identifier)
                    identifier(nullptr, 0, output.id, fresh);
                output.id = fresh;
            }
            target->outputIds.insert(output.id);
        }
        target->graphs.push_back(std::move(graph));
    }
    return kOk;
}

// The mapping is 68 bytes: four channels of 16 bytes each, then the flag word at offset 64.
// Sources must be ids as they are after renumbering, so the packages have to be added first.
GANNET_GENERATOR_EXPORT int32_t GannetGeneratorDeclareOutput(Handle linker, uint32_t* id, int32_t format, int32_t option,
                                                             int32_t kind, const void* mapping)
{
    Linker* target = Lookup<Linker>(linker);
    if (!target)
        return kBadHandle;
    if (!id || !mapping || kind != 2)
        return kBadArgument;
    // Codes 7 and 11 (mobile formats) are never asked for and not made.
    if (format != kFormatRgba && format != kFormatBc1 && format != kFormatBc3)
        return kUnsupportedFormat;
    DeclaredOutput output;
    output.format = uint32_t(format);
    output.option = option;
    const uint8_t* bytes = static_cast<const uint8_t*>(mapping);
    for (int c = 0; c < 4; ++c)
    {
        std::memcpy(&output.channels[c], bytes + c * 16, 16);
        if (output.channels[c].channel > 3 || !target->outputIds.count(output.channels[c].source))
            return kUnknownId;
    }
    std::memcpy(&output.flag, bytes + 64, 4);
    output.id = uint32_t(target->declared.size()) + 1;
    target->declared.push_back(output);
    *id = output.id;
    return kOk;
}

GANNET_GENERATOR_EXPORT int32_t GannetGeneratorConstantInput(Handle linker, uint32_t inputId, const int32_t* values)
{
    Linker* target = Lookup<Linker>(linker);
    if (!target)
        return kBadHandle;
    if (!values)
        return kBadArgument;
    if (!target->inputIds.count(inputId))
        return kUnknownId;
    // Copies the four values, so the caller's array may go afterwards; a second call for the same
    // id replaces them. They take effect with the next link.
    target->constants[inputId] = std::vector<int32_t>(values, values + 4);
    return kOk;
}

GANNET_GENERATOR_EXPORT int32_t GannetGeneratorSelect(Handle linker, int32_t kind, uint32_t value)
{
    Linker* target = Lookup<Linker>(linker);
    if (!target)
        return kBadHandle;
    if (kind == 2)
    {
        // Kind 2 empties the selection and ignores the value; kind 1 adds one output id.
        target->selected.clear();
        return kOk;
    }
    if (kind != 1)
        return kBadArgument;
    if (!target->outputIds.count(value))
        return kUnknownId;
    target->selected.insert(value);
    return kOk;
}

// Writes everything anew on each call, so packages, outputs and constants added since the last
// link are included. The caller gets a view into the linker's buffer and must copy the bytes to
// keep them past the next link or the linker's release.
GANNET_GENERATOR_EXPORT int32_t GannetGeneratorLink(Handle linker, const void** data, uint32_t* size)
{
    Linker* target = Lookup<Linker>(linker);
    if (!target)
        return kBadHandle;
    if (!data || !size || target->graphs.empty())
        return kBadArgument;
    WriteLinked(*target);
    *data = target->linked.data();
    *size = uint32_t(target->linked.size());
    return kOk;
}

GANNET_GENERATOR_EXPORT int32_t GannetGeneratorReleaseLinker(Handle linker)
{
    return Retire<Linker>(linker) ? kOk : kBadHandle;
}

// Linkers keep a plain pointer to their context and read the callback through it when a package is
// added, so the context must stay until the last package is in.
GANNET_GENERATOR_EXPORT int32_t GannetGeneratorReleaseLinkerContext(Handle context)
{
    return Retire<LinkerContext>(context) ? kOk : kBadHandle;
}
