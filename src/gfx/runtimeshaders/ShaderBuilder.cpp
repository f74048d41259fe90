/*
 * Builds a run-time shader from its stored form, from the top down: CreateRuntimeShader calls
 * BuildRuntimeShaderParts, which fills in the default properties and has CreateSubShader turn
 * stored passes into normal, borrowed or grab passes. Failures are handled by level: a normal or
 * grab pass that cannot be created is left out, an unresolved use-pass drops its sub-shader, and a
 * shader left with no sub-shader is deleted. The dependency list and the listOnly flag are handed
 * down to the lookups of other shaders by name.
 */
#include "gfx/runtimeshaders/ShaderBuilder.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "gfx/runtimeshaders/ProgramVariantSet.h"
#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/runtimeshaders/RuntimeShaderNames.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/shaders/ShaderTagRegistry.h"
#include "gfx/shaders/StoredShader.h"

#include <cstring>

namespace
{

// Property kinds of the stored form.
constexpr int32_t kColorProperty = 0;
constexpr int32_t kTextureProperty = 4;
constexpr uint32_t kPropertyColorFlag = 0x20;
// The mode a pass without a mode tag gets when its render state asks for the default one.
constexpr int32_t kDefaultPassModeValue = 3;

} // namespace

// Kinds 0 and 1 become vectors, 2 and 3 floats and 4 a texture default; a property of another kind
// is skipped. Null means the sheet could not be allocated, while a shader without properties still
// gets an empty sheet.
ParameterSheet* BuildDefaultProperties(const StoredShader& stored)
{
    ParameterSheet* sheet = NewTagged<ParameterSheet>(kRuntimeShaderCategory, kRuntimeShaderCategory);
    if (!sheet)
        return nullptr;
    for (const StoredProperty& property : stored.properties)
    {
        const ShaderPropertyName id(GetShaderPropertyId(property.name.c_str()));
        // Either the kind or the flag bit makes a colour: kind 1 with flags 0x21 gives 0x21 & 0x20
        // = 0x20, so kSheetColor, while kind 1 with flags 0x01 gives 0. A flagged float property
        // passes it on as well.
        const uint32_t flags =
            property.kind == kColorProperty || (property.flags & kPropertyColorFlag) != 0 ? kSheetColor : 0;
        if (property.kind == 2 || property.kind == 3)
        {
            sheet->SetFloat(id, property.defaultValue[0], flags);
        }
        else if (property.kind == kTextureProperty)
        {
            const ShaderTextureDeclaration declaration = {property.textureDefault.dimension,
                                                          property.textureDefault.name.c_str()};
            sheet->SetTextureDefault(id, &declaration);
        }
        else if (property.kind == 0 || property.kind == 1)
        {
            const Vector4 value(property.defaultValue[0], property.defaultValue[1], property.defaultValue[2],
                                property.defaultValue[3]);
            sheet->SetVector(id, value, flags);
        }
    }
    return sheet;
}

ShaderPass* CreateNormalPass(const StoredPass& stored, const Shader* shader)
{
    // Without this capability a pass whose render path tag holds the given value is refused, and
    // CreateSubShader goes on without it. Tags are compared as interned ids, which the statics
    // look up once and keep.
    if (!GetGraphicsCaps().renderingPath3Allowed)
    {
        static const int32_t tagName = ShaderTagRegistry::Intern(kRenderPathTagName);
        static const int32_t tagValue = ShaderTagRegistry::Intern(kRenderPathTagValue);
        const auto found = stored.state.tags.find(tagName);
        if (found != stored.state.tags.end() && found->second == tagValue)
            return nullptr;
    }
    ShaderPass* pass = NewTagged<ShaderPass>(kShaderPassCategory, kShaderPassNormal);
    if (!pass)
        return nullptr;
    pass->SetRenderState(stored.state, pass->GetPropertyIds());
    // A normal pass runs with its render state's tags (the pass record's own
    // map belongs to grab passes). The built-in shader files put a normal
    // pass's tags in the pass record: those fill in what the state lacks.
    ShaderTagMap& tags = pass->GetTags();
    tags = stored.state.tags;
    tags.insert(stored.tags.begin(), stored.tags.end());
    // Checked after both tag maps are merged, so a mode from either one wins over the default.
    if (stored.state.defaultModeFlag && tags.count(ShaderTagRegistry::kPassModeTag) == 0)
        tags[ShaderTagRegistry::kPassModeTag] = kDefaultPassModeValue;
    pass->SetExtraFlag(stored.passFlag ? 1 : 0);
    pass->SetName(stored.state.name);
    for (int32_t kind = 0; kind < kProgramKindCount; ++kind)
    {
        // Bit n of the mask stands for program kind n: a mask of 5 (binary 101) builds sets for
        // kinds 0 and 2 and skips the others.
        if ((stored.programMask & (1u << uint32_t(kind))) == 0)
            continue;
        ProgramVariantSet* set = CreateProgramVariantSet(stored.programs[kind], kind, stored.state.variantBaseValue,
                                                         &pass->GetPropertyIds(), shader);
        if (!set)
            continue;
        // The pass takes its own reference when it keeps the set, so the one from creation is
        // released next. A set without variants is not kept and marks the pass unsupported
        // instead.
        pass->AttachVariantSet(kind, set, shader);
        set->Release();
    }
    // Has to wait until the loop is done: a combination excluded by one program kind is removed
    // from the sets of the others too.
    pass->RemoveExcludedVariants(shader);
    return pass;
}

