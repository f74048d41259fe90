/*
 * Describes a whole shader as stored in a file and moves it through a serialization pass, from the
 * shader down to sub-shaders, passes and program variants. Within a pass, names are shared: each
 * variant holds indices into the pass's name table instead of texts. A write therefore packs the
 * names before the table goes out, and a read unpacks them once the table, the mask and the
 * variant lists are all in. Every transfer follows one pattern: open a composite, move the fields
 * in stored order, close it; when it does not open, the object is left alone and nothing is
 * closed.
 */
#pragma once

#include "core/containers/String.h"
#include "gfx/shaders/StoredProgramVariant.h"
#include "gfx/shaders/StoredRenderState.h"
#include "gfx/shaders/ShaderTagMap.h"

#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

// The parsed form of a shader as its file holds it: properties, sub-shaders,
// passes with their render states and program variant lists.

template <class T> using ShaderDataVector = std::vector<T, StandardAllocator<T, kShaderDataCategory>>;

// Bytewise order of texts (bytes as unsigned), usable with string views.
struct PassNameLess
{
    using is_transparent = void;
    // Both overloads give a view without copying, so a look-up by string view needs no temporary
    // String.
    static std::string_view View(const String& s) { return std::string_view(s.data(), s.size()); }
    static std::string_view View(std::string_view s) { return s; }
    template <class A, class B> bool operator()(const A& a, const B& b) const { return View(a) < View(b); }
};

// The parameter and keyword names of one pass's variants, each with a dense
// index in first-insertion order.
class PassNameTable
{
public:
    using Map = std::map<String, int32_t, PassNameLess, StandardAllocator<std::pair<const String, int32_t>,
                                                                          kShaderDataCategory>>;
    // The text's index; a new text gets the number of entries.
    int32_t Intern(std::string_view text);
    void Clear() { m_Map.clear(); }
    // Gives write access for reading a stored table, whose indices are entered as they come and
    // need not be dense.
    Map& GetMap() { return m_Map; }
    const Map& GetMap() const { return m_Map; }

private:
    Map m_Map;
};

struct StoredTextureDefault
{
    String name;
    int32_t dimension = 0;
};

// One declared shader property. The four floats and the texture default are both stored whatever
// the kind is.
struct StoredProperty
{
    String name;
    String description;
    ShaderDataVector<String> attributes;
    int32_t kind = 0;
    uint32_t flags = 0;
    float defaultValue[4] = {};
    StoredTextureDefault textureDefault;
};

// Sizes the program lists, the field names and the walks over the mask. Raising it also needs a
// new entry in kProgramListFields, since a missing one would be a null pointer.
constexpr int32_t kProgramKindCount = 6;

// One pass of a sub-shader. The members for all three kinds exist side by side and all are stored,
// whichever kind the pass has.
struct StoredPass
{
    // 0 normal pass, 1 use-pass reference, 2 grab pass.
    int32_t kind = 0;
    StoredRenderState state;
    // Bit k set when program kind k is present.
    uint32_t programMask = 0;
    // Kind 0 is never stored.
    ShaderArrayVector<StoredProgramVariant> programs[kProgramKindCount];
    bool passFlag = false;
    // A shader name and a pass name joined by a slash.
    String useName;
    String passName;
    String grabTextureName;
    ShaderTagMap tags;
    // Derived data: each write rebuilds it from the variants, so changes made to it by hand are
    // lost.
    PassNameTable nameTable;
};

struct StoredSubShader
{
    ShaderDataVector<StoredPass> passes;
    ShaderTagMap tags;
    int32_t lod = 0;
};

struct StoredDependency
{
    String name;
    String shaderName;
};

// Root of the stored form; it owns everything below it by value, so copying a shader copies all
// its passes and variants.
struct StoredShader
{
    ShaderDataVector<StoredProperty> properties;
    ShaderDataVector<StoredSubShader> subShaders;
    String name;
    String secondName;
    String fallbackName;
    ShaderDataVector<StoredDependency> dependencies;
    bool quietWhenUnsupported = false;
};

