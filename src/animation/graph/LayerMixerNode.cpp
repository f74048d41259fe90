/*
 * Blends the inputs of a graph node as layers, in input order, into one output set. Each layer is
 * evaluated with its own settings into a working set, then laid over what the earlier layers left
 * in the output; a single input skips this and writes straight into the output. Working sets are
 * either kept per layer between evaluations or shared and temporary. Binding makes the kept sets,
 * a newly connected input can ask for another bind, and evaluation makes any still lacking before
 * using them.
 */
#include "animation/graph/LayerMixerNode.h"

#include "animation/graph/AnimationScriptClassTable.h"

#include <cassert>

namespace
{
// Bits of the human body mask's second word that only a rig with the matching
// hand lets through: the two extremities' values.
constexpr uint32_t kFirstHandMaskBit = 1u << 25;
constexpr uint32_t kSecondHandMaskBit = 1u << 26;

// Works on a copy, so one layer's choices never reach the next. The layer's additive flag and
// human mask replace the incoming ones rather than combine with them: an incoming additive of 1
// becomes 0 for a non-additive layer.
EvaluationSettings LayerSettings(const EvaluationSettings& incoming, const LayerBlendData* layer,
                                 const ValueArray* reference)
{
    EvaluationSettings settings = incoming;
    settings.additive = layer ? layer->isAdditive : 0;
    if (layer && layer->humanMask)
        settings.humanMask = *layer->humanMask;
    settings.referenceValues = reference;
    return settings;
}

// Clears the bit of each hand the rig does not map; without a humanoid description both go. The
// other bits pass unchanged.
HumanBodyMask RigHumanMask(const AnimatorEvaluationContext& context, const HumanBodyMask& mask)
{
    HumanBodyMask result = mask;
    const HumanoidDescription* humanoid = context.rigData ? context.rigData->humanoid.Get() : nullptr;
    if (!humanoid || !humanoid->firstHandMapped)
        result.words[1] &= ~kFirstHandMaskBit;
    if (!humanoid || !humanoid->secondHandMapped)
        result.words[1] &= ~kSecondHandMaskBit;
    return result;
}
} // namespace

LayerMixerNode::~LayerMixerNode()
{
    FreeLayerOutputs();
}

ScriptClass* LayerMixerNode::GetScriptClass() const
{
    return GetAnimationScriptClass(kAnimationScriptLayerMixerNode);
}

bool LayerMixerNode::ConnectInput(GraphNode* node, int32_t port)
{
    if (!AnimationNode::ConnectInput(node, port))
        return false;
    const uint32_t count = GetInputCount();
    // Entries only grow, so the blend data of existing layers survives a new connection.
    if (layers.size() < count)
        layers.ResizeInitialized(count);
    // With two inputs bound and two sets made, connecting a third input sets needsBind, and the
    // next Bind gets past its early return.
    if (ownsLayerOutputs && bound && layerOutputs.size() < count)
        needsBind = 1;
    return true;
}

LayerBlendData* LayerMixerNode::GetLayerData(uint32_t index)
{
    assert(index < layers.size());
    return &layers[index];
}

void LayerMixerNode::FreeLayerOutputs()
{
    for (OutputBuffers* set : layerOutputs)
        FreeOutputBuffers(set, allocator);
    layerOutputs.Free();
}

// FreeLayerOutputs hands the sets to the node's own allocator, so sets left here must come from
// that one. Pointers to former sets are invalid after a change of count.
void LayerMixerNode::ResizeLayerOutputs(uint32_t count, const ValueArraySchema& layout, bool hasTransform,
                                        bool humanoid, bool option, BlobAllocator& setAllocator)
{
    if (layerOutputs.size() == count)
        return;
    for (OutputBuffers* set : layerOutputs)
        FreeOutputBuffers(set, setAllocator);
    layerOutputs.Free();
    for (uint32_t i = 0; i < count; ++i)
        layerOutputs.PushBack(AllocateOutputBuffers(layout, hasTransform, humanoid, option, setAllocator));
}

void LayerMixerNode::EnsureLayerOutputs(const AnimatorEvaluationContext& context)
{
    // More sets than inputs are accepted, so the list is never shrunk here.
    if (!ownsLayerOutputs || !context.valueLayout || layerOutputs.size() >= GetInputCount())
        return;
    ResizeLayerOutputs(GetInputCount(), *context.valueLayout, context.hasTransformPose, context.humanoid,
                       context.outputOption, allocator);
    // Remaking discards the old contents of every set, so all of them start again from the default
    // values, not just the new ones.
    for (OutputBuffers* set : layerOutputs)
        if (set && set->values && context.defaultValues)
            ValueArray::Copy(*context.defaultValues, *set->values);
    needsBind = 0;
}

void LayerMixerNode::Bind(const AnimatorEvaluationContext& context)
{
    if (bound && !needsBind)
        return;
    EnsureLayerOutputs(context);
    needsBind = 0;
    bound = 1;
}

void LayerMixerNode::Release()
{
    if (bound)
        FreeLayerOutputs();
    AnimationNode::Release();
}

