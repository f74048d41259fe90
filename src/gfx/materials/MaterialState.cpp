/*
 * Keeps a material's live property values and, for each shader pass, up to four recordings of
 * device state that can be replayed in place of running the pass again. An apply drops the cache
 * if the sheet's layout moved, looks up the pass's record by keywords, and either replays a hit or
 * runs the pass while recording and stores the outcome. The pass keys and records are parallel
 * arrays sharing one layout generation, and the remembered hit is an uncounted shortcut into them,
 * so whatever releases entries must forget it first.
 */
#include "gfx/materials/MaterialState.h"

#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/RecordedDeviceState.h"
#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/shaders/KeywordMaskScope.h"

#include <algorithm>
#include <cstring>

// ---- pass cache records ----------------------------------------------------------------------------

void PassCacheRecord::Init()
{
    // Null recorded pointers matter here: Insert releases whatever non-null pointer it finds in
    // the slot it replaces.
    std::memset(static_cast<void*>(slots), 0, sizeof(slots));
    // No slot has the filled bit yet. Insert takes its victim from order[3], so slots fill as 0,
    // 1, 2, 3, and the fifth insert replaces slot 0 unless a look-up has moved it forward.
    order[0] = 3;
    order[1] = 2;
    order[2] = 1;
    order[3] = 0;
}

void PassCacheRecord::Clear()
{
    for (PassCacheEntry& slot : slots)
    {
        if (slot.recorded)
            slot.recorded->Release();
        slot.recorded = nullptr;
        std::memset(static_cast<void*>(slot.variants), 0, sizeof(slot.variants));
    }
    order[0] = 3;
    order[1] = 2;
    order[2] = 1;
    order[3] = 0;
}

// Expects Find to have tested order[0] already, so the search starts at 1. Filled slots form a
// prefix of the order, which lets the loop stop at the first unfilled one.
PassCacheEntry* PassCacheRecord::FindOlder(const KeywordSet& keywords)
{
    for (int32_t i = 1; i < 4 && (order[i] & kFilled); ++i)
    {
        const uint8_t slotByte = order[i];
        PassCacheEntry& entry = slots[slotByte & 3];
        if (!(entry.keywords == keywords))
            continue;
        // Moves the match to the front and shifts the more recent ones back. With order 83 82 81
        // 80 (hex) and a match in slot 1, i is 2 and the result is 81 83 82 80.
        for (int32_t j = i; j > 0; --j)
            order[j] = order[j - 1];
        order[0] = slotByte;
        return &entry;
    }
    return nullptr;
}

void PassCacheRecord::Insert(const PassCacheEntry& entry)
{
    // Strips the filled bit to get the slot number. Unfilled slots sit at the end of the order, so
    // a live entry is evicted only when all four are filled.
    const uint8_t victim = order[3] & 0x7F;
    PassCacheEntry& slot = slots[victim & 3];
    if (slot.recorded)
        slot.recorded->Release();
    // Copies the pointer without adding a reference, so the caller must not release the recorded
    // object afterwards.
    slot = entry;
    order[3] = order[2];
    order[2] = order[1];
    order[1] = order[0];
    order[0] = uint8_t(victim | kFilled);
}

// ---- states ----------------------------------------------------------------------------------------

MaterialState::MaterialState() = default;

// The records hold raw pointers, so their references have to be given back explicitly here.
MaterialState::~MaterialState()
{
    ClearPassCache();
}

MaterialState* MaterialState::Create()
{
    return NewTagged<MaterialState>(kMaterialStateCategory);
}

MaterialState* MaterialState::CreateCopy(const MaterialState& source)
{
    MaterialState* copy = Create();
    if (copy)
        copy->CopyFrom(source);
    return copy;
}

void MaterialState::CopyFrom(const MaterialState& source)
{
    shader = source.shader;
    sheet.CopyFrom(source.sheet);
    keywords = source.keywords;
    taggedPassHash = source.taggedPassHash;
    renderStateHash = source.renderStateHash;
    flags = source.flags;
    owner = source.owner;
    tagOverrides = source.tagOverrides;
    // Existing entries were recorded from the previous values, and the source's entries are not
    // shared. The reference count is left alone as well.
    ClearPassCache();
}

