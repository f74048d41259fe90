/*
 * Gives each shader keyword name a bit index and converts between 256-bit sets and text. Names
 * live in one InternedTextMap behind s_Registry, and a new name's index is the number of names
 * already present. Parse turns names into bits through GetKeywordIndex and so may register new
 * ones; GetNames goes the other way through GetKeywordName. InitKeywordRegistry has to come first:
 * until then look-ups answer index 255, the empty name or a count of 0.
 */
#include "gfx/shaders/KeywordSet.h"

#include "app/FatalError.h"
#include "core/text/TextUtilities.h"
#include "gfx/shaders/InternedTextMap.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace
{

// The position in this table is the keyword's index, as InitKeywordRegistry registers the names in
// order: LIGHT_DIRECTIONAL is 0, SHADOWS_SHADOWMASK is 27. Moving a name changes its bit in the
// sets.
const char* const kBuiltinKeywords[kBuiltinKeywordCount] = {
    "LIGHT_DIRECTIONAL",   "LIGHT_POINT",        "LIGHT_SPOT",          "LIGHT_POINT_COOKIE",
    "LIGHT_DIR_COOKIE",    "SHADOWS_DEPTH",      "SHADOWS_SCREEN",      "SHADOWS_CUBE",
    "SHADOWS_SOFT",        "SHADOWS_SPLIT",      "LIGHTMAP_OFF",        "LIGHTMAP_ON",
    "DIRLIGHTMAP_OFF",     "DIRLIGHTMAP_ON",     "DYNAMICLIGHTMAP_OFF", "DYNAMICLIGHTMAP_ON",
    "FOG_LINEAR",          "FOG_EXP",            "FOG_EXP2",            "VERTEXLIGHT_ON",
    "HDR_LIGHT_PREPASS_ON", "PROBE_BLENDING",    "PROBE_BOX_PROJECTION", "INSTANCING_ON",
    "STEREO_INSTANCING_ON", "STEREO_MULTIVIEW_ON", "EDITOR_VISUALIZATION", "SHADOWS_SHADOWMASK",
};

std::atomic<InternedTextMap*> s_Registry{nullptr};

// Scratch texts below this size stay on the stack.
constexpr size_t kParseStackLimit = 2000;

// The caller holds the registry's read lock, which the walk over the map needs.
String DescribeOverflow(const InternedTextMap& registry, const char* name)
{
    String message = FormatString("More than %d shader keywords: '%s' is not registered and shares the last "
                                  "index. Registered keywords:",
                                  KeywordSet::kBitCount, name);
    for (const auto& entry : registry.GetMap())
    {
        message += ' ';
        message += entry.first;
    }
    return message;
}

// Appends each name after one space, unless the output is still empty.
void JoinWithSpaces(const StringArray& names, String& text)
{
    text.clear();
    size_t total = 0;
    for (const String& name : names)
        total += name.size();
    // The guard keeps size() - 1 from wrapping on an empty list. FOG_EXP and FOG_EXP2 need 7 + 8 +
    // 1 = 16 characters.
    if (!names.empty())
        total += names.size() - 1;
    text.reserve(total);
    for (const String& name : names)
    {
        if (!text.empty())
            text += ' ';
        text += name;
    }
}

} // namespace

void InitKeywordRegistry()
{
    if (!CreateInternedTextMap(s_Registry))
        return;
    // No other name may be registered before this loop ends, or the built-in names still to come
    // would get higher indices.
    for (const char* name : kBuiltinKeywords)
        GetKeywordIndex(name);
}

void CleanupKeywordRegistry()
{
    DestroyInternedTextMap(s_Registry);
}

bool KeywordRegistryExists()
{
    return s_Registry.load(std::memory_order_acquire) != nullptr;
}

