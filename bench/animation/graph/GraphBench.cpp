/*
 * Times evaluation of animation nodes and the spreading of weights through a graph, beside
 * hand-written loops. Values fixes the schema and the curve numbering, and CurveValue supplies the
 * constant curves; OurMixer and PlainMixer both draw on these, so they blend the same input.
 * Mixer() builds one OurMixer and shares it: the plain mixer borrows its Values, and the layer
 * benchmark reuses its clips, context and output buffers. Code that evaluates into the shared
 * output clears resultFlag first. The weight benchmarks stand apart from this fixture and compare
 * two trees of the same shape.
 */
#include "animation/clips/ClipAsset.h"
#include "animation/graph/ClipNode.h"
#include "animation/graph/LayerMixerNode.h"
#include "animation/graph/MixerNode.h"
#include "animation/pose/AnimatorBlobAllocators.h"
#include "object/ContentObject.h"
#include "object/types/TypeRegistry.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <memory>
#include <new>
#include <vector>

// The node layer beside plain loops: a mixer of eight clip nodes over 200
// floats and a 60-node transform pose (60 positions, rotations and scales
// among the values), against the same sampling and weighted accumulation
// written over std::vector<float> and glm::vec4 / glm::quat; a layer mixer of
// four masked layers over the same values (reported beside it, no peer); the
// weight pass over 1,000 nodes against a recursive walk over a std::vector tree.

namespace
{

constexpr uint32_t kTransforms = 60;
constexpr uint32_t kFloats = 200;
constexpr uint32_t kInputs = 8;
// Ten values per transform (3 position, 4 rotation, 3 scale) plus the floats: 60 * 10 + 200 = 800.
constexpr uint32_t kCurveValues = kTransforms * 10 + kFloats;

struct Values
{
    HeapBlobAllocator& heap = GetHeapBlobAllocator();
    ValueArraySchema* schema = nullptr;
    ValueArray* defaults = nullptr;
    std::vector<int16_t> positions, rotations, scales, floats, none;
    // Holds raw pointers into the vectors above, so these must not grow and a Values must not be
    // copied or moved once it is built.
    ClipValueIndexTable table;

    Values()
    {
        schema = new (heap.Allocate(sizeof(ValueArraySchema), 4)) ValueArraySchema();
        RelativeArrayRef<ValueSchemaEntry>(schema->entries, &heap).Resize(3 * kTransforms + kFloats);
        uint32_t at = 0;
        // The running index counts through all 380 entries while the last field restarts for each
        // kind: position 5 is entry 5, quaternion 5 is entry 65, scale 5 is entry 125, and the
        // floats begin at 180.
        for (uint32_t kind : {kValuePosition, kValueQuaternion, kValueScale})
            for (uint32_t i = 0; i < kTransforms; ++i, ++at)
                schema->entries[at] = ValueSchemaEntry{at, kind, i};
        for (uint32_t i = 0; i < kFloats; ++i, ++at)
            schema->entries[at] = ValueSchemaEntry{at, kValueFloat, i};
        defaults = CreateValueArray(*schema, heap);
        // Curve values: positions (3 each), rotations (4), scales (3), floats.
        for (uint32_t i = 0; i < kTransforms; ++i)
        {
            // Each index names the first of a transform's consecutive curve values. Transform 2
            // has its position at 6, its rotation at 180 + 8 = 188 and its scale at 420 + 6 = 426.
            // The highest index, 799, fits an int16_t.
            positions.push_back(int16_t(i * 3));
            rotations.push_back(int16_t(kTransforms * 3 + i * 4));
            scales.push_back(int16_t(kTransforms * 7 + i * 3));
        }
        for (uint32_t i = 0; i < kFloats; ++i)
            floats.push_back(int16_t(kTransforms * 10 + i));
        // -1 stands for no curve. One array serves both Euler tables, as the rotations here come
        // as quaternions.
        none.assign(kTransforms, -1);
        // The pointers are taken last, since push_back may move a vector's storage.
        table.positionIndices = positions.data();
        table.quaternionIndices = rotations.data();
        table.eulerIndices = none.data();
        table.eulerOrders = none.data();
        table.scaleIndices = scales.data();
        table.floatIndices = floats.data();
    }
};

// Depends on nothing but its arguments, so both mixers can fill their curves separately and still
// hold equal data. Clip 2 at index 607, a float, gives 2 + 6.07 = 8.07.
float CurveValue(uint32_t clip, uint32_t i)
{
    const uint32_t rotationStart = kTransforms * 3, scaleStart = kTransforms * 7;
    if (i >= rotationStart && i < scaleStart)
    {
        // A unit rotation about x.
        const uint32_t lane = (i - rotationStart) % 4;
        const float angle = float(clip + 1) * 0.05f + float(i) * 0.001f;
        return lane == 0 ? std::sin(angle) : lane == 3 ? std::cos(angle) : 0.0f;
    }
    if (i >= scaleStart && i < scaleStart + kTransforms * 3)
        return 1.0f + float(clip) * 0.01f;
    return float(clip) + float(i) * 0.01f;
}

// Eight clips of constant curves, their nodes under one mixer.
struct OurMixer
{
    Values values;
    NodeBlobAllocator memory{kAnimationCategory};
    std::vector<ClipAsset*> clips;
    std::vector<ClipBindingEntry> entries;
    MixerNode* mixer = nullptr;
    // Keeps pointers to the schema, the defaults and the entries array, and settings points to
    // frame, so the object has to stay where it was constructed.
    AnimatorEvaluationContext context;
    AnimatorFrameInput frame;
    EvaluationSettings settings;
    EvaluationOutput output;