void LayerMixerNode::PrepareFrameWeights(float weight, FiredClipEventList& events)
{
    for (uint32_t i = 0; i < GetInputCount(); ++i)
    {
        // Nested mixers multiply down the graph: 0.5 from above and an input weight of 0.4 pass
        // 0.2 on. The negated test also stops a NaN product.
        const float product = GetInput(i).weight * weight;
        if (!(product > 0.0f))
            continue;
        if (AnimationNode* node = GetAnimationInput(i))
            node->PrepareFrameWeights(product, events);
    }
}

void LayerMixerNode::Evaluate(const AnimatorEvaluationContext& context, const EvaluationSettings& settings,
                              EvaluationOutput& output)
{
    OutputBuffers* buffers = output.buffers;
    if (!buffers || !buffers->values || !buffers->mask)
        return;
    EnsureLayerOutputs(context);
    // False also when the sets could not be made, for instance without a value layout; the layers
    // then use the shared set.
    const bool owns = ownsLayerOutputs && layerOutputs.size() >= GetInputCount();
    const uint32_t inputCount = GetInputCount();
    // Points at live storage: once layer 0 has been evaluated, later layers see its new values. If
    // its weight is 0, they see what the set last held.
    const ValueArray* reference =
        owns && inputCount > 0 && layerOutputs[0] ? layerOutputs[0]->values : nullptr;

    // The input's weight is not read here, so a sole input counts in full even at 0.3.
    if (inputCount == 1)
    {
        const LayerBlendData* layer = layers.size() > 0 ? &layers[0] : nullptr;
        const EvaluationSettings layerSettings = LayerSettings(settings, layer, reference);
        if (AnimationNode* node = GetAnimationInput(0))
            node->Evaluate(context, layerSettings, output);
        if (layer && layer->valueMask)
            ValueArrayMask::And(*buffers->mask, *layer->valueMask);
        if (context.humanoid && buffers->bodyPose)
            BodyPose::ResetExcluded(*buffers->bodyPose, layerSettings.humanMask);
        // Keeps the layer's own set in step with the output, since the next evaluation reads its
        // values as the reference.
        if (owns && layerOutputs[0])
            CopyOutputBuffers(*buffers, *layerOutputs[0], context.hasTransformPose, context.humanoid,
                              layerSettings.humanMask);
        return;
    }

    // The loop uses the mask in the opposite sense to the finished one: an entry still 1 after the
    // last layer becomes 0 through the final Invert. The two calls belong together.
    ValueArrayMask::Fill(*buffers->mask, 1);
    ResetOutputPoses(context, *buffers);

    NodeBlobAllocator temporary(kEvaluationTemporaryCategory);
    OutputBuffers* shared = nullptr;
    if (!owns && context.valueLayout)
        shared = AllocateOutputBuffers(*context.valueLayout, context.hasTransformPose, context.humanoid,
                                       buffers->secondBodyPose == nullptr, temporary);

    for (uint32_t b = 0; b < inputCount; ++b)
    {
        // A layer without positive weight is not evaluated at all, so its kept set stays as it
        // was.
        const float w = GetInput(b).weight;
        if (!(w > 0.0f))
            continue;
        OutputBuffers* work = owns ? layerOutputs[b] : shared;
        if (!work || !work->values || !work->mask)
            continue;
        const LayerBlendData* layer = b < layers.size() ? &layers[b] : nullptr;
        const EvaluationSettings layerSettings = LayerSettings(settings, layer, reference);
        EvaluationOutput inner{work, 0};
        if (AnimationNode* node = GetAnimationInput(b))
            node->Evaluate(context, layerSettings, inner);
        // The inner flag starts at 0 for each layer, and one layer setting it is enough for the
        // whole output.
        output.resultFlag |= inner.resultFlag;
        if (layer && layer->valueMask)
            ValueArrayMask::And(*work->mask, *layer->valueMask);
        const bool additive = layer && layer->isAdditive;
        if (context.defaultValues)
            ValueArray::BlendLayer(*context.defaultValues, *work->values, *work->mask, w, additive,
                                   *buffers->values, *buffers->mask);
        // Additive layers leave the root motion alone. The lerp takes the layer's human mask as it
        // is, without the rig's hand limits used for the body poses below.
        if (!additive && (context.hasTransformPose || context.humanoid) && buffers->motion && work->motion)
        {
            const bool rootFlag = context.hasTransformPose ? (layer && layer->blendsRoot) : false;
            RootMotionState::Lerp(*buffers->motion, *work->motion, w, rootFlag, context.humanoid != 0,
                                  layerSettings.humanMask);
        }
        if (context.humanoid)
        {
            const HumanBodyMask mask = RigHumanMask(context, layerSettings.humanMask);
            auto blend = [&](BodyPose* target, const BodyPose* source)
            {
                if (!target || !source)
                    return;
                if (additive)
                    BodyPose::AddMasked(*target, *source, w, mask);
                else
                    BodyPose::BlendMasked(*target, *source, w, mask);
            };
            blend(buffers->bodyPose, work->bodyPose);
            // The second body pose is blended only where the output has one and entry 0 of the
            // mask is set.
            if (buffers->secondBodyPose && BodyPoseMask::Test(mask, 0))
                blend(buffers->secondBodyPose, work->secondBodyPose);
        }
    }

    FreeOutputBuffers(shared, temporary);
    ValueArrayMask::Invert(*buffers->mask);
}
