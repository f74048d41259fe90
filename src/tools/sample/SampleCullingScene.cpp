/*
 * Writes a scene in which a shut gate in a wall hides the boxes behind it, together with the
 * visibility data for it. CullingBoxes is the one list that both halves draw on:
 * CullingDescription turns it into rooms, openings and objects for the builder, and
 * WriteSampleCullingScene makes an entity with a renderer from each entry. The halves meet by
 * position alone, object i being static renderer i, so both must keep the list's order. Scene
 * objects are made and linked by instance id first, then numbered, and written last.
 */
#include "tools/sample/SampleCullingScene.h"

#include "core/memory/DynamicArray.h"
#include "culling/writer/VisibilityDataBuilder.h"
#include "culling/writer/VisibilityRooms.h"
#include "gfx/camera/Camera.h"
#include "gfx/lighting/CullingData.h"
#include "gfx/lighting/SceneRenderData.h"
#include "gfx/materials/Material.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/renderers/mesh/MeshHolder.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/shaders/ShaderTagRegistry.h"
#include "math/Color.h"
#include "math/Vector3.h"
#include "object/Entity.h"
#include "object/serialize/writer/ObjectFileBuilder.h"
#include "scene/culling/VisibilityPortal.h"
#include "scene/script/ScriptComponent.h"
#include "scene/transform/Transform.h"
#include "script/manager/ScriptAsset.h"
#include "tools/builtin/GLSLShaderFile.h"
#include "tools/builtin/WrittenObjects.h"
#include "tools/sample/SampleProject.h"
#include "tools/sample/SampleScene.h"
#include "tools/sample/SampleSceneObjects.h"
#include "tools/sample/SampleUnlitColour.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace
{

constexpr int32_t kClearSolidColor = 2;
constexpr int32_t kForwardRenderPath = 1;

// One box of the scene: its name, world box, colour and room in the data.
struct CullingBox
{
    // The colour is held by address, and WriteSampleCullingScene compares that address to choose
    // the material, so an entry must point at one of the three sample constants and not at a copy.
    const char* name;
    std::array<float, 3> lo, hi;
    const int (*color)[3];
    int32_t room;
};

// The wall's four pieces around the gate, the door in it (room 0, the
// camera's), then the boxes behind the wall (room 1): the order of the static
// renderers and of the data's objects.
std::vector<CullingBox> CullingBoxes()
{
    // The wall is 0.2 thick, centred on its plane. Left and right pieces span the full height, top
    // and bottom only the gate's width, so the four leave a square hole of side 2g, which the door
    // fills exactly.
    const float z0 = kSampleCullingWallZ - 0.1f, z1 = kSampleCullingWallZ + 0.1f;
    const float g = kSampleCullingGateHalf;
    std::vector<CullingBox> boxes = {
        {"WallLeft", {-9.0f, -7.0f, z0}, {-g, 7.0f, z1}, &kSampleCullingWallColor, 0},
        {"WallRight", {g, -7.0f, z0}, {9.0f, 7.0f, z1}, &kSampleCullingWallColor, 0},
        {"WallTop", {-g, g, z0}, {g, 7.0f, z1}, &kSampleCullingWallColor, 0},
        {"WallBottom", {-g, -7.0f, z0}, {g, -g, z1}, &kSampleCullingWallColor, 0},
        {"Door", {-g, -g, z0}, {g, g, z1}, &kSampleCullingDoorColor, 0},
    };
    // A greater kSampleCullingHiddenCount needs more names here, since array entries without an
    // initialiser would be null.
    const char* const names[kSampleCullingHiddenCount] = {"Hidden0", "Hidden1", "Hidden2"};
    const float h = kSampleCullingHiddenSide * 0.5f;
    for (int i = 0; i < kSampleCullingHiddenCount; ++i)
    {
        const float* c = kSampleCullingHiddenCentres[i];
        boxes.push_back({names[i], {c[0] - h, c[1] - h, c[2] - h}, {c[0] + h, c[1] + h, c[2] + h},
                         &kSampleCullingHiddenColor, 1});
    }
    return boxes;
}

// Two rooms filling the tile, parted by the wall's plane and joined through
// the gate's opening both ways, one cluster each; object i is static
// renderer i, the gate's user id follows the renderers'.
VisibilityDataDescription CullingDescription()
{
    VisibilityRooms rooms;
    const float lo[3] = {-10.0f, -10.0f, -5.0f}, hi[3] = {10.0f, 10.0f, 25.0f};
    std::copy(lo, lo + 3, rooms.tileLo);
    std::copy(hi, hi + 3, rooms.tileHi);
    std::copy(lo, lo + 3, rooms.dataLo);
    std::copy(hi, hi + 3, rooms.dataHi);
    const float wall = kSampleCullingWallZ;
    // The rooms share the wall's plane as a border: room 0 runs in z from -5 to the wall, room 1
    // from the wall to 25.
    rooms.rooms = {{{lo[0], lo[1], lo[2]}, {hi[0], hi[1], wall}, 0, {}},
                   {{lo[0], lo[1], wall}, {hi[0], hi[1], hi[2]}, 1, {}}};
    rooms.clusterCount = 2;
    const float g = kSampleCullingGateHalf;
    // One opening per direction, since 1 - from turns 0 into 1 and 1 into 0. Both carry gate
    // number 0, so the single gate governs sight both ways.
    for (int32_t from = 0; from < 2; ++from)
    {
        VisibilityRoomOpening gate;
        gate.from = from;
        gate.to = 1 - from;
        gate.axis = 2;
        gate.plane = wall;
        gate.lo[0] = gate.lo[1] = -g;
        gate.hi[0] = gate.hi[1] = g;
        gate.gate = 0;
        rooms.openings.push_back(gate);
    }
    rooms.gateCount = 1;
    for (const CullingBox& box : CullingBoxes())
    {
        VisibilityRoomObject object;
        std::copy(box.lo.begin(), box.lo.end(), object.lo);
        std::copy(box.hi.begin(), box.hi.end(), object.hi);
        // The room is stated, not worked out from the box: wall and door reach 0.1 past the plane
        // on both sides and so touch both rooms.
        object.room = box.room;
        rooms.objects.push_back(object);
    }
    VisibilityDataDescription description = rooms.Describe();
    const int32_t count = int32_t(rooms.objects.size());
    // User ids are positions in the scene's list of static renderers. With eight boxes they run
    // from 0 to 7 and the gate gets 8.
    description.userIds.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i)
        description.userIds[size_t(i)] = i;
    description.gateUserIds = {count};
    return description;
}

