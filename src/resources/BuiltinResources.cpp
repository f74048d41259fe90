#include "resources/BuiltinResources.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "object/serialize/BuiltinFileNames.h"
#include "object/serialize/ObjectStore.h"
#include "object/types/TypeRegistry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
struct BuiltinSpec
{
    const char* name;
    int32_t classId;
    int64_t localId;
};

// The font's material, the font and its texture share one name, as do the sprite
// atlas texture and its sprite.
constexpr BuiltinSpec kBuiltins[kBuiltinResourceCount] = {
    // The shader drawn in place of any that cannot be, and the one the flare
    // renderers load: the shader layer asks for them by these names.
    {"Internal-ErrorShader.shader", 48, 17},
    {"Internal-DepthNormals.shader", 48, 68},
    {"Internal-Flare.shader", 48, 69},
    // What the per-light stencil passes draw their volume marks with.
    {"Internal-StencilWrite.shader", 48, 70},
    // The deferred paths' light shaders, which the camera takes when the
    // project's shader settings name none, and the LDR lighting resolve.
    {"Internal-DeferredShading.shader", 48, 71},
    {"Internal-PrePassLighting.shader", 48, 72},
    {"Internal-LightingResolve.shader", 48, 73},
    // The plain copy of the blits (image effects hand their picture on with it).
    {"Internal-BlitCopy.shader", 48, 74},
    // The texture as it is, unlit: the VR splash draws its quad with it when
    // the project has no shader of its name.
    {"Unlit-Texture.shader", 48, 75},
    // The lighting debug view's texture preview and its frame.
    {"Internal-LightingPreview.shader", 48, 76},
    {"Internal-LightingSolidColour.shader", 48, 77},
    // Its chart overlay: a mesh's lightmap charts over the preview.
    {"Internal-LightingChartOverlay.shader", 48, 78},
    // The material of the clears a device draws, and its shader.
    {"Internal-Clear.shader", 48, 79},
    {"Internal-Clear.mat", 21, 80},
    {"Font.shader", 48, 10101},
    {kEarlyBuiltinTextureName, 28, 10001},
    {"Sans.ttf", 21, 10100},
    {"Sans.ttf", 128, 10102},
    {"Sans.ttf", 28, 10103},
    {"Checker.png", 28, 10400},
    {"Knob.psd", 28, 10401},
    {"Background.psd", 28, 10402},
    {"Sprite.psd", 28, 10403},
    {"Sprite.psd", 213, 10404},
    {"Checkmark.psd", 28, 10407},
    {"Dropdown.psd", 28, 10408},
    {"InputField.psd", 28, 10409},
    {"Mask.psd", 28, 10410},
    {"Panel.psd", 28, 10411},
    {"White.png", 28, 10413},
    {"Black.png", 28, 10414},
    // The engine's logo on the splash screen, its texture and its sprite.
    {"SplashEngineLogo.png", 28, 10415},
    {"SplashEngineLogo.png", 213, 10416},
    {"Noise01.png", 28, 11001},
    {"Noise02.png", 28, 11002},
    {"Noise03.png", 28, 11003},
    {"Noise04.png", 28, 11004},
    {"Noise05.png", 28, 11005},
    {"Noise06.png", 28, 11006},
    {"Noise07.png", 28, 11007},
    {"Noise08.png", 28, 11008},
    {"Noise09.png", 28, 11009},
    {"Noise10.png", 28, 11010},
    {"Noise11.png", 28, 11011},
    {"Noise12.png", 28, 11012},
    {"Noise13.png", 28, 11013},
    {"Noise14.png", 28, 11014},
    {"Noise15.png", 28, 11015},
    {"Noise16.png", 28, 11016},
    {"Noise17.png", 28, 11017},
    {"Noise18.png", 28, 11018},
    {"Noise19.png", 28, 11019},
    {"Noise20.png", 28, 11020},
    {"Noise21.png", 28, 11021},
    {"Noise22.png", 28, 11022},
    {"Noise23.png", 28, 11023},
    {"Noise24.png", 28, 11024},
    {"Noise25.png", 28, 11025},
    {"Noise26.png", 28, 11026},
    {"Cube.mesh", 43, 10200},
    {"Cylinder.mesh", 43, 10202},
    {"Sphere.mesh", 43, 10203},
    {"Capsule.mesh", 43, 10204},
    {"Plane.mesh", 43, 10205},
    {"Quad.mesh", 43, 10206},
    {"Icosphere.mesh", 43, 10207},
    {"Cone.mesh", 43, 10208},
    {"Torus.mesh", 43, 10209},
    {"Prism.mesh", 43, 10210},
    {"Pyramid.mesh", 43, 10211},
    {"Disc.mesh", 43, 10212},
    {"Arrow.mesh", 43, 10213},
    // The deferred light passes' volume for lights that cover much of the
    // screen: it encloses the unit sphere, where the scripts' sphere is a
    // textured one of radius 0.5.
    {"Internal-LightSphere.mesh", 43, 10214},
    {"ScriptComponent", 114, 11000},
    {"Engine.Core.dll", 115, 11998},
    {"Engine.UI.dll", 115, 11999},
    {"Engine.Networking.dll", 115, 12001},
};

