/*
 * Keeps one sub-shader's pass list and derives from it what the choice between sub-shaders reads.
 * Passes are shared objects: the list holds one reference per entry, and passCount is moved
 * together with the list on each append and removal. RemoveUnsupportedPasses refreshes a pass's
 * mode before using its index, while Summarize takes the index as it stands, so modes have to be
 * settled before it runs. Both end in FindPassWithMode, because a stored pass index loses its
 * meaning once the list shrinks.
 */
#include "gfx/runtimeshaders/SubShader.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/runtimeshaders/RuntimeShaderNames.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/shaders/ShaderTagRegistry.h"

#include <cstdio>
#include <cstring>

namespace
{

// Mode values whose passes a sub-shader cannot do without.
bool IsEssentialModeValue(int32_t valueId)
{
    return valueId == 3 || valueId == 4 || valueId == 5;
}

} // namespace

int32_t GetPassGroupOfMode(int32_t modeIndex)
{
    // The check keeps the table read in bounds; callers test for kNoPassGroup before they shift by
    // the result.
    if (modeIndex < 0 || modeIndex >= kPassModeCount)
        return kNoPassGroup;
    return kPassGroupOfMode[modeIndex];
}

SubShader::~SubShader()
{
    // One release per entry pays back the reference taken by AppendPass or CreateCopy; a pass
    // shared with a copy lives on through the copy's own reference.
    for (ShaderPass* pass : passes)
        pass->Release();
    passes.Free();
    passCount = 0;
}

SubShader* SubShader::CreateCopy(const SubShader& source)
{
    SubShader* copy = NewTagged<SubShader>(kSubShaderCategory);
    if (!copy)
        return nullptr;
    // Null goes back when the allocation fails, before any reference is taken. After that each
    // pass is referenced before it is stored, so source and copy can be destroyed in either order.
    copy->passes.Reserve(source.passes.size());
    for (ShaderPass* pass : source.passes)
    {
        pass->AddReference();
        copy->passes.PushBack(pass);
    }
    copy->passCount = source.passCount;
    copy->tags = source.tags;
    copy->lod = source.lod;
    copy->hasTaggedPass = source.hasTaggedPass;
    copy->ownTaggedPassIndex = source.ownTaggedPassIndex;
    return copy;
}

void SubShader::Destroy(SubShader* subShader)
{
    DeleteTagged(subShader, kSubShaderCategory);
}

void SubShader::AppendPass(ShaderPass* pass)
{
    passes.PushBack(pass);
    ++passCount;
}

void SubShader::RemovePassAt(int32_t index)
{
    passes[uint32_t(index)]->Release();
    passes.Erase(passes.begin() + index, passes.begin() + index + 1);
    --passCount;
}

// Works in two sweeps: the first drops what the device rejects and notes its mode and group as
// bits, the second drops the passes that share one of them. A false from inside the first sweep
// can leave the list already shortened, so the caller has to give up the whole sub-shader.
bool SubShader::RemoveUnsupportedPasses(const char* shaderName)
{
    uint32_t removedModes = 0;
    uint32_t removedGroups = 0;
    bool removedAny = false;
    // The index moves on only for a kept pass, since a removal slides the next one into the same
    // slot.
    for (int32_t i = 0; i < int32_t(passes.size());)
    {
        ShaderPass* pass = passes[uint32_t(i)];
        pass->RefreshMode();
        if (pass->IsSupported(shaderName))
        {
            ++i;
            continue;
        }
        const auto mode = pass->GetTags().find(ShaderTagRegistry::kPassModeTag);
        if (mode == pass->GetTags().end() || IsEssentialModeValue(mode->second))
            return false;
        // Read before RemovePassAt, which gives up the list's reference; the pass may be gone
        // afterwards.
        const int32_t modeIndex = pass->GetModeIndex();
        removedModes |= 1u << uint32_t(modeIndex);
        const int32_t group = GetPassGroupOfMode(modeIndex);
        if (group != kNoPassGroup)
            removedGroups |= 1u << uint32_t(group);
        RemovePassAt(i);
        removedAny = true;
    }
    // Needed as a sweep of its own because a pass ahead of the rejected one was already kept. If
    // the rejected pass was of group 2, bit 4 is set and every remaining pass of group 2 goes,
    // supported or not.
    if (removedModes != 0)
    {
        // A group is drawn by all its passes or not at all.
        for (int32_t i = 0; i < int32_t(passes.size());)
        {
            const int32_t modeIndex = passes[uint32_t(i)]->GetModeIndex();
            const int32_t group = GetPassGroupOfMode(modeIndex);
            const bool inGroup = group != kNoPassGroup && (removedGroups & (1u << uint32_t(group))) != 0;
            if (inGroup || (removedModes & (1u << uint32_t(modeIndex))) != 0)
                RemovePassAt(i);
            else
                ++i;
        }
    }
    // Erasing shifts the later passes down, so the stored index is looked up afresh and becomes -1
    // if the tagged pass itself went.
    if (ownTaggedPassIndex >= 0 && removedAny)
        ownTaggedPassIndex = FindPassWithMode(kTaggedPassModeEntry);
    if (passes.empty())
    {
        LogFormat("A sub-shader has no pass the device can run and is dropped.\n");
        LogFormat("Shader: %s\n", shaderName ? shaderName : "");
        return false;
    }
    return true;
}