ShaderPass* CreateGrabPass(const StoredPass& stored)
{
    ShaderPass* pass = NewTagged<ShaderPass>(kShaderPassCategory, kShaderPassGrab);
    if (!pass)
        return nullptr;
    pass->SetName(stored.passName);
    pass->GetTags() = stored.tags;
    if (!stored.grabTextureName.empty())
    {
        pass->SetGrabTextureId(GetShaderPropertyId(stored.grabTextureName.c_str()));
    }
    return pass;
}

// "Custom/Glass/BASE" has its last slash at 12, so the shader is the first 12 characters,
// "Custom/Glass", and the pass the last 17 - 12 - 1 = 4, "BASE". A trailing slash yields an empty
// pass name and still true. shaderName is written before reference is read again, so the two must
// not be the same string.
bool SplitUsePassName(const String& reference, String& shaderName, String& passName)
{
    const size_t slash = reference.rfind('/');
    if (slash == String::npos || slash == 0)
        return false;
    shaderName.assign(reference.data(), slash);
    passName.assign(reference.data() + slash + 1, reference.size() - slash - 1);
    return true;
}

bool ResolveUsePass(const String& reference, DynamicArray<ShaderPass*>& out, ShaderDependencyList& dependencies,
                    bool listOnly)
{
    String shaderName;
    String passName;
    if (!SplitUsePassName(reference, shaderName, passName))
        return false;
    const Shader* source = FindShaderForDependency(shaderName.c_str(), dependencies, listOnly);
    const RuntimeShader* runtime = source ? source->GetRuntimeShader() : nullptr;
    if (!runtime)
        return false;
    // FindPassesByName appends to out, which may already hold passes, so success is judged by
    // growth and not by out being non-empty.
    const uint32_t before = out.size();
    runtime->FindPassesByName(passName, out);
    return out.size() != before;
}

SubShader* CreateSubShader(const StoredSubShader& stored, ShaderDependencyList& dependencies, bool listOnly,
                           const Shader* shader)
{
    SubShader* subShader = NewTagged<SubShader>(kSubShaderCategory);
    if (!subShader)
        return nullptr;
    subShader->passes.Reserve(uint32_t(stored.passes.size()));
    for (const StoredPass& pass : stored.passes)
    {
        if (pass.kind == kShaderPassNormal)
        {
            if (ShaderPass* created = CreateNormalPass(pass, shader))
                subShader->AppendPass(created);
        }
        else if (pass.kind == kShaderPassUsePass)
        {
            DynamicArray<ShaderPass*> found{MemoryCategory::Temporary};
            if (!ResolveUsePass(pass.useName, found, dependencies, listOnly))
            {
                SubShader::Destroy(subShader);
                return nullptr;
            }
            for (ShaderPass* borrowed : found)
                subShader->AppendPass(borrowed);
        }
        else if (pass.kind == kShaderPassGrab)
        {
            if (ShaderPass* created = CreateGrabPass(pass))
                subShader->AppendPass(created);
        }
    }
    subShader->tags = stored.tags;
    subShader->lod = stored.lod;
    return subShader;
}

RuntimeShader* BuildRuntimeShaderParts(const StoredShader& stored, ShaderDependencyList& dependencies,
                                       bool listOnly, const Shader* shader)
{
    // A full build starts with an empty dependency list; with listOnly the caller's entries are
    // kept and passed on to the lookups.
    if (!listOnly)
        dependencies.clear();
    RuntimeShader* runtime = NewTagged<RuntimeShader>(kRuntimeShaderCategory);
    if (!runtime)
        return nullptr;
    // A shader never falls back to itself.
    if (stored.fallbackName.empty() || stored.fallbackName != stored.name)
        runtime->GetFallbackName() = stored.fallbackName;
    runtime->GetName() = stored.name;
    runtime->GetSecondName() = stored.secondName;
    for (const StoredDependency& dependency : stored.dependencies)
        runtime->GetDependencies().push_back({dependency.name, dependency.shaderName});
    runtime->SetDefaultProperties(BuildDefaultProperties(stored));
    for (const StoredSubShader& storedSubShader : stored.subShaders)
        if (SubShader* subShader = CreateSubShader(storedSubShader, dependencies, listOnly, shader))
            runtime->GetSubShaders().push_back(subShader);
    // Runs once the shader's own sub-shaders are in the list, and FinishBuild after both, so that
    // it works on the complete list.
    runtime->AppendFallbackSubShaders(stored, dependencies, listOnly);
    runtime->FinishBuild(stored, dependencies, listOnly);
    return runtime;
}

RuntimeShader* CreateRuntimeShader(const StoredShader& stored, ShaderDependencyList& dependencies, bool listOnly,
                                   const Shader* shader)
{
    RuntimeShader* runtime = BuildRuntimeShaderParts(stored, dependencies, listOnly, shader);
    // Two outcomes leave here: null from a failed allocation goes back without a log line, and a
    // shader with at least one sub-shader, fall-backs included, is handed to the caller.
    if (!runtime || runtime->GetSubShaderCount() != 0)
        return runtime;
    if (!stored.quietWhenUnsupported)
    {
        LogFormat("No sub-shader of the shader can run on this device.\n");
        LogFormat("Shader: %s\n", stored.name.c_str());
    }
    DeleteTagged(runtime, kRuntimeShaderCategory);
    return nullptr;
}