void MaterialState::Release()
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last holder. The
    // acquire-release order makes the other holders' earlier writes visible before the state is
    // destroyed.
    if (m_ReferenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        DeleteTagged(this, kMaterialStateCategory);
}

const TagOverride* MaterialState::FindTagOverride(int32_t tagId) const
{
    const TagOverride* end = tagOverrides.end();
    const TagOverride* found = std::lower_bound(tagOverrides.begin(), end, tagId,
                                                [](const TagOverride& entry, int32_t id) { return entry.tagId < id; });
    return found != end && found->tagId == tagId ? found : nullptr;
}

// Keeps the table sorted by tag id with one entry per tag, which the binary searches rely on.
// Removing an absent tag does nothing.
void MaterialState::SetTagOverride(int32_t tagId, int32_t valueId)
{
    TagOverride* end = tagOverrides.end();
    TagOverride* found = std::lower_bound(tagOverrides.begin(), end, tagId,
                                          [](const TagOverride& entry, int32_t id) { return entry.tagId < id; });
    const bool present = found != end && found->tagId == tagId;
    if (valueId < 0)
    {
        if (present)
            tagOverrides.Erase(found, found + 1);
        return;
    }
    if (present)
    {
        found->valueId = valueId;
        return;
    }
    // Taken as an index before PushBack, because growing the array can move its storage and leave
    // found dangling.
    const uint32_t index = uint32_t(found - tagOverrides.begin());
    tagOverrides.PushBack(TagOverride{tagId, valueId});
    TagOverride* data = tagOverrides.data();
    // The push only makes room; the tail then shifts up by one and the entry is written in its
    // place. Adding 7 to ids 2, 5, 9 gives index 2, then 2 5 9 7, then 2 5 9 9, and finally 2 5 7
    // 9.
    std::move_backward(data + index, data + tagOverrides.size() - 1, data + tagOverrides.size());
    data[index] = TagOverride{tagId, valueId};
}

void MaterialState::ClearPassCache()
{
    // The hit points at a recorded object without a reference of its own, so it must go before the
    // records release theirs. m_LastRecord may stay stale, since its users check it against the
    // array size.
    ForgetHit();
    for (PassCacheRecord& record : m_PassRecords)
        record.Clear();
    m_PassKeys.ResizeUninitialized(0);
    m_PassRecords.ResizeUninitialized(0);
}

// The returned reference lasts until the arrays next change: adding another pass may move the
// records, and clearing the cache removes them.
PassCacheRecord& MaterialState::FindPassRecord(const ShaderPass* pass)
{
    ForgetHit();
    if (m_LastRecord < m_PassKeys.size() && m_PassKeys[m_LastRecord] == pass)
        return m_PassRecords[m_LastRecord];
    for (uint32_t i = 0; i < m_PassKeys.size(); ++i)
        if (m_PassKeys[i] == pass)
        {
            m_LastRecord = i;
            return m_PassRecords[i];
        }
    // One generation stands for all the records, so callers run DropIfLayoutMoved first; otherwise
    // a new record could join entries from an older layout.
    if (m_PassKeys.size() == 0)
        m_RecordedLayout = sheet.GetLayoutGeneration();
    m_LastRecord = m_PassKeys.size();
    m_PassKeys.PushBack(pass);
    PassCacheRecord record;
    record.Init();
    return m_PassRecords.PushBack(record);
}