int32_t GetKeywordIndex(const char* name)
{
    InternedTextMap* registry = s_Registry.load(std::memory_order_acquire);
    if (!registry)
        return KeywordSet::kBitCount - 1;
    SpinReadWriteLock& lock = registry->GetLock();
    lock.LockShared();
    const InternedTextMap::Map& map = registry->GetMap();
    const InternedTextMap::Map::const_iterator found = map.find(name);
    if (found != map.end())
    {
        const int32_t index = found->second;
        lock.UnlockShared();
        return index;
    }
    if (map.size() >= size_t(KeywordSet::kBitCount))
    {
        LogMessageOnce(DescribeOverflow(*registry, name), 0x100, nullptr);
        lock.UnlockShared();
        return KeywordSet::kBitCount - 1;
    }
    // Insert takes the write lock itself, so the read lock has to go first.
    lock.UnlockShared();
    // Indices are dense: a name takes the current count. When other threads
    // filled the registry meanwhile, the name is refused and the full path
    // above answers.
    const int32_t index = registry->Insert(name, [](int32_t count)
                                           { return count < KeywordSet::kBitCount ? count : InternedTextMap::kRefuse; });
    // A refusal means 256 names are present, and none is removed while the registry lives, so the
    // second call finds the name or takes the full path and does not recurse again.
    return index == InternedTextMap::kRefuse ? GetKeywordIndex(name) : index;
}

const char* GetKeywordName(int32_t index)
{
    InternedTextMap* registry = s_Registry.load(std::memory_order_acquire);
    if (!registry)
        return "";
    const char* name = registry->FindTextOfId(index);
    return name ? name : "";
}

int32_t GetKeywordCount()
{
    InternedTextMap* registry = s_Registry.load(std::memory_order_acquire);
    if (!registry)
        return 0;
    return registry->Size();
}

int32_t KeywordSet::Count() const
{
    int32_t total = 0;
    for (uint32_t word : words)
        total += __builtin_popcount(word);
    return total;
}

void KeywordSet::GetNames(StringArray& names) const
{
    names.clear();
    names.reserve(size_t(Count()));
    for (int32_t i = 0; i < kBitCount; ++i)
    {
        // A bit without a registered name yields the empty text, which sorts first.
        if (IsEnabled(i))
            names.emplace_back(GetKeywordName(i));
    }
    std::sort(names.begin(), names.end(), StringLess());
}

void KeywordSet::ToString(String& text) const
{
    StringArray names;
    GetNames(names);
    JoinWithSpaces(names, text);
}

// The order of the input does not matter: B, A and A, B both give "A B". Repeated names stay
// repeated, unlike in a KeywordSet.
void JoinKeywordNames(const StringArray& names, String& text)
{
    StringArray sorted(names);
    std::sort(sorted.begin(), sorted.end(), StringLess());
    JoinWithSpaces(sorted, text);
}

void KeywordSet::Parse(const char* text, KeywordSet& set)
{
    set.Clear();
    const size_t length = std::strlen(text);
    char stackBuffer[kParseStackLimit];
    char* buffer = stackBuffer;
    // A name is at most as long as the text, so length + 1 bytes hold the longest one and its
    // zero. 1998 characters still use the stack, 1999 do not.
    if (length + 1 >= kParseStackLimit)
        buffer = static_cast<char*>(
            AllocateTaggedWithFlags(uint32_t(length + 1), 1, MemoryCategory::Temporary, 0, __FILE__, __LINE__));
    size_t position = 0;
    for (;;)
    {
        const char* space = static_cast<const char*>(std::memchr(text + position, ' ', length - position));
        const size_t end = space ? size_t(space - text) : length;
        // Leading, trailing and doubled spaces give end == position and are skipped, so no empty
        // name is registered.
        if (end > position)
        {
            std::memcpy(buffer, text + position, end - position);
            buffer[end - position] = '\0';
            set.Enable(GetKeywordIndex(buffer));
        }
        if (!space)
            break;
        position = end + 1;
    }
    if (buffer != stackBuffer)
        FreeTagged(buffer, MemoryCategory::Temporary);
}