// Before a pass is written: rebuilds its name table from the parameter names
// of every present kind, then the keyword names of each variant, and sets the
// indices. After a pass is read: gives the parameters their names back and
// rebuilds each variant's keyword bits, registering the keywords; indices not
// in the table are skipped.
void PackProgramVariantNames(StoredPass& pass);
// Needs the name table, the mask and the variants' indices in place.
void UnpackProgramVariantNames(StoredPass& pass);

// Indexed by program kind, so the entry for kind 0 keeps the others in step although the transfer
// starts at 1.
inline constexpr const char* const kProgramListFields[kProgramKindCount] = {
    "progKind0", "progKind1", "progKind2", "progKind3", "progKind4", "progKind5"};

template <class Pass> void TransferPassNameTable(Pass& pass, PassNameTable& table, const char* name)
{
    // The map is read into pairs and entered after: keys of a std::map cannot be filled in place.
    using Pairs = std::vector<std::pair<String, int32_t>, StandardAllocator<std::pair<String, int32_t>,
                                                                            MemoryCategory::Temporary>>;
    Pairs pairs;
    // Only a pass that writes out contents needs the entries; a reader fills the pairs itself and
    // a layout description needs none. They come in the map's order, by text and not by index.
    if constexpr (!PassTraits<Pass>::kReads && !PassTraits<Pass>::kDescribesLayout)
    {
        pairs.reserve(table.GetMap().size());
        for (const auto& [text, index] : table.GetMap())
            pairs.emplace_back(text, index);
    }
    bool read = false;
    TransferPairArray(
        pass, pairs, name, 8,
        [&read](Pass& p, String& key)
        {
            // Set by the first key that passes through, which shows that at least one pair was
            // visited.
            read = true;
            TransferString(p, key, kPairFirstFieldName);
        },
        [](Pass& p, int32_t& index) { p.TransferScalar(index, kPairSecondFieldName, kSInt32TypeName, 0); });
    if constexpr (PassTraits<Pass>::kReads)
    {
        // A by-name read that met no pair leaves the table as it was. Any other reader replaces
        // it, even with an empty one.
        if (read || !PassTraits<Pass>::kReadsByName)
        {
            table.Clear();
            // When a text occurs twice, emplace keeps the first pair and drops the later one.
            for (auto& [text, index] : pairs)
                table.GetMap().emplace(std::move(text), index);
        }
    }
}

template <class Pass> void TransferStoredTextureDefault(Pass& pass, StoredTextureDefault& value, const char* name)
{
    if (!pass.BeginComposite(name, kStoredTextureDefaultType, &value, 0))
        return;
    TransferString(pass, value.name, "m_DefaultName");
    pass.TransferScalar(value.dimension, "m_Dimension", kSInt32TypeName, 0);
    pass.EndComposite();
}

template <class Pass> void TransferStoredProperty(Pass& pass, StoredProperty& property)
{
    if (!pass.BeginComposite(kArrayElementFieldName, kStoredPropertyType, &property, 0))
        return;
    TransferString(pass, property.name, "m_Name");
    TransferString(pass, property.description, "m_Description");
    TransferStringArray(pass, property.attributes, "m_Attributes");
    pass.TransferScalar(property.kind, "m_Type", kSInt32TypeName, 0);
    pass.TransferScalar(property.flags, "m_Flags", kUInt32TypeName, 0);
    static const char* const valueNames[4] = {"m_DefValue0", "m_DefValue1", "m_DefValue2", "m_DefValue3"};
    // The components are four separate float fields and not an array, so no element count is
    // stored.
    for (int i = 0; i < 4; ++i)
        pass.TransferScalar(property.defaultValue[i], valueNames[i], kFloatTypeName, 0);
    TransferStoredTextureDefault(pass, property.textureDefault, "m_DefTexture");
    pass.EndComposite();
}

