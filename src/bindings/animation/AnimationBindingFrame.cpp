#include "bindings/animation/AnimationBindingFrame.h"

#include "animation/controller/ControllerNode.h"
#include "animation/graph/AnimationScriptClassTable.h"
#include "core/memory/Allocation.h"
#include "object/graph/GraphNode.h"
#include "object/managed/NodeHandleChecks.h"
#include "object/managed/ScriptClassLookup.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptManagerImages.h"
#include "object/managed/ScriptObjects.h"

#include <cstring>

const char kWrongNodeKindText[] = "The node handle does not lead to a node of this kind";

namespace
{

constexpr MemoryCategory kClassCacheCategory = MemoryCategory(76);

struct CachedClassName
{
    const char* nameSpace;
    const char* name;
    bool logged;
};
// In entry order. The logged entries are the ones a missing class breaks for
// every script that touches the animation API.
constexpr CachedClassName kCachedClasses[kAnimationClassCount] = {
    {kAnimationScriptNamespace, "AnimationEvent", true},
    {kAnimationScriptNamespace, "AnimationState", false},
    {kAnimationScriptNamespace, kAnimatorScriptClassName, false},
    {kAnimationScriptNamespace, "AnimatorClipInfo", false},
    {kAnimationScriptNamespace, "AnimatorParameter", false},
    {kAnimationScriptNamespace, kStateInfoScriptClassName, true},
    {kAnimationScriptNamespace, "AnimationClip", true},
    {kAnimationGraphScriptNamespace, "ClipNode", false},
    {kAnimationGraphScriptNamespace, "LayerMixerNode", false},
    {kAnimationGraphScriptNamespace, "MixerNode", false},
    {kAnimationGraphScriptNamespace, "OffsetNode", false},
    {kAnimationGraphScriptNamespace, "ControllerNode", false},
    {kAnimationGraphScriptNamespace, kAnimationNodeScriptClassName, false},
    {kAnimationGraphScriptNamespace, "AnimationNodeHandle", true},
    {kAnimationScriptNamespace, "CharacterRig", true},
    {kAnimationScriptNamespace, "AnimationControllerBase", true},
};

AnimationBindingClasses* s_Classes = nullptr;
bool s_ReloadRegistered = false;

// The node kinds' own table, read by each node's query of its managed class.
void FillNodeClassTable(const AnimationBindingClasses* block)
{
    if (!block)
    {
        SetAnimationScriptClassTable(nullptr, 0);
        return;
    }
    ScriptClass* table[kAnimationScriptClassSlotCount] = {};
    table[kAnimationScriptRootOffsetNode] = block->classes[kAnimationClassOffsetNode];
    table[kAnimationScriptRootOffsetNodeBase] = block->classes[kAnimationClassNode];
    table[kAnimationScriptAnimationNode] = block->classes[kAnimationClassNode];
    table[kAnimationScriptClipNode] = block->classes[kAnimationClassClipNode];
    table[kAnimationScriptMixerNode] = block->classes[kAnimationClassMixerNode];
    table[kAnimationScriptLayerMixerNode] = block->classes[kAnimationClassLayerMixerNode];
    table[kAnimationScriptControllerNode] = block->classes[kAnimationClassControllerNode];
    SetAnimationScriptClassTable(table, kAnimationScriptClassSlotCount);
}

void ResolveClasses()
{
    if (!s_Classes)
    {
        void* memory = AllocateTagged(uint32_t(sizeof(AnimationBindingClasses)), kClassCacheCategory, 16, __FILE__,
                                      __LINE__);
        s_Classes = new (memory) AnimationBindingClasses{};
    }
    for (uint32_t i = 0; i < kAnimationClassCount; ++i)
    {
        const CachedClassName& entry = kCachedClasses[i];
        s_Classes->classes[i] = entry.logged
                                    ? FindScriptClassByPathOrLog(kEngineAssemblyFileName, entry.nameSpace, entry.name)
                                    : FindScriptClassByPath(kEngineAssemblyFileName, entry.nameSpace, entry.name);
    }
    FillNodeClassTable(s_Classes);
}

void ReleaseClasses()
{
    if (!s_Classes)
        return;
    FillNodeClassTable(nullptr);
    FreeTagged(s_Classes, kClassCacheCategory);
    s_Classes = nullptr;
}

} // namespace

AnimationBindingClasses* GetAnimationBindingClasses()
{
    if (!s_Classes)
    {
        ResolveClasses();
        if (!s_ReloadRegistered)
        {
            RegisterScriptReloadCallbacks(&ResolveClasses, &ReleaseClasses);
            s_ReloadRegistered = true;
        }
    }
    return s_Classes;
}

ScriptClass* AnimationScriptClass(AnimationScriptClassEntry entry)
{
    return entry < kAnimationClassCount ? GetAnimationBindingClasses()->classes[entry] : nullptr;
}

void ReleaseAnimationScriptClasses()
{
    if (s_ReloadRegistered)
    {
        GetScriptAfterLoadCallbacks().Unregister(&ResolveClasses);
        GetScriptBeforeUnloadCallbacks().Unregister(&ReleaseClasses);
        s_ReloadRegistered = false;
    }
    ReleaseClasses();
}

GraphNode* CheckedAnimationNode(const WeakHandle* handle)
{
    RaiseIfNullArgument(handle);
    ValidateNodeHandle(*handle);
    GraphNode* node = handle->record->node.load(std::memory_order_acquire);
    if (!node)
        RaiseInvalidOperation("%s", kOutdatedNodeHandleText);
    return node;
}

ScriptObject* ParametersToScript(const std::vector<ParameterRecord>& records)
{
    ScriptClass* descriptor = AnimationScriptClass(kAnimationClassParameter);
    if (!descriptor)
        return nullptr;
    ScriptObject* array = NewScriptArray(descriptor, kScriptReferenceSize, uint32_t(records.size()));
    for (uint32_t i = 0; array && i < records.size(); ++i)
    {
        ScriptParameterRecord converted;
        records[i].ToScript(converted);
        // The object's fields mirror the record: the name, then four words.
        const int32_t words[4] = {converted.type, 0, converted.defaultInt, converted.defaultBool ? 1 : 0};
        ScriptObject* object = NewScriptObject(descriptor);
        char* fields = reinterpret_cast<char*>(object) + kScriptObjectHeaderSize;
        std::memcpy(fields + kScriptReferenceSize, words, sizeof(words));
        std::memcpy(fields + kScriptReferenceSize + 4, &converted.defaultFloat, 4);
        SetScriptObjectFieldRef(object, kScriptObjectHeaderSize, converted.name);
        SetScriptArrayElementRef(array, i, object);
    }
    return array;
}