    OurMixer()
    {
        // Classes are registered, the base clip class ahead of the derived one, and the id tables
        // built before the first clip is created by type.
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterAssetClass();
        RegisterClipAssetBaseClass();
        RegisterClipAssetClass();
        GetTypeRegistry()->BuildIdTables();
        mixer = CreateAnimationNode<MixerNode>(memory);
        // Sized once before the loop; context.clipBindings points into this storage, so it must
        // not be resized later.
        entries.resize(kInputs);
        for (uint32_t k = 0; k < kInputs; ++k)
        {
            auto* clip = static_cast<ClipAsset*>(
                CreateObjectOfType(ClipAsset::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
            // The clip's data and curves are allocated from the clip's own arena, so they share
            // its lifetime.
            PagedBlobAllocator& arena = clip->GetArena();
            ClipData* data = new (arena.Allocate(sizeof(ClipData), 16)) ClipData();
            CurveData* curves = NewEmptyCurveData(arena, 16);
            RelativeArrayRef<float>(curves->constants, &arena).Resize(kCurveValues);
            for (uint32_t i = 0; i < kCurveValues; ++i)
                curves->constants[i] = CurveValue(k, i);
            data->curves.Set(curves);
            clip->SetClipDataRecord(data, int32_t(sizeof(ClipData)));
            clips.push_back(clip);
            entries[k].clip = clip;
            entries[k].binding = values.table;
            ClipNode* node = CreateAnimationNode<ClipNode>(memory);
            ClipNode::SetClip(*node, clip);
            // Inputs are connected in order of k, so the blend set next belongs to the input just
            // added. Eight weights of 0.125 add up to exactly 1.
            AnimationNode::Connect(node, mixer, -1, -1);
            AnimationNode::SetInputBlend(*mixer, int32_t(k), 1.0f / float(kInputs));
        }
        context.valueLayout = values.schema;
        context.defaultValues = values.defaults;
        context.clipBindings = entries.data();
        context.clipBindingCount = kInputs;
        settings.frameInput = &frame;
        InitHumanBodyMask(settings.humanMask);
        output.buffers = AllocateOutputBuffers(*values.schema, false, false, true, values.heap);
        // Comes last, because it reads the context and walks down from the mixer, so the nodes
        // must already be connected.
        mixer->ApplyBindingsRecursive(context);
    }
};

// The same work as plain loops: each input's curve values copied out (the
// sampling of constant curves), gathered into its values with a written byte
// per value (a missing curve takes the default), accumulated by weight where
// written (the first touch starts afresh, rotations onto the accumulated
// side, a weight per value), then completed from the defaults and normalised.
struct PlainMixer
{
    struct Lane
    {
        // written describes the input being gathered and is set afresh for each one; touched
        // records whether any input has reached the value in this evaluation.
        std::vector<uint8_t> written, touched;
        std::vector<float> weights;
        explicit Lane(uint32_t n) : written(n), touched(n), weights(n) {}
    };
    std::vector<std::vector<float>> curves;
    std::vector<float> sample;
    std::vector<glm::vec4> positions, scales, accPositions, accScales;
    std::vector<glm::quat> rotations, accRotations;
    std::vector<float> floats, accFloats;
    Lane positionLane{kTransforms}, rotationLane{kTransforms}, scaleLane{kTransforms}, floatLane{kFloats};
    const Values& values;

    explicit PlainMixer(const Values& v)
        : curves(kInputs, std::vector<float>(kCurveValues)), sample(kCurveValues), positions(kTransforms),
          scales(kTransforms), accPositions(kTransforms), accScales(kTransforms), rotations(kTransforms),
          accRotations(kTransforms), floats(kFloats), accFloats(kFloats), values(v)
    {
        for (uint32_t k = 0; k < kInputs; ++k)
            for (uint32_t i = 0; i < kCurveValues; ++i)
                curves[k][i] = CurveValue(k, i);
    }
    // Skips a value its curve did not supply. The first contribution overwrites, which discards
    // the previous evaluation's result. With w = 0.125 and inputs 2 then 4, acc goes 0.25, 0.75
    // and the weight 0.125, 0.25. touched must be set last, as both lines above test it.
    template <class T> static void Accumulate(T& acc, const T& value, float w, Lane& lane, uint32_t j)
    {
        if (!lane.written[j])
            return;
        acc = lane.touched[j] ? acc + value * w : value * w;
        lane.weights[j] = lane.touched[j] ? lane.weights[j] + w : w;
        lane.touched[j] = 1;
    }
    void Evaluate()
    {
        const float w = 1.0f / float(kInputs);
        // Clearing touched is enough: old sums and weights are overwritten at the first
        // contribution.
        for (Lane* lane : {&positionLane, &rotationLane, &scaleLane, &floatLane})
            std::fill(lane->touched.begin(), lane->touched.end(), 0);
        for (uint32_t k = 0; k < kInputs; ++k)
        {
            std::copy(curves[k].begin(), curves[k].end(), sample.begin());
            const float* s = sample.data();
            const ValueArray& d = *values.defaults;
            for (uint32_t j = 0; j < kTransforms; ++j)
            {
                const int32_t p = values.positions[j], q = values.rotations[j], c = values.scales[j];
                positions[j] = p != -1
                                   ? glm::vec4(s[p], s[p + 1], s[p + 2], 0.0f)
                                   : glm::vec4(d.positions[j].x, d.positions[j].y, d.positions[j].z, 0.0f);
                // The glm::quat constructor takes w first, while the curves store it last, hence
                // s[q + 3] in front.
                rotations[j] =
                    q != -1 ? glm::quat(s[q + 3], s[q], s[q + 1], s[q + 2]) : glm::quat(1, 0, 0, 0);
                scales[j] = c != -1 ? glm::vec4(s[c], s[c + 1], s[c + 2], 0.0f) : glm::vec4(1, 1, 1, 0);
                positionLane.written[j] = p != -1;
                rotationLane.written[j] = q != -1;
                scaleLane.written[j] = c != -1;
            }
            for (uint32_t j = 0; j < kFloats; ++j)
            {
                const int32_t f = values.floats[j];
                floats[j] = f != -1 ? s[f] : d.floats[j];
                floatLane.written[j] = f != -1;
            }
            for (uint32_t j = 0; j < kTransforms; ++j)
            {
                Accumulate(accPositions[j], positions[j], w, positionLane, j);
                Accumulate(accScales[j], scales[j], w, scaleLane, j);
                const glm::quat q = rotations[j];
                // q and -q are the same rotation, so an input on the far side is subtracted to
                // avoid cancelling the sum: against an accumulated w of 0.125, an input w of -1
                // gives a negative dot and 0.25 results. The touched test comes first because the
                // accumulator is stale until then.
                const float side = rotationLane.touched[j] && glm::dot(accRotations[j], q) < 0.0f ? -w : w;
                Accumulate(accRotations[j], q, side, rotationLane, j);
            }
            for (uint32_t j = 0; j < kFloats; ++j)
                Accumulate(accFloats[j], floats[j], w, floatLane, j);
        }
        // A weighted sum of unit quaternions is generally shorter than one. Untouched rotations
        // are left out, as they hold nothing from this evaluation.
        for (uint32_t j = 0; j < kTransforms; ++j)
            if (rotationLane.touched[j])
                accRotations[j] = glm::normalize(accRotations[j]);
        for (uint32_t j = 0; j < kFloats; ++j)
            if (floatLane.touched[j] && floatLane.weights[j] < 1.0f)
                accFloats[j] += (1.0f - floatLane.weights[j]) * values.defaults->floats[j];
    }
};

// Built on the first call and kept for the rest of the process, so class registration runs once.
// Callers fetch it ahead of their timed loop.
OurMixer& Mixer()
{
    static OurMixer* mixer = new OurMixer();
    return *mixer;
}

void BM_MixerOfEightClipNodes_Ours(benchmark::State& state)
{
    OurMixer& m = Mixer();
    for (auto _ : state)
    {
        m.output.resultFlag = 0;
        m.mixer->Evaluate(m.context, m.settings, m.output);
        benchmark::DoNotOptimize(m.output.buffers->values->floats[7]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MixerOfEightClipNodes_Ours);

void BM_MixerOfEightClipNodes_PlainLoopsGlm(benchmark::State& state)
{
    PlainMixer plain(Mixer().values);
    for (auto _ : state)
    {
        plain.Evaluate();
        benchmark::DoNotOptimize(plain.accFloats[7]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MixerOfEightClipNodes_PlainLoopsGlm);

// Four layers (override, additive, override, additive) over the same clips,
// each with a value mask that keeps every second value.
void BM_LayerMixerOfFourMaskedLayers_Ours(benchmark::State& state)
{
    OurMixer& m = Mixer();
    // Google Benchmark may call this function several times while it settles on an iteration
    // count. The statics keep the layers from being built again on each call.
    static LayerMixerNode* layers = nullptr;
    static ValueArrayMask* masks[4] = {};
    if (!layers)
    {
        layers = CreateAnimationNode<LayerMixerNode>(m.memory);
        for (uint32_t b = 0; b < 4; ++b)
        {
            // New nodes over the first four shared clips; the ones under the eight-input mixer
            // stay connected there.
            ClipNode* node = CreateAnimationNode<ClipNode>(m.memory);
            ClipNode::SetClip(*node, m.clips[b]);
            AnimationNode::Connect(node, layers, -1, -1);
            AnimationNode::SetInputBlend(*layers, int32_t(b), b == 0 ? 1.0f : 0.5f);
            masks[b] = CreateValueArrayMask(*m.values.schema, m.values.heap);
            ValueArrayMask::Fill(*masks[b], 1);
            // Layers 0 and 2 clear the even floats, layers 1 and 3 the odd ones, so odd floats
            // come from the override layers and even floats from the additive ones. Transform
            // entries keep their 1.
            for (uint32_t i = b % 2; i < kFloats; i += 2)
                masks[b]->floats[i] = 0;
            LayerBlendData* data = layers->GetLayerData(b);
            data->isAdditive = b % 2;
            data->valueMask = masks[b];
        }
        layers->ApplyBindingsRecursive(m.context);
    }
    for (auto _ : state)
    {
        m.output.resultFlag = 0;
        layers->Evaluate(m.context, m.settings, m.output);
        benchmark::DoNotOptimize(m.output.buffers->values->floats[7]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LayerMixerOfFourMaskedLayers_Ours);

constexpr uint32_t kTreeNodes = 1000;
// Node i hangs under node (i - 1) / 10: nodes 1 to 10 under the root, node 11 under node 1, node
// 999 under node 99. That makes four levels of 1, 10, 100 and 889 nodes.
constexpr uint32_t kFanOut = 10;

void BM_FrameWeightsOverAThousandNodes_Ours(benchmark::State& state)
{
    static NodeBlobAllocator memory(kAnimationCategory);
    static std::vector<MixerNode*> nodes;
    // Static and filled on the first call, so repeated calls time the same tree.
    if (nodes.empty())
    {
        for (uint32_t i = 0; i < kTreeNodes; ++i)
        {
            nodes.push_back(CreateAnimationNode<MixerNode>(memory));
            if (i > 0)
            {
                MixerNode* parent = nodes[(i - 1) / kFanOut];
                AnimationNode::Connect(nodes[i], parent, -1, -1);
                // The child just connected is the last input, hence the count minus one. A
                // parent's index is lower than its child's, so it already exists.
                AnimationNode::SetInputBlend(*parent, int32_t(parent->GetInputCount() - 1), 0.5f);
            }
        }
    }
    FiredClipEventList events(kGraphArrayCategory);
    for (auto _ : state)
    {
        nodes[0]->PrepareFrameWeights(1.0f, events);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FrameWeightsOverAThousandNodes_Ours);

// The peer: the same tree as a std::vector of nodes with weighted child links,
// walked by a virtual recursive call per node.
struct PlainNode
{
    std::vector<std::pair<float, PlainNode*>> inputs;
    float lastWeight = 0.0f;
    virtual ~PlainNode() = default;
    // Passes the product of the weights down the tree; with links of 0.5, the lowest level
    // receives 0.125. Storing lastWeight gives each visit a visible effect.
    virtual void Prepare(float weight)
    {
        lastWeight = weight;
        for (const auto& [w, node] : inputs)
            if (node)
                node->Prepare(w * weight);
    }
};

void BM_FrameWeightsOverAThousandNodes_VectorTree(benchmark::State& state)
{
    // unique_ptr keeps each node at a fixed address while the vector grows, so the raw child links
    // stay valid.
    std::vector<std::unique_ptr<PlainNode>> nodes;
    for (uint32_t i = 0; i < kTreeNodes; ++i)
    {
        nodes.push_back(std::make_unique<PlainNode>());
        if (i > 0)
            nodes[(i - 1) / kFanOut]->inputs.push_back({0.5f, nodes[i].get()});
    }
    for (auto _ : state)
    {
        nodes[0]->Prepare(1.0f);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FrameWeightsOverAThousandNodes_VectorTree);

} // namespace