const uint32_t* MaterialState::ApplyPassCached(ShaderGlobalState& global, Shader* shaderToUse, ShaderPass& pass,
                                               int32_t passIndex, bool useCache, GrabCaptureStore* store,
                                               ProgramVariant** outVariants)
{
    GraphicsDevice* device = GetGraphicsDevice();
    const bool cacheable = useCache && global.jobs == 0 && device;
    bool recording = false;
    if (cacheable)
    {
        DropIfLayoutMoved();
        PassCacheRecord& record = FindPassRecord(&pass);
        if (PassCacheEntry* hit = record.Find(global.keywords))
        {
            // Has to follow FindPassRecord, which forgets the hit. Later calls can then replay
            // without searching the record.
            RememberHit(&pass, hit);
            hit->recorded->Replay(global.sheet, sheet);
            if (outVariants)
                std::memcpy(static_cast<void*>(outVariants), hit->variants, sizeof(hit->variants));
            return ChannelMaskOf(hit->variants);
        }
        // Grab passes and passes with draw-time states run normally and are not recorded, so their
        // records gain no entries here.
        if (pass.GetKind() != kShaderPassGrab && !pass.HasDrawTimeStates())
            recording = device->BeginStateRecording();
    }
    // Starts out null so that a program kind the pass does not set is cached and handed back as
    // null.
    ProgramVariant* variants[kProgramKindCount] = {};
    const uint32_t* result = pass.Apply(int32_t(renderStateHash), &sheet, global, shaderToUse, passIndex, store, variants);
    if (outVariants)
        std::memcpy(static_cast<void*>(outVariants), variants, sizeof(variants));
    if (recording)
    {
        RecordedDeviceState* recorded = nullptr;
        // Every recording that was begun is ended here, but an entry is stored only if the device
        // reports success and yields an object.
        if (device->EndStateRecording(recorded, &global.sheet) && recorded)
        {
            PassCacheEntry entry;
            entry.recorded = recorded;
            entry.keywords = global.keywords;
            std::memcpy(static_cast<void*>(entry.variants), variants, sizeof(variants));
            // The record may have moved while the pass ran, and the entries
            // may have been recorded at a layout the pass changed: find it again.
            DropIfLayoutMoved();
            PassCacheRecord& record = FindPassRecord(&pass);
            record.Insert(entry);
            RememberHit(&pass, &record.Newest());
        }
    }
    return result;
}

// Does the look-up without running the pass or creating a record. On a miss, result is not written
// and the caller has to take the full path.
bool MaterialState::TryReplayCachedSearch(const ShaderGlobalState& global, const ShaderPass& pass,
                                          const uint32_t*& result)
{
    if (global.jobs != 0 || !GetGraphicsDevice())
        return false;
    DropIfLayoutMoved();
    uint32_t index = m_LastRecord;
    if (index >= m_PassKeys.size() || m_PassKeys[index] != &pass)
    {
        index = 0;
        while (index < m_PassKeys.size() && m_PassKeys[index] != &pass)
            ++index;
        // A pass without a record gets one on the full path.
        if (index == m_PassKeys.size())
            return false;
        m_LastRecord = index;
    }
    KeywordSet united;
    // The global state is const here, so the union is built in a local set: global bits 0101 and
    // material bits 0011 search for 0111. ApplyPassWithKeywords stores its entries under the same
    // union, so they are found here.
    for (int32_t i = 0; i < KeywordSet::kWordCount; ++i)
        united.words[i] = global.keywords.words[i] | keywords.words[i];
    PassCacheEntry* hit = m_PassRecords[index].Find(united);
    if (!hit)
        return false;
    RememberHit(&pass, hit);
    hit->recorded->Replay(global.sheet, sheet);
    result = ChannelMaskOf(hit->variants);
    return true;
}

const uint32_t* MaterialState::ApplyPassWithKeywords(ShaderGlobalState& global, Shader* shaderToUse,
                                                     ShaderPass& pass, int32_t passIndex, bool useCache,
                                                     GrabCaptureStore* store, ProgramVariant** outVariants)
{
    // Must live until the call returns, because ApplyPassCached reads the global keywords for the
    // look-up and again for the new entry's key.
    KeywordMaskScope scope(global, keywords);
    return ApplyPassCached(global, shaderToUse, pass, passIndex, useCache, store, outVariants);
}