// Moves one pass together with its name table. Writing changes the object too: the table and the
// name indices in its variants are rebuilt first, which is why the parameter is not const.
template <class Pass> void TransferStoredPass(Pass& pass, StoredPass& stored)
{
    if (!pass.BeginComposite(kArrayElementFieldName, kStoredPassType, &stored, 0))
        return;
    // Must come before the table is transferred, or the file would get old names and indices.
    // Passes that only describe the layout or remap references skip it, as they store no names.
    if constexpr (!PassTraits<Pass>::kReads && !PassTraits<Pass>::kDescribesLayout &&
                  !PassTraits<Pass>::kRemapsReferences)
        PackProgramVariantNames(stored);
    TransferPassNameTable(pass, stored.nameTable, "m_NameTable");
    pass.TransferScalar(stored.kind, "m_Type", kSInt32TypeName, 0);
    TransferStoredRenderState(pass, stored.state, "m_State");
    pass.TransferScalar(stored.programMask, "m_ProgramMask", kUInt32TypeName, 0);
    // Starts at 1 because kind 0 has no stored list. The lists go through whether or not their
    // mask bit is set, so the fields are the same for every pass.
    for (int32_t kind = 1; kind < kProgramKindCount; ++kind)
    {
        if (!pass.BeginComposite(kProgramListFields[kind], kStoredProgramListType, &stored.programs[kind], 0))
            continue;
        TransferArray(pass, stored.programs[kind], "m_Variants", 32, 0,
                      [](Pass& p, StoredProgramVariant& variant)
                      { TransferStoredProgramVariant(p, variant, kArrayElementFieldName); });
        pass.EndComposite();
    }
    pass.TransferScalar(stored.passFlag, "m_PassFlag", kBoolTypeName, 0);
    pass.Align();
    TransferString(pass, stored.useName, "m_UseName");
    TransferString(pass, stored.passName, "m_Name");
    TransferString(pass, stored.grabTextureName, "m_TextureName");
    TransferShaderTagMap(pass, stored.tags, "m_Tags");
    // Comes after the lists, since it resolves the indices they hold; the mask and the table were
    // read further up.
    if constexpr (PassTraits<Pass>::kReads)
        UnpackProgramVariantNames(stored);
    pass.EndComposite();
}

template <class Pass> void TransferStoredSubShader(Pass& pass, StoredSubShader& subShader)
{
    if (!pass.BeginComposite(kArrayElementFieldName, kStoredSubShaderType, &subShader, 0))
        return;
    TransferArray(pass, subShader.passes, "m_Passes", 64, 0,
                  [](Pass& p, StoredPass& stored) { TransferStoredPass(p, stored); });
    TransferShaderTagMap(pass, subShader.tags, "m_Tags");
    pass.TransferScalar(subShader.lod, "m_LOD", kSInt32TypeName, 0);
    pass.EndComposite();
}

// Entry point for a whole shader. The properties sit in a composite of their own around the list,
// while sub-shaders and dependencies are plain arrays of the shader.
template <class Pass> void TransferStoredShader(Pass& pass, StoredShader& shader, const char* name)
{
    if (!pass.BeginComposite(name, kStoredShaderType, &shader, 0))
        return;
    if (pass.BeginComposite("m_Properties", kStoredPropertyListType, &shader.properties, 0))
    {
        TransferArray(pass, shader.properties, "m_List", 32, 0,
                      [](Pass& p, StoredProperty& property) { TransferStoredProperty(p, property); });
        pass.EndComposite();
    }
    TransferArray(pass, shader.subShaders, "m_SubShaders", 12, 0,
                  [](Pass& p, StoredSubShader& subShader) { TransferStoredSubShader(p, subShader); });
    TransferString(pass, shader.name, "m_Name");
    TransferString(pass, shader.secondName, "m_SecondName");
    TransferString(pass, shader.fallbackName, "m_FallbackName");
    TransferArray(pass, shader.dependencies, "m_Dependencies", 8, 0,
                  [](Pass& p, StoredDependency& dependency)
                  {
                      // Leaving the lambda skips this one dependency only; the array goes on with
                      // the next.
                      if (!p.BeginComposite(kArrayElementFieldName, kStoredDependencyType, &dependency, 0))
                          return;
                      TransferString(p, dependency.name, "from");
                      TransferString(p, dependency.shaderName, "to");
                      p.EndComposite();
                  });
    pass.TransferScalar(shader.quietWhenUnsupported, "m_QuietWhenUnsupported", kBoolTypeName, 0);
    // Pads after the one-byte flag, so whatever follows the shader starts on a boundary.
    pass.Align();
    pass.EndComposite();
}