// The scene's key in the data's scene records.
Guid CullingSceneGuid()
{
    Guid guid;
    guid.words[0] = 0x5CE7E003u;
    guid.words[1] = 0x0CC1u;
    guid.words[2] = 0x5A3Eu;
    guid.words[3] = 3u;
    return guid;
}

// Appends the lowest byte first whatever the host's byte order: 0x0CC1 becomes C1 0C 00 00.
void PutWord(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// The culling data asset as stored: no name, the visibility block, then the
// one scene record. Written by hand: the asset's own writer copies the block
// from the culling module's data object, which a generator run does not make.
std::vector<uint8_t> CullingDataBytes(const std::vector<uint8_t>& block, int32_t rendererCount)
{
    std::vector<uint8_t> bytes;
    PutWord(bytes, 0);
    // The size written is the block's own, without the padding that follows it.
    PutWord(bytes, uint32_t(block.size()));
    bytes.insert(bytes.end(), block.begin(), block.end());
    // Fills up to a multiple of four counted from the asset's start. The two words before the
    // block take 8 bytes, so a block of 10 ends at 18 and gets two zeros.
    while (bytes.size() % 4)
        bytes.push_back(0);
    PutWord(bytes, 1);
    const Guid guid = CullingSceneGuid();
    for (uint32_t v : {0u, uint32_t(rendererCount), 0u, 1u, guid.words[0], guid.words[1], guid.words[2],
                       guid.words[3]})
        PutWord(bytes, v);
    return bytes;
}

// A unit cube about its origin.
void FillCullingCube(Mesh& mesh)
{
    std::vector<Vector3> positions;
    // The bits of the corner number choose the sides, bit 0 for x, bit 1 for y, bit 2 for z:
    // corner 5 is (0.5, -0.5, 0.5).
    for (int corner = 0; corner < 8; ++corner)
        positions.push_back(
            Vector3(corner & 1 ? 0.5f : -0.5f, corner & 2 ? 0.5f : -0.5f, corner & 4 ? 0.5f : -0.5f));
    // Each quad is listed so that the cross product of its first two edges points away from the
    // cube: {0, 2, 3, 1} gives (0, 0, -1) for the side at z = -0.5. A changed order would turn
    // that face round.
    const uint16_t faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    std::vector<uint16_t> indices;
    // Splits each quad along its first and third corner: {0, 2, 3, 1} becomes 0, 2, 3 and 0, 3, 1,
    // which makes 36 indices in all.
    for (const auto& f : faces)
        for (int i : {0, 1, 2, 0, 2, 3})
            indices.push_back(f[i]);
    mesh.SetName("CullingCube");
    mesh.SetVertices(positions.data(), uint32_t(positions.size()));
    mesh.SetSectionIndicesFromUInt16(indices.data(), uint32_t(indices.size()), 0, kTopologyTriangles, true);
}

// Maps 0 to 255 onto 0 to 1, so 51 becomes 0.2; alpha is fixed at 1.
Color CullingColor(const int (&rgb)[3])
{
    return Color(float(rgb[0]) / 255.0f, float(rgb[1]) / 255.0f, float(rgb[2]) / 255.0f, 1.0f);
}

} // namespace