BuiltinResourceTable* g_Table = nullptr;
bool g_Built = false;

int32_t ClassIdOf(const TypeInfo* type)
{
    return type ? type->persistentClassId : -1;
}

// Name byte-wise, then no class before any class, then the smaller class id.
bool EntryLess(const BuiltinResourceEntry& entry, const char* name, const TypeInfo* type)
{
    const int order = std::strcmp(entry.name, name);
    if (order != 0)
        return order < 0;
    if (!entry.type || !type)
        return !entry.type && type;
    return ClassIdOf(entry.type) < ClassIdOf(type);
}
} // namespace

BuiltinResourceTable::BuiltinResourceTable() = default;

void BuiltinResourceTable::RegisterBuiltinResources()
{
    m_FilePath = kBuiltinResourcesFileName;
    m_AllowAnyName = 1;
    m_Entries.ResizeUninitialized(0);
    ObjectStore* store = GetObjectStore();
    for (const BuiltinSpec& spec : kBuiltins)
    {
        const InstanceId id = store ? store->GetInstanceId(m_FilePath.c_str(), spec.localId) : 0;
        m_Entries.PushBack(BuiltinResourceEntry{spec.name, FindTypeById(spec.classId), spec.localId, id});
    }
    std::stable_sort(m_Entries.begin(), m_Entries.end(),
                     [](const BuiltinResourceEntry& a, const BuiltinResourceEntry& b)
                     { return EntryLess(a, b.name, b.type); });
}

InstanceId BuiltinResourceTable::FindId(const TypeInfo* type, const char* name) const
{
    if (!name)
        return 0;
    const BuiltinResourceEntry* found =
        std::lower_bound(m_Entries.begin(), m_Entries.end(), 0,
                         [name, type](const BuiltinResourceEntry& entry, int) { return EntryLess(entry, name, type); });
    if (found == m_Entries.end() || std::strcmp(found->name, name) != 0 || found->type != type)
        return 0;
    return found->id;
}

SceneObject* BuiltinResourceTable::GetResource(const TypeInfo* type, const char* name) const
{
    if (!name)
        return nullptr;
    if (!m_AllowAnyName && std::strcmp(name, kEarlyBuiltinTextureName) != 0)
        return nullptr;
    const InstanceId id = FindId(type, name);
    SceneObject* object = id != 0 ? FindLiveObject(id) : nullptr;
    if (!object && id != 0)
        object = LoadStoredObject(id);
    if (object && type && object->IsDerivedFrom(type))
        return object;
    char message[512];
    std::snprintf(message, sizeof(message), "%s%s%s", "The resource ", name,
                  " could not be found among the built-in files");
    LogMessage(message, 0, "", kLineBuiltinResourceMissing, 1);
    return nullptr;
}

void BuiltinResourceTable::DestroyResources()
{
    for (const BuiltinResourceEntry& entry : m_Entries)
    {
        if (SceneObject* object = entry.id != 0 ? FindLiveObject(entry.id) : nullptr)
            DestroySceneObject(object);
    }
    m_Entries.Free();
}

void CreateBuiltinResourceTable()
{
    if (!g_Table)
        g_Table = NewTagged<BuiltinResourceTable>(kResourceTableCategory);
    g_Built = false;
}

void BuildBuiltinResources()
{
    if (!g_Table)
        CreateBuiltinResourceTable();
    g_Table->RegisterBuiltinResources();
    g_Built = true;
}

bool AreBuiltinResourcesBuilt()
{
    return g_Built;
}

BuiltinResourceTable* GetBuiltinResourceTable()
{
    return g_Table;
}

void DestroyBuiltinResourceTable()
{
    DeleteTagged(g_Table, kResourceTableCategory);
    g_Table = nullptr;
    g_Built = false;
}