void SubShader::Summarize(const Shader* shader)
{
    passGroupMask = 0;
    hasMode5Pass = 0;
    hasFlaggedMode4Pass = 0;
    mode5PassNeedsExtra = 0;
    usesGroups023 = 0;
    bool sawMode0 = false;
    for (const ShaderPass* pass : passes)
    {
        const int32_t modeIndex = pass->GetModeIndex();
        const int32_t group = GetPassGroupOfMode(modeIndex);
        if (group != kNoPassGroup)
            passGroupMask |= 1u << uint32_t(group);
        // 0xD is bits 0, 2 and 3: a pass of group 2 adds 4 to the mask and sets the flag, while
        // group 1 alone gives 2 and leaves it 0.
        if (passGroupMask & 0xDu)
            usesGroups023 = 1;
        if (modeIndex == 5)
        {
            hasMode5Pass = 1;
            const bool extra = pass->UsesKeywords5To7() ||
                               pass->GetTags().count(ShaderTagRegistry::kPassSummaryTag) != 0;
            mode5PassNeedsExtra |= extra ? 1 : 0;
        }
        if (modeIndex == 4 && (pass->GetModeFlags() & 2u) != 0)
            hasFlaggedMode4Pass = 1;
        // Kept for the fallback after the loop, which sets the mask to 5, groups 0 and 2.
        // usesGroups023 is decided inside the loop and stays 0 in that case.
        if (modeIndex == 0)
            sawMode0 = true;
    }
    // A sub-shader of plain passes draws on the first two lit paths.
    if (passGroupMask == 0 && sawMode0)
        passGroupMask = 5;
    ownTaggedPassIndex = FindPassWithMode(kTaggedPassModeEntry);
    // The tag can only turn the answer off here; a 0 brought over by CreateCopy is not raised
    // again.
    const auto tagged = tags.find(ShaderTagRegistry::kTaggedPassesTag);
    if (tagged != tags.end() && tagged->second == ShaderTagRegistry::kTaggedPassesOffValue)
        hasTaggedPass = 0;
    // -1 leaves the queue to the shader, and a tag text that does not parse is logged and keeps
    // it.
    renderQueue = -1;
    const auto queue = tags.find(ShaderTagRegistry::kRenderQueueTag);
    if (queue != tags.end())
    {
        const String text = ShaderTagRegistry::GetName(queue->second);
        int32_t value = -1;
        if (ParseRenderQueue(text.c_str(), value))
            renderQueue = value;
        else
            LogRenderQueueError(shader, text.c_str());
    }
}

int32_t SubShader::FindPassWithMode(int32_t modeEntry) const
{
    if (modeEntry < 0 || modeEntry >= kPassModeCount)
        return -1;
    // Each tag id stands for one text, so the pass's mode id is compared with
    // the wanted name's: the shadow passes ask this for every caster each
    // frame, and a name per pass would be a search of all tags and a string.
    int32_t wanted = -1;
    // A name without an id cannot be the value of any pass's tag, so the search ends here.
    if (!ShaderTagRegistry::FindId(kPassModeNames[modeEntry], wanted))
        return -1;
    for (uint32_t i = 0; i < passes.size(); ++i)
    {
        const ShaderTagMap& passTags = passes[i]->GetTags();
        const auto mode = passTags.find(ShaderTagRegistry::kPassModeTag);
        if (mode != passTags.end() && mode->second == wanted)
            return int32_t(i);
    }
    return -1;
}
