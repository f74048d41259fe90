/*
 * Converts the names in a pass's program variants to indices into one shared table, and back.
 * Packing clears the table and walks the variants twice, first for parameter names and then for
 * keywords. Unpacking inverts the table, copies the texts back into the records and rebuilds the
 * keyword bits. Both visit only the kinds in the program mask, so the mask must be set before they
 * run; unpacking also needs the table and the variants to have been read.
 */
#include "gfx/shaders/StoredShader.h"

#include "core/containers/HashMap.h"

int32_t PassNameTable::Intern(std::string_view text)
{
    const Map::iterator found = m_Map.find(text);
    if (found != m_Map.end())
        return found->second;
    // The size is the next free index only while the table has been filled through this method
    // alone since it was cleared. After two texts got 0 and 1, a third gets 2, and the first one
    // asked for again still gives 0.
    const int32_t index = int32_t(m_Map.size());
    m_Map.emplace(String(text), index);
    return index;
}

namespace
{

// Visits every named record of a variant in the order both conversions use.
template <class Visit> void ForEachNamedRecord(StoredProgramVariant& variant, Visit&& visit)
{
    for (StoredVectorParam& param : variant.vectorParams)
        visit(param.name, param.nameIndex);
    for (StoredMatrixParam& param : variant.matrixParams)
        visit(param.name, param.nameIndex);
    for (StoredTextureParam& param : variant.textureParams)
        visit(param.name, param.nameIndex);
    for (StoredBufferParam& param : variant.bufferParams)
        visit(param.name, param.nameIndex);
    for (StoredConstantBuffer& buffer : variant.constantBuffers)
    {
        visit(buffer.name, buffer.nameIndex);
        for (StoredVectorParam& param : buffer.vectorParams)
            visit(param.name, param.nameIndex);
        for (StoredMatrixParam& param : buffer.matrixParams)
            visit(param.name, param.nameIndex);
    }
    for (StoredIndexedParam& param : variant.constantBufferBindings)
        visit(param.name, param.nameIndex);
    for (StoredIndexedParam& param : variant.indexedParams)
        visit(param.name, param.nameIndex);
}

// The mask decides, not the lists: with a mask of 6 only kinds 1 and 2 are walked, and a filled
// list whose bit is clear is passed over.
template <class Visit> void ForEachPresentVariant(StoredPass& pass, Visit&& visit)
{
    for (int32_t kind = 0; kind < kProgramKindCount; ++kind)
    {
        if (!(pass.programMask & (1u << kind)))
            continue;
        for (StoredProgramVariant& variant : pass.programs[kind])
            visit(variant);
    }
}

// A text no name can be: the hash map's deleted key.
const char kDeletedNameKey[] = "\x01\x02\x03";

} // namespace

void PackProgramVariantNames(StoredPass& pass)
{
    PassNameTable& table = pass.nameTable;
    // Indices from an earlier packing lose their meaning here; the walks below assign new ones.
    table.Clear();
    // The same few names repeat over hundreds of variants: a hash look-up
    // answers the repeats, and only a first sighting enters the ordered table.
    // Keys point into the records' own names, which outlive the packing.
    NameHashMap<int32_t, MemoryCategory::Temporary> seen(nullptr, kDeletedNameKey);
    const auto intern = [&](const String& name)
    {
        // One insert both looks up and reserves: the 0 is a placeholder that a first sighting
        // replaces at once with the table's index.
        const auto [slot, inserted] = seen.insert({name.c_str(), 0});
        if (inserted)
            slot->second = table.Intern(std::string_view(name.data(), name.size()));
        return slot->second;
    };
    ForEachPresentVariant(pass, [&](StoredProgramVariant& variant)
                          { ForEachNamedRecord(variant, [&](String& name, int32_t& index) { index = intern(name); }); });
    // Runs after the walk over all parameters, so texts used only as keywords get the highest
    // indices. A text that is both a parameter and a keyword shares one entry.
    ForEachPresentVariant(pass,
                          [&](StoredProgramVariant& variant)
                          {
                              // The list is derived from the keyword bits and rebuilt in full, in
                              // ascending order of keyword number.
                              variant.keywordIndices.Free();
                              for (int32_t k = 0; k < KeywordSet::kBitCount; ++k)
                              {
                                  if (!variant.keywords.IsEnabled(k))
                                      continue;
                                  const String name(GetKeywordName(k));
                                  variant.keywordIndices.PushBack(uint16_t(intern(name)));
                              }
                          });
}

void UnpackProgramVariantNames(StoredPass& pass)
{
    // Index to text: dense indices in a vector, any others in a map.
    const PassNameTable::Map& map = pass.nameTable.GetMap();
    const uint32_t count = uint32_t(map.size());
    // A table numbered by Intern has exactly the indices 0 to count - 1 and fills this vector
    // without gaps. One read from a file may hold any numbers.
    DynamicArray<const String*> dense(MemoryCategory::Temporary);
    dense.ResizeInitialized(count);
    std::map<int32_t, const String*, std::less<int32_t>,
             StandardAllocator<std::pair<const int32_t, const String*>, MemoryCategory::Temporary>>
        sparse;
    for (const auto& [text, index] : map)
    {
        // With the entries a = 0 and b = 5 the count is 2, so a goes to slot 0 and b to the map. A
        // second text with an index already taken also goes to the map, where the dense slot hides
        // it.
        if (index >= 0 && uint32_t(index) < count && !dense[uint32_t(index)])
            dense[uint32_t(index)] = &text;
        else
            sparse.emplace(index, &text);
    }
    const auto find = [&](int32_t index) -> const String*
    {
        if (index >= 0 && uint32_t(index) < count && dense[uint32_t(index)])
            return dense[uint32_t(index)];
        if (sparse.empty())
            return nullptr;
        const auto found = sparse.find(index);
        return found == sparse.end() ? nullptr : found->second;
    };
    // Each table text is registered as a keyword once per pass, not once per variant.
    DynamicArray<int16_t> keywordOfIndex(MemoryCategory::Temporary);
    keywordOfIndex.ResizeUninitialized(count);
    for (uint32_t i = 0; i < count; ++i)
        keywordOfIndex[i] = -1;

    ForEachPresentVariant(pass,
                          [&](StoredProgramVariant& variant)
                          {
                              ForEachNamedRecord(variant,
                                                 [&](String& name, int32_t& index)
                                                 {
                                                     // Marks a record without a stored name; its text
                                                     // stays as it is. The text also stays when the table
                                                     // lacks the index.
                                                     if (index == -1)
                                                         return;
                                                     if (const String* text = find(index))
                                                         name = *text;
                                                 });
                              variant.keywords.Clear();
                              for (uint16_t index : variant.keywordIndices)
                              {
                                  const String* text = find(index);
                                  if (!text)
                                      continue;
                                  int32_t keyword;
                                  // The cache has one slot for each dense index, so a text found
                                  // through the map must be looked up every time.
                                  if (index < count && dense[index] == text)
                                  {
                                      if (keywordOfIndex[index] < 0)
                                          keywordOfIndex[index] = int16_t(GetKeywordIndex(text->c_str()));
                                      keyword = keywordOfIndex[index];
                                  }
                                  else
                                      keyword = GetKeywordIndex(text->c_str());
                                  // No registry answers no index.
                                  if (keyword >= 0 && keyword < KeywordSet::kBitCount)
                                      variant.keywords.Enable(keyword);
                              }
                          });
}
