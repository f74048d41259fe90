/*
 * Keeps one process-wide map from key to id list, which is replaced key by key and read by
 * reference.
 */
#include "object/ClassIdLists.h"

#include "core/containers/StringArray.h"

#include <map>

namespace
{
constexpr MemoryCategory kClassIdListCategory = MemoryCategory(50);
using ListMap =
    std::map<int32_t, DynamicArray<int32_t>, std::less<int32_t>,
             StandardAllocator<std::pair<const int32_t, DynamicArray<int32_t>>, kClassIdListCategory>>;

ListMap& Lists()
{
    static ListMap lists;
    return lists;
}
} // namespace

const DynamicArray<int32_t>& GetClassIdList(int32_t key)
{
    // Absent keys share this one list, so a lookup adds nothing to the map.
    static const DynamicArray<int32_t> empty(kClassIdListCategory);
    auto found = Lists().find(key);
    return found == Lists().end() ? empty : found->second;
}

void SetClassIdList(int32_t key, const int32_t* ids, uint32_t count)
{
    // An existing key keeps its list object, so references handed out earlier see the new ids.
    DynamicArray<int32_t>& list = Lists().try_emplace(key, kClassIdListCategory).first->second;
    list.ResizeUninitialized(0);
    for (uint32_t i = 0; i < count; ++i)
        list.PushBack(ids[i]);
}

void ClearClassIdLists()
{
    // Destroys the stored lists, so references to them must not be used afterwards.
    Lists().clear();
}