std::vector<uint8_t> SampleCullingVisibilityData(bool otherByteOrder)
{
    return VisibilityDataBuilder::Build(CullingDescription(), otherByteOrder);
}

// Returns false with a message in error as soon as a step fails. Save is the only call that is
// given path, and it comes after everything else, so an earlier failure leaves the file there as
// it was.
bool WriteSampleCullingScene(const std::string& path, bool withScript, std::string& error)
{
    // Set up only when missing, so this also works in a process that already did it. The property
    // name "_Color" and the interned pass tag below depend on these.
    if (!ShaderPropertyNamesExist())
        InitShaderPropertyNames();
    if (!ShaderTagRegistry::Exists())
        InitShaderModule();
    WrittenObjects made;
    // The objects in file order: position i becomes number i + 1. An object made with Make alone
    // must be added here by hand, while the AddSample helpers are given the list.
    std::vector<SceneObject*> stored;
    Shader* shader = made.Make<Shader>(kShaderClassId);
    Mesh* cube = made.Make<Mesh>();
    CullingData* data = made.Make<CullingData>(kCullingDataClassId);
    SceneRenderData* sceneData = made.Make<SceneRenderData>(kSceneRenderDataClassId);
    if (!shader || !cube || !data || !sceneData)
    {
        error = "the culling scene's asset classes are not registered";
        return false;
    }
    shader->SetName("Sample/CullingUnlit");
    FillCullingCube(*cube);
    stored.insert(stored.end(), {shader, cube, data, sceneData});
    // Colours and names run in parallel, and the index chosen for each box further down relies on
    // this order: 0 wall, 1 door, 2 hidden.
    const int (*colors[3])[3] = {&kSampleCullingWallColor, &kSampleCullingDoorColor, &kSampleCullingHiddenColor};
    Material* materials[3] = {};
    const char* const materialNames[3] = {"CullingWall", "CullingDoor", "CullingHidden"};
    for (int i = 0; i < 3; ++i)
    {
        materials[i] = made.Make<Material>(kMaterialClassId);
        if (!materials[i])
        {
            error = "the material class is not registered";
            return false;
        }
        materials[i]->SetName(materialNames[i]);
        materials[i]->SetShaderReferenceId(shader->GetInstanceId());
        materials[i]->GetSavedProperties().colors[ShaderPropertyName("_Color").index] = CullingColor(*colors[i]);
        stored.push_back(materials[i]);
    }

    // The camera, the gate's portal, then the boxes; all stored active.
    Transform* camera = AddSampleEntity(made, stored, "Camera", Vector3(0.0f, 0.0f, 0.0f));
    Transform* gate = AddSampleEntity(made, stored, "Gate", Vector3(0.0f, 0.0f, 0.0f));
    if (!camera || !gate)
    {
        error = "the entity or transform class is not registered";
        return false;
    }
    camera->GetEntity()->Activate();
    gate->GetEntity()->Activate();
    Camera* view = AddSampleComponent<Camera>(made, stored, *camera, kCameraClassId);
    VisibilityPortal* portal = AddSampleComponent<VisibilityPortal>(made, stored, *gate, kVisibilityPortalClassId);
    if (!view || !portal)
    {
        error = "the camera or portal class is not registered";
        return false;
    }
    view->SetClearMode(kClearSolidColor);
    view->SetClearColor(Color(kSampleClearColor[0], kSampleClearColor[1], kSampleClearColor[2], 1.0f));
    view->SetRenderPath(kForwardRenderPath);
    view->SetFarClip(100.0f);
    // Stored shut: sight through the gate is blocked until the script opens it.
    portal->SetOpen(false);
    const float g = kSampleCullingGateHalf;
    // Covers the same space as the door box: 2g wide and high, 0.2 deep, centred on the wall's
    // plane, where the visibility data has its opening.
    portal->SetCenter(Vector3(0.0f, 0.0f, kSampleCullingWallZ));
    portal->SetSize(Vector3(2.0f * g, 2.0f * g, 0.2f));
    if (withScript)
    {
        ScriptAsset* asset = made.Make<ScriptAsset>(kScriptAssetClassId);
        if (!asset)
        {
            error = "the script classes are not registered";
            return false;
        }
        asset->Init(String(), String(kSampleCullingScriptClassName), String(kSampleScriptNamespace),
                    String(kSampleScriptsAssemblyName), 0);
        stored.push_back(asset);
        // Sits on the gate's entity, beside the portal it is to open.
        ScriptComponent* script = AddSampleComponent<ScriptComponent>(made, stored, *gate, kScriptComponentClassId);
        if (!script)
        {
            error = "the script classes are not registered";
            return false;
        }
        script->SetScript(asset->GetInstanceId());
    }

    const std::vector<CullingBox> boxes = CullingBoxes();
    for (const CullingBox& box : boxes)
    {
        const Vector3 lo(box.lo[0], box.lo[1], box.lo[2]), hi(box.hi[0], box.hi[1], box.hi[2]);
        // The mesh is a unit cube about its origin, so the box's centre as position and its extent
        // as scale give back the box: the door gets scale (2g, 2g, 0.2).
        Transform* at = AddSampleEntity(made, stored, box.name, (lo + hi) * 0.5f, Vector3(0, 0, 0), hi - lo);
        if (!at)
        {
            error = "the entity or transform class is not registered";
            return false;
        }
        at->GetEntity()->Activate();
        MeshHolder* holder = AddSampleComponent<MeshHolder>(made, stored, *at, kMeshHolderClassId);
        RigidMeshRenderer* renderer = AddSampleComponent<RigidMeshRenderer>(made, stored, *at, kRigidMeshRendererClassId);
        if (!holder || !renderer)
        {
            error = "the mesh renderer classes are not registered";
            return false;
        }
        holder->SetMeshRef(cube->GetInstanceId());
        renderer->SetMaterialCount(1);
        const int index = box.color == &kSampleCullingWallColor ? 0 : box.color == &kSampleCullingDoorColor ? 1 : 2;
        renderer->SetMaterialNoNotify(materials[index]->GetInstanceId(), 0);
        renderer->SetCastShadows(false);
        // Adds renderers in the order of CullingBoxes, which is what makes user id i in the
        // visibility data mean this renderer. Skipping or reordering a box here alone would shift
        // the ids that follow.
        sceneData->GetStaticRenderers().PushBack(renderer->GetInstanceId());
    }
    sceneData->SetSceneGuid(CullingSceneGuid());
    sceneData->SetCullingDataId(data->GetInstanceId());
    sceneData->GetPortals().PushBack(portal->GetInstanceId());
    sceneData->SetName("SceneRenderData");

    ObjectFileBuilder file;
    // All objects get their numbers before the first is added, because references also point
    // forward: sceneData is number 4 and lists renderers that come after it.
    for (size_t i = 0; i < stored.size(); ++i)
        file.Name(*stored[i], int64_t(i + 1));
    DynamicArray<uint8_t> shaderBytes(MemoryCategory::Temporary);
    const GLSLPassSpec pass{ShaderTagRegistry::Intern("ForwardBase"),
                            kSampleUnlitColourProgram,
                            kSampleUnlitColourChannels,
                            GLSLBlend::Opaque,
                            &SampleUnlitColourVulkanPrograms(),
                            &SampleUnlitColourD3D12Programs()};
    // The name must equal the one set on the shader object above, and "_Color" the property the
    // materials set; the white given here is the shader's default. This call receives error
    // itself, so no message is set on failure.
    if (!WriteGLSLShaderBytes(shaderBytes, "Sample/CullingUnlit", {pass},
                              {MakeShaderProperty("_Color", 0, 1.0f, 1.0f, 1.0f, 1.0f)}, true, error))
        return false;
    // Built from the same list as the renderers, so the count in the record equals the number of
    // static renderers. The loop below points into this buffer and shaderBytes, so both must
    // outlive it.
    const std::vector<uint8_t> dataBytes =
        CullingDataBytes(SampleCullingVisibilityData(), int32_t(boxes.size()));
    for (size_t i = 0; i < stored.size(); ++i)
    {
        // Only the shader and the culling data come with ready-made bytes; for any other object
        // raw stays null and size 0.
        const uint8_t* raw = nullptr;
        uint32_t size = 0;
        if (stored[i] == shader)
            raw = shaderBytes.data(), size = shaderBytes.size();
        else if (stored[i] == data)
            raw = dataBytes.data(), size = uint32_t(dataBytes.size());
        if (!file.Add(int64_t(i + 1), *stored[i], 0x1, raw, size))
        {
            error = "object " + std::to_string(i + 1) + " of the culling scene could not be written";
            return false;
        }
    }
    if (!file.Save(path.c_str()))
    {
        error = "cannot write " + path;
        return false;
    }
    return true;
}
