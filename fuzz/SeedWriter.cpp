// Writes the fuzz targets' seed corpora into <folder>/<target>/ (normally
// fuzz/corpus): stored object files of several formats in both byte orders,
// made with the project's own file writer from objects of registered classes,
// package archives made by the archive writer, compressed blocks made by the
// codecs' compressor and the LZMA encoder, key files made by the preference
// store itself, and small texts for the text readers. Every big-endian file is
// read back and must give the same objects as its little-endian twin; every
// archive and compressed block must decode to what went in.
#include "app/remoteinput/VrpnClient.h"
#include "platform/generator/GeneratorPackageFormat.h"
#include "network/peer/BitStream.h"
#include "network/peer/LightweightDatabase.h"
#include "network/peer/StringCompressor.h"
#include "multiplayer/NetworkStateStream.h"
#include "LightingCubemapSolveSeeds.h"
#include "LightingDataBlockSeeds.h"
#include "LightingInputSamplingSeeds.h"
#include "LightingGatherSeeds.h"
#include "LightingSolveSeeds.h"
#include "LightingInstanceGatherSeeds.h"
#include "LightingDataFileSeeds.h"
#include "LightingFileReaderSeeds.h"
#include "LightingObjectSeeds.h"
#include "LightingVisibilitySeeds.h"
#include "LightingEntrySectionSeeds.h"
#include "TransportFuzzSupport.h"
#include "ArchiveWriterPlan.h"
#include "culling/writer/VisibilityDataBuilder.h"
#include "culling/writer/VisibilityRooms.h"
#include "../tests/gfx/vulkan/spirv/CompressedSpirvEncoder.h"
#include "audio/mixer/MixerConstantData.h"
#include "audio/mixer/SoundMixer.h"
#include "vr/BuiltinVrDevices.h"
#include "vr/VrDeviceRegistry.h"
#include "FontFuzzSupport.h"
#include "ManagerClassesFuzzSupport.h"
#include "navigation/DetourTileWriter.h"
#include "vr/host/HostFrameBlock.h"
#include "navigation/NavigationComponents.h"
#include "navigation/NavigationMeshAsset.h"
#include "navigation/NavigationModule.h"
#include "navigation/NavigationSettings.h"
#include "audio/engine/AudioEngineModule.h"
#include "audio/engine/AudioManager.h"
#include "web/analytics/AnalyticsManager.h"
#include "web/analytics/ServiceConfiguration.h"
#include "web/analytics/AnalyticsSettings.h"
#include "web/analytics/AnalyticsUploadSettings.h"
#include "web/analytics/WebServiceSettings.h"
#include "audio/engine/SoundClip.h"
#include "audio/components/AudioFilters.h"
#include "audio/components/ReverbZone.h"
#include "audio/video/VideoTexture.h"
#include "../tests/audio/video/MovieWriter.h"
#include "audio/components/SoundEmitter.h"
#include "animation/animator/Animator.h"
#include "animation/player/ClipPlayer.h"
#include "object/GraphBehaviour.h"
#include "ObjectFuzzSupport.h"
#include "animation/definitions/StoredPoseBlobs.h"
#include "animation/pose/AnimatorBlobAllocators.h"
#include "animation/pose/ClipData.h"
#include "animation/pose/PoseConversions.h"
#include "animation/pose/PagedBlobAllocator.h"

#include "../tests/images/TextureStreamWriter.h"
#include "../tests/gfx/shaders/ComputeShaderFixture.h"
#include "../tests/gfx/shaders/ShaderFileFixture.h"
#include "../tests/gfx/shaders/ShaderWarmupSetFixture.h"
#include "../tests/gfx/textures/TextureClassesFixture.h"
#include "../tests/script/manager/ScriptAssetStoredForms.h"

#include "app/settings/ApplicationSettings.h"
#include "app/settings/RegistryPreferences.h"
#include "platform/common/PreferenceValues.h"
#include "core/compression/CompressionCodecs.h"
#include "files/ArchiveBytes.h"
#include "files/DiskCache.h"
#include "files/FileConveniences.h"
#include "files/FileHandle.h"
#include "files/FileSystem.h"
#include "files/MemoryFileSystem.h"
#include "files/PackageArchive.h"
#include "files/PackageArchiveWriter.h"
#include "gfx/d3d/DxbcContainer.h"
#include "gfx/camera/Camera.h"
#include "gfx/probes/EnvironmentProbe.h"
#include "gfx/camera/SkyOverride.h"
#include "gfx/lights/environment/SceneRenderOptions.h"
#include "gfx/device/GraphicsCaps.h"
#include "images/BlockDecoder.h"
#include "images/CompressedTextureStream.h"
#include "images/ImageCodecs.h"
#include "gfx/materials/GeneratedMaterial.h"
#include "gfx/materials/InputPresets.h"
#include "procedural/OutputCache.h"
#include "gfx/materials/Material.h"
#include "resources/procedural/ProceduralPackage.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "gfx/shaders/ProgramBlob.h"
#include "gfx/sprites/Sprite.h"
#include "gfx/textures/CubeMapArrayTexture.h"
#include "gfx/textures/SparseTexture.h"
#include "gfx/vertex/VertexData.h"
#include "core/memory/NewTagged.h"
#include "gfx/mesh/BlendShapeData.h"
#include "gfx/mesh/CompressedMeshData.h"
#include "gfx/mesh/CompressedRotationCurve.h"
#include "animation/clips/ClipAsset.h"
#include "animation/controller/AnimationController.h"
#include "animation/controller/AnimationControllerOverride.h"
#include "../tests/animation/controller/ControllerBlobFixture.h"
#include "animation/rig/CharacterRig.h"
#include "../tests/animation/humanoid/HumanoidRig.h"
#include "animation/pose/BodyChannelNames.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/mesh/MeshRecords.h"
#include "gfx/textures/TextureArray.h"
#include "gfx/textures/VolumeTexture.h"
#include "object/Asset.h"
#include "object/Behaviour.h"
#include "object/Entity.h"
#include "object/ContentObject.h"
#include "physics/HeightfieldCollider.h"
#include "physics/HeightfieldModule.h"
#include "physics/Joint.h"
#include "physics/PhysicsManager.h"
#include "app/quality/QualityLevels.h"
#include "gfx/renderers/LodSelector.h"
#include "gfx/lines/PolylineRenderer.h"
#include "gfx/lines/StreakRenderer.h"
#include "particles/modules/ChildEmitterModule.h"
#include "particles/modules/ParticleModuleTransfers.h"
#include "particles/legacy/EllipsoidVolumeEmitter.h"
#include "particles/legacy/LegacyParticleAnimator.h"
#include "particles/legacy/LegacyParticleCollider.h"
#include "particles/legacy/LegacyParticleRenderer.h"
#include "particles/legacy/LegacyParticlesModule.h"
#include "particles/legacy/MeshSurfaceEmitter.h"
#include "particles/system/ParticleBatchRenderer.h"
#include "particles/system/ParticleSystem.h"
#include "particles/system/ParticlesModule.h"
#include "gfx/renderers/impostor/ImpostorAsset.h"
#include "physics/PhysicsModule.h"
#include "physics/PrimitiveColliders.h"
#include "physics/SurfaceMaterial.h"
#include "physics/Cloth.h"
#include "physics/VehicleWheel.h"
#include "platform/physics/PhysicsLayer.h"
#include "physics2d/Body2D.h"
#include "physics2d/Physics2DClasses.h"
#include "physics/ForceApplier.h"
#include "physics2d/ForceApplier2D.h"
#include "physics2d/ForceArea2D.h"
#include "physics2d/DistanceJoints2D.h"
#include "physics2d/MotorJoints2D.h"
#include "physics2d/RevoluteJoints2D.h"
#include "physics2d/SlideJoints2D.h"
#include "physics2d/Physics2DModule.h"
#include "physics2d/Physics2DOptions.h"
#include "platform/windows/RegistryStore.h"
#include "resources/DependencyManifest.h"
#include "resources/packages/AssetPackage.h"
#include "gfx/renderers/screen/ScreenElement.h"
#include "gfx/renderers/screen/ScreenTexture.h"
#include "gfx/sprites/renderer/SpriteImageRenderer.h"
#include "scene/effects/FlareDefinition.h"
#include "scene/effects/FlareSource.h"
#include "scene/effects/GlowSource.h"
#include "scene/effects/ShaderSettings.h"
#include "gfx/lighting/LightProbeData.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/lighting/PrecomputedLightingMap.h"
#include "lighting/integration/HeapLightingAllocator.h"
#include "lighting/runtime/base/LightingStream.h"
#include "gfx/lights/Light.h"
#include "gfx/renderers/base/ProbeVolume.h"
#include "object/serialize/KeyframeCurveTransfer.h"
#include "object/serialize/ObjectStore.h"
#include "object/serialize/SerializerBase.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/writer/ObjectFileBuilder.h"
#include "object/serialize/writer/SerializedFileWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include "terrain/Terrain.h"
#include "terrain/TerrainAsset.h"
#include "terrain/wind/VegetationWindAsset.h"
#include "terrain/wind/WindSource.h"
#include "ui/canvas/Canvas.h"
#include "ui/canvas/CanvasElementGroup.h"
#include "ui/canvas/CanvasModule.h"
#include "tools/builtin/BuiltinSkin.h"
#include "web/json/JsonWriter.h"

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

extern "C" {
#include <lzma/LzmaEnc.h>
}

namespace fs = std::filesystem;

namespace
{

// Set once by main from the command line before any writer runs. It is not just an output folder:
// WriteSceneLoadSeeds and WriteGraphicsObjectStoreSeeds read seeds back from below it, files that
// other writers put there earlier in the same run. That makes the order of calls in main part of
// the contract.
fs::path g_Root;
// Sticky failure mark: Fail sets it, nothing clears it, and main turns it into exit status 1.
// Because a failure does not stop the run, one run can report several broken seeds at once.
bool g_Failed = false;

// Reports and remembers a failure but returns normally, so a caller that cannot go on must leave
// by itself with a return or a continue. Where the caller carries on, the doubtful seed is still
// saved; the exit status is then what tells that the corpus is not to be used.
void Fail(const std::string& what)
{
    std::fprintf(stderr, "fuzz_seed_writer: %s\n", what.c_str());
    g_Failed = true;
}

// Everything that reaches the corpus goes through here, mostly from the writers directly and
// otherwise by way of helpers such as SaveText and SaveTransferSeeds. The pair of target and name
// must be unique over the whole program: the file is truncated on opening, so a second seed of the
// same name replaces the first without a message. Files of an earlier run under other names stay
// where they are.
void Save(const char* target, const std::string& name, const void* bytes, size_t size)
{
    const fs::path folder = g_Root / target;
    // Succeeds quietly when the folder is already there, which is the usual case, since a target
    // gets several seeds. This overload throws when the folder cannot be made, so such a failure
    // ends the program rather than going through Fail.
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(bytes), std::streamsize(size));
    // One test covers two failures: a stream that did not open is already in a failed state and
    // ignores the write, so a missing permission and a failed write both end up in this message.
    if (!out)
        Fail("cannot write " + (folder / name).string());
}

// Saves by the string's own size, so zero bytes inside the text survive. That holds only when the
// string was built with a known length, for example from a literal with the s suffix or with an
// explicit count; a plain character pointer would end at its first zero on the way in.
void SaveText(const char* target, const std::string& name, const std::string& text)
{
    Save(target, name, text.data(), text.size());
}

// Turns little-endian object data into big-endian along its layout tree: every
// scalar leaf is reversed, array counts are read before they are reversed.
bool SwapAlongTree(const LayoutTreeIterator& node, std::vector<uint8_t>& data, uint32_t& at)
{
    // Walks the data and its layout side by side: the offset moves forward by what each node
    // covers, and the same call handles the root and every nested node. It returns false as soon
    // as the data ends too early. Data that is too long is not noticed here, so callers also
    // compare the final offset with the size.
    const LayoutTreeNode& n = node.GetNode();
    const LayoutTreeIterator first = node.FirstChild();
    if (n.isArray)
    {
        // An array node has two children: the first describes the count, the one after it
        // describes a single element. A node without that second child cannot be walked and is
        // refused, as is data with fewer than 4 bytes left for the count.
        const LayoutTreeIterator element = first ? first.NextSibling() : LayoutTreeIterator();
        if (!element || at + 4 > data.size())
            return false;
        // The count must be taken while its bytes are still in the native order. For two elements
        // the bytes 02 00 00 00 are read as 2 and only then turned into 00 00 00 02; read after
        // the reversal they would give 33554432 and the loop would run off the data.
        int32_t count = 0;
        std::memcpy(&count, data.data() + at, 4);
        std::reverse(data.begin() + at, data.begin() + at + 4);
        at += 4;
        // The one element layout is walked again for every element, so elements of different
        // stored lengths, such as strings, are followed correctly. A count of zero or below leaves
        // the loop untouched and the walk goes on behind the count.
        for (int32_t i = 0; i < count; ++i)
        {
            if (!SwapAlongTree(element, data, at))
                return false;
        }
    }
    else if (!first)
    {
        // A node without children is a scalar. A negative size cannot be stepped over, and a size
        // that passes the end means the data and the layout disagree; both end the walk with false
        // instead of reversing bytes that belong to something else.
        if (n.byteSize < 0 || at + uint32_t(n.byteSize) > data.size())
            return false;
        // Single bytes have no byte order, so flags and characters stay as they are. That is also
        // why text reads the same in both files: its length is reversed as a count, its characters
        // are one-byte elements.
        if (n.byteSize > 1)
            std::reverse(data.begin() + at, data.begin() + at + n.byteSize);
        at += uint32_t(n.byteSize);
    }
    else
    {
        // A structure has no bytes of its own: its fields follow one another in layout order, so
        // walking the children in sibling order visits the data from front to back.
        for (LayoutTreeIterator child = first; child; child = child.NextSibling())
        {
            if (!SwapAlongTree(child, data, at))
                return false;
        }
    }
    // Writers pad to a multiple of 4 behind nodes with this flag, and the walk must skip the same
    // bytes: offset 13 becomes 16, offset 16 stays. The rounded offset may pass the end of the
    // data; the callers' comparison with the size catches that.
    if (n.metaFlags & kMetaAlignAfter)
        at = (at + 3u) & ~3u;
    return true;
}

// One object ready to be put into a file. The layout is held by a unique_ptr, so the record can be
// moved but not copied; code that needs a second one copies the layout and the bytes by hand, as
// WriteLinkedEntitySeeds does.
struct StoredClass
{
    int32_t classId;
    std::unique_ptr<LayoutTree> tree;
    std::vector<uint8_t> little;
    // Derived from the little-endian bytes by SwapAlongTree. Whoever edits the little-endian data
    // afterwards must build this again, or the two files of a pair no longer hold the same object.
    std::vector<uint8_t> big;
};

// An object of a registered class, made fresh and changed by fill when given, with
// its layout and its data in both byte orders; false (logged) when that fails.
template <class Fill = std::nullptr_t>
bool StoreObject(int32_t classId, std::vector<StoredClass>& classes, Fill fill = nullptr)
{
    // The class must be registered and the registry's id tables built before this call, since the
    // type is looked up by its number. Each writer that stores objects therefore sets up the
    // object system first.
    SceneObject* object = CreateObjectOfType(FindTypeById(classId), 0, MemoryCategory::Default, 0);
    if (!object)
    {
        Fail("class " + std::to_string(classId) + " cannot be made");
        return false;
    }
    // The test has to be made at compile time: with the default argument there is nothing to call,
    // and a plain if would still have to compile a call on a null pointer type.
    if constexpr (!std::is_same_v<Fill, std::nullptr_t>)
        fill(*object);
    StoredClass stored;
    stored.classId = classId;
    stored.tree = std::make_unique<LayoutTree>(MemoryCategory::Temporary);
    // Layout and bytes are taken from the same filled object, one after the other, so the array
    // counts in the bytes belong to the layout that will be used to walk them. Changing the object
    // between the two calls would break that link.
    BuildLayoutTree(*object, *stored.tree, 0);
    DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
    WriteObjectToMemory(bytes, *object, 0);
    // The object is no longer needed: the bytes are in an array of their own and the layout is
    // owned by the record, so a class is never left alive between two calls.
    DestroySceneObject(object);
    stored.little.assign(bytes.begin(), bytes.end());
    stored.big = stored.little;
    uint32_t at = 0;
    // Two conditions in one: the walk must not run out of data, and it must end exactly at the
    // last byte. A layout that covers 12 bytes of 16 passes the first and fails the second,
    // because the offset stops at 12.
    if (!SwapAlongTree(LayoutTreeIterator(stored.tree.get(), 0), stored.big, at) || at != stored.big.size())
    {
        Fail("class " + std::to_string(classId) + ": its data does not follow its layout");
        return false;
    }
    // The record is added only after both checks, so a false result leaves the caller's list as it
    // was. Callers that build a file of one object use the result to skip the file altogether.
    classes.push_back(std::move(stored));
    return true;
}

// The classes stored in the seed files, each as a fresh instance.
std::vector<StoredClass> MakeStoredClasses()
{
    // Classes 1 and 4 are looked for again by number in WriteLinkedEntitySeeds, and class 1 in
    // WriteRetypedFieldSeeds; without them those writers report a failure. The position in this
    // list also fixes each object's path id in the file, counted from 1.
    static const int32_t kClassIds[] = {1, 4, 41, 47, 78, 150};
    std::vector<StoredClass> classes;
    // The result is not looked at: a class that cannot be stored has already been reported and is
    // simply absent from the list, and the files are still written from the others.
    for (int32_t classId : kClassIds)
        StoreObject(classId, classes);
    return classes;
}

// Describes a whole object file in memory and lets the file writer produce it in one of the known
// formats. The description only points at the layouts and bytes of the given classes, so they must
// stay alive and unchanged until the writer has finished, which is before this returns.
DynamicArray<uint8_t> WriteObjectFile(const std::vector<StoredClass>& classes, uint32_t version, bool bigEndian,
                                      bool trees)
{
    SerializedFileDescription d;
    d.version = version;
    d.bigEndian = bigEndian;
    d.hasTypeTrees = trees;
    // Path ids follow the order of the list, starting at 1. WriteLinkedEntitySeeds relies on it:
    // its entity comes first and is object 1, its transform second and object 2, which are the
    // numbers it has written into the references.
    int64_t pathId = 1;
    for (uint32_t t = 0; t < classes.size(); ++t)
    {
        SerializedTypeDescription type;
        type.classId = classes[t].classId;
        type.tree = classes[t].tree.get();
        // An identifier made from the position, so the types of one file differ from each other:
        // the first gets 1 in its first byte, the second 2. It does not depend on the class, so
        // the same class has another identifier at another place.
        type.typeIdentifier.m_Bytes[0] = uint8_t(t + 1);
        type.typeIdentifier.m_Bytes[15] = 0xA5;
        d.types.PushBack(type);
        SerializedObjectDescription object;
        object.pathId = pathId++;
        // From format 16 on an object names its type by its place in the type table, before that
        // by its class number. For class 4 as second entry this gives 1 in format 17 and 4 in
        // format 9.
        object.type = version >= 16 ? int32_t(t) : classes[t].classId;
        object.classId = uint16_t(classes[t].classId);
        // The layouts are the same for both files; only the bytes of the objects differ. Picking
        // the wrong array here would give a file whose header says one order while its objects are
        // in the other.
        const std::vector<uint8_t>& data = bigEndian ? classes[t].big : classes[t].little;
        object.data = data.data();
        object.size = uint32_t(data.size());
        d.objects.PushBack(object);
    }
    // The list of script types exists only from format 11 on, so older files are described without
    // one. The single entry is enough to make the table non-empty in the seeds.
    if (version >= 11)
        d.scriptTypes.PushBack(ScriptTypeRef{1, 12000});
    SerializedExternalDescription external;
    external.path = "library/other.asset";
    external.type = 3;
    external.identifier.m_Bytes[4] = 9;
    d.externals.PushBack(external);
    DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
    SerializedFileWriter writer;
    // A failed write is reported and whatever is in the array is returned all the same. The
    // callers that read files back notice it there a second time, because such bytes do not yield
    // the expected objects.
    if (!writer.Write(d, bytes))
        Fail("format " + std::to_string(version) + " cannot be written");
    return bytes;
}

// Every object of the file, read and written again (little-endian).
std::vector<std::vector<uint8_t>> ReadBack(const DynamicArray<uint8_t>& bytes)
{
    // Gives every object in one common form. Objects are read with the file's own byte order and
    // written again in the native one, so the lists of a little-endian file and its big-endian
    // twin can be compared byte for byte. The list is empty when the file does not open, which
    // callers see as a wrong count.
    std::vector<std::vector<uint8_t>> objects;
    OpenedObjectFile opened(bytes.data(), bytes.size());
    if (!opened.IsOpen())
        return objects;
    DynamicArray<int64_t> pathIds(MemoryCategory::Temporary);
    // The ids come from the file itself, so the result has one entry per stored object in the
    // order the file lists them. Twins are written from the same description, which is what makes
    // comparing the lists position by position meaningful.
    opened.file->ListObjects(pathIds);
    for (int64_t pathId : pathIds)
    {
        SceneObject* object =
            CreateObjectOfType(opened.file->StoredClassOf(pathId), 0, MemoryCategory::Default, 0);
        // The instance is fresh, so fields the file does not hold keep the values of a new object,
        // in both twins alike. A difference between two lists therefore comes from the stored data
        // and not from what an earlier object left behind.
        opened.file->ReadObject(pathId, 0, false, nullptr, nullptr, *object);
        DynamicArray<uint8_t> written(MemoryCategory::Temporary);
        WriteObjectToMemory(written, *object, 0);
        DestroySceneObject(object);
        objects.emplace_back(written.begin(), written.end());
    }
    return objects;
}

// An empty string stands for a layout without fields. The callers compare the result with an
// expected name, so such a layout simply counts as a wrong one and needs no check of its own.
const char* FirstFieldName(const StoredClass& stored)
{
    const LayoutTreeIterator first = LayoutTreeIterator(stored.tree.get(), 0).FirstChild();
    return first ? first.Name() : "";
}

// Copies the value as it lies in memory, which is little-endian on the hosts this program's seeds
// are made for. There is no range check: the caller must already have made room for all bytes from
// the offset on.
void PutLittle(std::vector<uint8_t>& data, uint32_t at, const void* value, uint32_t size)
{
    std::memcpy(data.data() + at, value, size);
}

// An entity (path id 1) that lists a transform (path id 2) which names it as its
// owner: the shape in which the destruction of loaded objects can go wrong.
void WriteLinkedEntitySeeds(const std::vector<StoredClass>& classes)
{
    const StoredClass* entity = nullptr;
    const StoredClass* transform = nullptr;
    for (const StoredClass& stored : classes)
    {
        if (stored.classId == 1)
            entity = &stored;
        if (stored.classId == 4)
            transform = &stored;
    }
    // The patches below use fixed offsets, and those hold only while the component array is the
    // entity's first field and the owner reference the transform's first field. When a class
    // changes its field order this stops the writer instead of letting it overwrite other fields.
    if (!entity || !transform || std::strcmp(FirstFieldName(*entity), "m_Component") != 0 ||
        std::strcmp(FirstFieldName(*transform), "m_Entity") != 0)
    {
        Fail("the entity and transform layouts are not the expected ones");
        return;
    }
    // Works on copies so that the shared list stays as it was; WriteRetypedFieldSeeds reads the
    // same entity afterwards and expects it still to have no components.
    std::vector<StoredClass> linked;
    for (const StoredClass* stored : {entity, transform})
    {
        StoredClass copy;
        copy.classId = stored->classId;
        copy.tree = std::make_unique<LayoutTree>(MemoryCategory::Temporary);
        copy.tree->CopyFrom(*stored->tree);
        // Only the little-endian bytes are taken over. The big-endian ones would be outdated after
        // the patches and are built again further down, once both objects have their references.
        copy.little = stored->little;
        linked.push_back(std::move(copy));
    }
    // The entity's component array: one reference (file 0, path id 2).
    const int32_t one = 1;
    const int32_t fileId = 0;
    const int64_t transformPath = 2;
    const int64_t entityPath = 1;
    std::vector<uint8_t>& entityData = linked[0].little;
    // The fresh entity starts with a count of 0 in bytes 0 to 3. Room for one reference is opened
    // directly behind it; then the count becomes 1, the file id goes to bytes 4 to 7 and the path
    // id 2 to bytes 8 to 15. Everything after the array moves back by one reference.
    entityData.insert(entityData.begin() + 4, kStoredObjectRefBytes, 0);
    PutLittle(entityData, 0, &one, 4);
    PutLittle(entityData, 4, &fileId, 4);
    PutLittle(entityData, 8, &transformPath, 8);
    // The transform's owner reference: (file 0, path id 1).
    PutLittle(linked[1].little, 4, &entityPath, 8);
    for (StoredClass& stored : linked)
    {
        // The walk has to run after the patches: it now finds one component in the entity and
        // steps over that reference as well. On the untouched bytes it would have ended one
        // reference earlier.
        stored.big = stored.little;
        uint32_t at = 0;
        if (!SwapAlongTree(LayoutTreeIterator(stored.tree.get(), 0), stored.big, at) || at != stored.big.size())
            Fail("linked entity seed: the data does not follow its layout");
    }
    // One format on each side of the change in how an object names its type: 9 stores the class
    // number, 17 the index in the type table. Together with the byte order this gives four files
    // for each of the two targets.
    for (uint32_t version : {9u, 17u})
    {
        for (bool bigEndian : {false, true})
        {
            const DynamicArray<uint8_t> bytes = WriteObjectFile(linked, version, bigEndian, true);
            char name[64];
            std::snprintf(name, sizeof(name), "entity-with-transform-format%02u-%s.asset", version,
                          bigEndian ? "big" : "little");
            // The same bytes serve both targets. WriteSceneLoadSeeds later opens two of the
            // object_store files by their full names, format 17 little-endian and format 09
            // big-endian, so a changed name here has to be changed there too.
            for (const char* target : {"object_passes", "object_store"})
                Save(target, name, bytes.data(), bytes.size());
        }
    }
}

// An entity whose layer an older build stored as a 16-bit integer: the object
// store reads it into the current 32-bit field through its converters.
void WriteRetypedFieldSeeds(const std::vector<StoredClass>& classes)
{
    const StoredClass* entity = nullptr;
    for (const StoredClass& stored : classes)
    {
        if (stored.classId == 1)
            entity = &stored;
    }
    StoredClass retyped;
    retyped.classId = 1;
    retyped.tree = std::make_unique<LayoutTree>(MemoryCategory::Temporary);
    if (entity)
        retyped.tree->CopyFrom(*entity->tree);
    const LayoutTreeIterator root(retyped.tree.get(), 0);
    const LayoutTreeIterator components = root.FirstChild();
    // The layer is taken to be the second field, next to the component array. When there is no
    // second field the iterator is empty, and the check below turns that into a reported failure.
    const LayoutTreeIterator layer = components ? components.NextSibling() : LayoutTreeIterator();
    // Starts at -1, which no fresh entity can have, so a missing entity or data shorter than 8
    // bytes fails the test for a count of 0 without needing a branch of its own.
    int32_t componentCount = -1;
    if (entity && entity->little.size() >= 8)
        std::memcpy(&componentCount, entity->little.data(), 4);
    // A fresh entity: no components, layer, an empty name, tag and active flag (15 bytes).
    if (!layer || std::strcmp(components.Name(), "m_Component") != 0 ||
        std::strcmp(layer.Name(), "m_Layer") != 0 || layer.GetNode().byteSize != 4 || componentCount != 0 ||
        entity->little.size() != 15)
    {
        Fail("the entity layout is not the expected one");
        return;
    }
    // Only the copied layout is changed, and only one node of it: the field keeps its name and
    // place but is now described as a 16-bit integer of 2 bytes. The name is what lets the reader
    // match it with the current 32-bit field.
    retyped.tree->SetTypeName(layer.GetIndex(), kSInt16TypeName);
    retyped.tree->GetNode(layer.GetIndex()).byteSize = 2;
    // The empty component array, layer 5 in 2 bytes, the empty name's length, which
    // now ends 2 bytes short of a multiple of 4 and so is padded, then tag and flag.
    retyped.little = entity->little;
    // Traced on the 15 bytes of a fresh entity: the count is at 0, the layer at 4, the name's
    // length at 8, tag and flag at 12. Dropping bytes 6 and 7 moves the name's length to 6 and
    // leaves 13 bytes; two zero bytes at 10 pad the name again, so tag and flag are back at 12 and
    // the total is 15.
    retyped.little.erase(retyped.little.begin() + 6, retyped.little.begin() + 8);
    retyped.little.insert(retyped.little.begin() + 10, 2, 0);
    const int16_t layerValue = 5;
    PutLittle(retyped.little, 4, &layerValue, 2);
    // The big-endian bytes are derived along the edited layout, where the layer is a 2-byte
    // scalar. Walking them with the entity's former layout would reverse the layer together with
    // half of the name's length.
    retyped.big = retyped.little;
    uint32_t at = 0;
    if (!SwapAlongTree(root, retyped.big, at) || at != retyped.big.size())
    {
        Fail("retyped entity seed: the data does not follow its layout");
        return;
    }
    std::vector<StoredClass> stored;
    stored.push_back(std::move(retyped));
    for (bool bigEndian : {false, true})
    {
        // Format 17 with its layout trees: the stored tree is what tells a reader that this file's
        // layer has another type than the class has today. Without the tree the file would be read
        // as if it had the current layout.
        const DynamicArray<uint8_t> bytes = WriteObjectFile(stored, 17, bigEndian, true);
        Save("object_store",
             std::string("entity-retyped-layer-format17-") + (bigEndian ? "big" : "little") + ".asset",
             bytes.data(), bytes.size());
    }
}

// Stores one set of objects in many formats and both byte orders, and proves each pair by reading
// both files and comparing what comes out. The same objects then go on to the two special cases at
// the end, so all object files of this part describe the same classes.
void WriteObjectFiles()
{
    const std::vector<StoredClass> classes = MakeStoredClasses();
    struct Variant
    {
        uint32_t version;
        bool trees;
    };
    static const Variant kVariants[] = {{2, true},  {3, true},  {5, true},  {8, true},  {9, true},
                                        {11, true}, {12, true}, {14, true}, {15, true}, {16, true},
                                        {17, true}, {17, false}};
    for (const Variant& variant : kVariants)
    {
        // Both files are written before either is judged, from the same records and the same
        // format, so the byte order is the one thing in which they can differ.
        const DynamicArray<uint8_t> little = WriteObjectFile(classes, variant.version, false, variant.trees);
        const DynamicArray<uint8_t> big = WriteObjectFile(classes, variant.version, true, variant.trees);
        char name[64];
        std::snprintf(name, sizeof(name), "format%02u%s", variant.version, variant.trees ? "" : "-no-trees");
        const std::vector<std::vector<uint8_t>> fromLittle = ReadBack(little);
        // The little-endian file is checked only for the number of objects it gives; its contents
        // become the measure for the big-endian twin. A file that does not open gives an empty
        // list and fails here.
        if (fromLittle.size() != classes.size())
            Fail(std::string(name) + ": the little-endian file does not read back");
        // Format 3 keeps no meta flags, so the alignment inside a layout is lost
        // and such objects read back differently in each byte order.
        if (variant.version != 3 && ReadBack(big) != fromLittle)
            Fail(std::string(name) + ": the big-endian file reads back differently");
        // Three targets start from the same files, so every format reaches each of them. The names
        // carry the format in two digits, such as format09-little.asset, and format17-little.asset
        // is later read again by WriteSceneLoadSeeds.
        for (const char* target : {"object_file", "object_passes", "object_store"})
        {
            Save(target, std::string(name) + "-little.asset", little.data(), little.size());
            Save(target, std::string(name) + "-big.asset", big.data(), big.size());
        }
    }
    WriteLinkedEntitySeeds(classes);
    WriteRetypedFieldSeeds(classes);
}

// ---- asset objects -------------------------------------------------------------------------------

// One object per file, in two formats and both byte orders; each file must read back.
void SaveSingleObjectFiles(const char* target, std::vector<StoredClass>& stored, const char* prefix = "format")
{
    // Expects a list with exactly one object, which the check on the number read back enforces.
    // The file names hold only the prefix, the format and the byte order, so a second object for
    // the same target needs another prefix, or it would overwrite the first one's four files.
    for (uint32_t version : {9u, 17u})
    {
        const DynamicArray<uint8_t> little = WriteObjectFile(stored, version, false, true);
        const DynamicArray<uint8_t> big = WriteObjectFile(stored, version, true, true);
        const std::vector<std::vector<uint8_t>> fromLittle = ReadBack(little);
        // Both checks are made on objects and not on file bytes: the files of a pair differ by
        // design, while the objects written again from them must be equal. The file is saved even
        // when this fails.
        if (fromLittle.size() != 1 || ReadBack(big) != fromLittle)
            Fail(std::string(target) + ": format " + std::to_string(version) + " does not read back alike");
        char name[64];
        std::snprintf(name, sizeof(name), "%s%02u-little.asset", prefix, version);
        Save(target, name, little.data(), little.size());
        std::snprintf(name, sizeof(name), "%s%02u-big.asset", prefix, version);
        Save(target, name, big.data(), big.size());
    }
}

// A package with paths that differ only in case and extension, an entry whose
// stored preload range runs past the table, a main asset and dependency names;
// a manifest whose dependencies form a cycle and name keys without entries.
void WriteAssetObjectSeeds()
{
    std::vector<StoredClass> package;
    // The preload table has three entries. The ranges of the container are start and count: 0 and
    // 2 covers the first two, 1 and 1 the second, while 2 and 9 would need entries 2 to 10 and
    // passes the end. The main asset's range of 0 and 3 covers the whole table.
    const bool packageMade = StoreObject(kAssetPackageClassId, package, [](SceneObject& object) {
        AssetPackage& p = static_cast<AssetPackage&>(object);
        for (InstanceId id : {2, 3, 4})
            p.GetPreloadTable().PushBack(id);
        p.GetContainer().emplace(String("assets/level.asset"), AssetInfo{0, 2, 2});
        p.GetContainer().emplace(String("assets/Level.png"), AssetInfo{1, 1, 3});
        p.GetContainer().emplace(String("shared/level.asset"), AssetInfo{2, 9, 4});
        p.GetMainAsset() = AssetInfo{0, 3, 2};
        p.SetIdentifier("fuzz-package");
        SharedString dependency;
        dependency.SetText("shared-package", MemoryCategory::String);
        p.GetDependencyNames().push_back(dependency);
    });
    if (packageMade)
        SaveSingleObjectFiles("asset_package", package);
    // A package made of scenes: its container names the scenes, two of one short name.
    std::vector<StoredClass> scenes;
    // The first two paths differ only in their folder, so both shorten to the same name and a
    // lookup by short name has two candidates; the third has neither folder nor extension. The
    // package itself is in a separate file set, kept apart by the prefix given below.
    const bool scenesMade = StoreObject(kAssetPackageClassId, scenes, [](SceneObject& object) {
        AssetPackage& p = static_cast<AssetPackage&>(object);
        p.GetContainer().emplace(String("Assets/Maps/Level.scene"), AssetInfo{});
        p.GetContainer().emplace(String("Assets/Other/Level.scene"), AssetInfo{});
        p.GetContainer().emplace(String("Menu"), AssetInfo{});
        p.SetIdentifier("fuzz-scenes");
        p.SetStoredFlag(true);
    });
    if (scenesMade)
        SaveSingleObjectFiles("asset_package", scenes, "scenes-format");

    std::vector<StoredClass> manifest;
    // Key 1 depends on 2 and 5, key 2 on 3 and 1, and key 5 on itself, so there is a cycle through
    // two entries and one through a single entry. Key 3 has a name but no entry, key 5 an entry
    // but no name, and the listed key 7 has neither.
    const bool manifestMade = StoreObject(kDependencyManifestClassId, manifest, [](SceneObject& object) {
        DependencyManifest& m = static_cast<DependencyManifest&>(object);
        const std::pair<int32_t, const char*> names[] = {{1, "scenes/a"}, {2, "Shared\\B"}, {3, "fonts/c"}};
        for (const auto& [key, text] : names)
        {
            ManifestName name;
            name.key = key;
            name.name.SetText(text, MemoryCategory::String);
            m.GetNames().push_back(name);
        }
        const std::pair<int32_t, std::vector<int32_t>> entries[] = {{1, {2, 5}}, {2, {3, 1}}, {5, {5}}};
        for (const auto& [key, dependencies] : entries)
        {
            ManifestEntry entry;
            entry.key = key;
            entry.hash.m_Bytes[0] = uint8_t(key);
            entry.hash.m_Bytes[15] = 0x5A;
            entry.dependencies = dependencies;
            m.GetEntries().push_back(entry);
        }
        m.GetListedKeys() = {2, 7};
    });
    if (manifestMade)
        SaveSingleObjectFiles("dependency_manifest", manifest);
}

// ---- package archives ------------------------------------------------------------------------------

std::vector<uint8_t> SampleText(size_t size, uint32_t seed)
{
    // The words repeat with the length of the sentence and so compress well, while every 61st byte
    // comes from the generator: positions 60, 121, 182 and so on. A text of 900 bytes has 14 of
    // them. No clock or random source is involved, so the same size and seed always give the same
    // bytes.
    static const char kWords[] = "the quick brown gannet dives into the cold grey sea ";
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
    {
        // The state moves on at every position although it is used at only one in 61. Texts with
        // different seeds therefore differ just in those few bytes and have all their words in
        // common.
        seed = seed * 1664525u + 1013904223u;
        // Mostly words, now and then a byte that does not compress.
        bytes[i] = (i % 61 == 60) ? uint8_t(seed >> 24) : uint8_t(kWords[i % (sizeof(kWords) - 1)]);
    }
    return bytes;
}

// Returns an empty vector when the file does not open, when it is empty and when fewer bytes
// arrive than its size promised. Callers for whom an empty result is impossible can treat it as
// failure without asking which of these it was.
std::vector<uint8_t> ReadWholeFile(const char* path)
{
    std::vector<uint8_t> bytes;
    FileHandle file;
    if (!file.OpenPath(path, 0, 0))
        return bytes;
    bytes.resize(file.GetSize());
    uint64_t got = 0;
    // The emptiness test stands first so that a file of size 0 is not read at all. A short read
    // throws away what did arrive: half an archive would otherwise look like a complete, damaged
    // one.
    if (!bytes.empty() && (!file.Read(bytes.size(), bytes.data(), got) || got != bytes.size()))
        bytes.clear();
    file.Close();
    return bytes;
}

// The archive opened from its bytes must hold its nodes and give back the data.
bool ArchiveReadsBack(std::vector<uint8_t>& archive, const std::vector<uint8_t>& data, size_t nodes)
{
    // The archive's bytes are not copied first: the entry is bound to the caller's buffer, which
    // is why the parameter is not const and why the buffer must stay in place until the reader is
    // gone. The reader is counted and its reference given back on both paths.
    PackageArchive* reader = NewFileObject<PackageArchive>(kFileSystemCategory, __LINE__);
    FileEntry entry;
    BindEntryToMemoryBuffer(entry, kFileSystemCategory, 0, archive.data(), uint32_t(archive.size()), false);
    bool same = false;
    if (reader->Open(entry, 0) == 0)
    {
        std::vector<uint8_t> back(data.size());
        uint64_t got = 0;
        // Three independent conditions: the number of nodes, the end of the last block against the
        // size of the plain data, and the data itself. The last comparison is on decoded bytes, so
        // it also proves the compression. An empty archive skips the read, since there is nothing
        // to ask for.
        same = reader->GetNodes().size() == nodes && reader->GetLastBlockEnd() == data.size() &&
               (data.empty() || (reader->ReadRange(0, back.size(), back.data(), got) && got == back.size())) &&
               back == data;
        // Undoes a successful Open, so it belongs inside this branch. Giving back the reference
        // afterwards is needed in either case, because the reader object was made before it was
        // known whether the archive opens.
        reader->Release();
    }
    PackageArchive::ReleaseReference(reader);
    return same;
}

// A stretch of data written under one block setting. The writer switches its setting before each
// piece, so an archive can mix compressed, plain, chunked and streamed blocks.
struct ArchivePiece
{
    int32_t type;       // kCompressionNone or kCompressionLz4
    uint32_t blockSize; // PackageArchiveWriter::kStreamedBlock for one streamed block
    size_t size;
};

// Staged or direct is a property of the whole archive and is decided when the writer opens it; the
// pieces only decide how the blocks look.
struct ArchiveSeed
{
    const char* name;
    bool staged;
    std::vector<ArchivePiece> pieces;
};

// The data in pieces, each with its block settings, and three nodes over it:
// the first half, an empty node at the middle and the rest.
std::vector<uint8_t> WriteArchive(const std::string& path, const ArchiveSeed& seed, std::vector<uint8_t>& data)
{
    // The plain data is handed back through this parameter, collected over all pieces, so that the
    // caller can compare it with what the finished archive decodes to. It is cleared first because
    // the caller uses one vector for all seeds.
    data.clear();
    PackageArchiveWriter writer;
    bool ok = writer.Open(path.c_str(), seed.staged);
    // Each piece gets the next seed number, counted from 1 in every archive, so two pieces of one
    // archive do not hold the same text and an exchange of blocks would be noticed.
    uint32_t textSeed = 1;
    for (const ArchivePiece& piece : seed.pieces)
    {
        const std::vector<uint8_t> bytes = SampleText(piece.size, textSeed++);
        // The setting is changed before the data is added, since it applies to the bytes that
        // follow. After the first failure the chain makes no more calls on the writer, while the
        // plain data is still collected.
        ok = ok &&
             (piece.blockSize == PackageArchiveWriter::kStreamedBlock
                  ? writer.SetStreamedCompression(piece.type, PackageArchiveWriter::kDefaultLevel)
                  : writer.SetChunkedCompression(piece.type, PackageArchiveWriter::kDefaultLevel, piece.blockSize)) &&
             writer.AddData(bytes.data(), bytes.size());
        data.insert(data.end(), bytes.begin(), bytes.end());
    }
    // For 700 bytes the nodes are 0 to 350, an empty one at 350 and 350 to 700. In the mixed
    // archive of 400 and 200 bytes the half is 300, so the last node starts in the LZ4 piece and
    // runs on into the plain one, across a change of setting.
    const uint64_t half = data.size() / 2;
    ok = ok && writer.AddNode("assets/first.bin", 0, 0, half) && writer.AddNode("assets/empty", 4, half, 0) &&
         writer.AddNode("Other/Rest.TXT", 0, half, data.size() - half);
    uint32_t crc = 0;
    // The archive is complete only after this call, so the file must not be read before it. The
    // checksum is asked for because the call gives it; nothing here uses it.
    ok = ok && writer.Finish(crc);
    if (!ok)
    {
        Fail(std::string("package archive ") + seed.name + " cannot be written");
        return {};
    }
    return ReadWholeFile(path.c_str());
}

// The five property bytes and the raw stream of the LZMA encoder, with or without an end mark.
std::vector<uint8_t> LzmaEncodeSeed(const std::vector<uint8_t>& input, bool endMark)
{
    static ISzAlloc allocator = {[](void*, size_t size) { return std::malloc(size); },
                                 [](void*, void* address) { std::free(address); }};
    // The settings are first filled with the encoder's defaults and then changed in a few places.
    // The dictionary is 4,096 bytes, more than either of the sample texts that are encoded with
    // it, so matches can reach back to their beginning.
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.level = 5;
    props.dictSize = 1 << 12;
    props.writeEndMark = endMark ? 1 : 0;
    // Room for data that does not compress: an input of 900 bytes gets 900 + 450 + 1,024 = 2,374
    // bytes. Five of them are kept at the front for the properties, so the stream itself may take
    // 2,369.
    std::vector<uint8_t> out(input.size() + input.size() / 2 + 1024);
    SizeT propsSize = 5;
    SizeT length = out.size() - 5;
    // The encoder writes to two places at once: the property bytes to the start of the buffer and
    // the stream behind them. Both sizes go in as room and come back as what was used, which is
    // why the length can be used for the final cut.
    if (LzmaEncode(out.data() + 5, &length, input.data(), input.size(), &props, out.data(), &propsSize,
                   props.writeEndMark, nullptr, &allocator, &allocator) != SZ_OK)
    {
        Fail("the LZMA encoder failed");
        return {};
    }
    // The stream's length does not include the five property bytes in front of it, so they are
    // added again; without that the last five bytes of the stream would be lost.
    out.resize(length + 5);
    return out;
}

// An archive is a seed of every target that reads archives: the reader from memory
// and from disk as it is, and the stream decoder behind its options and block-size
// bytes (a copy or LZ4 recompression fed in 4,096-byte pieces inside the feed
// calls, and stored recompression fed in 100-byte pieces on the decoder's thread).
void SaveArchiveSeed(const std::string& name, const std::vector<uint8_t>& bytes)
{
    Save("package_archive", name + ".pak", bytes.data(), bytes.size());
    Save("package_archive_disk", name + ".pak", bytes.data(), bytes.size());
    // The two bytes that stand before the archive in a decoder seed. The options come to 34 for
    // the first (2 and 4 shifted by 3) and 17 for the second (1 and 2 shifted by 3). The archive
    // follows unchanged, so both seeds differ from the plain one only by their first two bytes.
    const struct
    {
        const char* suffix;
        uint8_t options;
        uint8_t blockSize;
    } decoders[] = {{"-lz4-in-feeds", 2 | (4 << 3), 1}, {"-stored-on-thread", 1 | (2 << 3), 0}};
    for (const auto& decoder : decoders)
    {
        std::vector<uint8_t> seed = {decoder.options, decoder.blockSize};
        seed.insert(seed.end(), bytes.begin(), bytes.end());
        Save("package_stream_decoder", name + decoder.suffix, seed.data(), seed.size());
    }
}

// Writes archives to the memory file system, reads each one back and saves it in the forms the
// three archive targets take. The LZMA archive needs a detour, since the writer cannot compress
// that way. The file system is made at the start and destroyed at the end, so the function leaves
// none behind.
void WritePackageArchiveSeeds()
{
    CreateFileSystem();
    // The archive files live under this table's prefix, in memory, so nothing is left on disk. The
    // table is acquired here and has to be given back before the file system is destroyed, in the
    // order at the end of the function.
    MemoryFileSystem* table = GetFileSystem()->AcquireMountTable();
    const std::string path = std::string(table->GetPrefix().c_str()) + "/seed.pak";
    constexpr uint32_t kStreamed = PackageArchiveWriter::kStreamedBlock;
    // Block sizes that do not divide the data: 700 bytes in chunks of 256 give two full ones and
    // one of 188, and 450 in chunks of 200 give two full ones and one of 50. The streamed pieces
    // are a single block of whatever size they have.
    const ArchiveSeed seeds[] = {
        {"direct-lz4", false, {{kCompressionLz4, 256, 700}}},
        {"staged-lz4", true, {{kCompressionLz4, 256, 700}}},
        {"direct-plain-chunks", false, {{kCompressionNone, 200, 450}}},
        {"direct-streamed-plain", false, {{kCompressionNone, kStreamed, 300}}},
        {"staged-mixed", true, {{kCompressionLz4, 300, 400}, {kCompressionNone, kStreamed, 200}}},
    };
    std::vector<uint8_t> data;
    for (const ArchiveSeed& seed : seeds)
    {
        std::vector<uint8_t> bytes = WriteArchive(path, seed, data);
        if (bytes.empty())
            continue;
        // The expected number of nodes is the three that WriteArchive always adds, the empty one
        // included. The check runs on the bytes that are about to be saved, before the save.
        if (!ArchiveReadsBack(bytes, data, 3))
            Fail(std::string("package archive ") + seed.name + " does not read back");
        SaveArchiveSeed(seed.name, bytes);
    }
    // The writer has no LZMA compressor: it stores an LZMA stream as a plain streamed
    // block, whose block record then gets the LZMA type and the decoded size, and
    // whose node (written over the stored bytes) the decoded size.
    std::vector<uint8_t> text = SampleText(900, 7);
    const std::vector<uint8_t> packed = LzmaEncodeSeed(text, false);
    PackageArchiveWriter writer;
    uint32_t crc = 0;
    // The packed stream is stored as if it were plain data, so at this point the tables say that
    // block and node have the packed size. The file is valid like this; the patch below is what
    // turns it into an LZMA archive.
    if (!packed.empty() && writer.Open(path.c_str(), false) &&
        writer.SetStreamedCompression(kCompressionNone, PackageArchiveWriter::kDefaultLevel) &&
        writer.AddData(packed.data(), packed.size()) && writer.AddNode("lzma/all.txt", 0, 0, packed.size()) &&
        writer.Finish(crc))
    {
        std::vector<uint8_t> bytes = ReadWholeFile(path.c_str());
        // Direct mode: header, data, then the block-info section (16-byte hash, block count, blocks).
        const size_t block = writer.GetHeader().GetSize() + packed.size() + 20;
        // The node count follows the one block record, then the node's offset and size.
        const size_t nodeSize = block + 10 + 4 + 8;
        // The offsets are computed from the header and the packed size, not searched for, so this
        // makes sure that the last patched field, the node's 8-byte size, lies within the file
        // before anything is written.
        if (bytes.size() < nodeSize + 8)
            Fail("the LZMA archive is shorter than its tables");
        else
        {
            // A block record is 10 bytes: decoded size, stored size and flags. The first word
            // becomes 900 for the sample text, the second keeps the packed size, and the flags at
            // offset 8 get the LZMA type with the streamed bit. All of it is big-endian, like the
            // rest of the tables.
            StoreBigEndian32(bytes.data() + block, uint32_t(text.size()));
            StoreBigEndian16(bytes.data() + block + 8, uint16_t(kCompressionLzma | ArchiveBlockFlags::Streamed));
            // The node has to follow the block: it still names the packed size, but its range is
            // counted in decoded bytes. Left as it was, it would end in the middle of the text.
            StoreBigEndian64(bytes.data() + nodeSize, text.size());
            if (!ArchiveReadsBack(bytes, text, 1))
                Fail("the LZMA archive does not read back");
            SaveArchiveSeed("direct-streamed-lzma", bytes);
        }
    }
    else
        Fail("the LZMA archive cannot be written");
    // The same path served every archive above, so one deletion is enough. It comes before the
    // table is released, because the path lies in that table.
    GetFileSystem()->DeleteEntry(path.c_str(), false);
    GetFileSystem()->ReleaseMountTable();
    DestroyFileSystem();
}

// Plans of calls for the archive writer, each of which it must carry out and read back.
void WriteArchiveWriterPlanSeeds()
{
    using namespace ArchiveWriterPlan;
    struct Seed
    {
        const char* name;
        Writer plan;
    };
    // The plans are only recorded here, as bytes that the target will later interpret; no archive
    // is written in this function. A plan starts with the byte that chooses staged or direct
    // writing, followed by calls in the order in which they will be made.
    std::vector<Seed> seeds;
    // LZ4 chunks, a node over all and an empty one at the end.
    seeds.push_back({"lz4-chunks", Writer()
                                       .Byte(0)
                                       .Chunked(1, 5, 16384)
                                       .Data(50000, 0)
                                       .Node(0, 0, kValue, 0, kDataSize, 0)
                                       .Node(1, 4, kDataSize, 0, kValue, 0)
                                       .Finish()});
    // Staged: stored chunks, then a streamed block, nodes given before their data.
    seeds.push_back({"staged-mixed", Writer()
                                         .Byte(1)
                                         .Node(2, 0, kValue, 0, kValue, 1000)
                                         .Chunked(0, 1, 700)
                                         .Data(1000, 1)
                                         .Streamed(0)
                                         .Data(3000, 0)
                                         .Node(3, 0, kValue, 1000, kValue, 3000)
                                         .Finish()});
    // Refused settings between pieces of data, and refused nodes.
    seeds.push_back({"refusals", Writer()
                                     .Byte(0)
                                     .Chunked(1, 1, 4096)
                                     .Data(9000, 0)
                                     .Streamed(2)
                                     .Chunked(3, 1, 4096)
                                     .Data(2000, 2)
                                     .Node(0, 0, kValue, 0, kValue, 100)
                                     .Node(0, 0, kValue, 500, kValue, 1)
                                     .Node(1, 0, kValue, 50, kValue, 0)
                                     .Node(2, 0, kValue, 99, kValue, 2)
                                     .Node(3, 0, kTopLess, 5, kValue, 10)
                                     .Finish()});
    // Two archives from one writer; the first finishes with a node past its data.
    seeds.push_back({"again", Writer()
                                  .Byte(0)
                                  .Streamed(0)
                                  .Data(100, 0)
                                  .Node(7, 1, kDataSizePlus, 1, kValue, 0)
                                  .Finish()
                                  .Reopen(true)
                                  .Chunked(1, 9, 300)
                                  .Data(2500, 1)
                                  .Chunked(0, 1, 1000)
                                  .Data(100, 0)
                                  .Node(4, 0, kDataSizeLess, 100, kValue, 100)
                                  .Finish()});
    for (const Seed& seed : seeds)
        Save("package_archive_writer", seed.name, seed.plan.bytes.data(), seed.plan.bytes.size());
}

// Entry info files as the cache writes them, and a cache info file, each behind the
// name of the entry folder that holds it.
void WriteDiskCacheInfoSeeds()
{
    // As with the archives, a file system is made just for this writer and destroyed at its end.
    // The folder below lies in its memory table, so the entry info files never reach the disk.
    CreateFileSystem();
    MemoryFileSystem* table = GetFileSystem()->AcquireMountTable();
    const String folder = String(table->GetPrefix().c_str()) + "/entry";
    // A seed is the folder's name, one zero byte and the file. The name therefore must not contain
    // a zero itself, or the reader would take the rest of it for the start of the file.
    auto save = [](const std::string& name, const std::string& folderName, const std::vector<uint8_t>& file)
    {
        std::vector<uint8_t> seed(folderName.begin(), folderName.end());
        seed.push_back(0);
        seed.insert(seed.end(), file.begin(), file.end());
        Save("disk_cache_info", name, seed.data(), seed.size());
    };
    // Fixed times keep the seeds the same from run to run: one in 2033, recent for
    // years to come (entry times are 32-bit), and one in 2017, long expired.
    const int64_t now = 2000000000;
    // Both times fit a signed 32-bit number, whose largest value is 2147483647. Taking the current
    // time instead would make the files differ from one run to the next.
    const int64_t longAgo = 1500000000;
    const struct
    {
        const char* name;
        const char* folderName;
        std::vector<const char*> names;
        int64_t time;
    } entries[] = {
        {"entry-two-files",
         "3c1e52b0a99e8d7f04c0e2e1a4b55d6f9e0c1a2b",
         {"package.gpak", "CAB-1234.resS"},
         now},
        {"entry-tagged", "9f0c1a2b3c1e52b0a99e8d7f04c0e2e1a4b55d6f@17", {"one"}, now - 86400},
        {"entry-expired", "expired", {"old.gpak"}, longAgo},
        {"entry-no-files", "empty", {}, now},
    };
    for (const auto& entry : entries)
    {
        StringArray names;
        for (const char* name : entry.names)
            names.push_back(String(name));
        // The writer of the info file gives 0 when it fails. Every entry uses the same folder and
        // so the same file, which is overwritten each time; that is why it is read and saved
        // within the loop.
        if (!CreateDirectoryRecursive(folder.c_str()) || WriteEntryInfoFile(folder, names, entry.time) == 0)
        {
            Fail("cannot write the entry info file " + std::string(entry.name));
            continue;
        }
        save(entry.name, entry.folderName, ReadWholeFile((folder + "/" + kCacheInfoFileName).c_str()));
    }
    // A cache's info file: its expiry, the format number and the oldest entry's last use.
    const std::string cache = std::to_string(now + 150 * 86400) + "\n1\n" + std::to_string(now - 3600) + "\n";
    // The text has three lines: 2012960000, which is the fixed time plus 150 days, then 1, then
    // 1999996400, which is one hour before it.
    save("cache-info", "cache", std::vector<uint8_t>(cache.begin(), cache.end()));
    DeletePath(folder.c_str());
    GetFileSystem()->ReleaseMountTable();
    DestroyFileSystem();
}

// ---- compressed blocks -----------------------------------------------------------------------------

// The compression target's input: type, capacity, chunk and piece sizes, flags, the block.
void SaveCompressionSeed(const std::string& name, int32_t type, size_t capacity, uint8_t chunk, uint8_t piece,
                         uint8_t flags, const std::vector<uint8_t>& block)
{
    // Six bytes in front of the block. The capacity takes two of them, low byte first, so 600
    // becomes 0x58 and 0x02 and nothing above 65,535 can be expressed. Type, chunk, piece and
    // flags must each fit one byte.
    std::vector<uint8_t> bytes = {uint8_t(type), uint8_t(capacity), uint8_t(capacity >> 8), chunk, piece, flags};
    bytes.insert(bytes.end(), block.begin(), block.end());
    Save("compression", name, bytes.data(), bytes.size());
}

// Packs one text with the LZ4 compressor and the LZMA encoder, proves that each block decodes, and
// saves it with different capacities and feeding sizes. The block is the constant part; the bytes
// in front of it decide how the target hands it to a decoder.
void WriteCompressionSeeds()
{
    const std::vector<uint8_t> text = SampleText(600, 3);
    Compressor* compressor = CreateCompressor(kCompressionLz4, MemoryCategory::Temporary);
    Decompressor* lz4 = CreateDecompressor(kCompressionLz4, MemoryCategory::Temporary);
    Decompressor* lzma = CreateDecompressor(kCompressionLzma, MemoryCategory::Temporary);
    // The compressor needs room for its worst case. The size variable goes in as that room and
    // comes back as the packed size, so the block is cut to it afterwards.
    std::vector<uint8_t> block(compressor ? compressor->CompressBound(text.size()) : 0);
    size_t blockSize = block.size();
    // The null test stands first, so a codec that could not be made is reported here and not
    // called. The writer then still goes through its other seeds.
    if (!compressor || !compressor->Compress(text.data(), text.size(), block.data(), &blockSize, 1))
        Fail("the LZ4 compressor failed");
    block.resize(blockSize);
    // Each block must decode to the text before it is saved.
    auto decodes = [&text](Decompressor* decompressor, const std::vector<uint8_t>& packed) {
        std::vector<uint8_t> out(text.size());
        size_t consumed = packed.size();
        size_t produced = out.size();
        return decompressor &&
               decompressor->Decompress(packed.data(), &consumed, out.data(), &produced) && out == text;
    };
    // The check uses a buffer of exactly the text's size and compares the whole of it, so a block
    // that decodes to fewer or other bytes is refused just like one that does not decode.
    if (!decodes(lz4, block))
        Fail("the LZ4 block does not decode");
    SaveCompressionSeed("lz4-exact", kCompressionLz4, text.size(), 0, 0, 0, block);
    // The same LZ4 block under the type of the slower compressor, whose output has the same form,
    // but with room for only 300 of the 600 bytes. The decoder has to stop when the destination is
    // full.
    SaveCompressionSeed("lz4hc-short-destination", kCompressionLz4HC, text.size() / 2, 0, 0, 0, block);
    // LZMA streams come in two kinds: with a mark at the end, or without one, where only the
    // expected size tells the decoder when to stop. Both are saved with an exact capacity and with
    // 64 bytes to spare, where the difference matters.
    for (bool endMark : {false, true})
    {
        const std::vector<uint8_t> packed = LzmaEncodeSeed(text, endMark);
        if (!decodes(lzma, packed))
            Fail("the LZMA stream does not decode");
        const std::string kind = endMark ? "lzma-end-mark" : "lzma-no-mark";
        SaveCompressionSeed(kind + "-exact", kCompressionLzma, text.size(), 7, 0, 1, packed);
        SaveCompressionSeed(kind + "-pieces", kCompressionLzma, text.size() + 64, 1, 50, 0, packed);
    }
    // All codecs are released here, after the last seed. There is no early return above, so this
    // place is always reached.
    DestroyCodec(compressor);
    DestroyCodec(lz4);
    DestroyCodec(lzma);
}

// The block decoder's input: format index, width - 1, height - 1, output
// layout, extra row texels, the blocks. The BC6H and BC7 seeds hold one block
// per mode (BC6H also its reserved codes), the others pseudo-random blocks;
// every seed must decode.
void SaveBlockSeed(const std::string& name, uint8_t formatIndex, TextureFormat format, uint8_t width,
                   uint8_t height, uint8_t output, const std::vector<uint8_t>& blocks)
{
    // Width and height are stored less one, which lets a byte express 1 to 256 and leaves no way
    // to write a size of zero. The fixed 3 at the end asks the target for extra texels in each
    // row.
    std::vector<uint8_t> bytes = {formatIndex, uint8_t(width - 1), uint8_t(height - 1), output, 3};
    bytes.insert(bytes.end(), blocks.begin(), blocks.end());
    // Room for 64 x 64 texels of 16 bytes each, more than any seed here needs: the largest is 16 x
    // 16.
    std::vector<uint8_t> texels(size_t(64) * 64 * 16);
    // The row length is the width rounded up to whole blocks, since blocks are always decoded as 4
    // x 4: a width of 5 gives 8 texels per row, 16 stays 16. This checks the blocks only; the
    // extra texels of the header are not applied here.
    if (!DecodeCompressedImage(format, output == 1 ? 17 : output == 2 ? 20 : 4, width, height, blocks.data(),
                               blocks.size(), ((width + 3) / 4) * 4, texels.data(), texels.size()))
        Fail("block seed " + name + " does not decode");
    Save("block_decoder", name, bytes.data(), bytes.size());
}

// The image decoders' input: decoder (0 PNG, 1 JPEG), target layout, row
// order, then a file written by our own encoders; every seed must decode.
// A patterned RGBA image of the size in the format, as our own PNG or JPEG
// encoder writes it behind the prefix bytes, saved as the target's seed.
void SaveEncodedImageSeed(const char* target, const char* name, int32_t width, int32_t height, uint8_t step,
                          TextureFormat format, bool jpeg, int quality, std::vector<uint8_t> bytes)
{
    // The pattern is a multiple of the byte's position, cut to 8 bits. With a step of 37
    // neighbouring bytes differ a good deal but always in the same way, so the picture is the same
    // in every run.
    Image image(width, height, kTexFormatR8G8B8A8);
    for (int32_t i = 0; i < width * height * 4; ++i)
        image.GetImageData()[i] = uint8_t(i * step);
    // The pattern is made in RGBA and then converted into the wanted format, because an encoder
    // takes its channel layout from the image it is given. This is how one pattern serves for
    // three and four channels.
    Image source(width, height, format);
    source.CopyPixelsFrom(image, 0);
    DynamicArray<uint8_t> file(MemoryCategory::Default);
    // The quality only matters for JPEG. When the encoder fails, the seed is still saved with
    // whatever follows the prefix, and the run ends with a failure status.
    if (!(jpeg ? EncodeImageToJpeg(source, file, quality) : EncodeImageToPng(source, file)))
        Fail(std::string(target) + " seed " + name + " does not encode");
    // The parameter is a copy of the caller's prefix, so it can grow into the finished seed: first
    // the option bytes, then the encoded file.
    bytes.insert(bytes.end(), file.begin(), file.end());
    Save(target, name, bytes.data(), bytes.size());
}

void WriteImageCodecSeeds()
{
    struct Seed
    {
        const char* name;
        bool jpeg;
        TextureFormat format;
        uint8_t layout;
    };
    const Seed seeds[] = {{"png-rgba", false, kTexFormatR8G8B8A8, 1},
                          {"png-rgb", false, kTexFormatR8G8B8, 2},
                          {"jpeg-rgb", true, kTexFormatR8G8B8, 0},
                          {"jpeg-bgra", true, kTexFormatR8G8B8, 4}};
    // The three prefix bytes are the decoder, taken from the same flag that chose the encoder so
    // that the two agree, the target layout of the table and a row order of 1 for all.
    for (const Seed& seed : seeds)
        SaveEncodedImageSeed("image_codecs", seed.name, 13, 7, 37, seed.format, seed.jpeg, 80,
                             {uint8_t(seed.jpeg ? 1 : 0), seed.layout, 1});
    // The JPEG source adapter: whole, cut inside the entropy data, and with a
    // reader that stops after its first buffer.
    SaveEncodedImageSeed("jpeg_source", "whole", 13, 7, 37, kTexFormatR8G8B8, true, 80, {0xFF, 0xFF, 0});
    SaveEncodedImageSeed("jpeg_source", "cut", 13, 7, 37, kTexFormatR8G8B8, true, 80, {0xC0, 0x01, 0});
    // This seed takes a larger picture at a higher quality, 96 x 96 instead of 13 x 7. A reader
    // that stops after its first buffer makes a difference only when the file is longer than that
    // buffer.
    SaveEncodedImageSeed("jpeg_source", "one-buffer", 96, 96, 53, kTexFormatR8G8B8, true, 95, {0xFF, 0xFF, 1});
}

// Webcam frames: the width and height bytes (each one less than the size),
// then a JPEG frame with its Huffman tables, without them as cameras send
// them, and cut short.
void WriteMjpegFrameSeeds()
{
    // A picture of 24 x 16, whose sides less one, 23 and 15, are the first two bytes of the seeds
    // below. The size is written in three places and has to be changed in all of them together.
    Image image(24, 16, kTexFormatR8G8B8A8);
    for (int32_t i = 0; i < 24 * 16 * 4; ++i)
        image.GetImageData()[i] = uint8_t(i * 29);
    Image source(24, 16, kTexFormatR8G8B8);
    source.CopyPixelsFrom(image, 0);
    DynamicArray<uint8_t> file(MemoryCategory::Default);
    if (!EncodeImageToJpeg(source, file, 85))
        Fail("mjpeg_frame seed does not encode");
    const std::vector<uint8_t> full(file.begin(), file.end());
    // The copy without tables begins with the two-byte start marker, which has no length and so
    // cannot go through the segment loop.
    std::vector<uint8_t> bare(full.begin(), full.begin() + 2);
    // Steps from marker to marker. It needs four bytes, the marker and its length, and ends when
    // the next byte is not 0xFF, which in a file from the encoder above would mean that the steps
    // have lost the segments.
    for (size_t at = 2; at + 4 <= full.size() && full[at] == 0xFF;)
    {
        const uint8_t marker = full[at + 1];
        // The start of the scan. What follows it is entropy-coded data without segment lengths, so
        // the rest of the file is copied in one go and the loop ends.
        if (marker == 0xDA)
        {
            bare.insert(bare.end(), full.begin() + at, full.end());
            break;
        }
        // A segment's length is big-endian and counts its own two bytes but not the marker. A
        // table segment beginning FF C4 00 1F thus takes 2 + 31 = 33 bytes, and the next marker is
        // looked for right behind it.
        const size_t end = at + 2 + ((size_t(full[at + 2]) << 8) | full[at + 3]);
        // Marker 0xC4 holds Huffman tables, one or more per segment. Leaving those segments out is
        // the whole difference between the two frames; everything else keeps its order.
        if (marker != 0xC4)
            bare.insert(bare.end(), full.begin() + at, full.begin() + end);
        at = end;
    }
    // Had the encoder written no table segment, both frames would be equal and the seed for the
    // missing tables would test nothing, so this is reported.
    if (bare.size() >= full.size())
        Fail("mjpeg_frame seed has no Huffman tables to leave out");
    auto save = [](const char* name, const std::vector<uint8_t>& frame, size_t length) {
        std::vector<uint8_t> bytes = {23, 15};
        bytes.insert(bytes.end(), frame.begin(), frame.begin() + length);
        Save("mjpeg_frame", name, bytes.data(), bytes.size());
    };
    save("with-tables", full, full.size());
    save("without-tables", bare, bare.size());
    // Cuts the frame without tables at two thirds of its length, so the data ends early in a frame
    // that also needs the default tables.
    save("cut", bare, bare.size() * 2 / 3);
}

// Builds one seed per block format, with as many blocks as its size needs. For the formats with
// modes, one block is forced into each mode; random bytes alone would reach some modes only by
// luck.
void WriteBlockDecoderSeeds()
{
    uint32_t state = 0x47u;
    auto next = [&state] {
        // A small generator with a fixed start, so every run gives the same blocks. Bits 16 to 23
        // of the state are used, since the low bits of such a generator repeat after a few steps.
        // The state goes on from seed to seed, so inserting one changes all later blocks.
        state = state * 1103515245u + 12345u;
        return uint8_t(state >> 16);
    };
    auto randomBlocks = [&](size_t bytes) {
        std::vector<uint8_t> blocks(bytes);
        for (uint8_t& b : blocks)
            b = next();
        return blocks;
    };
    // The number of blocks is the size rounded up to whole blocks: 5 x 5 texels need 2 x 2 blocks
    // of 8 bytes, 7 x 3 need 2 x 1. Sizes that do not divide by 4 make the decoder cut the last
    // block.
    SaveBlockSeed("bc1-5x5", 0, kTexFormatBC1, 5, 5, 0, randomBlocks(4 * 8));
    SaveBlockSeed("bc2-8x4", 1, kTexFormatBC2, 8, 4, 0, randomBlocks(2 * 16));
    SaveBlockSeed("bc3-4x8", 2, kTexFormatBC3, 4, 8, 0, randomBlocks(2 * 16));
    SaveBlockSeed("bc4-7x3", 5, kTexFormatBC4, 7, 3, 0, randomBlocks(2 * 8));
    SaveBlockSeed("bc5-4x4", 6, kTexFormatBC5, 4, 4, 0, randomBlocks(16));
    std::vector<uint8_t> bc7;
    for (int mode = 0; mode < 8; ++mode)
    {
        std::vector<uint8_t> block = randomBlocks(16);
        // The mode is the place of the lowest set bit. For mode 3 the mask clears the low four
        // bits and bit 3 is set, so the byte ends in 1000. The bits above stay random, as does the
        // rest of the block.
        block[0] = uint8_t((block[0] & ~((2u << mode) - 1)) | (1u << mode));
        bc7.insert(bc7.end(), block.begin(), block.end());
    }
    // Eight modes give eight blocks, which is exactly 4 x 2 blocks or 16 x 8 texels; the size has
    // to match the loop above.
    SaveBlockSeed("bc7-modes", 4, kTexFormatBC7, 16, 8, 0, bc7);
    std::vector<uint8_t> bc6h;
    for (uint32_t code : {0x00u, 0x01u, 0x02u, 0x06u, 0x0Au, 0x0Eu, 0x12u, 0x16u, 0x1Au, 0x1Eu, 0x03u, 0x07u, 0x0Bu,
                          0x0Fu, 0x13u, 0x1Fu})
    {
        std::vector<uint8_t> block = randomBlocks(16);
        // The codes 0 and 1 are two bits long, all others five. For 0x0E the low five bits are
        // cleared and become 01110, for 0x01 only the low two are replaced. The sixteen codes fill
        // an image of 16 x 16.
        const uint32_t bits = code < 2 ? 2 : 5;
        block[0] = uint8_t((block[0] & ~((1u << bits) - 1)) | code);
        bc6h.insert(bc6h.end(), block.begin(), block.end());
    }
    // The same sixteen blocks for each of the three output layouts, so a difference between the
    // seeds' results can only come from the way the texels are written.
    for (uint8_t output = 0; output < 3; ++output)
        SaveBlockSeed("bc6h-modes-" + std::to_string(output), 3, kTexFormatBC6H, 16, 16, output, bc6h);
}

// Compressed texture streams made by the tests' stream writer: every stream format the
// decoder unpacks, odd sizes, several levels and six faces; every seed must decode.
void WriteTextureStreamSeeds()
{
    struct Seed
    {
        const char* name;
        uint32_t format, width, height, levels, faces, palette;
    };
    const Seed seeds[] = {{"colour-16x16", 0, 16, 16, 5, 1, 8},    {"colour-9x5", 0, 9, 5, 4, 1, 5},
                          {"colour-1x1", 0, 1, 1, 1, 1, 1},        {"colour-cube", 0, 8, 8, 4, 6, 3},
                          {"alpha-colour-32x8", 2, 32, 8, 6, 1, 40}, {"two-alpha-12x12", 7, 12, 12, 2, 1, 6},
                          {"one-alpha-8x8", 9, 8, 8, 2, 1, 4}};
    // Each stream is generated, opened and unpacked before it is saved. The content's random seed
    // is the sum of width and palette size, so it is fixed for an entry of the table and differs
    // between most of them.
    for (const Seed& seed : seeds)
    {
        const stream_writer::Content content = stream_writer::RandomContent(
            seed.width, seed.height, seed.levels, seed.faces, seed.format, seed.palette, seed.width + seed.palette);
        const std::vector<uint8_t> stream = stream_writer::Write(content);
        StreamDecoder* decoder = OpenStreamDecoder(stream.data(), uint32_t(stream.size()));
        std::vector<uint8_t> level(stream_writer::ExpectedLevel(content, 0, 0).size() * seed.faces + 64);
        std::vector<void*> faces;
        // All faces get the same buffer and overwrite one another. That is enough here, because
        // the check asks only whether unpacking succeeds, not what the texels are.
        for (uint32_t f = 0; f < seed.faces; ++f)
            faces.push_back(level.data());
        // Only the first level is unpacked. A stream that did not open is caught by the null test
        // before it, so both failures give the same message.
        if (!decoder || !UnpackStreamLevel(decoder, faces.data(), uint32_t(level.size()), 0, 0))
            Fail(std::string("texture stream seed ") + seed.name + " does not decode");
        CloseStreamDecoder(decoder);
        Save("texture_stream", seed.name, stream.data(), stream.size());
    }
}

// Key files as the store writes them, behind the target's name, value and key path.
void WritePreferenceSeeds()
{
    // The process number keeps two runs at the same time apart, and removing the folder first
    // clears what a run that ended early may have left. The store must start empty, since its
    // whole key file becomes part of the seeds.
    const fs::path folder = fs::temp_directory_path() / ("gannet-seed-preferences-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    // The store is a global setting of the process. It is pointed at the temporary folder for the
    // three writes and set back before the folder is deleted, so later writers do not find a root
    // that no longer exists.
    SetRegistryStoreRoot(folder.c_str());
    WriteRegistryValue(kRegistryCurrentUser, "Fuzz", "Screen Width", "1280");
    WriteRegistryValue(kRegistryCurrentUser, "Fuzz", "fullscreen", kPreferenceYes);
    // A name with a line break and spaces and an empty value: both have to be written by the store
    // in a form that keeps one entry apart from the next.
    WriteRegistryValue(kRegistryCurrentUser, "Fuzz", "line\nbreak and space", "");
    // The path follows the store's own folder scheme below its root. It is read before the folder
    // is removed; if the store wrote elsewhere, the content is empty and the writer gives up
    // below.
    std::ifstream in(folder / "gannet-registry" / "80000001" / "Fuzz.key", std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    SetRegistryStoreRoot("");
    fs::remove_all(folder);
    if (content.empty())
    {
        Fail("the preference store wrote no key file");
        return;
    }
    using namespace std::string_literals;
    SaveText("preferences", "read-existing", "fullscreen\0no\0Software\\Gannet\\Player\0"s + content);
    // The digits after the zero byte belong to the value: an octal escape takes at most three
    // digits, so this is the byte 0 followed by the text 1920. Written with a single 0 the escape
    // would swallow the digits 1 and 9... up to its limit and change both.
    SaveText("preferences", "replace-value", "Screen Width\0001920\0Fuzz\0"s + content);
    // Name and value are ordinary here; the key path is the interesting part, since it climbs
    // upwards and mixes both kinds of slash. The key file still follows, so this seed differs from
    // the others only in its head.
    SaveText("preferences", "outside-path", "x\0y\0../escape/..\\key\0"s + content);
}

// A game pad's report descriptor (8 buttons, X, Y and Rz of 16 bits, two
// hats) with its length first, then reports each with its length first; and
// a joystick that numbers its reports, with a signed wheel.
void WriteHidSeeds()
{
    const std::vector<uint8_t> pad = {
        0x05, 0x01, 0x09, 0x05, 0xA1, 0x01, 0x05, 0x09, 0x19, 0x01, 0x29, 0x08, 0x15, 0x00, 0x25, 0x01, 0x75,
        0x01, 0x95, 0x08, 0x81, 0x02, 0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x09, 0x35, 0x15, 0x00, 0x25, 0xFF,
        0x75, 0x10, 0x95, 0x03, 0x81, 0x02, 0x09, 0x39, 0x09, 0x39, 0x15, 0x00, 0x25, 0x07, 0x75, 0x04, 0x95,
        0x02, 0x81, 0x42, 0xC0};
    // The length is two bytes, low byte first. The descriptor has 55 bytes, so the high byte is a
    // plain 0; one of 256 bytes or more would need it set.
    std::vector<uint8_t> seed = {uint8_t(pad.size()), 0};
    seed.insert(seed.end(), pad.begin(), pad.end());
    // Each report is 8 bytes after its length: one for the buttons, six for the axes, one for both
    // hats. The first has buttons 1 and 3 down, axes at 0, 0xFFFF and 0x8000, and hats 2 and 8;
    // the second the first axis at 0x1234 and both hats at 8. A hat goes from 0 to 7, so 8 means
    // that it is not pressed.
    const uint8_t reports[] = {8, 0x05, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x80, 0x82, 8, 0x00, 0x34, 0x12, 0, 0, 0, 0, 0x88};
    seed.insert(seed.end(), std::begin(reports), std::end(reports));
    Save("hid_report", "game_pad", seed.data(), seed.size());

    // Here the descriptor gives two report numbers. Report 1 holds two bytes that each name a
    // pressed button from 1 to 4, instead of one bit per button; report 2 holds the wheel.
    const std::vector<uint8_t> stick = {0x05, 0x01, 0x09, 0x04, 0xA1, 0x01, 0x85, 0x01, 0x05, 0x09, 0x19, 0x01,
                                        0x29, 0x04, 0x15, 0x01, 0x25, 0x04, 0x75, 0x08, 0x95, 0x02, 0x81, 0x00,
                                        0x85, 0x02, 0x05, 0x01, 0x09, 0x38, 0x15, 0x81, 0x25, 0x7F, 0x75, 0x08,
                                        0x95, 0x01, 0x81, 0x02, 0xC0};
    seed = {uint8_t(stick.size()), 0};
    seed.insert(seed.end(), stick.begin(), stick.end());
    // The number is the first byte of each report and counts in its length. The first report names
    // button 3 twice, which must come out as one button down; the second moves the wheel by 0x81,
    // which is -127, the lowest value its descriptor allows.
    const uint8_t numbered[] = {3, 0x01, 0x03, 0x03, 2, 0x02, 0x81};
    seed.insert(seed.end(), std::begin(numbered), std::end(numbered));
    Save("hid_report", "numbered_reports", seed.data(), seed.size());
}

// Host frame blocks: a screen byte (odd: the screen has the header's size),
// then the header as a host writes it.
void WriteHostFrameBlockSeeds()
{
    auto save = [](const std::string& name, uint8_t screen, const HostFrameHeader& header) {
        // The header is copied as it lies in memory, so these seeds follow the structure of the
        // program that makes them. When the structure changes, the seeds must be written again.
        std::vector<uint8_t> seed(1 + sizeof(HostFrameHeader));
        seed[0] = screen;
        std::memcpy(seed.data() + 1, &header, sizeof(HostFrameHeader));
        Save("host_frame_block", name, seed.data(), seed.size());
    };
    // One header is changed step by step and saved in between, so a later seed keeps what the
    // earlier ones set: the oversized frame still has the mouse button and the three key codes of
    // the first.
    HostFrameHeader header = {};
    header.width = 8;
    header.height = 4;
    header.mouseX = 3;
    header.mouseY = 2;
    header.mouseButton = 1;
    header.mouseButtonAction = kHostMousePressed;
    header.keyEventCount = 3;
    for (int32_t i = 0; i < 3; ++i)
    {
        header.keyCodes[i] = 97 + i;
        // The three events alternate: codes 97 and 99 are pressed, 98 is released.
        header.eventKinds[i] = i == 1 ? kHostKeyReleasedKind : kHostKeyPressedKind;
    }
    save("small_frame_with_input", 1, header);
    header.width = 1280;
    header.height = 720;
    save("largest_frame", 1, header);
    header.width = 1281;
    // Forty events are claimed while three were filled in. The width of the same seed is one more
    // than that of the largest frame, so both limits are passed at once.
    header.keyEventCount = 40;
    save("too_large_too_many_events", 1, header);
    header.width = 640;
    header.height = 480;
    // A negative count together with a request to reset the input. The screen byte is even here,
    // so unlike in the other seeds the screen does not already have the header's size.
    header.keyEventCount = -1;
    header.resetInputRequest = 1;
    save("resize_and_reset", 0, header);
}

// Markup texts as UTF-16, low byte first.
void SaveUtf16Text(const char* target, const std::string& name, const std::u16string& text)
{
    // The bytes are made by shifting, so the result does not depend on the host: the unit 0x4E2D
    // always becomes 2D 4E. Units outside the basic plane would simply be stored as their two
    // halves.
    std::string bytes;
    for (char16_t unit : text)
    {
        bytes.push_back(char(unit & 0xFF));
        bytes.push_back(char(unit >> 8));
    }
    SaveText(target, name, bytes);
}

// The built-in skin's script fields as the skin object stores them: the
// script-fields target reads them as the skin class's fields.
void WriteGuiSkinSeeds()
{
    // The writer fills the array through the cache, and the array is complete only once Finish has
    // run. The seed is saved just when that call succeeds.
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    ByteArrayBlockCache cache(bytes);
    BinaryWriter writer;
    writer.Init(&cache);
    const InstanceId looks[kGuiBuiltinSkinTextureCount] = {2, 4, 6, 8, 10};
    WriteBuiltinGuiSkinFields(writer, 12, looks);
    if (writer.Finish())
        Save("script_fields", "builtin_skin", bytes.data(), bytes.size());
}


// Texts of the JSON writer with every field kind (also nested and in an array of
// objects), texts nested to the depth limit and one beyond, and numbers at the
// edges of the integer kinds.
void WriteJsonEveryKind(JsonWriter& writer, int64_t base)
{
    // One number is cut down to every width. With 1234567 the signed byte holds -121 and the
    // unsigned one 135, the 16-bit pair -10617 and 54919; with -7 the unsigned kinds hold 249,
    // 65529 and 4294967289. The same call thus covers ordinary values and both ends of the ranges.
    const int8_t i8 = int8_t(base);
    const uint8_t u8 = uint8_t(base), flag = 1;
    const bool b = true;
    const int16_t i16 = int16_t(base);
    const uint16_t u16 = uint16_t(base);
    const int32_t i32 = int32_t(base);
    const uint32_t u32 = uint32_t(base);
    const int64_t i64 = base;
    const uint64_t u64 = uint64_t(base);
    const float f = 0.1f;
    const double d = -2.5e300;
    const String s("text \"quoted\" \xC3\xA9");
    StringArray strings;
    strings.emplace_back("a");
    strings.emplace_back("");
    DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
    bytes.PushBack(0);
    bytes.PushBack(1);
    DynamicArray<int64_t> hexes(MemoryCategory::Temporary);
    // The hexadecimal list always ends with -1, whose text has all digits set, next to the value
    // of the call. The same list written as decimal numbers would not need the quoted form.
    hexes.PushBack(base);
    hexes.PushBack(-1);
    DynamicArray<float> floats(MemoryCategory::Temporary);
    floats.PushBack(1.5f);
    DynamicArray<double> doubles(MemoryCategory::Temporary);
    doubles.PushBack(1e-300);
    writer.WriteVersion(2);
    writer.WriteField(&i8, "i8", 0);
    writer.WriteField(&u8, "u8", 0);
    // The flag is a byte in memory that the meta flag turns into true or false in the text, while
    // the plain byte above it is written as a number. The array of bytes further down does the
    // same for each element.
    writer.WriteField(&flag, "flag", kJsonMetaByteAsBool);
    writer.WriteField(&b, "b", 0);
    writer.WriteField(&i16, "i16", 0);
    writer.WriteField(&u16, "u16", 0);
    writer.WriteField(&i32, "i32", 0);
    writer.WriteField(&u32, "u32", 0);
    writer.WriteField(&i64, "i64", 0);
    writer.WriteField(&i64, "hex", kJsonMetaHex64);
    writer.WriteField(&u64, "u64", 0);
    writer.WriteField(&f, "f", 0);
    writer.WriteField(&d, "d", 0);
    writer.WriteField(&s, "s", 0);
    writer.WriteField(&strings, "strings", 0);
    writer.WriteField(&bytes, "bytes", kJsonMetaByteAsBool);
    writer.WriteField(&hexes, "hexes", kJsonMetaHex64);
    writer.WriteField(&floats, "floats", 0);
    writer.WriteField(&doubles, "doubles", 0);
}

// Texts for the managed-object transfer: every field kind filled, references
// that name other objects' ids, wrong kinds for every field, and deep nesting.
void WriteJsonObjectTransferSeeds()
{
    // These texts are written by hand and not by the JSON writer, because they must hold forms it
    // would not produce: wrong kinds, missing fields and text without an end. Each is aimed at the
    // same set of fields.
    const char* target = "json_object_transfer";
    SaveText(target, "every_kind.json",
             R"({"baseValue":7,"flag":true,"letter":90,"tiny":-3,"small":200,"half":-300,"uhalf":60000,)"
             R"("whole":123456,"uwhole":4000000000,"big":-5000000000,"ubig":18446744073709551615,"single":1.5,)"
             R"("precise":2.25,"text":"h\u00e9llo","v2":{"x":1.0,"y":2.0},"v3":{"x":1.0,"y":2.0,"z":3.0},)"
             R"("v4":{"x":1,"y":2,"z":3,"w":4},"rect":{"serializedVersion":"2","x":1,"y":2,"width":3,"height":4},)"
             R"("rotation":{"x":0.5,"y":0.5,"z":0.5,"w":0.5},"matrix":{"e00":1,"e01":5,"e33":16},)"
             R"("bounds":{"center":{"x":1},"extent":{"y":2}},"color":{"r":0.25,"g":0.5,"b":0.75,"a":1},)"
             R"("packed":{"r":1,"g":2,"b":3,"a":4},"layers":{"serializedVersion":"2","bits":48},)"
             R"("curve":{"serializedVersion":"2","keys":[{"time":0,"value":1},{"time":1,"value":2}],)"
             R"("preWrapMode":2,"postWrapMode":2,"rotationOrder":4},)"
             R"("gradient":{"key0":{"r":1,"g":2,"b":3,"a":4},"colorKeyCount":255,"alphaKeyCount":1},)"
             R"("offsets":{"left":1,"right":2,"top":3,"bottom":4},"mode":7,"item":{"id":5,"label":"five"},)"
             R"("items":[{"id":6,"label":"six"},null],"renamed":{"current":1},"renamedItems":[{"current":2}],)"
             R"("counts":[10,20],"numbers":[1,2,3],"flags":[true,false],"points":[{"x":7,"y":8,"z":9}],)"
             R"("names":["a","bc"],"gradients":[{"colorKeyCount":9}],"texture":{"fileID":1,"pathID":0},)"
             R"("textures":[{"fileID":2},{"fileID":-1}],"place":{"fileID":3},"style":{"name":"box","fontSize":13},)"
             R"("styles":[{"name":"a"},{}]})");
    SaveText(target, "wrong_kinds.json",
             R"({"flag":"x","whole":{},"text":5,"v3":[1,2],"curve":7,"gradient":[],"items":{},"numbers":{"a":1},)"
             R"("names":null,"points":[1,"a",null],"item":[],"texture":"1","textures":7,"styles":[5]})");
    // Six hundred objects are opened and none is closed, so a reader has to give up either at its
    // depth limit or at the end of the text.
    std::string deep = R"({"item":)";
    for (int i = 0; i < 600; ++i)
        deep += "{\"a\":";
    SaveText(target, "deep.json", deep);
    // Two borders of the input: a valid text whose outermost value is not an object, and an object
    // without any field, which leaves everything at its former value.
    SaveText(target, "not_object.json", "[1,2]");
    SaveText(target, "empty.json", "{}");
}

// Texts for the reader in four groups: the writer's own output, single numbers at the edge of a
// type, long lists of numbers, and nesting at and beyond the limit. The first group is made by the
// project's writer, so what it writes is also what the reader is seen to read.
void WriteJsonReaderSeeds()
{
    const char* target = "json_reader";
    for (bool pretty : {false, true})
    {
        JsonWriter writer(0);
        WriteJsonEveryKind(writer, 1234567);
        {
            // The inner braces matter: the nested object is closed when the scope object is
            // destroyed, so it has to be gone before the text is taken from the writer below.
            JsonWriter::FieldScope nested(writer, "nested", 0);
            WriteJsonEveryKind(writer, -7);
        }
        String text;
        writer.ToText(text, pretty);
        SaveText(target, pretty ? "every_kind_pretty.json" : "every_kind.json", text.c_str());

        JsonWriter list(0);
        {
            JsonWriter::FieldScope nested(list, "nested", 0);
            // The field is first opened like an object and then declared an array; every element
            // is opened under the special element name, which stands for a place in the list and
            // not for a key.
            list.SetValueArray();
            for (int64_t base : {1, -1})
            {
                JsonWriter::FieldScope element(list, JsonWriter::kElementName, 0);
                WriteJsonEveryKind(list, base);
            }
        }
        // The text variable is used a second time. Its former content has already been saved, so
        // overwriting it is fine.
        list.ToText(text, pretty);
        SaveText(target, pretty ? "object_array_pretty.json" : "object_array.json", text.c_str());
    }
    // Each number is chosen with its neighbour: 255 and 256, 65535 and 65536, the last 64-bit
    // value and the one after it. One of a pair fits a type and the other does not, so both sides
    // of each limit are read.
    const char* edges[] = {"-128", "127", "255", "256", "-32768", "65535", "65536", "-2147483648", "2147483647",
                           "4294967295", "4294967296", "-9223372036854775808", "9223372036854775807",
                           "18446744073709551615", "18446744073709551616", "1e20", "-1e300", "1.7976931348623157e308",
                           "\"FFFFFFFFFFFFFFFF\"", "\"99999999999\"", "2.9", "-0", "1.8e308", "-1.8e308",
                           "0.010992052033543587", "108.962352752685546875", "2.4703282292062328e-324",
                           // Numbers the scan converts itself or hands on: past 19 digits, midpoints,
                           // exponents at the ends of its power table and of the double range.
                           "0.1000000000000000055511151231257827021181583404541015625", "9007199254740993.000",
                           "795.3983720001310189", "9007199254740993", "-9223372036854775809",
                           "12345678901234567890", "1.7976931348623159e308", "10e308", "-0.0", "-0e5",
                           "2.2250738585072011e-308", "1e-324000000000", "1234567890123456789e27",
                           "123456789012345678e-27", "0.000000000000000000000000000123456789012345678e-5"};
    const char* names[] = {"i8", "u8", "i16", "u16", "i32", "u32", "i64", "hex", "u64", "f", "d", "s", "b", "flag"};
    int index = 0;
    for (const char* edge : edges)
    {
        std::string one = "{";
        // Puts the same number into every field, so one file shows what each type does with it.
        // The comma depends on the length: at 1 there is only the opening brace. For 256 the text
        // begins {"i8":256,"u8":256 and so on.
        for (const char* name : names)
            one += std::string(one.size() > 1 ? "," : "") + "\"" + name + "\":" + edge;
        SaveText(target, "edge_" + std::to_string(index++) + ".json", one + "}");
    }
    // Arrays of numbers of every length and exponent, as a writer of floats and doubles leaves them.
    std::string numbers = "{\"floats\":[";
    std::string doubles = "],\"doubles\":[";
    // The first list has floats in 17 digits, which is enough to give back the exact value: from
    // -40 upwards in steps of about 1.37. The second runs through 0 to 19 decimal places and
    // exponents from -20 to 19; its 33rd entry is exactly zero.
    for (int i = 0; i < 64; ++i)
    {
        const char* comma = i ? "," : "";
        char text[64];
        std::snprintf(text, sizeof(text), "%s%.17g", comma, double(float(i * 1.37f - 40.0f)));
        numbers += text;
        std::snprintf(text, sizeof(text), "%s%.*e", comma, i % 20, (i - 32) * 3.14159 * std::pow(10.0, i % 40 - 20));
        doubles += text;
    }
    SaveText(target, "numbers.json", numbers + doubles + "]}");
    // The outer object counts as one level, the 510 arrays and the innermost object bring it to
    // 512. The next text has 512 arrays inside the object, which is 513 and one level too deep.
    std::string deepest = "{\"nested\":";
    for (int i = 0; i < 510; ++i)
        deepest += "[";
    deepest += "{}";
    for (int i = 0; i < 510; ++i)
        deepest += "]";
    SaveText(target, "depth_512.json", deepest + "}");
    SaveText(target, "depth_513.json", "{\"nested\":" + std::string(512, '[') + std::string(512, ']') + "}");
    std::string objects;
    for (int i = 0; i < 2000; ++i)
        objects += "{\"a\":";
    // Neither of the last two texts is ever closed. They are far deeper than the limit, so a
    // reader that recursed without counting would use up its stack.
    SaveText(target, "deep_objects.json", objects);
    SaveText(target, "deep_arrays.json", std::string(5000, '['));
}

// Small hand-made texts for the readers that take plain text or bytes. Several parts in one seed
// are separated by zero bytes, so those literals carry the s suffix; without it everything after
// the first zero would be missing.
void WriteTextSeeds()
{
    using namespace std::string_literals;
    SaveUtf16Text("rich_text_tags", "nested", u"<b>bold <i>both</i></b> <size=20><size=\"30\">big</size></size>");
    SaveUtf16Text("rich_text_tags", "quad", u"icon <quad material=1 size=16 x=0.5 y=0 width=0.25 height=1> here");
    SaveUtf16Text("rich_text_tags", "colour", u"<color=#ff000080>red</color> <COLOR=blue>blue</COLOR>");
    // Tags that close in the wrong order, and an equals sign where no value may stand. The next
    // text ends in the middle of an attribute.
    SaveUtf16Text("rich_text_tags", "crossing", u"<b><i>x</b></i> </b=> <width=2>");
    SaveUtf16Text("rich_text_tags", "cut-off", u"<quad size=12 x=");
    SaveUtf16Text("rich_text_tags", "wide", u"\u4e2d<b>\u6587</b>\u013c\u0142");
    // Text generation: size, minimum, maximum, scale and line-spacing choices,
    // modes, anchor, extents (two 16-bit integers), pivot, a spare byte, then the text.
    auto generation = [](const std::string& name, std::initializer_list<uint8_t> head, const std::string& text)
    {
        // The head must have exactly twelve bytes, because the target takes the text from the
        // thirteenth on. In the first seed bytes 7 to 10 hold the extents 200 and 100, low byte
        // first.
        std::string bytes(head.begin(), head.end());
        SaveText("text_generation", name, bytes + text);
    };
    generation("plain", {36, 20, 60, 0, 0, 0, 200, 0, 100, 0, 0, 0}, "Hello, <b>world</b>");
    generation("best-fit", {80, 30, 60, 0, 1, 4, 120, 0, 40, 0, 0x88, 0},
               "The quick brown fox <size=30>jumps</size> over\tthe lazy dog.\nPACK MY BOX");
    generation("overflow-and-keep-going", {40, 20, 30, 0, 0x1E, 8, 60, 0, 20, 0, 0xFF, 0},
               "<quad width=2 height=1 material=3> a very long line that wraps\n\n<color=red>red</color>");
    // The text ends with a complete two-byte character followed by the first byte of a three-byte
    // one, so decoding runs into the end of the data.
    generation("unsound-scales", {20, 0xFF, 10, 0x3E, 1, 11, 0xFF, 0xFF, 0x10, 0, 0x55, 0}, "<size=0>x</size> \xC3\xA9\xE2");
    SaveText("command_line", "switches", "player\0-no-window\0-log-stack-details\0full\0-batch\0scene.asset"s);
    SaveText("command_line", "secrets", "player\0-password\0hunter2\0-auth-token\0abc\0-\0-x"s);
    SaveText("command_line", "values", "player\0-files\0a\0b\0-\0-next\0--\0"s);
    SaveText("glsl_program_texts", "stages",
             "#version 330\n#ifdef VERTEX\nin vec4 in_POSITION0;\nvoid main() { gl_Position = in_POSITION0; }\n#endif\n"
             "#ifdef FRAGMENT\n#extension GL_EXT_shadow_samplers : enable\nout vec4 o;\nvoid main() { o = vec4(1.0); }\n"
             "#endif\n#ifdef GEOMETRY\n#if 1\nx\n#endif\n#endif\n#ifdef HULL y#endif\n"s);
    SaveText("glsl_program_texts", "header-only", "  #version 100\r\n#extension GL_NV_x : require\n#ifdef VERTEX"s);
    SaveText("program_binary_file", "binary", "\x34\x12\x00\x00program bytes"s);
    // The literal is split in two so that the zero byte ends where it should: a hexadecimal escape
    // takes all hexadecimal digits that follow, and the text goes on with 0123.
    SaveText("program_binary_file", "signature", "\x01\x00\x00\x00" "0123456789abcdef"s);
    SaveText("program_binary_file", "short", "\x01\x02"s);
    SaveText("path_utilities", "relative", "assets/scenes/level.asset\0other/x.png\0assets"s);
    SaveText("path_utilities", "root", "/\0\0/"s);
    SaveText("path_utilities", "backslashes", "C:\\data\\file.tar.gz\0/a//b/\0C:\\data"s);
    SaveText("script_source_location", "relative-first",
             "/project\0  at Game.Player.Update () [0x0000c] in Assets/Player.cs:42\n  at Game.Loop () in Assets/Loop.cs:7"s);
    SaveText("script_source_location", "absolute-outside",
             "/project\0  at GannetCore.Engine.Run () in C:\\build\\Engine.cs:88\n  at Game.Main () in Assets\\Main.cs:3"s);
    SaveText("script_source_location", "inside-current",
             "/project\0  at Game.A () in /project/Assets/A.cs:5\n  at Game.B () in Assets/B.cs:6"s);
    SaveText("script_source_location", "no-location", "\0  at Game.A () <0x00012> in <a1b2c3>:0"s);
    SaveText("unicode", "latin", "h\xC3\xA9llo w\xC3\xB6rld"s);
    SaveText("unicode", "cjk-and-emoji", "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"s);
    // Four kinds of broken UTF-8 among plain letters: a byte that never occurs, a zero in a form
    // that is too long, a surrogate, and a character cut off after two of its three bytes.
    SaveText("unicode", "ill-formed", "ab\xFF{H\xC0\x80\xED\xA0\x80\xE2\x82"s);
    // Read as 16-bit units, low byte first, these are D83D and DE00, a valid pair, then DC00,
    // which is a second half without a first, and the letter A.
    SaveText("unicode", "utf16-surrogates", "\x3D\xD8\x00\xDE\x00\xDC\x41\x00"s);
    // After the zero byte the next text begins with the digit 2. The octal escape is written with
    // three digits, so it ends before the year and does not take a digit from it.
    SaveText("text_values", "versions", "5.6.3f1\0002017.1.0b12\0x"s);
    SaveText("text_values", "numbers", "-12.5e3\0 \t\0,"s);
    SaveText("text_values", "hex", "0aFfzz\0a\0bb"s);
    SaveText("keyword_set", "names", "LIGHT_POINT  SHADOWS_SOFT _MY_FEATURE "s);
    // Tabs and a byte outside ASCII between names that occur more than once. The result has to be
    // a set, so the repeats must not show in it.
    SaveText("keyword_set", "tabs-and-repeats", "A\tB A\tB  \x01\xFF A"s);
    SaveText("keyword_set", "queue-offsets", "Geometry+99999999999"s);
    SaveText("keyword_set", "use-pass", "Hidden/Shader/PASS NAME"s);
    // Open, write and close a file; read it; folders, copies, a listing.
    SaveText("memory_file_system", "write-read", "\x00" "dir/a.txt\0\x01" "\x01" "hello\0\x04\x00" "dir/a.txt\0\x00\x02\x10\x04"s);
    SaveText("memory_file_system", "folders", "\x05" "d\0\x05" "d/e\0\x0D" "d/e/f\0data\0\x07" "d/e/f\0d/g\0\x09" "d\0\x01\x08" "d\0x\0\x06" "x\0\x01"s);
    SaveText("memory_file_system", "seek-and-cut", "\x00" "s\0\x02\x01" "0123456789\0\x03\x05\x00\x00\x00\x00\x03\xFB\xFF\xFF\xFF\x02\x0A"s);
}

// Stored keyframe curves of the three value types as their transfer writes them,
// in both byte orders, one with a stepped tangent; colour strings of every form.
template <class Curve> void SaveCurveSeeds(const std::string& name, Curve& curve)
{
    // The function body is generic over the writer, because it is compiled twice: once for the
    // native writer and once for the one that mirrors the bytes. A body that names one writer type
    // could not be used for both.
    const std::vector<uint8_t> bytes = WriteWith([&](auto& w) { curve.Transfer(w, "m_Curve"); });
    Save("keyframe_curves", name, bytes.data(), bytes.size());
    const std::vector<uint8_t> mirrored = WriteWith<MirroredWriter>([&](auto& w) { curve.Transfer(w, "m_Curve"); });
    Save("keyframe_curves", name + "-other-byte-order", mirrored.data(), mirrored.size());
}

// Stored mesh records in both byte orders: packed arrays with a rotation curve,
// a compressed mesh with every channel and a skin, and blend shapes with bind
// poses and bone weights (after the byte that chooses the vertex count).
template <class Body> void SaveBothOrders(const char* target, const std::string& name, Body&& body,
                                          const std::vector<uint8_t>& prefix = {})
{
    // The prefix is put in front of both forms unchanged. It must therefore consist of single
    // bytes; a wider number in it would need to be mirrored like the rest.
    std::vector<uint8_t> bytes = prefix;
    const std::vector<uint8_t> native = WriteWith([&](auto& w) { body(w); });
    bytes.insert(bytes.end(), native.begin(), native.end());
    Save(target, name, bytes.data(), bytes.size());
    // The buffer is set back to the prefix alone. Without that the second seed would hold the
    // native record followed by the mirrored one.
    bytes = prefix;
    const std::vector<uint8_t> mirrored = WriteWith<MirroredWriter>([&](auto& w) { body(w); });
    bytes.insert(bytes.end(), mirrored.begin(), mirrored.end());
    Save(target, name + "-other-byte-order", bytes.data(), bytes.size());
}

// Makes stored records of the mesh classes through their own packing code: the small arrays first,
// then a mesh with all its channels, and finally blend shapes. Two of the records are afterwards
// spoiled on purpose in single fields, since the packing code would not write them that way.
void WriteMeshRecordSeeds()
{
    PackedFloatArray floats;
    const float values[] = {-1, 0.5f, 2, 7.25f, 3};
    // Five numbers from -1 to 7.25 in 13 bits each. The packing finds the range itself, so start
    // and range in the record come from these values.
    floats.Pack(values, 1, 4, 5, 13, false);
    PackedIntArray ints;
    const uint32_t words[] = {1, 900, 3, 65536};
    ints.PackUInt32(words, 4);
    PackedQuatArray quats;
    // The second rotation has unit length (0.36 + 0.64) and a negative last component, so its sign
    // has to be carried through the packing.
    const float rotations[] = {0, 0, 0, 1, 0.6f, 0, 0, -0.8f};
    quats.Pack(rotations, 2);
    NamedQuaternionCurve named;
    named.path = "Root/Arm";
    QuaternionKeyframe keys[3] = {};
    for (int i = 0; i < 3; ++i)
    {
        // Three keys at 0, 0.5 and 1 second. The slopes grow with the key number and point along
        // different axes on the way in and out, so an exchange of the two would show.
        keys[i].time = float(i) * 0.5f;
        keys[i].value = Quaternion(0, float(i) * 0.3f, 0, 1 - float(i) * 0.3f);
        keys[i].inSlope = Quaternion(float(i), 0, 0, 0);
        keys[i].outSlope = Quaternion(0, float(i), 0, 0);
    }
    named.curve.SetKeys(keys, 3);
    CompressedRotationCurve curve;
    curve.Compress(named);
    SaveBothOrders("packed_arrays", "arrays-and-curve",
                   [&](auto& w)
                   {
                       floats.Transfer(w, "m_Floats");
                       ints.Transfer(w, "m_Ints");
                       quats.Transfer(w, "m_Quats");
                       curve.Transfer(w, "m_Curve");
                   });
    // A float array whose range is not finite: refused at reading.
    PackedFloatArray infinite = floats;
    // Only the range is replaced, while the packed bits stay those of the valid array. The other
    // arrays of the seed are unchanged too, so a reader that refuses does so because of this one
    // field.
    infinite.range = std::numeric_limits<float>::infinity();
    SaveBothOrders("packed_arrays", "infinite-range",
                   [&](auto& w)
                   {
                       infinite.Transfer(w, "m_Floats");
                       ints.Transfer(w, "m_Ints");
                       quats.Transfer(w, "m_Quats");
                       curve.Transfer(w, "m_Curve");
                   });

    // The mesh is allocated directly under a memory category and not through the type registry, so
    // it must be released with the same category at the end and not as a scene object.
    Mesh* mesh = NewTagged<Mesh>(MemoryCategory(68), MemoryCategory(68), 0);
    mesh->ResizeVertexDataWithFormats(3, 0x01, DefaultChannelFormats);
    const Vector3 positions[3] = {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0)};
    // At this moment the mesh has positions only, so they lie tightly packed and can be copied as
    // one block. The copy has to come before the other channels are set, because they change how a
    // vertex is laid out.
    std::memcpy(mesh->GetVertexData().GetChannelPointer(kVertexChannelPosition).pointer, positions, sizeof positions);
    const Vector3 normals[3] = {Vector3(0, 0, 1), Vector3(0, 0, -1), Vector3(0.6f, 0.8f, 0)};
    mesh->SetNormals(normals, 3);
    const float tangents[12] = {1, 0, 0, 1, 0, 1, 0, -1, 0, 0, 1, 1};
    mesh->SetTangents(tangents, 3);
    const float uv[6] = {0, 0, 1, 0, 0, 1};
    mesh->SetTexCoords(0, uv, 2, 3);
    const uint32_t colors[3] = {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu};
    mesh->SetColors32(colors, 3);
    // Three ways to spread a vertex: one bone with full weight, two with a half each, four with a
    // quarter each. The weights add up to 1 in each case.
    const BoneWeights4 skin[3] = {{{1, 0, 0, 0}, {0, 0, 0, 0}},
                                  {{0.5f, 0.5f, 0, 0}, {1, 2, 0, 0}},
                                  {{0.25f, 0.25f, 0.25f, 0.25f}, {0, 1, 2, 3}}};
    mesh->SetBoneWeights(skin, 3);
    const uint16_t triangle[3] = {0, 1, 2};
    // Three 16-bit indices take 6 bytes. The index data is an array of bytes, so the size is given
    // in bytes and the triangle is copied as memory.
    mesh->GetSharedData()->indexData.ResizeUninitialized(6);
    std::memcpy(mesh->GetSharedData()->indexData.data(), triangle, 6);
    CompressedMeshData compressed;
    // The compression takes its numbers of bits from the settings of level 1 and works on the
    // channels as they are now, so it must come after the last one has been set.
    compressed.Compress(*mesh, GetMeshCompressionSettings(1));
    SaveBothOrders("compressed_mesh", "every-channel", [&](auto& w) { compressed.Transfer(w, "m_CompressedMesh"); });
    // Whole meshes as stored, uncompressed and compressed, with two sections.
    mesh->GetSharedData()->sections.ResizeInitialized(2);
    mesh->GetSharedData()->sections[0].indexCount = 3;
    mesh->GetSharedData()->sections[0].vertexCount = 3;
    // The second section starts at byte 6, directly behind the three indices of the first, and has
    // a count of zero: it exists but draws nothing.
    mesh->GetSharedData()->sections[1].firstIndexByte = 6;
    for (uint8_t level : {uint8_t(0), uint8_t(2)})
    {
        mesh->SetCompressionLevel(level);
        const std::vector<uint8_t> stored = WriteWith([&](BinaryWriter& w) { mesh->TransferWrite(w); });
        Save("mesh_passes", level == 0 ? "two-sections" : "two-sections-compressed", stored.data(), stored.size());
        // The spoiled seeds below need the packed position array, which only the compressed form
        // contains, so the uncompressed pass ends here.
        if (level == 0)
            continue;
        // The positions' array (nine items over [0, 1] in 16 bits, items 3 and 7
        // the last code) with codes that span only a quarter of its range, one
        // of them halfway there, and with a range that is not finite.
        const uint32_t head[3] = {9, 0x3F800000u, 0};
        // Looks for the start of the packed positions by its content: a count of 9, a range of 1
        // and a start of 0. It moves on in steps of 4, since the record's numbers are aligned to
        // that. The offset passes the end when nothing matches.
        size_t at = 0;
        while (at + sizeof head <= stored.size() && std::memcmp(stored.data() + at, head, sizeof head) != 0)
            at += 4;
        // Behind those three numbers comes the length in bytes, 18 for nine items of 16 bits, and
        // at offset 16 the items. Both the room and this length are tested before any item is
        // touched.
        if (at + 16 + 18 > stored.size() || stored[at + 12] != 18)
            Fail("no position array of 16-bit items in the compressed mesh");
        std::vector<uint8_t> narrow = stored;
        for (const auto& [item, code] : {std::pair<size_t, uint8_t>{3, 0x20}, {7, 0x40}})
        {
            // Items 3 and 7 are the two coordinates with the value 1, so their code must be the
            // highest one. This makes sure that the right items are about to be changed.
            if (narrow[at + 16 + 2 * item] != 0xFF || narrow[at + 16 + 2 * item + 1] != 0xFF)
                Fail("the compressed positions do not end at the last code");
            // The new codes are 0x2000 and 0x4000 of 0xFFFF, about an eighth and a quarter of the
            // range. All other items stay at 0, so the largest position now reaches just a quarter
            // of what the record states.
            narrow[at + 16 + 2 * item] = 0x00;
            narrow[at + 16 + 2 * item + 1] = code;
        }
        Save("mesh_passes", "two-sections-compressed-codes-span-a-quarter", narrow.data(), narrow.size());
        std::vector<uint8_t> nan = stored;
        const float range = std::nanf("");
        // The range is the second number of the record, 4 bytes after its start. Only this field
        // changes; the items keep their codes.
        std::memcpy(nan.data() + at + 4, &range, 4);
        Save("mesh_passes", "two-sections-compressed-nan-range", nan.data(), nan.size());
    }
    DeleteTagged(mesh, MemoryCategory(68));

    // Two frames share the name smile and one is called blink, so there are two shapes with three
    // frames. One frame has positions only with normals, one has no normals but tangents, and one
    // has all three.
    BlendShapeData shapes;
    Vector3 p[4] = {}, n[4] = {};
    p[1] = Vector3(1, 0, 0);
    n[2] = Vector3(0, 1, 0);
    shapes.AddFrame("smile", 50, p, n, nullptr, 4);
    shapes.AddFrame("smile", 100, n, nullptr, p, 4);
    shapes.AddFrame("blink", 100, p, p, p, 4);
    DynamicArray<Matrix4x4> poses(MemoryCategory::Default);
    poses.ResizeInitialized(2);
    poses[0].SetIdentity();
    poses[1].SetIdentity();
    DynamicArray<BoneWeights4> weights(MemoryCategory::Default);
    for (const BoneWeights4& w : skin)
        weights.PushBack(w);
    SaveBothOrders(
        "blend_shapes", "three-frames",
        [&](auto& w)
        {
            shapes.Transfer(w, "m_Shapes");
            TransferBindPoseArray(w, poses, "m_BindPose");
            TransferBoneWeightsArray(w, weights, "m_Skin");
        },
        {4});
}

// Stored vertex data as its transfer writes it, in both byte orders: two
// streams with every format, and the six-entry and oldest tables.
void WriteVertexDataSeeds()
{
    // Bytes are written here by the class, but only after its layout has been made unusual:
    // normals as four signed bytes and the first texture coordinates as half floats, instead of
    // the default formats.
    VertexData data;
    uint16_t formats[kVertexChannelCount];
    std::memcpy(formats, DefaultChannelFormats, sizeof formats);
    formats[kVertexChannelNormal] = MakeChannelFormat(kVertexFormatSNorm8, 4);
    formats[kVertexChannelTexCoord0] = MakeChannelFormat(kVertexFormatFloat16, 2);
    // The streams share out all eight channels: 0x83 gives channels 0, 1 and 7 to the first, 0x7C
    // channels 2 to 6 to the second. Of those, 0x8F selects the channels that are really present.
    const uint32_t streams[4] = {0x83, 0x7C, 0, 0};
    data.ChangeLayout(5, 0x8F, 0, streams, formats);
    // A simple pattern over the whole buffer, gaps between the streams included, so each byte is
    // known and the same in every run.
    for (uint32_t i = 0; i < data.GetDataSize(); ++i)
        data.GetData()[i] = uint8_t(i * 13);
    const std::vector<uint8_t> bytes = WriteWith([&](auto& w) { data.Transfer(w, "m_VertexData"); });
    Save("vertex_data_passes", "two-streams", bytes.data(), bytes.size());
    const std::vector<uint8_t> mirrored =
        WriteWith<MirroredWriter>([&](auto& w) { data.Transfer(w, "m_VertexData"); });
    Save("vertex_data_passes", "two-streams-other-byte-order", mirrored.data(), mirrored.size());

    // mask, count, six entries (position, normal, one-byte colour, uv0, none, tangent), 4 data bytes.
    const uint8_t six[] = {0, 0, 0, 0, 2, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 3, 0, 12, 0, 3, 1, 0, 2, 1,
                           1, 4, 0, 2, 0, 0, 0, 0, 0, 24, 0, 4, 4, 0, 0, 0, 1, 2, 3, 4};
    Save("vertex_data_passes", "six-entries", six, sizeof six);
    // The oldest form: a mask with the old tangent bit, no table, no data.
    const uint8_t oldest[] = {0x21, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Save("vertex_data_passes", "oldest", oldest, sizeof oldest);
}

// Three curve types through the same helper, each with a key whose slope carries the step marker
// or with settings off their defaults, followed by texts for the colour and speech grammar readers
// that have no writer of their own.
void WriteCurveSeeds()
{
    KeyframeCurve floats;
    floats.AddKey({0, 0, 0, 1});
    // The marker stands on the way out, so the curve holds its value from this key to the next one
    // instead of blending.
    floats.AddKey({1, 2, 1, kStepMarker});
    floats.AddKey({3, -1, 0, 0});
    floats.SetPostWrapMode(2);
    floats.SetPreWrapMode(4);
    SaveCurveSeeds("float-curve", floats);
    KeyframeCurve empty;
    SaveCurveSeeds("empty-curve", empty);

    VectorKeyframeCurve vectors;
    VectorKeyframe key;
    key.value = Vector3(1, 2, 3);
    vectors.AddKey(key);
    // The same key object is changed and added again, so the second key keeps the value 1, 2, 3
    // and differs in its time and its slope. Only one component of the slope has the marker.
    key.time = 2;
    key.inSlope = Vector3(0.5f, 0, kStepMarker);
    vectors.AddKey(key);
    SaveCurveSeeds("vector-curve", vectors);

    QuaternionKeyframeCurve rotations;
    QuaternionKeyframe rotation;
    rotations.AddKey(rotation);
    rotation.time = 1;
    rotation.value = Quaternion(0, 0.6f, 0, 0.8f);
    rotations.AddKey(rotation);
    rotations.SetRotationOrder(2);
    SaveCurveSeeds("rotation-curve", rotations);

    SaveText("color_string", "hex-alpha", "#ff000080");
    SaveText("color_string", "short", "#F00");
    SaveText("color_string", "short-alpha", "#f008");
    SaveText("color_string", "name", "DarkBlue");
    // Five digits fit none of the accepted lengths, which the seeds before it show: three, four
    // and eight digits.
    SaveText("color_string", "refused", "#12345");

    // Grammar files of speech recognizers: XML and JSGF, repeats, and two refused.
    SaveText("speech_grammar_text", "xml", "<?xml version=\"1.0\"?>\n<grammar version=\"1.0\" xml:lang=\"en-US\" root=\"command\">\n  <rule id=\"command\"><one-of><item>open</item><item>close</item></one-of>\n    <item repeat=\"0-1\">the</item> <ruleref uri=\"#thing\"/></rule>\n  <rule id=\"thing\"><one-of><item>door</item><item>window</item></one-of><tag>out.thing = 1;</tag></rule>\n</grammar>\n");
    SaveText("speech_grammar_text", "jsgf", "#JSGF V1.0;\ngrammar doors;\n// a comment\npublic <command> = (open | close) [the] <thing> {tag};\n<thing> = door | window;\n");
    SaveText("speech_grammar_text", "repeats", "<grammar root=\"count\"><rule id=\"count\" scope=\"public\"><item repeat=\"1-3\">one</item><item repeat=\"2-\">two</item><ruleref special=\"NULL\"/><item repeat=\"2\">&amp; three</item></rule></grammar>");
    SaveText("speech_grammar_text", "tags", "<grammar root=\"cmd\"><rule id=\"cmd\"><one-of><item>open<tag>out.action = \"open\"; out.n=1;</tag></item><item>close<tag>out.action='close'</tag></item></one-of> <item repeat=\"0-1\">the</item> <ruleref uri=\"#thing\"/></rule><rule id=\"thing\"><item repeat=\"1-\">door</item><tag>out.thing = meta.current().text; out.thing = \"door\";</tag></rule></grammar>");
    SaveText("speech_grammar_text", "outside-rules", "<grammar root=\"cmd\"><rule id=\"cmd\">paint <ruleref uri=\"colors.grxml#any\"/> <item repeat=\"0-1\"><ruleref uri=\"sub/more.grxml\"/></item></rule><rule id=\"any\"><one-of><item>red<tag>out.color=\"red\"</tag></item><item>blue</item></one-of></rule></grammar>");
    // A list of alternatives that contains bare text where an item should stand. The text after it
    // breaks off inside an item, which leaves every open element unclosed.
    SaveText("speech_grammar_text", "refused", "<grammar root=\"a\"><rule id=\"a\"><one-of>open</one-of></rule></grammar>");
    SaveText("speech_grammar_text", "cut-short", "<grammar root=\"a\"><rule id=\"a\"><item>open");
}

// Curve parameters (two keys, three, more than the fast forms take, no keys at
// all in the constants mode) and colour parameters in every mode, in both byte
// orders.
void WriteParticleParameterSeeds()
{
    // The value is saved under the same field name in both byte orders. The helper takes any type
    // with such a transfer, so curves and gradients go through it alike.
    auto save = [](const std::string& name, auto& value) {
        const std::vector<uint8_t> bytes = WriteWith([&](auto& w) { value.Transfer(w, "m_Value"); });
        Save("particle_parameter_passes", name, bytes.data(), bytes.size());
        const std::vector<uint8_t> mirrored = WriteWith<MirroredWriter>([&](auto& w) { value.Transfer(w, "m_Value"); });
        Save("particle_parameter_passes", name + "-other-byte-order", mirrored.data(), mirrored.size());
    };
    ParticleCurve defaults;
    save("curve-default", defaults);
    // The maximum curve is replaced with three keys, the last with a step marker on its way in,
    // and the scalar is negative. The minimum curve keeps what a new parameter has.
    ParticleCurve three;
    const Keyframe peak[3] = {Keyframe(0, 0, 0, 4), Keyframe(0.4f, 2, 0, 0), Keyframe(1, -1, kStepMarker, 0)};
    three.maxCurve.SetKeys(peak, 3);
    three.mode = 2;
    three.scalar = -1.5f;
    save("curve-three-keys", three);
    ParticleCurve many;
    // Ten keys from 0.05 to 0.95 whose values run through -1, 0, 1 and 2 again and again. That is
    // more than the fast forms hold, so the curve has to be evaluated in the general way.
    for (int i = 0; i < 10; ++i)
        many.maxCurve.AddKey(Keyframe(0.05f + 0.1f * float(i), float(i % 4) - 1.0f, 1.0f, -1.0f));
    many.mode = 1;
    save("curve-ten-keys", many);
    ParticleCurve empty;
    // Both curves lose all keys. In this mode only constants are used, so the empty curves must be
    // accepted as stored and not be evaluated.
    empty.maxCurve.SetKeys(nullptr, 0);
    empty.minCurve.SetKeys(nullptr, 0);
    empty.mode = 3;
    save("curve-no-keys-constants", empty);

    ParticleGradient gradient;
    const GradientColourStop colours[3] = {{Color(1, 0, 0), 0.0f}, {Color(0, 1, 0), 0.5f}, {Color(0, 0, 1), 1.0f}};
    const GradientAlphaStop alphas[2] = {{1.0f, 0.0f}, {0.0f, 1.0f}};
    gradient.maxGradient.SetKeys(colours, 3, alphas, 2);
    gradient.minGradient.mode = 1;
    gradient.minColor = PackedColor(1, 2, 3, 4);
    // The same gradients are saved for each mode from 0 to 4. Only the mode field differs between
    // these seeds, so they show what a reader does with the parts a mode does not use.
    for (int16_t mode = 0; mode <= 4; ++mode)
    {
        gradient.mode = mode;
        save("gradient-mode-" + std::to_string(mode), gradient);
    }
}

// A stored clip record with curve data of every kind and a body pose, in both
// byte orders (the target reads them through all three readers).
void WriteAnimationRecordSeeds()
{
    // Everything of the clip lies in this allocator's pages, including the arrays that are made
    // larger later. Nothing is freed singly; the pages go at the end of the function, after the
    // last write.
    PagedBlobAllocator pages;
    ClipData* clip = new (pages.Allocate(sizeof(ClipData), 16)) ClipData();
    CurveData* curves = new (pages.Allocate(sizeof(CurveData), 4)) CurveData();
    clip->curves.Set(curves);
    RelativeArrayRef<uint32_t>(curves->stream.words, &pages).Resize(3);
    // One curve in the stream, one in the dense part and one constant add up to three values. The
    // description, the value ranges and the reference values below have three entries for that
    // reason.
    curves->stream.curveCount = 1;
    curves->dense.frameCount = 2;
    curves->dense.curveCount = 1;
    curves->dense.sampleRate = 30;
    // Frames times curves: two samples for two frames of a single curve.
    RelativeArrayRef<float>(curves->dense.samples, &pages).Resize(2);
    curves->dense.samples[1] = 1.5f;
    RelativeArrayRef<float>(curves->constants, &pages).Resize(1);
    ValueArraySchema* schema = new (pages.Allocate(sizeof(ValueArraySchema), 4)) ValueArraySchema();
    curves->valueDescription.Set(schema);
    RelativeArrayRef<ValueSchemaEntry>(schema->entries, &pages).Resize(3);
    // The ids are 7, 8 and 9, and the last field counts up from 0, which gives each value its own
    // place in the value array.
    for (uint32_t i = 0; i < 3; ++i)
        schema->entries[i] = ValueSchemaEntry{i + 7, kValueFloat, i};
    RelativeArrayRef<FloatPair>(clip->valueRange, &pages).Resize(3);
    RelativeArrayRef<float>(clip->referenceValues, &pages).Resize(3);
    clip->channelIndices[3] = 0;
    clip->flags[ClipData::kLoops] = 1;
    const auto write = [&](auto& w)
    {
        // The writer must know the allocator before the record is transferred, because the
        // record's arrays are held as relative references into it. It is set for each writer,
        // since the function runs once per byte order.
        w.SetBlobAllocator(&pages);
        TransferClipData(w, *clip, "m_ClipData");
    };
    std::vector<uint8_t> bytes = WriteWith(write);
    Save("animation_record_passes", "clip-data", bytes.data(), bytes.size());
    bytes = WriteWith<MirroredWriter>(write);
    Save("animation_record_passes", "clip-data-other-byte-order", bytes.data(), bytes.size());

    // A sound stream of two curves in three blocks (the last one closing it), which
    // the target samples forward and back.
    const float kBlockTimes[3] = {0.0f, 0.5f, 1.0e30f};
    const float kCoefficients[4][4] = {{0, 0, 1, 0}, {0, 0, 0, 2}, {0, 0, -1, 3}, {0, 0, 0, 0}};
    // For the blocks after the first, each line names the curve of its one key and the row of
    // coefficients it takes. Block 1 moves curve 1 to row 2, block 2 sets curve 0 to row 3.
    const uint32_t kBlockKeys[3][2] = {{0, 1}, {1, 2}, {0, 3}};
    const uint32_t kKeysPerBlock[3] = {2, 1, 1};
    std::vector<uint32_t> words;
    // A block is a time, a number of keys and five words per key: the curve and four coefficients.
    // Three blocks with 2, 1 and 1 keys give 3 x 2 + 4 x 5 = 26 words.
    for (int b = 0, key = 0; b < 3; ++b)
    {
        uint32_t time;
        // Floats are stored by their bits among the integer words, hence the copy through memory;
        // a conversion would store the rounded number instead.
        std::memcpy(&time, &kBlockTimes[b], 4);
        words.push_back(time);
        words.push_back(kKeysPerBlock[b]);
        for (uint32_t k = 0; k < kKeysPerBlock[b]; ++k, ++key)
        {
            // The first block sets both curves, so its keys take their own number as curve and as
            // row. Later blocks only name the curve that changes, and the other one goes on as it
            // was.
            words.push_back(b == 0 ? k : kBlockKeys[b][0]);
            for (float c : kCoefficients[b == 0 ? k : kBlockKeys[b][1]])
            {
                uint32_t word;
                std::memcpy(&word, &c, 4);
                words.push_back(word);
            }
        }
    }
    // The array is made larger within the same allocator and then filled. The clip written before
    // had the short stream, and its bytes are already saved, so changing the record here does not
    // touch that seed.
    RelativeArrayRef<uint32_t>(curves->stream.words, &pages).Resize(uint32_t(words.size()));
    std::copy(words.begin(), words.end(), curves->stream.words.begin());
    curves->stream.curveCount = 2;
    bytes = WriteWith(write);
    Save("animation_record_passes", "clip-data-sampled", bytes.data(), bytes.size());

    BodyPose pose;
    pose.values[10] = 0.5f;
    pose.goals[2].translationWeight = 1;
    bytes = WriteWith([&](auto& w) { TransferBodyPose(w, pose, "m_Pose"); });
    Save("animation_record_passes", "body-pose", bytes.data(), bytes.size());
    bytes = WriteWith<MirroredWriter>([&](auto& w) { TransferBodyPose(w, pose, "m_Pose"); });
    Save("animation_record_passes", "body-pose-other-byte-order", bytes.data(), bytes.size());
}

// Rig descriptions: a chain of four nodes with one axes record and its default
// pose, with and without a humanoid of two nodes.
void WriteRigDescriptionSeeds()
{
    // Both passes build the same four-node rig from nothing in an allocator of their own, so the
    // seeds differ only by the humanoid part.
    for (bool withHumanoid : {false, true})
    {
        PagedBlobAllocator pages;
        RigDescription* rig = CreateRigDescription(pages, 16);
        Skeleton* skeleton = CreateSkeleton(4, 1, pages);
        for (uint32_t i = 0; i < 4; ++i)
        {
            // The parents are -1, 0, 1 and 2: a chain whose first node is the root, each parent
            // standing before its child. The ids 100 to 103 are just distinct numbers.
            skeleton->nodes[i].parent = int32_t(i) - 1;
            skeleton->ids[i] = 100 + i;
        }
        // The skeleton was made with one axes record, and the last node refers to it by its index
        // 0. The other nodes keep what the creation gave them.
        skeleton->nodes[3].axes = 0;
        rig->skeleton.Set(skeleton);
        rig->defaultPose.Set(CreateSkeletonPose(*skeleton, pages));
        rig->rootNode = 2;
        if (withHumanoid)
        {
            HumanoidDescription* humanoid = CreateHumanoidDescription(pages);
            Skeleton* human = CreateSkeleton(2, 0, pages);
            human->nodes[1].parent = 0;
            human->ids[0] = 100;
            human->ids[1] = 101;
            // The human skeleton repeats the ids 100 and 101 of the rig's first two nodes, and the
            // table below leads from human node 1 to rig node 1, so both descriptions name the
            // same joints.
            humanoid->skeleton.Set(human);
            humanoid->boneNodes[0] = 0;
            rig->humanoid.Set(humanoid);
            RelativeArrayRef<int32_t>(rig->humanoidToRig, &pages).Resize(2);
            rig->humanoidToRig[1] = 1;
        }
        const auto write = [&](auto& w)
        {
            w.SetBlobAllocator(&pages);
            TransferRigDescription(w, *rig, "m_Rig");
        };
        const char* name = withHumanoid ? "rig-humanoid" : "rig-generic";
        std::vector<uint8_t> bytes = WriteWith(write);
        Save("rig_description_passes", name, bytes.data(), bytes.size());
        bytes = WriteWith<MirroredWriter>(write);
        Save("rig_description_passes", withHumanoid ? "rig-humanoid-other-byte-order" : "rig-generic-other-byte-order",
             bytes.data(), bytes.size());
    }
}

// Stored shaders as the shader file tools write them: program data for two
// platforms, tag maps, name tables and variants; one without program data;
// the full one again in the other byte order.
// Program blob entries: a full one with every section, one cut inside its
// code string, and one whose string length would wrap when padded.
void WriteProgramBlobSeeds()
{
    // The entry is built word by word, because the seeds also need forms that no writer gives.
    // Words are little-endian whatever the host is.
    std::vector<uint8_t> entry;
    const auto word = [&entry](uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            entry.push_back(uint8_t(value >> (8 * i)));
    };
    const auto text = [&](const std::string& value)
    {
        // A text is its length, its characters and zeros up to a multiple of 4. FOG_ON takes 4 + 6
        // + 2 = 12 bytes. The padding looks at the size of the whole entry, which works because
        // everything before a text ends on such a multiple.
        word(uint32_t(value.size()));
        entry.insert(entry.end(), value.begin(), value.end());
        while (entry.size() % 4)
            entry.push_back(0);
    };
    // Seven words make a header of 28 bytes. The last of them is 2, the number of keywords that
    // follow it.
    for (uint32_t value : {kProgramBlobMagic, 2u, 0u, 0u, 0u, 0u, 2u})
        word(value);
    text("FOG_ON");
    text("SHADOWS_SOFT");
    text("void main() {}");
    for (uint32_t value : {0x1u, 2u, 0u, 0u, 3u, 14u, 2u})
        word(value);
    // Each of the two buffers is a name, two words and one parameter, which itself is a name and
    // six words. Adding a parameter means raising the second word of its buffer.
    text("$Globals");
    word(0);
    word(1);
    text("_Color");
    for (uint32_t value : {0u, 1u, 4u, 0u, 0u, 0u})
        word(value);
    text("Buffer");
    word(80);
    word(1);
    text("_Matrix");
    for (uint32_t value : {0u, 4u, 4u, 1u, 0u, 16u})
        word(value);
    word(5);
    // The kinds 0 to 3 in a row and a 7 that does not belong to that row. The count of 5 written
    // just before has to match the number of lines here.
    const std::pair<const char*, uint32_t> resources[] = {{"_MainTex", 0}, {"Buffer", 1}, {"_Data", 2}, {"_Out", 3},
                                                          {"_Odd", 7}};
    for (const auto& [name, kind] : resources)
    {
        text(name);
        word(kind);
        word(1);
        word(0xFFFFFF02u);
    }
    Save("program_blob", "full", entry.data(), entry.size());
    // The cut falls at 60 bytes: 28 of the header, 12 and 16 of the two keywords and 4 of the
    // code's length. The length promises 14 characters and none of them is left.
    Save("program_blob", "cut-in-code", entry.data(), 60);
    // Keeps the header and puts a single length behind it. Adding 3 to 0xFFFFFFFF in order to
    // round up gives 2 in 32 bits, and the rounded length would be 0, so the check has to come
    // before the rounding.
    entry.resize(28);
    word(0xFFFFFFFFu);
    word(0);
    Save("program_blob", "wrapping-length", entry.data(), entry.size());
}

// Describes a shader in memory, lets the test tools write it as a stored file and saves it with
// program data, mirrored, and without. The parts are built from the inside out: variants go into a
// pass, the pass into a sub-shader, and that into the file, each being copied when it is added.
void WriteShaderSeeds()
{
    SetUpShaderClasses();
    ShaderFile file;
    file.name = "Seed/Shader";
    StoredProperty property;
    property.name = "_Color";
    property.attributes.push_back(String("HDR"));
    file.parsed.properties.push_back(property);
    StoredSubShader subShader;
    // Tags are stored as numbers, and both the name and the value must be interned to get them.
    // The shader classes have to be set up before, which is done in the first line.
    subShader.tags.emplace(ShaderTagRegistry::Intern("Queue"), ShaderTagRegistry::Intern("Geometry"));
    StoredPass pass;
    pass.state.name = "MAIN";
    // The depth state refers to a material property in place of a fixed value, so a reader has to
    // resolve a name here.
    pass.state.depthWrite.property = GetShaderPropertyId("_ZWrite");
    pass.state.tags.emplace(ShaderTagRegistry::Intern("Mode"), ShaderTagRegistry::Intern("Base"));
    // Bits 1 and 2 of the mask stand for the two program lists that are filled below. A list with
    // its bit unset, or a bit without a list, would contradict each other.
    pass.programMask = 0x6;
    // Three variants with one keyword, two and none. The set is parsed from the text, so the names
    // are entered in the keyword table on the way.
    for (const char* keywords : {"FOG_ON", "FOG_ON SHADOWS_SOFT", ""})
    {
        StoredProgramVariant variant;
        variant.blobIndex = 1;
        KeywordSet::Parse(keywords, variant.keywords);
        StoredVectorParam vector;
        vector.name = "_Color";
        variant.vectorParams.push_back(vector);
        StoredConstantBuffer buffer;
        buffer.name = "Globals";
        buffer.vectorParams.push_back(vector);
        variant.constantBuffers.push_back(buffer);
        variant.channelBindings.bindings.PushBack({0, 1});
        // Both programs of the pass get the same variants. They are copies, so a change made to
        // one later would not reach the other.
        pass.programs[1].push_back(variant);
        pass.programs[2].push_back(variant);
    }
    subShader.passes.push_back(pass);
    file.parsed.subShaders.push_back(subShader);
    file.parsed.dependencies.push_back({String("Base"), String("Other")});
    file.dependencies = {3};
    // Program data for two platforms, with two pieces and with one. The blob helper writes the
    // table in front of the pieces, so these bytes can be anything; they are not compiled here.
    file.AddPlatform(kShaderPlatformNone, MakeProgramBlob({{1, 2, 3, 4}, {5, 6, 7, 8, 9, 10, 11, 12}}));
    file.AddPlatform(kShaderPlatformOpenGL, MakeProgramBlob({{0xEA, 0x4B, 0x04, 0x0C}}));
    const std::vector<uint8_t> full = file.Write();
    Save("shader_passes", "full", full.data(), full.size());
    const std::vector<uint8_t> mirrored = file.Write<MirroredWriter>();
    Save("shader_passes", "full-other-byte-order", mirrored.data(), mirrored.size());
    // The same sub-shader without any platform: its variants still refer to program data that the
    // file does not have.
    ShaderFile bare;
    bare.parsed.subShaders.push_back(subShader);
    const std::vector<uint8_t> empty = bare.Write();
    Save("shader_passes", "no-program-data", empty.data(), empty.size());
}

// The object's stored form in both byte orders, saved as the seeds name and
// name-other-byte-order of the target; the object is destroyed afterwards.
template <class T> void SaveTransferSeeds(const char* target, const std::string& name, T* object)
{
    // The object passes into this function's care: it is destroyed before the return and the
    // pointer is dead afterwards. Whatever else a caller wants from it has to be taken before, as
    // WriteParticleSystemSeeds does with the bytes that it damages later.
    const std::vector<uint8_t> bytes = WriteWith([object](auto& w) { object->Transfer(w); });
    Save(target, name, bytes.data(), bytes.size());
    const std::vector<uint8_t> mirrored = WriteWith<MirroredWriter>([object](auto& w) { object->Transfer(w); });
    Save(target, name + "-other-byte-order", mirrored.data(), mirrored.size());
    DestroySceneObject(object);
}

// Clips as the class writes them: every kind of curve, events and binding
// constants, with clip data and without, compressed and not, and compressed
// with a stepped rotation key, in both byte orders.
void WriteClipAssetSeeds()
{
    // The classes registered so far may include those below or others with the same numbers, so
    // the registry is taken down and built again with just what the clips need. This is the usual
    // opening of the writers that register classes themselves.
    if (GetTypeRegistry())
        ShutdownObjectSystem();
    InitObjectSystem();
    RegisterContentObjectClass();
    RegisterAssetClass();
    RegisterClipAssetBaseClass();
    RegisterClipAssetClass();
    // Must follow the last registration: the tables give the classes their places and are not
    // extended by a class that is registered afterwards.
    GetTypeRegistry()->BuildIdTables();
    const auto make = [](bool compressed, bool withData, bool stepped = false)
    {
        auto* clip = static_cast<ClipAsset*>(
            CreateObjectOfType(ClipAsset::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        clip->SetName("Seed/Walk");
        clip->SetCompressed(compressed);
        clip->rotationCurves.resize(1);
        // One curve of each kind is enough to reach the code for that kind. Compression concerns
        // the rotation curve, which is why that one gets two keys with different values.
        clip->rotationCurves[0].path = "hips";
        QuaternionKeyframe qk[2];
        qk[0].value = Quaternion(0, 0, 0, 1);
        qk[1].time = 1.0f;
        qk[1].value = Quaternion(0, 0.6f, 0, 0.8f);
        if (stepped)
        {
            // A slope of infinity marks a step. All four components carry it, so the whole
            // rotation jumps at the second key; this is the case the compressed form has to store
            // specially.
            const float marker = std::numeric_limits<float>::infinity();
            qk[0].outSlope = Quaternion(marker, marker, marker, marker);
        }
        clip->rotationCurves[0].curve.SetKeys(qk, 2);
        VectorKeyframe vk;
        vk.time = 0.5f;
        clip->positionCurves.resize(1);
        clip->positionCurves[0].curve.SetKeys(&vk, 1);
        clip->floatCurves.resize(1);
        clip->floatCurves[0].classId = 95;
        // The attribute is the name of a body channel taken from the program's own table, so it is
        // sure to be one the reader can find again.
        clip->floatCurves[0].attribute = BodyChannelNames::GetName(42);
        Keyframe fk;
        fk.time = 0.25f;
        clip->floatCurves[0].curve.SetKeys(&fk, 1);
        clip->objectCurves.resize(1);
        clip->objectCurves[0].keys.PushBack(ObjectKeyframe{0.5f, 0});
        ClipEvent event;
        event.time = 0.5f;
        event.functionName = "Step";
        clip->events.push_back(event);
        BindingKey key;
        key.classId = 95;
        key.attribute = 14;
        clip->bindingConstants.genericBindings.PushBack(key);
        if (withData)
        {
            // The record is put into the clip's own arena, so it lives as long as the clip and is
            // released with it. Building it elsewhere would leave the clip with references into
            // foreign memory.
            PagedBlobAllocator& arena = clip->GetArena();
            ClipData* data = new (arena.Allocate(sizeof(ClipData), 16)) ClipData();
            CurveData* curves = NewEmptyCurveData(arena, 16);
            RelativeArrayRef<float>(curves->constants, &arena).Resize(2);
            data->curves.Set(curves);
            RelativeArrayRef<FloatPair>(data->valueRange, &arena).Resize(2);
            // Channel 42 is the one whose name was given to the float curve above, and it is led
            // to value 1, the second of the two that exist.
            data->channelIndices[42] = 1;
            data->flags[ClipData::kLoops] = 1;
            clip->SetClipDataRecord(data, 1024);
        }
        return clip;
    };
    // Five objects, each made, written and destroyed in one line. They cover both settings of
    // compression with and without a clip record, and the stepped key in its compressed form.
    SaveTransferSeeds("clip_asset_passes", "curves", make(false, false));
    SaveTransferSeeds("clip_asset_passes", "clip-data", make(false, true));
    SaveTransferSeeds("clip_asset_passes", "compressed", make(true, false));
    SaveTransferSeeds("clip_asset_passes", "compressed-clip-data", make(true, true));
    SaveTransferSeeds("clip_asset_passes", "compressed-stepped-rotation", make(true, false, true));
}

// Event arrays as a clip writes them, in both byte orders: short, empty and
// long strings, and copies cut short or claiming huge lengths.
void WriteClipEventSeeds()
{
    ClipArray<ClipEvent> events;
    const auto add = [&](float time, const std::string& name, const std::string& text, InstanceId object)
    {
        // The remaining fields follow from the arguments: the float parameter is twice the time
        // and the integer is the length of the name. Each event thus has its own values without a
        // longer list of arguments.
        ClipEvent event;
        event.time = time;
        event.functionName = name.c_str();
        event.stringParameter = text.c_str();
        event.objectReference = object;
        event.floatParameter = time * 2.0f;
        event.intParameter = int32_t(name.size());
        event.messageOptions = 1;
        events.push_back(event);
    };
    add(0.0f, "Begin", "", 0);
    add(0.5f, "Step", "left", 12);
    add(1.0f, "", "", 0);
    // Texts of 300 and 1,000 characters, longer than a string keeps within itself. The last 500
    // bytes of the file lie within the longer one, which is what the cut seed uses.
    add(2.0f, std::string(300, 'n'), std::string(1000, 's'), 7);
    const auto write = [&](auto& w) { TransferClipEventArray(w, events, "m_Events"); };
    const std::vector<uint8_t> bytes = WriteWith(write);
    const std::vector<uint8_t> mirrored = WriteWith<MirroredWriter>(write);
    Save("clip_event_passes", "events", bytes.data(), bytes.size());
    Save("clip_event_passes", "events-other-byte-order", mirrored.data(), mirrored.size());
    // Cut inside the second event's function name and inside the long string.
    Save("clip_event_passes", "cut-in-a-name", bytes.data(), 40);
    Save("clip_event_passes", "cut-in-a-long-string", bytes.data(), bytes.size() - 500);
    // The first function name's length, then the event count, far beyond the data.
    std::vector<uint8_t> huge = bytes;
    const uint32_t claimed = 0x7FFFFFF0u;
    // The array's count takes bytes 0 to 3 and the first event's time bytes 4 to 7, so the length
    // of its name is at 8. Only this number changes; a reader has to compare it with what is left
    // before making room.
    std::memcpy(huge.data() + 8, &claimed, 4);
    Save("clip_event_passes", "huge-name-length", huge.data(), huge.size());
    std::vector<uint8_t> many = bytes;
    // The count is the very first number of the array. The copy is taken from the untouched bytes
    // again, so this seed has just one wrong number and not two.
    std::memcpy(many.data(), &claimed, 4);
    Save("clip_event_passes", "huge-event-count", many.data(), many.size());
}

// A controller that plays a fixed list of clips, for the override's seeds.
class SeedController : public AnimationControllerBase
{
    GANNET_CLASS(SeedController, AnimationControllerBase)
public:
    // The category and mode go on to the base class; the list is created with the category that
    // controllers use for their links.
    SeedController(MemoryCategory category, int32_t mode) : AnimationControllerBase(category, mode), clips(kControllerLinkCategory)
    {
    }
    // The override asks its controller for the clips through this virtual function. Returning the
    // plain list replaces a whole state machine, so the seeds need no controller data.
    const DynamicArray<InstanceId>& GetAnimationClips() override { return clips; }
    DynamicArray<InstanceId> clips;
};

// Overrides as the class writes them: with pairs (one of them without an
// override clip) and without any, in both byte orders.
void WriteControllerOverrideSeeds()
{
    if (GetTypeRegistry())
        ShutdownObjectSystem();
    InitObjectSystem();
    RegisterContentObjectClass();
    RegisterAssetClass();
    RegisterAnimationControllerBaseClass();
    RegisterAnimationControllerOverrideClass();
    RegisterClipAssetBaseClass();
    RegisterClipAssetClass();
    // The class exists only in this program, under a number of its own. It has to be registered
    // all the same, because objects are made by their type.
    RegisterClass<SeedController>({900, "SeedController"});
    GetTypeRegistry()->BuildIdTables();
    const auto make = [](bool withPairs)
    {
        auto* controller = static_cast<SeedController*>(
            CreateObjectOfType(SeedController::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        std::vector<Asset*> clips;
        // The override finds clips by name, so these names are what the calls further down refer
        // to. Each clip is also entered in the controller's list, since only clips the controller
        // plays can be overridden.
        for (const char* name : {"Walk", "Run", "Jump"})
        {
            auto* clip = static_cast<Asset*>(CreateObjectOfType(ClipAsset::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
            clip->SetName(name);
            controller->clips.PushBack(clip->GetInstanceId());
            clips.push_back(clip);
        }
        auto* result = static_cast<AnimationControllerOverride*>(
            CreateObjectOfType(AnimationControllerOverride::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        result->SetName("Seed/Override");
        result->SetController(controller->GetInstanceId());
        if (withPairs)
        {
            // Run is replaced by the clip Jump, and Walk gets no clip at all, which is the pair
            // without an override. Jump itself has no pair. The controller must have been set
            // before, or the names would not be known.
            result->SetOverrideByName("Run", clips[2]->GetInstanceId(), true);
            result->SetOverrideByName("Walk", 0, true);
        }
        result->SetController(controller->GetInstanceId());
        // All objects are returned together because the override refers to the others by id. They
        // have to live until it has been written; the loop below destroys the override first, then
        // the controller and the clips.
        return std::make_pair(result, std::make_pair(controller, clips));
    };
    for (bool withPairs : {true, false})
    {
        auto made = make(withPairs);
        AnimationControllerOverride* result = made.first;
        const std::vector<uint8_t> bytes = WriteWith([result](auto& w) { result->Transfer(w); });
        const std::string name = withPairs ? "pairs" : "no-pairs";
        Save("controller_override_passes", name, bytes.data(), bytes.size());
        const std::vector<uint8_t> mirrored = WriteWith<MirroredWriter>([result](auto& w) { result->Transfer(w); });
        Save("controller_override_passes", name + "-other-byte-order", mirrored.data(), mirrored.size());
        DestroySceneObject(result);
        DestroySceneObject(made.second.first);
        for (Asset* clip : made.second.second)
            DestroySceneObject(clip);
    }
}

// Character rigs as the class writes them: a generic chain with a root node
// and the generated humanoid with both hands and a path table, in both byte orders.
void WriteCharacterRigSeeds()
{
    if (GetTypeRegistry())
        ShutdownObjectSystem();
    InitObjectSystem();
    RegisterContentObjectClass();
    RegisterAssetClass();
    RegisterCharacterRig();
    GetTypeRegistry()->BuildIdTables();
    const auto newRig = []
    {
        return static_cast<CharacterRig*>(
            CreateObjectOfType(CharacterRig::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    };
    {
        // The pages are declared before the rig in the same block, so they outlive it: the rig is
        // written and destroyed by the save at the end of the block, and only then does the
        // allocator go.
        PagedBlobAllocator pages;
        RigData* data = CreateEmptyRigData(pages, 16);
        Skeleton* skeleton = CreateSkeleton(4, 1, pages);
        for (uint32_t i = 0; i < 4; ++i)
        {
            skeleton->nodes[i].parent = int32_t(i) - 1;
            skeleton->ids[i] = 100 + i;
        }
        skeleton->nodes[3].axes = 0;
        data->skeleton.Set(skeleton);
        data->defaultPose.Set(CreateSkeletonPose(*skeleton, pages));
        data->rootNode = 2;
        RigPathTable table;
        // Two paths, one the parent of the other. Inserting them through the table's own function
        // gives them the ids that the program would compute for them.
        InsertPathId(table, "a");
        InsertPathId(table, "a/b");
        CharacterRig* rig = newRig();
        rig->SetName("Seed/Generic");
        rig->SetData(data, table);
        SaveTransferSeeds("character_rig_passes", "generic", rig);
    }
    {
        HumanoidRig humanoid;
        // The data is placed in the allocator of the generated humanoid, because its parts are
        // linked by relative references and so must lie in the same memory as the record that
        // refers to them.
        RigData* data = CreateEmptyRigData(humanoid.allocator, 16);
        data->skeleton.Set(humanoid.skeleton);
        data->defaultPose.Set(humanoid.defaultPose);
        data->humanoid.Set(humanoid.description);
        RigPathTable table;
        InsertPathId(table, "Hips");
        CharacterRig* rig = newRig();
        rig->SetName("Seed/Humanoid");
        rig->SetData(data, table);
        // The map from human bones to nodes is derived from the data, so it has to be built after
        // the data has been set and before the rig is written.
        rig->RebuildHumanNodeMap();
        SaveTransferSeeds("character_rig_passes", "humanoid", rig);
    }
    SaveTransferSeeds("character_rig_passes", "empty", newRig());
}

// Controllers as the class writes them: empty, and with the layers, states,
// transitions, blend trees, names and state-script lookup of a small machine
// (one leaf playing a clip the list lacks, which the reader refuses), in both
// byte orders.
void WriteControllerAssetSeeds()
{
    if (GetTypeRegistry())
        ShutdownObjectSystem();
    InitObjectSystem();
    RegisterContentObjectClass();
    RegisterAssetClass();
    RegisterAnimationControllerBaseClass();
    RegisterAnimationControllerClass();
    RegisterClipAssetBaseClass();
    RegisterClipAssetClass();
    GetTypeRegistry()->BuildIdTables();
    // Three kinds: 0 is a controller without a definition, 1 the machine with both of its clips, 2
    // the same machine with only one, so that one of its leaves plays a clip the list does not
    // have.
    for (int kind = 0; kind < 3; ++kind)
    {
        auto* controller = static_cast<AnimationController*>(
            CreateObjectOfType(AnimationController::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        controller->SetName("Seed/Locomotion");
        std::vector<Asset*> clips;
        if (kind != 0)
        {
            // The definition is built in the controller's own arena, so both share one life and
            // the definition needs no release of its own.
            controller->SetControllerDef(BuildController(controller->GetArena()), 1024);
            for (int i = 0; i < (kind == 1 ? 2 : 1); ++i)
            {
                auto* clip = static_cast<Asset*>(CreateObjectOfType(ClipAsset::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
                controller->EditClipRefs().PushBack(clip->GetInstanceId());
                clips.push_back(clip);
            }
            // Names and script lookup are filled by hand with a single name and two entries. The
            // second entry refers to no layer, with -1, and to no script, with a count of 0.
            controller->EditNameTable().emplace(0xABCD, "Base Layer.Idle");
            controller->EditBehaviourLookup().entries = {{9, 0, 0, 1}, {3, -1, 1, 0}};
            controller->EditBehaviourLookup().behaviourIndices.PushBack(0);
            controller->SetControllerFlag(false);
        }
        const std::string name = kind == 0 ? "empty" : kind == 1 ? "machine" : "machine-missing-clip";
        const std::vector<uint8_t> bytes = WriteWith([controller](auto& w) { controller->Transfer(w); });
        Save("controller_asset_passes", name, bytes.data(), bytes.size());
        const std::vector<uint8_t> mirrored = WriteWith<MirroredWriter>([controller](auto& w) { controller->Transfer(w); });
        Save("controller_asset_passes", name + "-other-byte-order", mirrored.data(), mirrored.size());
        // The controller goes before its clips, because it refers to them by id. For the empty
        // controller the list of clips has nothing in it and the loop does nothing.
        DestroySceneObject(controller);
        for (Asset* clip : clips)
            DestroySceneObject(clip);
    }
}

// Stored compute shaders as the class writes them: a Direct3D variant with
// constant buffers beside an OpenGL one, in both byte orders, and one whose
// parameter lies past its buffer.
void WriteComputeShaderSeeds()
{
    SetUpComputeShaderClasses();
    ComputeShader* shader = MakeComputeShader();
    shader->SetName("Seed/Compute");
    // A variant for each of two devices. The same shader is then cut down for the last seed, so
    // the full form must be written before.
    shader->GetVariants().push_back(MakeComputeVariant(kDeviceTypeDirect3D11));
    shader->GetVariants().push_back(MakeComputeVariant(kDeviceTypeOpenGLCore, 2));
    const std::vector<uint8_t> full = WriteWith([shader](auto& writer) { shader->Transfer(writer); });
    Save("compute_shader_passes", "full", full.data(), full.size());
    const std::vector<uint8_t> mirrored =
        WriteWith<MirroredWriter>([shader](auto& writer) { shader->Transfer(writer); }, kTransferSwapBytes);
    Save("compute_shader_passes", "full-other-byte-order", mirrored.data(), mirrored.size());
    // Keeps the Direct3D variant alone, the one with constant buffers. Its first parameter is then
    // moved almost to the end of the 32-bit range, where adding the parameter's own size would
    // overflow.
    shader->GetVariants().resize(1);
    shader->GetVariants()[0].constantBuffers[0].parameters[0].byteOffset = 0x7FFFFFF0;
    const std::vector<uint8_t> outside = WriteWith([shader](auto& writer) { shader->Transfer(writer); });
    Save("compute_shader_passes", "parameter-past-its-buffer", outside.data(), outside.size());
    DestroySceneObject(shader);
}

// Graphics options as the global settings hold them: two shaders by name (one
// name twice), the include flag set; the same in the other byte order.
void WriteGraphicsOptionsSeeds()
{
    // The function given here registers the classes that the shader set-up does not know: the two
    // manager bases first, then the options, which derive from them.
    SetUpShaderClasses(
        []
        {
            RegisterClass<Manager>({kManagerClassId, "Manager", "", true});
            RegisterClass<GlobalManager>({kGlobalManagerClassId, "GlobalManager", "", true});
            GraphicsOptions::Register();
        });
    auto* options = static_cast<GraphicsOptions*>(
        CreateObjectOfType(GraphicsOptions::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    // The table is filled directly under the numbers 3, 5 and 9. Standard is there twice, so
    // looking it up by name has two answers, and the numbers have gaps.
    options->GetShaderTable().entries[3] = String("Standard");
    options->GetShaderTable().entries[5] = String("Standard");
    options->GetShaderTable().entries[9] = String("Legacy Shaders/Diffuse");
    options->SetIncludeTable(true);
    SaveTransferSeeds("graphics_options_passes", "table", options);
}

// Warm-up sets as the class writes them: two shaders, one with two variants
// and keyword text, in both byte orders; and one whose variants are out of
// order and listed twice, with its shader listed twice.
void WriteShaderWarmupSetSeeds()
{
    // The shaders are made only to have ids that the set can refer to. They are destroyed at the
    // end of the function, after the last seed has used the id of the first.
    RegisterWarmupClasses();
    Shader* first = MakeShader();
    Shader* second = MakeShader();
    ShaderWarmupSet* set = MakeWarmupSet();
    // The first shader gets its variants with pass kind 1 before 0, so the set has to bring them
    // in order; the second gets one variant.
    set->Add(first, 1, Keywords({GetKeywordIndex("SEED_ALPHA"), GetKeywordIndex("SEED_BETA")}));
    set->Add(first, 0, KeywordSet());
    set->Add(second, 12, Keywords({GetKeywordIndex("SEED_GAMMA")}));
    SaveTransferSeeds("shader_warmup_set_passes", "two-shaders", set);
    // This form is composed by hand, since the class would sort and merge the entries when they
    // are added. It starts with the length of an empty name and the number of shaders.
    StoredBytes unsorted;
    unsorted.Put<uint32_t>(0).Put<int32_t>(2);
    for (int32_t entry = 0; entry < 2; ++entry)
    {
        // Both entries name the same shader. Each has three variants with empty keywords and the
        // kinds 5, 2 and 5, so the list is out of order and has a repeat. In all these are 8 + 2 x
        // (16 + 3 x 8) = 88 bytes.
        unsorted.Put<int32_t>(first->GetInstanceId()).Put<int64_t>(0).Put<int32_t>(3);
        for (int32_t mode : {5, 2, 5})
            unsorted.Put<uint32_t>(0).Put<int32_t>(mode);
    }
    Save("shader_warmup_set_passes", "unsorted-duplicates", unsorted.data.data(), unsorted.data.size());
    DestroySceneObject(first);
    DestroySceneObject(second);
}

// A material with keywords, two tag overrides and saved values of every kind
// (one float name twice); the same in the other byte order.
void WriteMaterialSeeds()
{
    SetUpShaderClasses([] { Material::Register(); });
    auto* material =
        static_cast<Material*>(CreateObjectOfType(Material::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    // A new object is not complete before Reset: it gives the fields their defaults, which the
    // lines below then change in part.
    material->Reset();
    material->SetName("Seed");
    material->SetKeywords(StringArray{"KEY_B", "KEY_A"});
    material->SetRenderQueue(2450);
    material->SetTagOverrideByName("RenderType", "Opaque");
    material->SetTagOverrideByName("Queue", "Overlay");
    SavedProperties& saved = material->GetSavedProperties();
    // Properties are kept under the index of their interned name. Writing turns the indices into
    // names again, which is what makes the search for a name in the stored bytes below possible.
    saved.floats[ShaderPropertyName("_Gloss").index] = 0.5f;
    saved.floats[ShaderPropertyName("_Cutoff").index] = 0.25f;
    saved.colors[ShaderPropertyName("_Color").index] = Color(1, 0.5f, 0.25f, 1);
    saved.textures[ShaderPropertyName("_MainTex").index] = TextureEnv{};
    std::vector<uint8_t> bytes = WriteWith([material](auto& w) { material->Transfer(w); });
    Save("material_passes", "material", bytes.data(), bytes.size());
    const std::vector<uint8_t> mirrored = WriteWith<MirroredWriter>([material](auto& w) { material->Transfer(w); });
    Save("material_passes", "material-other-byte-order", mirrored.data(), mirrored.size());
    // "_Cutoff" renamed "_Gloss" in place (both take 8 padded bytes): two
    // floats of one name.
    const std::string text(bytes.begin(), bytes.end());
    // The text is searched in the stored bytes, and the 4 bytes before it are its length. _Cutoff
    // has 7 characters and one byte of padding, _Gloss 6 and two, so the field can be changed
    // without moving anything behind it.
    const size_t cutoff = text.find("_Cutoff");
    if (cutoff != std::string::npos)
    {
        const uint32_t length = 6;
        std::memcpy(bytes.data() + cutoff - 4, &length, 4);
        std::memcpy(bytes.data() + cutoff, "_Gloss\0\0", 8);
    }
    Save("material_passes", "duplicate-float-name", bytes.data(), bytes.size());
    DestroySceneObject(material);
}

// Generated materials as their writer makes them, in both byte orders: one
// with outputs, an image input with an id set, a text list and an enumeration
// item, and a default one.
void WriteGeneratedMaterialSeeds()
{
    // Generated materials build on materials and refer to procedural packages, so all three
    // classes are registered on top of the shader classes, the base before the class derived from
    // it.
    SetUpShaderClasses(
        []
        {
            Material::Register();
            GeneratedMaterial::Register();
            RegisterProceduralPackage();
        });
    const auto make = []
    {
        auto* material = static_cast<GeneratedMaterial*>(
            CreateObjectOfType(GeneratedMaterial::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        material->Reset();
        return material;
    };
    GeneratedMaterial* material = make();
    material->SetName("Seed");
    material->SetSizeSettings(256, 128);
    material->GetOutputTextures().push_back(4);
    material->GetOutputTextures().push_back(6);
    material->SetPackage(8);
    GeneratedMaterialData& data = material->GetData();
    data.flags = kGenerationAnimated | kGenerationReadable | kGenerationLegacyAtLoad;
    data.loadBehaviour = kLoadAtLoadCached;
    // The image input refers to a texture by id and lists the outputs that depend on it. No object
    // with these ids exists; the seed only has to store the references.
    MaterialInput image;
    image.identifier = "albedo_in";
    image.valueType = kInputValueImage;
    image.presentation = 8;
    image.value.texture = 10;
    image.alteredOutputIds = {1, 2};
    MaterialInput choice;
    choice.identifier = "mode";
    choice.label = "Mode";
    // The condition names the input above by its identifier, so the two inputs belong together:
    // when one is renamed, the other must follow.
    choice.visibleIf = "albedo_in == 0";
    choice.presentation = 7;
    choice.valueType = 4;
    choice.textList.push_back(String("first"));
    choice.enumItems.push_back({1, String("one")});
    data.inputs.push_back(image);
    data.inputs.push_back(choice);
    data.generatorName = "graph";
    data.contentHash.m_Bytes[0] = 0xAB;
    SaveTransferSeeds("generated_material", "material", material);
    SaveTransferSeeds("generated_material", "default-material", make());
}

// Output cache files: a 4 x 4 RGBA image of one level, an 8 x 8 BC1 image
// with its full chain, and a file whose pixel size is below its image's.
void WriteOutputCacheFileSeeds()
{
    // The parameters are the shape of the image, the number of levels, where 0 asks for the full
    // chain, and how many bytes to take off the stated pixel size.
    const auto save = [](const char* name, uint32_t width, uint32_t height, uint8_t code, uint8_t mips, int32_t cut)
    {
        // The size follows from shape and format: a 4 x 4 RGBA image has 64 bytes, and the 8 x 8
        // chain of 8-byte blocks has 32 + 8 + 8 + 8 = 56, since the levels below 4 x 4 still take
        // a whole block.
        const uint32_t size = uint32_t(CachedImageDataSize(width, height, code, mips));
        std::vector<uint8_t> pixels(size);
        for (uint32_t i = 0; i < size; ++i)
            pixels[i] = uint8_t(i * 7 / 3);
        GeneratedImage image;
        image.pixels = pixels.data();
        image.width = uint16_t(width);
        image.height = uint16_t(height);
        image.format = code;
        image.mipCount = mips;
        // Pixels may grow when they do not compress, so the buffer takes the compressor's upper
        // bound and the header. Only the part that was really written is saved.
        std::vector<uint8_t> file(size_t(LZ4CompressBound(int32_t(size))) + kOutputCacheHeaderBytes);
        // The cut changes the size that the header states, not the pixels: with a cut of 16 the
        // file says 48 bytes for an image that has 64. An ordinary seed passes a cut of 0.
        const uint32_t written = EncodeCachedImageFile(image, size - uint32_t(cut), file.data(), uint32_t(file.size()));
        if (written == 0)
            Fail(std::string("output_cache_file: ") + name + " did not encode");
        Save("output_cache_file", name, file.data(), written);
    };
    save("rgba-4x4", 4, 4, 0, 1, 0);
    save("bc1-8x8-chain", 8, 8, 1, 0, 0);
    save("pixel-size-too-small", 4, 4, 0, 1, 16);
}

// Visibility expressions of every kind of token, and a preset text written by
// a material with inputs of each value type.
void WriteInputTextSeeds()
{
    // Together they use comparisons, both logical operators, arithmetic, a minus sign in front,
    // fields of vectors, brackets and quotes. The last ones are odd: two names in a row, and a
    // division of zero by zero on both sides.
    const char* expressions[] = {"flag && num > 2", "(vec2.y + 1) * 2 == 6 || !flag", "-num < 0 && count != 3",
                                 "[vec4.w >= 4] && 'target' <= 1", "vec2.z", "num num", "0/0 == 0/0   "};
    int index = 0;
    for (const char* expression : expressions)
        SaveText("input_visibility", "expression-" + std::to_string(index++), expression);
    SetUpShaderClasses(
        []
        {
            Material::Register();
            GeneratedMaterial::Register();
            RegisterProceduralPackage();
        });
    auto* material = static_cast<GeneratedMaterial*>(
        CreateObjectOfType(GeneratedMaterial::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    material->Reset();
    material->SetName("Seed");
    const int32_t types[] = {0, 1, 2, 3, 4, 5, 8, 9, 10};
    for (int32_t type : types)
    {
        MaterialInput input;
        // The identifier is made from the type, such as value3 or image5, so every line of the
        // preset text can be traced back to its type.
        input.identifier = (std::string(type == 5 ? "image" : "value") + std::to_string(type)).c_str();
        input.valueType = type;
        // All four components are set for each type, although most types use fewer. Which of them
        // appear in the text is decided by the type alone.
        input.value.x = 0.5f * float(type);
        input.value.y = -1.25f;
        input.value.z = 3.0f;
        input.value.w = 1e-3f;
        material->GetData().inputs.push_back(input);
    }
    // The text comes from the class itself, so the reader is given exactly what the program
    // writes. The material is destroyed by hand at the end, because it does not pass through the
    // helper that would do it.
    const String preset = material->GetPresetText();
    Save("preset_text", "every-type", preset.data(), preset.size());
    // A header and a closing mark with no input between them, written directly from the two
    // constants.
    SaveText("preset_text", "one-line", std::string(kPresetHeaderMarker) + kPresetClosingMarker);
    DestroySceneObject(material);
}

// Procedural packages in both byte orders: with bytes and empty.
void WriteProceduralPackageSeeds()
{
    if (GetTypeRegistry())
        ShutdownObjectSystem();
    InitObjectSystem();
    RegisterContentObjectClass();
    RegisterAssetClass();
    RegisterProceduralPackage();
    GetTypeRegistry()->BuildIdTables();
    // An empty package and one of 37 bytes. The odd number makes the writer pad the bytes up to
    // the next multiple of 4.
    for (const uint32_t count : {0u, 37u})
    {
        auto* package = static_cast<ProceduralPackage*>(
            CreateObjectOfType(ProceduralPackage::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        package->SetName("SeedPackage");
        for (uint32_t i = 0; i < count; ++i)
            package->GetPackageData()->bytes.PushBack(uint8_t(i * 7));
        SaveTransferSeeds("procedural_package", count ? "package" : "empty-package", package);
    }
}

// Stored 2D textures as the texture's own writer makes them: a full chain of
// two images in a 16-bit format (swapped by the other byte order), a 4 x 4
// block-compressed one, and one without pixels whose data lies outside.
void WriteTextureSeeds()
{
    SetUpTextureClasses();
    const auto save = [](const char* name, Texture2D* texture) { SaveTransferSeeds("texture_passes", name, texture); };
    Texture2D* chain = MakeTexture2D();
    chain->SetName("Seed/Chain");
    // A full chain, as opposed to the block texture below, which has one level. The pixels are not
    // filled in; they are what the texture has after it was given this shape.
    chain->Reinitialize(8, 4, 2, kTexture2DMipMaps, 2, -1, nullptr);
    save("chain", chain);
    Texture2D* blocks = MakeTexture2D();
    // The smallest shape for a block format: 4 x 4 texels are exactly one block.
    blocks->Reinitialize(4, 4, kTexFormatBC1, 0, 1, 1, nullptr);
    save("blocks", blocks);
    save("empty", MakeTexture2D());
}

// Makes an object of any class of the texture family. The class must be registered before; the
// cast is valid because the type passed on is the class's own.
template <class T> T* MakeFamilyTexture()
{
    return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
}

// A stored texture array with mips, a volume with mips and a sparse texture,
// each in both byte orders, read by every class of the family.
void WriteTextureFamilySeeds()
{
    SetUpTextureClasses([] {
        RegisterTextureArrayClass();
        RegisterVolumeTextureClass();
        RegisterSparseTextureClass();
    });
    // The limits normally come from a graphics device, and none is started here, so they are set
    // by hand before the textures are created. Taking the larger of both values only raises a
    // limit and never lowers one.
    GetGraphicsCaps().supports2DArrayTextures = true;
    GetGraphicsCaps().maxTextureSize = std::max(GetGraphicsCaps().maxTextureSize, 8);
    GetGraphicsCaps().max3DTextureSize = std::max(GetGraphicsCaps().max3DTextureSize, 3);
    const auto save = [](const char* name, auto* texture) { SaveTransferSeeds("texture_family_passes", name, texture); };
    TextureArray* array = MakeFamilyTexture<TextureArray>();
    array->Create(8, 4, 3, kTexFormatR8G8B8A8, true);
    save("array", array);
    VolumeTexture* volume = MakeFamilyTexture<VolumeTexture>();
    volume->Create(4, 4, 2, kTexFormatA8, true);
    save("volume", volume);
    // Support for sparse textures is switched on right before it is needed. The caps are global,
    // so they keep these values for the writers that follow.
    GetGraphicsCaps().sparseTextureTier = 1;
    GetGraphicsCaps().textureFormatSupported[kTexFormatR8G8B8A8] = true;
    SparseTexture* sparse = MakeFamilyTexture<SparseTexture>();
    sparse->Create(64, 32, kTexFormatR8G8B8A8, -1, false);
    save("sparse", sparse);
}

// Stored sprites as the sprite's own writer makes them: a quad, an overridden
// mesh, and one whose indices pass the vertex count, each in both byte orders.
void WriteSpriteSeeds()
{
    SetUpTextureClasses(&RegisterSpriteClass);
    const auto make = []
    {
        auto* sprite =
            static_cast<Sprite*>(CreateObjectOfType(Sprite::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        // All three sprites begin with the same rectangle, pivot and border, so they differ only
        // in the geometry that is changed afterwards.
        sprite->Initialize(nullptr, Rect(2, 4, 32, 16), Vector2(0.25f, 0.5f), 50, 2, 0, Vector4(1, 2, 3, 4), 0.5f,
                           false, nullptr);
        return sprite;
    };
    const auto save = [](const char* name, Sprite* sprite) { SaveTransferSeeds("sprite_passes", name, sprite); };
    Sprite* quad = make();
    quad->SetName("Seed/Quad");
    save("quad", quad);
    Sprite* overridden = make();
    const Vector2 points[] = {{0, 0}, {32, 0}, {16, 16}, {0, 16}, {32, 16}};
    const uint16_t indices[] = {0, 1, 2, 0, 2, 3, 1, 4, 2};
    // Five points and nine indices for three triangles. The sprite checks the geometry itself; a
    // refusal is reported, since the seed would then be just another quad.
    if (!overridden->OverrideGeometry(points, 5, indices, 9))
        Fail("sprite seed geometry refused");
    save("override", overridden);
    Sprite* spoiled = make();
    // The quad has the vertices 0 to 3, so index 4 is the first one that does not exist. It is
    // written into the stored geometry directly, as the checked way would refuse it.
    spoiled->GetRenderData().GetWritableGeometry().indices[5] = 4;
    save("index-past-vertices", spoiled);
}

// A default render texture and a multisampled, mip-mapped sRGB one with its own
// sampler, in both byte orders.
void WriteRenderTextureSeeds()
{
    SetUpTextureClasses(&RegisterRenderTextureClass);
    const auto save = [](const char* name, RenderTexture* texture)
    { SaveTransferSeeds("render_texture_passes", name, texture); };
    // A fresh render texture next to one in which nearly each setting differs, so that a field
    // read at the wrong place shows in at least one of them.
    save("default", MakeFamilyTexture<RenderTexture>());
    RenderTexture* shaped = MakeFamilyTexture<RenderTexture>();
    shaped->SetName("Seed/Target");
    shaped->SetWidth(512);
    shaped->SetHeight(128);
    shaped->SetAntiAliasing(4);
    shaped->SetDepthFormat(1);
    shaped->SetColorFormat(2);
    shaped->SetAutoGenerateMips(false);
    shaped->GetSamplerSettings() = {2, 4, -0.5f, 0};
    save("shaped", shaped);
}


// ---- the player's readers over whole files --------------------------------------------------------

// A file of the host's file system, read without the engine's file layer.
std::vector<uint8_t> ReadPlainFile(const fs::path& path)
{
    // A file that is missing or cannot be opened gives an empty vector, with no other sign. The
    // callers read seeds that earlier writers should have left, so they treat an empty result as a
    // failure.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The graphics classes' stored forms (the little-endian seeds of their own
// targets, written above) wrapped into object files with the program's class
// table, one class per file and all of them in one; and a cube-map array made
// live. Every file must open.
void WriteGraphicsObjectStoreSeeds()
{
    // A new registry with the whole class table of the program. The stored bytes come from files,
    // so it does not matter that the classes were registered differently when those were written.
    if (GetTypeRegistry())
        ShutdownObjectSystem();
    InitObjectSystem();
    RegisterAllTypes();
    GetTypeRegistry()->BuildIdTables();
    struct Stored
    {
        int32_t classId;
        const char* target;
        const char* name;
    };
    // Target and name lead to a file below the corpus folder. The writers of these seeds must have
    // run before, and a name changed there has to be changed here too.
    const Stored stored[] = {
        {kTexture2DClassId, "texture_passes", "chain"},
        {kTextureArrayClassId, "texture_family_passes", "array"},
        {kVolumeTextureClassId, "texture_family_passes", "volume"},
        {kSparseTextureClassId, "texture_family_passes", "sparse"},
        {kShaderClassId, "shader_passes", "full"},
        {kMaterialClassId, "material_passes", "material"},
        {kSpriteClassId, "sprite_passes", "override"},
        {kRenderTextureClassId, "render_texture_passes", "shaped"},
        {kShaderWarmupSetClassId, "shader_warmup_set_passes", "two-shaders"},
        {kComputeShaderClassId, "compute_shader_passes", "full"},
    };
    const fs::path folder = fs::temp_directory_path() / ("gannet-seed-objects-" + std::to_string(getpid()));
    fs::create_directories(folder);
    // The combined file is saved only after the loop, so the raw bytes of all classes are kept
    // until then. When the outer vector grows, the inner ones are moved and their bytes stay at
    // the same address.
    std::vector<std::vector<uint8_t>> raws;
    // Collects every object made here, so that one loop at the end can destroy them. They have to
    // live until the combined file is saved, because it is described with references to them.
    std::vector<SceneObject*> made;
    const auto save = [&folder](ObjectFileBuilder& builder, const std::string& name)
    {
        // The builder writes to a real file, which is then read back as plain bytes. Opening these
        // proves that the file is sound in its structure; the objects in it are not read here.
        const std::string path = (folder / name).string();
        if (!builder.Save(path.c_str()))
            Fail("graphics object file " + name + " cannot be written");
        const std::vector<uint8_t> bytes = ReadPlainFile(path);
        OpenedObjectFile opened(bytes.data(), bytes.size());
        if (!opened.IsOpen())
            Fail("graphics object file " + name + " does not open");
        Save("graphics_object_store", name, bytes.data(), bytes.size());
    };
    const auto make = [&made](int32_t classId)
    {
        SceneObject* object = CreateObjectOfType(FindTypeById(classId), 0, MemoryCategory::Default, 0);
        if (!object)
            Fail("class " + std::to_string(classId) + " cannot be made");
        else
            made.push_back(object);
        return object;
    };
    ObjectFileBuilder all;
    int64_t localId = 1;
    for (const Stored& entry : stored)
    {
        raws.push_back(ReadPlainFile(g_Root / entry.target / entry.name));
        const std::vector<uint8_t>& raw = raws.back();
        // A blank object of the class stands for the type; the data comes from the raw bytes that
        // are added with it. This is how a stored form made elsewhere gets into a file without
        // being read first.
        SceneObject* object = make(entry.classId);
        if (!object || raw.empty())
        {
            Fail(std::string("no stored form of ") + entry.target + "/" + entry.name);
            continue;
        }
        // Inside a file of its own the object always has the local id 1. In the combined file the
        // ids count on, and they advance only for entries that were really added.
        ObjectFileBuilder one;
        one.Name(*object, 1);
        one.Add(1, *object, 0x1, raw.data(), uint32_t(raw.size()));
        save(one, std::string(entry.target) + "-" + entry.name + ".asset");
        all.Name(*object, localId);
        all.Add(localId++, *object, 0x1, raw.data(), uint32_t(raw.size()));
    }
    // Raised for the same reason as for the other textures: creating the cube-map array depends on
    // the device limits. Two cubes of six faces give the 12 layers.
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.supportsCubeArrayTextures = true;
    caps.maxCubemapSize = std::max(caps.maxCubemapSize, 8);
    caps.maxTextureArrayLayers = std::max(caps.maxTextureArrayLayers, 12);
    auto* cubes = static_cast<CubeMapArrayTexture*>(make(kCubemapArrayClassId));
    // This class has no stored seed of its own, so a live object is made and the builder takes the
    // data from it, without raw bytes.
    if (cubes && cubes->Create(8, 8, 2, kTexFormatR8G8B8A8, true))
    {
        ObjectFileBuilder one;
        one.Name(*cubes, 1);
        one.Add(1, *cubes);
        save(one, "cube-map-array.asset");
        all.Name(*cubes, localId);
        all.Add(localId++, *cubes);
    }
    else
        Fail("the cube-map array seed cannot be made");
    // Has to come before the objects are destroyed and while the raw bytes are still there, since
    // the builder has only been told about them so far.
    save(all, "every-class.asset");
    for (SceneObject* object : made)
        DestroySceneObject(object);
    fs::remove_all(folder);
}

// Key files of the product's preferences as the preferences write them: a
// number, a real and a text, each behind a name, a text and a number to write.
void WriteRegistryPreferenceSeeds()
{
    // The store is led to a folder of its own, as in WritePreferenceSeeds, but here the entries
    // are made by the preferences on top of it, which choose the key's path and the form of the
    // values themselves.
    const fs::path folder = fs::temp_directory_path() / ("gannet-seed-registry-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    SetRegistryStoreRoot(folder.c_str());
    if (!GetTypeRegistry())
        InitObjectSystem();
    // The preferences take the publisher and the title from the settings object in the manager
    // slot. It lives on the stack, so the slot must be emptied again before the function ends.
    ApplicationSettings settings(MemoryCategory::Default, 0);
    settings.publisherName = "Fuzz";
    settings.titleName = "Player";
    SetManager(kApplicationSettingsSlot, &settings);
    RegistryPreferences::SetInt(String("Screenmanager Resolution Width"), 1280);
    RegistryPreferences::SetFloat(String("volume"), 0.75f);
    RegistryPreferences::SetString(String("player name"), String("gannet"));
    SetManager(kApplicationSettingsSlot, nullptr);
    std::string content;
    // The folder is searched for the key file, because its path depends on the publisher and the
    // title. If there were several, the last one found would count; here there is one product and
    // so one file.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".key")
        {
            const std::vector<uint8_t> bytes = ReadPlainFile(entry.path());
            content.assign(bytes.begin(), bytes.end());
        }
    SetRegistryStoreRoot("");
    fs::remove_all(folder);
    if (content.empty())
    {
        Fail("the registry preferences wrote no key file");
        return;
    }
    using namespace std::string_literals;
    // The number to write is 42 as four bytes, low byte first. The literal has the suffix, so the
    // three zeros belong to the string.
    const std::string number("\x2A\0\0\0"s);
    SaveText("registry_preferences", "read-number", "Screenmanager Resolution Width\0text\0"s + number + content);
    // The text is empty here: two zero bytes follow each other, the first ends the name and the
    // second the text.
    SaveText("registry_preferences", "read-real", "volume\0\0"s + number + content);
    SaveText("registry_preferences", "read-text", "player name\0other\0"s + number + content);
    SaveText("registry_preferences", "new-name", "unseen\0x\0"s + number + content);
}

// Images as our own encoders write them, behind the load options (compression
// 0 to 2, pixels kept or given up); and bytes that are neither.
void WriteTextureLoadImageSeeds()
{
    struct Seed
    {
        const char* name;
        bool jpeg;
        TextureFormat format;
        uint8_t options;
    };
    // The last value of each line is the option byte: the low part chooses the compression and
    // 0x10 gives up the pixels after loading. Everything else goes to the image helper.
    const Seed seeds[] = {{"png-rgba", false, kTexFormatR8G8B8A8, 0},
                          {"png-rgb-compressed", false, kTexFormatR8G8B8, 1},
                          {"jpeg-best-compression", true, kTexFormatR8G8B8, 2},
                          {"jpeg-not-readable", true, kTexFormatR8G8B8, 0x10}};
    for (const Seed& seed : seeds)
        SaveEncodedImageSeed("texture_load_image", seed.name, 11, 6, 29, seed.format, seed.jpeg, 75, {seed.options});
    // The length of 7 counts the option byte and six characters. They are the start of another
    // image format, which the loader has to refuse.
    SaveText("texture_load_image", "not-an-image", std::string("\x01GIF89a", 7));
}

// Scene files: the object files of the object store's seeds, an entity with
// its transform first, behind each load mode.
void WriteSceneLoadSeeds()
{
    // The names are spelled exactly as WriteObjectFiles and WriteLinkedEntitySeeds compose them.
    // The first file has an entity with its transform, the second the same in the older format and
    // the other byte order.
    const char* files[] = {"entity-with-transform-format17-little.asset", "entity-with-transform-format09-big.asset",
                           "format17-little.asset"};
    // Goes up by one for every file saved, so the three files get the modes 0, 1 and 2 in this
    // order.
    uint8_t mode = 0;
    for (const char* name : files)
    {
        const std::vector<uint8_t> file = ReadPlainFile(g_Root / "object_store" / name);
        if (file.empty())
        {
            Fail(std::string("no object store seed ") + name);
            continue;
        }
        std::vector<uint8_t> bytes = {mode++};
        bytes.insert(bytes.end(), file.begin(), file.end());
        Save("scene_load_task", name, bytes.data(), bytes.size());
    }
}

// Groups the writers that read seeds of earlier ones. The scene seeds need the object files, and
// the graphics seeds need those of textures, shaders, materials and sprites, so main calls this
// only after all of them.
void WritePlayerSeeds()
{
    WriteTextureLoadImageSeeds();
    WriteSceneLoadSeeds();
    WriteRegistryPreferenceSeeds();
    WriteGraphicsObjectStoreSeeds();
}

} // namespace

// Stored transforms in both byte orders, their links naming the transform
// target's pool by path id (0 to 3 its transforms, 4 an entity, 5 null): a child
// and a parent, a child listed three times with a null one, and itself.
void WriteTransformSeeds()
{
    const auto record = [](bool big, std::initializer_list<int64_t> children, int64_t parent)
    {
        std::vector<uint8_t> out;
        const auto u32 = [&](uint32_t v)
        {
            // Writes the four bytes from the lowest or the highest end, depending on the order:
            // for 1 the little-endian bytes are 01 00 00 00 and the big-endian ones 00 00 00 01.
            for (int i = 0; i < 4; ++i)
                out.push_back(uint8_t(v >> (big ? 24 - 8 * i : 8 * i)));
        };
        const auto ref = [&](int64_t path)
        {
            // A reference is a 32-bit file id, here always 0 for the same file, and a 64-bit path
            // id, together 12 bytes.
            u32(0);
            for (int i = 0; i < 8; ++i)
                out.push_back(uint8_t(uint64_t(path) >> (big ? 56 - 8 * i : 8 * i)));
        };
        // The owner comes first and is the null reference. Then follow four numbers for the
        // rotation, three for the position and three for the scale, the children and the parent;
        // with one child the record has 80 bytes.
        ref(5);
        for (float f : {0.0f, 0.6f, 0.0f, 0.8f, 1.0f, 2.0f, 3.0f, 1.0f, 1.0f, 1.0f})
        {
            uint32_t v;
            std::memcpy(&v, &f, 4);
            u32(v);
        }
        u32(uint32_t(children.size()));
        for (int64_t child : children)
            ref(child);
        ref(parent);
        return out;
    };
    const auto save = [&](const char* name, std::initializer_list<int64_t> children, int64_t parent)
    {
        const std::vector<uint8_t> little = record(false, children, parent);
        Save("transform_passes", name, little.data(), little.size());
        const std::vector<uint8_t> big = record(true, children, parent);
        Save("transform_passes", std::string(name) + "-other-byte-order", big.data(), big.size());
    };
    // The last argument is the parent. The third seed names transform 0 as its own child and its
    // own parent, so following either link leads back to the start.
    save("child-and-parent", {1}, 2);
    // Transform 1 is listed three times, with the null reference in between, and the last child is
    // the entity and not a transform.
    save("repeated-and-null-children", {1, 1, 5, 1, 4}, 3);
    save("own-child-and-parent", {0}, 0);
}

// Precomputed visibility blocks from the test writer, in both byte orders:
// one with objects, user ids and gates, one with a remap section and no user
// ids, one of the oldest refused version, and one whose tile tree has tile
// records with cell trees, leaf codes and a partition; then bare headers.
VisibilityDataDescription VisibilityTileTreeSeed()
{
    // One tile of the tree is described in detail. The lists for types, distances and tiles all
    // have one entry per node, five in each, so they must be changed together.
    VisibilityDataDescription d;
    d.nodeTypes = {0, 3, 1, 3, 3};
    d.splits = {1.0f, 0, 0.0f};
    d.distances = {0, 0, 0.1f, 0, 0};
    TileDescription t;
    t.boundsMin[0] = t.boundsMin[1] = t.boundsMin[2] = -10;
    t.boundsMax[0] = t.boundsMax[1] = t.boundsMax[2] = 10;
    t.cellCount = 3;
    t.cellTree = {0, 3, 3};
    t.leafWidth = 3;
    t.leafCodes = {0, 4};
    t.partitions = {0x80000000u, 1u | (2u << 16), 0xC0000001u, 1u | (0xFFFFu << 16)};
    t.planes = {1, 0, 0, 0.5f, 0, 1, 0, 0.5f};
    d.tiles = {t};
    // Each entry leads from a node to the description of its tile, with -1 for none. Four nodes
    // share the single description.
    d.tileOf = {-1, 0, 0, 0, 0};
    d.tileCount = 5;
    d.pathLength = 3;
    d.pathWords = {(0x6u << 3) | (0x2u << 6) | (0x1u << 12) | (0x5u << 9)};
    return d;
}

// Builds blocks from descriptions with the test writer, since there is no other writer for this
// data. Each variant is a copy of the full one with a few fields changed, so a reader that accepts
// one and refuses another does so because of those fields.
void WriteVisibilityDataSeeds()
{
    VisibilityDataDescription full;
    full.objectCount = 4;
    // The user ids are the object numbers in reverse, so a reader that skips the table would
    // return the wrong ids. There is one per object, which is why changing the object count means
    // changing this list.
    full.userIds = {3, 2, 1, 0};
    full.gateUserIds = {4, 5, 6};
    full.clusterCount = 2;
    full.nodeCount = 7;
    full.tileCount = 3;
    full.pathLength = 5;
    VisibilityDataDescription remapped = full;
    // The user ids are taken out when the remap section is put in, so the block has one of the two
    // and not both.
    remapped.userIds.clear();
    remapped.withRemap = true;
    VisibilityDataDescription old = full;
    old.version = 17;
    VisibilityDataDescription tileTree = VisibilityTileTreeSeed();
    const struct
    {
        const char* name;
        const VisibilityDataDescription* description;
    } seeds[] = {{"objects-and-gates", &full}, {"remapped", &remapped}, {"version-17", &old},
                 {"tile-tree", &tileTree}};
    for (const auto& seed : seeds)
    {
        for (bool swapped : {false, true})
        {
            // The swap is done by the builder, which knows where each number lies. The description
            // is not altered, so both blocks hold the same data.
            const std::vector<uint8_t> bytes = VisibilityDataBuilder::Build(*seed.description, swapped);
            Save("visibility_data", std::string(seed.name) + (swapped ? "-other-byte-order" : ""), bytes.data(),
                 bytes.size());
        }
    }
    // Bare headers whose counts no section bounds: as many objects and
    // clusters as the block has bits (loads), far more, and a declared size
    // that is not whole words.
    const struct
    {
        const char* name;
        uint32_t size;
        uint32_t objects;
        uint32_t clusters;
    } bare[] = {{"counts-its-bits-allow", 260, 260 * 8, 260 * 8},
                {"counts-past-its-bits", 260, 0x7FFFFFFFu, 1u << 30},
                {"size-not-whole-words", 257, 3, 2}};
    for (const auto& seed : bare)
        for (bool swapped : {false, true})
        {
            // Magic and version, size, object count and cluster count; every
            // section offset 0.
            std::vector<uint8_t> bytes(seed.size, 0);
            VisibilityDataBuilder::SetWord(bytes, 0x00, 0xD6000012u, swapped);
            VisibilityDataBuilder::SetWord(bytes, 0x08, seed.size, swapped);
            VisibilityDataBuilder::SetWord(bytes, 0x40, seed.objects, swapped);
            VisibilityDataBuilder::SetWord(bytes, 0x7C, seed.clusters, swapped);
            Save("visibility_data", std::string(seed.name) + (swapped ? "-other-byte-order" : ""), bytes.data(),
                 bytes.size());
        }
}

// Rooms joined by openings and a door, with objects, clusters and a window
// out of the data, for the queries: as laid out, with direction data, and
// with runs wider than a word; each in both byte orders.
void WriteVisibilityQuerySeeds()
{
    VisibilityRooms rooms;
    // A space of 16 x 16 units that reaches from -40 to 8 along the third axis. Tile and data get
    // the same bounds, so positions are expressed in the same way in both.
    const float lo[3] = {-8, -8, -40}, hi[3] = {8, 8, 8};
    std::copy(lo, lo + 3, rooms.tileLo);
    std::copy(hi, hi + 3, rooms.tileHi);
    std::copy(lo, lo + 3, rooms.dataLo);
    std::copy(hi, hi + 3, rooms.dataHi);
    // Four rooms in a row along the third axis, each beginning where the one before ends: at -10,
    // -20 and -30. The last number counts the clusters, one per room.
    rooms.rooms = {{{-8, -8, -10}, {8, 8, 8}, 0, {}},
                   {{-8, -8, -20}, {8, 8, -10}, 1, {}},
                   {{-8, -8, -30}, {8, 8, -20}, 2, {1}},
                   {{-8, -8, -40}, {8, 8, -30}, 3, {}}};
    rooms.clusterCount = 4;
    rooms.gateCount = 1;
    // Each opening between two rooms is listed once from either side. The first pair passes
    // through gate 0, which can be shut; the others have no gate. The fifth leads to -1, out of
    // the data, through the wall at 8 of the first axis.
    rooms.openings = {
        {0, 1, 2, -10, {-1, -1, 0}, {1, 1, 0}, 0},          {1, 0, 2, -10, {-1, -1, 0}, {1, 1, 0}, 0},
        {1, 2, 2, -20, {0.5f, -1, 0}, {1.5f, 1, 0}, -1},     {2, 1, 2, -20, {0.5f, -1, 0}, {1.5f, 1, 0}, -1},
        {0, -1, 0, 8, {0, -1, -10}, {0, 1, -8.5f}, -1},
    };
    // Five objects in four rooms; the last number is the room. The second room has two, so a query
    // that sees the room through the narrow opening may find one and not the other.
    rooms.objects = {{{-1, -1, -6}, {1, 1, -5}, 0},       {{-0.5f, -0.5f, -15}, {0.5f, 0.5f, -14}, 1},
                     {{5, -1, -12}, {6, 1, -11}, 1},       {{1, -0.5f, -26}, {1.4f, 0.5f, -25}, 2},
                     {{-0.5f, -0.5f, -35}, {0.5f, 0.5f, -34}, 3}};
    const VisibilityDataDescription plain = rooms.Describe();
    VisibilityDataDescription direction = plain;
    direction.flags = 1;
    // Direction data has 64 entries per object, so the size follows from the description made
    // before. The room data must therefore be complete at this point.
    direction.withDirection = true;
    direction.direction.records.assign(64 * size_t(plain.objectCount), 0);
    direction.direction.codes.assign(128, 0x21);
    direction.direction.distances = {0x3F80, 0x4000, 0x4120};
    VisibilityDataDescription wide = plain;
    // An index of 20 bits and a run of 15 make 35 bits, and 17 and 16 make 33: neither pair fits
    // into a 32-bit word, so a reader has to put each one together from two words.
    wide.objectIndexWidth = 20;
    wide.objectRunWidth = 15;
    wide.clusterIndexWidth = 17;
    wide.clusterRunWidth = 16;
    // The clusters in a chain: openings between 0 and 1 and between 2 and 3,
    // the door's shaped opening between 1 and 2.
    VisibilityDataDescription clusters = plain;
    {
        // Positions are stored as fractions of the tile along an axis. The helper takes the bounds
        // from above, so the openings below can be given in ordinary coordinates.
        const auto q = [&](int32_t axis, float v) { return QuantiseInTile(v, lo[axis], hi[axis]); };
        const auto opening = [&](uint32_t target, float z)
        { return std::array<uint32_t, 4>{target | 4u << 29, q(2, z), q(0, 1) | q(0, -1) << 16, q(1, 1) | q(1, -1) << 16}; };
        // The table is counted in groups of three numbers, so its length divided by three is the
        // index of the first group appended next. It has to be taken before the insertion.
        const uint32_t shape = uint32_t(clusters.boxTable.size() / 3);
        clusters.boxTable.insert(clusters.boxTable.end(), {0, 0, -20, 0, 0, 1, 20, 0.5f, 1.5f, -1, -1, -20, 1, -1, -20,
                                                           1, 1, -20, -1, 1, -20});
        // Where the door's gate will stand in the list of gate indices. Like the shape's index it
        // is taken before the entry is added, and the door's third word refers to it.
        const uint32_t gateEntry = uint32_t(clusters.gateIndices.size());
        clusters.gateIndices.push_back(0);
        // A door refers to its shape instead of holding its own rectangle. The shape has seven
        // groups of three numbers, 21 in all, and the count of 7 in the last word has to agree
        // with that.
        const auto door = [&](uint32_t target)
        { return std::array<uint32_t, 4>{target | 1u << 27, 0, 1u | gateEntry << 12, 7u | shape << 12}; };
        // Every passage is there twice, once for each direction. The records below give each
        // cluster its first portal and their number: 1, 2, 2 and 1, together the six of this list.
        clusters.clusterPortals = {opening(1, -10), opening(0, -10), door(2), door(1), opening(3, -30), opening(2, -30)};
        clusters.clusterRecords = {{0, 1}, {1, 2}, {3, 2}, {5, 1}};
    }
    const struct
    {
        const char* name;
        const VisibilityDataDescription* description;
    } seeds[] = {{"rooms", &plain},
                 {"rooms-with-directions", &direction},
                 {"rooms-with-wide-runs", &wide},
                 {"rooms-with-cluster-portals", &clusters}};
    // Each description is built in both byte orders and saved for two targets: the queries and the
    // shadow casters read the same block, so both start from the same rooms.
    for (const auto& seed : seeds)
        for (bool swapped : {false, true})
        {
            const std::vector<uint8_t> bytes = VisibilityDataBuilder::Build(*seed.description, swapped);
            Save("visibility_query", std::string(seed.name) + (swapped ? "-other-byte-order" : ""), bytes.data(),
                 bytes.size());
            // The same rooms for the shadow casters' walk of the data.
            Save("shadow_casters", std::string(seed.name) + (swapped ? "-other-byte-order" : ""), bytes.data(),
                 bytes.size());
        }
    // The rooms as data joining two blocks that both hold them.
    CombinedDataDescription joined;
    // Two blocks with the same rooms and the same rooms again as the shared part. What the two
    // have in common is then everything, which is the case in which joining must not report an
    // object twice.
    joined.shared = plain;
    CombinedBlockDescription roomsBlock;
    roomsBlock.block = plain;
    joined.blocks = {roomsBlock, roomsBlock};
    joined.nodes = {{0, 0, {}}};
    const std::vector<uint8_t> joinedBytes = VisibilityDataBuilder::BuildCombined(joined);
    Save("visibility_query", "joined-rooms", joinedBytes.data(), joinedBytes.size());
    Save("shadow_casters", "joined-rooms", joinedBytes.data(), joinedBytes.size());
}

// Packages of our generator by its own writer: the sample's graph, two graphs
// in one package, and a graph of every node kind.
void WriteGeneratorPackageSeeds()
{
    using namespace gannet_generator;
    // Graphs and packages come from the generator's own writer. The numbers are the only thing
    // that is chosen here, so these packages are valid by their make.
    const std::vector<uint8_t> single = WritePackage({MakeGradientNoiseGraph("Stone", 8, 8)});
    Save("generator_package", "gradient-noise", single.data(), single.size());
    const std::vector<uint8_t> two =
        WritePackage({MakeGradientNoiseGraph("Stone", 4, 4), MakeGradientNoiseGraph("Moss", 8, 2)});
    Save("generator_package", "two-graphs", two.data(), two.size());
    PackageGraph every = MakeGradientNoiseGraph("Every", 4, 4);
    // The image input has the id 3, and the node that reads it below names the same 3. The two
    // belong together: a node that names an id without an input would not be valid.
    PackageInput image;
    image.id = 3;
    image.valueType = 5;
    every.inputs.push_back(image);
    PackageNode constant;
    constant.kind = kNodeConstant;
    constant.params[0] = 0.5f;
    PackageNode normal;
    normal.kind = kNodeHeightToNormal;
    // The node that turns a height into a normal takes its height from another node, given by its
    // index. It refers to a node of the ready-made graph and therefore to one that stands before
    // it.
    normal.a = 1;
    normal.params[0] = 2.0f;
    PackageNode picture;
    picture.kind = kNodeImageInput;
    picture.a = 3;
    every.nodes.push_back(constant);
    every.nodes.push_back(normal);
    every.nodes.push_back(picture);
    every.outputs.push_back({13, 5});
    every.outputs.push_back({14, 6});
    const std::vector<uint8_t> all = WritePackage({every});
    Save("generator_package", "every-node", all.data(), all.size());
}

// The culling classes' stored forms as raw bytes: the culling data with its
// module bytes and two records (the second's runs reaching past the tables),
// and the scene render data naming two renderers and a portal; each in both
// byte orders. The first words double as the module double's entry counts.
void WriteCullingSeeds()
{
    // All numbers are 32-bit words in the chosen order, so a record can be written as a plain
    // list. Bytes and characters have to be put in separately, because they must not be reversed.
    const auto words = [](bool big, std::initializer_list<uint32_t> values)
    {
        std::vector<uint8_t> out;
        for (uint32_t v : values)
            for (int i = 0; i < 4; ++i)
                out.push_back(uint8_t(v >> (big ? 24 - 8 * i : 8 * i)));
        return out;
    };
    for (bool big : {false, true})
    {
        const std::string suffix = big ? "-other-byte-order" : "";
        // Name "occ", 4 module bytes, records {0, 2, 0, 1, guid} and {-1, 9, 7, 3, guid}.
        std::vector<uint8_t> culling = words(big, {3});
        // Three characters and one zero byte of padding, matching the length of 3 written before.
        // They are the same in both byte orders.
        culling.insert(culling.end(), {'o', 'c', 'c', 0});
        const std::vector<uint8_t> rest =
            words(big, {4, 0x04030201u, 2, 0, 2, 0, 1, 7, 7, 7, 7, 0xFFFFFFFFu, 9, 7, 3, 7, 7, 7, 7});
        culling.insert(culling.end(), rest.begin(), rest.end());
        Save("culling_passes", "culling-data" + suffix, culling.data(), culling.size());
        // Guid, culling data reference, two renderers, one portal.
        const std::vector<uint8_t> scene =
            words(big, {7, 7, 7, 7, 5, 0, 0, 2, 11, 0, 0, 12, 0, 0, 1, 13, 0, 0});
        Save("culling_passes", "scene-render-data" + suffix, scene.data(), scene.size());
    }
    // The renderer's fields: six flag bytes and padding, the lightmap slots, two
    // scale-offsets, one material, the batch range, three references, layer and order.
    const uint32_t one = 0x3F800000u;
    // Unlike the two records above, the renderers are written in one byte order only. The list is
    // used again as the beginning of two more seeds, since those classes store the renderer's
    // fields before their own; a change here changes all three.
    const std::vector<uint8_t> renderer = words(false, {0x01020101u, 0x00000102u, 0x0001FFFFu, one, one, 0, 0, one, one,
                                                        0, 0, 1, 21, 0, 0, 0x00020001u, 22, 0, 0, 23, 0, 0, 24, 0, 0,
                                                        0, 0x0000FFFEu});
    Save("culling_passes", "renderer", renderer.data(), renderer.size());
    // The rigid mesh renderer: the renderer's fields, then its additional-streams reference.
    std::vector<uint8_t> rigid = renderer;
    const std::vector<uint8_t> streams = words(false, {31, 0, 0});
    // Appends the derived class's field directly. The renderer's fields end on a multiple of 4, so
    // nothing has to be inserted between them.
    rigid.insert(rigid.end(), streams.begin(), streams.end());
    Save("culling_passes", "rigid-mesh-renderer", rigid.data(), rigid.size());
    // The mesh holder: its mesh reference.
    const std::vector<uint8_t> holder = words(false, {32, 0, 0});
    Save("culling_passes", "mesh-holder", holder.data(), holder.size());
    // The skinned renderer: the renderer's fields, quality 2, the two flag bytes
    // and padding, the mesh, one bone, two weights, the root bone, the bounds and
    // the dirty byte with padding.
    const uint32_t half = 0x3F000000u;
    std::vector<uint8_t> skinned = renderer;
    // The counts are part of the list: 1 stands before the single bone reference and 2 before the
    // two weights. Both have to be changed along with the entries behind them.
    const std::vector<uint8_t> own = words(false, {2, 0x00000101u, 33, 0, 0, 1, 34, 0, 0, 2, half, one, 35, 0, 0,
                                                   0, one, 0, one, one, one, 1});
    skinned.insert(skinned.end(), own.begin(), own.end());
    Save("culling_passes", "skinned-renderer", skinned.data(), skinned.size());
}

// The scene effects' stored forms, each in both byte orders: shader settings
// with every kind's shader, both lists, a material and the tiers; a flare
// definition of two elements on a 3 x 3 sheet; a directional flare source; a
// glow source.
void WriteSceneEffectSeeds()
{
    if (GetTypeRegistry())
        ShutdownObjectSystem();
    InitObjectSystem();
    RegisterAllTypes();
    GetTypeRegistry()->BuildIdTables();
    // Finds the class by number, so any registered class can be made by the same helper; the
    // caller casts the result to the class that belongs to the number it gave.
    const auto make = [](int32_t classId)
    {
        SceneObject* object = CreateObjectOfType(FindTypeById(classId), 0, MemoryCategory::Default, 0);
        object->Reset();
        return object;
    };
    auto* settings = static_cast<ShaderSettings*>(make(kShaderSettingsClassId));
    // Each kind gets its own shader id, from 100 upwards, and the mode alternates between 0 and 1.
    // Two kinds exchanged by a reader would therefore be noticed.
    for (int32_t kind = 0; kind < kBuiltinShaderKindCount; ++kind)
    {
        settings->GetBuiltinShader(kind).shader = 100 + kind;
        settings->GetBuiltinShader(kind).mode = kind % 2;
    }
    settings->keptShaders = {21, 22};
    settings->prebuiltVariantSets = {23};
    settings->defaultMaterial = 24;
    settings->tierDefaults[1] = {3, true};
    SaveTransferSeeds("scene_effect_passes", "shader-settings", settings);

    auto* definition = static_cast<FlareDefinition*>(make(kFlareDefinitionClassId));
    definition->SetName("Seed/Flare");
    definition->sheetLayout = 4;
    definition->imageSheet = 25;
    // A copy of the first element, which a definition has after Reset, serves as the second. Only
    // the changed fields differ, and the image number 8 is the last one of a sheet of nine.
    FlareElement far = definition->elementList[0];
    far.imageNumber = 8;
    far.linePosition = 1.5f;
    far.alignToLine = true;
    definition->elementList.push_back(far);
    definition->fogAttenuates = false;
    SaveTransferSeeds("scene_effect_passes", "flare-definition", definition);

    auto* flare = static_cast<FlareSource*>(make(kFlareSourceClassId));
    flare->SetIntensity(2.0f);
    flare->SetInfiniteDistance(true);
    flare->SetNonOccludingLayers(0x30);
    SaveTransferSeeds("scene_effect_passes", "flare-source", flare);

    auto* glow = static_cast<GlowSource*>(make(kGlowSourceClassId));
    glow->SetGlowColor(PackedColor(255, 128, 0, 200));
    glow->SetRadius(2.0f);
    SaveTransferSeeds("scene_effect_passes", "glow-source", glow);

    auto* screen = static_cast<ScreenTexture*>(make(kScreenTextureClassId));
    // Width and height are negative, which the class stores as given; the borders are four
    // different numbers, so that none can stand for another.
    screen->SetInsetPixels(Rect(4, 8, -8, -16));
    screen->SetBorders(2, 3, 4, 5);
    SaveTransferSeeds("scene_effect_passes", "screen-texture", screen);
    SaveTransferSeeds("scene_effect_passes", "screen-element-layer", make(kScreenElementLayerClassId));

    auto* sprite = static_cast<SpriteImageRenderer*>(make(kSpriteImageRendererClassId));
    sprite->SetColor(Color(0.5f, 0.25f, 1, 1));
    sprite->SetFlip(true, false);
    SaveTransferSeeds("scene_effect_passes", "sprite-image-renderer", sprite);
}

// Cameras, in both byte orders and as stored object files: an orthographic one
// with a far clip below its near one and an out-of-range render path, and a
// default one.
void WriteCameraSeeds()
{
    if (GetTypeRegistry())
        ShutdownObjectSystem();
    InitObjectSystem();
    RegisterAllTypes();
    GetTypeRegistry()->BuildIdTables();
    std::vector<StoredClass> stored;
    // The setters are used in an order that ends with a far plane of 1 and a near plane of 5. What
    // the class does with such a pair is decided when it is read, so both numbers have to be in
    // the file.
    const bool made = StoreObject(kCameraClassId, stored, [](SceneObject& object) {
        Camera& c = static_cast<Camera&>(object);
        c.Reset();
        c.SetOrthographic(true);
        c.SetNearClip(5.0f);
        c.SetFarClip(1.0f);
        c.SetRenderPath(9);
        c.SetViewportFraction(Rect(0.25f, 0.5f, 0.5f, 0.25f));
        c.SetVisibleLayers(0x0000FF00u);
        c.stereoEyeMask = 1;
    });
    if (made)
        SaveSingleObjectFiles("camera_passes", stored);
    // The default camera is written as a bare object without a file around it. The same target
    // thus gets both kinds of input, four files and two plain objects.
    auto* camera = static_cast<Camera*>(CreateObjectOfType(FindTypeById(kCameraClassId), 0, MemoryCategory::Default, 0));
    camera->Reset();
    SaveTransferSeeds("camera_passes", "default-camera", camera);
}

// Environment probes as stored object files and in both byte orders: one with
// a resolution, importance and clip planes the validation limits, and a default one.
void WriteEnvironmentProbeSeeds()
{
    RegisterAllTypes();
    GetTypeRegistry()->BuildIdTables();
    std::vector<StoredClass> stored;
    // Every field here is assigned directly and not through a setter, so the values reach the file
    // as they are and the check on reading has something to correct.
    const bool made = StoreObject(kEnvironmentProbeClassId, stored, [](SceneObject& object) {
        EnvironmentProbe& p = static_cast<EnvironmentProbe&>(object);
        p.Reset();
        p.type = 1;
        p.mode = 7;
        p.resolution = 1;
        p.importance = -3;
        p.nearClip = 5.0f;
        p.farClip = 1.0f;
        p.boxSize = Vector3(-2.0f, 4.0f, 8.0f);
    });
    if (made)
        SaveSingleObjectFiles("environment_probe_passes", stored);
    auto* probe = static_cast<EnvironmentProbe*>(
        CreateObjectOfType(FindTypeById(kEnvironmentProbeClassId), 0, MemoryCategory::Default, 0));
    probe->Reset();
    SaveTransferSeeds("environment_probe_passes", "default-probe", probe);
}

// Scene render options with fog, ambient and reflection settings off their
// defaults, and a sky override with a material reference.
void WriteSceneRenderOptionsSeeds()
{
    RegisterAllTypes();
    GetTypeRegistry()->BuildIdTables();
    std::vector<StoredClass> stored;
    const bool made = StoreObject(kSceneRenderOptionsClassId, stored, [](SceneObject& object) {
        // Fog begins at 5 and ends at 2, so the range is reversed, and the numbers for reflections
        // are far from their defaults. The file must keep them as they were set.
        SceneRenderOptions& o = static_cast<SceneRenderOptions&>(object);
        o.Reset();
        o.SetFogEnabled(true);
        o.SetFogMode(kFogLinear);
        o.SetFogStart(5.0f);
        o.SetFogEnd(2.0f);
        o.SetAmbientMode(kAmbientFlat);
        o.SetReflectionBounces(9);
        o.SetReflectionSize(1);
    });
    if (made)
        SaveSingleObjectFiles("scene_render_options_passes", stored);
    auto* options = static_cast<SceneRenderOptions*>(
        CreateObjectOfType(FindTypeById(kSceneRenderOptionsClassId), 0, MemoryCategory::Default, 0));
    options->Reset();
    SaveTransferSeeds("scene_render_options_passes", "default-options", options);

    std::vector<StoredClass> skies;
    // An object without changes. The empty function is given so that the call looks like the
    // others; leaving it out would have the same result.
    if (StoreObject(kSkyOverrideClassId, skies, [](SceneObject&) {}))
        SaveSingleObjectFiles("sky_override_passes", skies);
    auto* sky = static_cast<SkyOverride*>(CreateObjectOfType(FindTypeById(kSkyOverrideClassId), 0,
                                                            MemoryCategory::Default, 0));
    SaveTransferSeeds("sky_override_passes", "default-sky-override", sky);
}

// Lights and light probe data, each in both byte orders: a shadowed spot light
// with every field set; probe data of four probes in one cell with a group,
// an object entry and occlusion records.
void WriteLightSeeds()
{
    if (GetTypeRegistry())
        ShutdownObjectSystem();
    InitObjectSystem();
    RegisterAllTypes();
    GetTypeRegistry()->BuildIdTables();
    auto* light = static_cast<Light*>(CreateObjectOfType(FindTypeById(kLightClassId), 0, MemoryCategory::Default, 0));
    light->Reset();
    // A reference to the light's own settings, so the assignments below change the light itself.
    // The shadow settings are replaced as a whole.
    LightSettings& s = light->GetSettings();
    s.type = kLightSpot;
    s.shadows = ShadowSettings{1, 2, 512, 0.5f, 0.1f, 0.2f, 0.3f};
    s.bakedLightId = 3;
    s.bakeMode = 2;
    s.drawGlow = 1;
    SaveTransferSeeds("light_passes", "spot-light", light);

    auto* probes = static_cast<LightProbeData*>(
        CreateObjectOfType(FindTypeById(kLightProbeDataClassId), 0, MemoryCategory::Default, 0));
    ProbeCellData& cells = probes->GetCells();
    // One cell between four probes. Every corner names its own probe, and all neighbours are -1,
    // since there is no second cell.
    ProbeTetrahedron cell{};
    for (int i = 0; i < 4; ++i)
    {
        cell.vertices[i] = i;
        cell.neighbours[i] = -1;
        // The corners are (0, 0, 0), (1, 0, 0), (0, 1, 0) and (1, 1, 1). The fourth lies outside
        // the plane of the others, so the cell has a volume.
        cells.mesh.positions.PushBack(Vector3(float(i & 1), float((i >> 1) & 1), float(i == 3)));
        cells.mesh.hullNormals.PushBack(Vector3(0, 1, 0));
        SphericalHarmonics9 sh{};
        sh.m_Coefficients[0] = 1.0f;
        // Coefficients and occlusion are parallel to the positions: one entry of each per probe.
        // They are added in the same loop, so the three lists cannot differ in length.
        probes->GetCoefficients().PushBack(sh);
        probes->GetOcclusion().PushBack(ProbeOcclusion{i, 0.5f});
    }
    // Sets the entries 0, 4 and 8 to 1 and the other nine to 0, which gives a plain, valid matrix
    // without computing the one that belongs to the corners.
    for (int i = 0; i < 12; ++i)
        cell.matrix[i] = i % 4 == 0 ? 1.0f : 0.0f;
    cells.mesh.tetrahedra.PushBack(cell);
    Hash128 key{};
    key.m_Bytes[0] = 7;
    // The group covers the probes from 0 on, four in number, which is all of them. The object
    // entry uses the same key as the group.
    cells.groups.PushBack(ProbeGroupRecord{key, 0, 4});
    cells.objectEntries.PushBack(ProbeObjectEntry{key, 0, {}});
    SaveTransferSeeds("light_passes", "probe-data", probes);

    auto* volume = static_cast<ProbeVolume*>(
        CreateObjectOfType(FindTypeById(kProbeVolumeClassId), 0, MemoryCategory::Default, 0));
    volume->Reset();
    // The custom bounds are chosen first, since size and centre below are meant for that mode.
    // Size, centre and resolution are all different from each other and from zero in at least one
    // axis.
    volume->boundsMode = kProbeBoundsCustom;
    volume->gridSizing = 1;
    volume->customResolution[0] = 4;
    volume->customSize = Vector3(2, 3, 4);
    volume->customCenter = Vector3(1, 0, -1);
    volume->probePlacement = 1;
    volume->updatePolicy = kProbeUpdateEveryFrame;
    SaveTransferSeeds("light_passes", "probe-volume", volume);
}

// Outline tracing: {width, height, threshold word, dilation, flags, reduction,
// extrusion, pixels...}; tessellation: {flags, count, {vertex count, points}...}.
void WriteOutlineSeeds()
{
    const auto image = [](uint8_t width, uint8_t height, uint8_t dilation, uint8_t flags,
                          const std::vector<std::string>& rows) {
        // Ten bytes stand before the pixels. A pixel is four bytes of which only the last depends
        // on the picture: 255 for a hash sign and 0 for a dot. The 6 x 6 ring is therefore 10 +
        // 144 bytes long.
        std::vector<uint8_t> bytes = {width, height, 0, 0, 0, 0, dilation, flags, 100, 4};
        for (const std::string& row : rows)
            for (char c : row)
                bytes.insert(bytes.end(), {9, 9, 9, uint8_t(c == '#' ? 255 : 0)});
        return bytes;
    };
    // A closed frame of one pixel with a square of 2 x 2 in the middle that does not touch it.
    // Tracing gives an outer outline, the hole's outline and that of the island.
    const std::vector<std::string> ring = {"######", "#....#", "#.##.#", "#.##.#", "#....#", "######"};
    const std::vector<uint8_t> ringCollapse = image(6, 6, 0, 2 | 4, ring);
    Save("outline_trace", "ring-collapse", ringCollapse.data(), ringCollapse.size());
    // The same ring, now widened by one pixel and with other flags. The dots between frame and
    // island are then no longer empty, so the outlines differ from those of the seed above.
    const std::vector<uint8_t> ringAuto = image(6, 6, 1, 1 | 2 | 8, ring);
    Save("outline_trace", "ring-automatic", ringAuto.data(), ringAuto.size());
    // Teeth on both sides of a bar: many corners in a small picture, at a distance of one pixel
    // from each other.
    const std::vector<uint8_t> comb = image(7, 3, 0, 0, {"#.#.#.#", "#######", "#.#.#.#"});
    Save("outline_trace", "comb-refine", comb.data(), comb.size());

    // Two paths of four points each. The square goes from 0 to 10 one way round, the hole from 3
    // to 6 the other way round, which is how the filling can tell them apart.
    const std::vector<uint8_t> squareWithHole = {0, 2, 4, 0, 0, 10, 0, 10, 10, 0, 10, 4, 3, 3, 3, 6, 6, 6, 6, 3};
    Save("outline_tessellate", "square-with-hole", squareWithHole.data(), squareWithHole.size());
    // The points are (0, 0), (8, 8), (8, 0) and (0, 8), so two of the edges cross in the middle
    // and the path meets itself at a point that is not in the list.
    const std::vector<uint8_t> bowTie = {2, 1, 4, 0, 0, 8, 8, 8, 0, 0, 8};
    Save("outline_tessellate", "bow-tie-rounded", bowTie.data(), bowTie.size());
    std::vector<uint8_t> raw = {1, 1, 3};
    // Three corners as raw floats: the origin, one between two whole numbers, and one whose first
    // coordinate is not a number. The bytes are put down low byte first.
    for (const float f : {0.0f, 0.0f, 5.5f, 0.0f, std::nanf(""), 1.0f})
    {
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        for (int i = 0; i < 4; ++i)
            raw.push_back(uint8_t(bits >> (8 * i)));
    }
    Save("outline_tessellate", "raw-floats", raw.data(), raw.size());

    // The same square with a hole on the triangulation grid, scaled by 3; a
    // bow tie and a square crossing it, scaled by 7; one triangle of raw corners.
    const std::vector<uint8_t> gridHole = {2, 2, 4, 0, 0, 10, 0, 10, 10, 0, 10, 4, 3, 3, 3, 6, 6, 6, 6, 3};
    Save("grid_triangulation", "square-with-hole", gridHole.data(), gridHole.size());
    // Two paths that cross each other, one of which also crosses itself, so new points arise on
    // edges of both.
    const std::vector<uint8_t> tangle = {6, 2, 4, 0, 0, 8, 8, 8, 0, 0, 8, 4, 2, 2, 9, 2, 9, 9, 2, 9};
    Save("grid_triangulation", "bow-tie-and-square", tangle.data(), tangle.size());
    std::vector<uint8_t> wide = {0x80, 1, 3};
    // The corners use the ends of the 32-bit range. The smallest number is written as a
    // difference, because its digits alone would not fit the type. Distances between these corners
    // need more than 32 bits.
    for (const int32_t v : {-2147483647 - 1, 0, 2147483647, 5, 0, 2147483647})
        for (int i = 0; i < 4; ++i)
            wide.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    Save("grid_triangulation", "raw-corners", wide.data(), wide.size());
}

// Text and script assets as the classes write them, in both byte orders: a
// text with a non-ASCII character and its path; a script asset with its names,
// order, hash and flag; and the first script asset form, whose assembly the
// reader converts.
void WriteScriptAssetSeeds()
{
    auto* text = static_cast<DualTextAsset*>(
        CreateObjectOfType(DualTextAsset::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    // The accented letter is two bytes in UTF-8, so the stored length is one more than the number
    // of letters.
    text->SetText(String("caf\xc3\xa9 notes"), true);
    text->GetSecondText() = "Assets/notes.txt";
    SaveTransferSeeds("script_assets", "text", text);
    auto* script = static_cast<ScriptAsset*>(
        CreateObjectOfType(ScriptAsset::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    script->SetText(String("class Mover {}"), true);
    script->GetSecondText() = "Assets/Mover.cs";
    script->SetExecutionOrder(-100);
    Hash128 hash{};
    // Bytes from 0 to 255 in steps of 17: 0x00, 0x11, 0x22 and so on. Each place has its own
    // value, so a reversal of the hash would be visible.
    for (uint8_t i = 0; i < 16; ++i)
        hash.m_Bytes[i] = uint8_t(i * 17);
    script->SetScriptHash(hash);
    SaveTransferSeeds("script_assets", "script", script);
    // Two former assembly names that the reader converts and one that it has to leave alone. The
    // names are also part of the seeds' file names, which keeps the three apart.
    for (const char* assembly : {kOldScriptsAssemblyName, kOldPluginsAssemblyName, "Tools"})
    {
        // Only written here, so the class need not be registered.
        StoredFirstScriptAsset first(MemoryCategory::Default, 0);
        first.className = "Mover";
        first.nameSpace = "Game";
        first.assembly = assembly;
        // Written in the native order only. The object is a local variable, so nothing has to be
        // destroyed by hand.
        const std::vector<uint8_t> bytes = WriteWith([&first](auto& writer) { first.Transfer(writer); });
        Save("script_assets", std::string("first-form-") + assembly, bytes.data(), bytes.size());
    }
}

// The 3D physics settings as the manager writes them, and one whose layer
// matrix lost entries. Last of the writers: it makes a registry of its own.
// Stored 2D settings, a 2D body and a 2D collider, each after the byte that
// picks its class in the target, in both byte orders; and damaged ones (a short
// layer matrix, out-of-range enumerations, non-finite numbers).
template <class T> void SavePhysics2DSeeds(uint8_t kind, const std::string& name, T* object)
{
    for (int order = 0; order < 2; ++order)
    {
        // The record is written first and the class byte put in front afterwards. The byte is
        // outside the record, so mirroring must not touch it and padding is still counted from the
        // record's start.
        std::vector<uint8_t> bytes = order == 0 ? WriteWith([object](auto& w) { object->Transfer(w); })
                                                : WriteWith<MirroredWriter>([object](auto& w) { object->Transfer(w); });
        bytes.insert(bytes.begin(), kind);
        Save("physics2d_passes", order == 0 ? name : name + "-other-byte-order", bytes.data(), bytes.size());
    }
    // The object ends here, after both forms have been written. As with SaveTransferSeeds, callers
    // hand it over and do not use it again.
    DestroySceneObject(object);
}

// The numbers 0, 1 and 2 given to the helper choose settings, body and collider in the target and
// must be kept the same there. For each class there is one sound object and one whose fields are
// set directly to values that a check has to catch.
void WritePhysics2DSeeds()
{
    ShutdownObjectSystem();
    InitObjectSystem();
    RegisterManagerBaseClasses();
    RegisterPhysics2DClasses();
    GetTypeRegistry()->BuildIdTables();
    auto make = [](const TypeInfo* type) { return CreateObjectOfType(type, 0, MemoryCategory::Default, 0); };

    auto* options = static_cast<Physics2DOptions*>(make(Physics2DOptions::GetClassTypeInfo()));
    options->gravity = Vector2(0, -3);
    // The matrix is sized to all 32 layers and every pair is allowed, before a single bit is taken
    // out: the mask of layer 4 loses bit 4, so that layer no longer collides with itself. A pair
    // of two layers would need a bit in both masks.
    options->layerCollisionMasks.ResizeUninitialized(32);
    for (uint32_t& mask : options->layerCollisionMasks)
        mask = 0xFFFFFFFFu;
    options->layerCollisionMasks[4] = 0xFFFFFFEFu;
    SavePhysics2DSeeds(0, "options", options);
    auto* damaged = static_cast<Physics2DOptions*>(make(Physics2DOptions::GetClassTypeInfo()));
    damaged->velocityIterations = 0;
    damaged->solverBaumgarte = std::nanf("");
    // Five masks in place of 32. Their values lose one bit at the top each time, 0xFFFFFFFF,
    // 0x7FFFFFFF, 0x3FFFFFFF and so on, so each row can be told from the others after reading.
    damaged->layerCollisionMasks.ResizeUninitialized(5);
    for (size_t i = 0; i < 5; ++i)
        damaged->layerCollisionMasks[i] = 0xFFFFFFFFu >> i;
    SavePhysics2DSeeds(0, "options-damaged", damaged);

    auto* body = static_cast<Body2D*>(make(Body2D::GetClassTypeInfo()));
    body->bodyMass = 2.0f;
    body->freezeFlags = 5;
    body->poseSmoothing = 1;
    SavePhysics2DSeeds(1, "body", body);
    auto* badBody = static_cast<Body2D*>(make(Body2D::GetClassTypeInfo()));
    // Both numbers are outside their lists, one above and one below, and mass and gravity are not
    // finite. All four faults are in one object, so a reader has to treat each field by itself.
    badBody->motionType = 3;
    badBody->sleepPolicy = -1;
    badBody->bodyMass = std::nanf("");
    badBody->gravityFactor = INFINITY;
    SavePhysics2DSeeds(1, "body-damaged", badBody);

    auto* collider = static_cast<CircleCollider2D*>(make(CircleCollider2D::GetClassTypeInfo()));
    collider->density = 3.0f;
    collider->isTrigger = true;
    collider->offset = Vector2(0.5f, 1.0f);
    SavePhysics2DSeeds(2, "collider", collider);
    auto* badCollider = static_cast<CircleCollider2D*>(make(CircleCollider2D::GetClassTypeInfo()));
    badCollider->density = -4.0f;
    badCollider->offset = Vector2(std::nanf(""), 1.0f);
    SavePhysics2DSeeds(2, "collider-damaged", badCollider);
}

// The box, circle and capsule 2D colliders and the 2D material, each after the
// byte that picks its class in the target, in both byte orders; and damaged
// ones (non-finite and negative sizes, an unknown direction, values out of range).
template <class T> void SavePhysics2DShapeSeeds(uint8_t kind, const std::string& name, T* object)
{
    for (int order = 0; order < 2; ++order)
    {
        // Works like the helper for the other 2D classes but for another target, whose class
        // numbers start again at 0: 0 to 5 are box, circle, capsule, material, polygon and edge
        // chain.
        std::vector<uint8_t> bytes = order == 0 ? WriteWith([object](auto& w) { object->Transfer(w); })
                                                : WriteWith<MirroredWriter>([object](auto& w) { object->Transfer(w); });
        bytes.insert(bytes.begin(), kind);
        Save("physics2d_shape_passes", order == 0 ? name : name + "-other-byte-order", bytes.data(), bytes.size());
    }
    DestroySceneObject(object);
}

// For each shape there is a normal object and a damaged one. Damage is done by direct assignment,
// since these fields are checked when they are read and not when they are set here.
void WritePhysics2DShapeSeeds()
{
    ShutdownObjectSystem();
    InitObjectSystem();
    RegisterManagerBaseClasses();
    RegisterPhysics2DClasses();
    GetTypeRegistry()->BuildIdTables();
    auto make = [](const TypeInfo* type) { return CreateObjectOfType(type, 0, MemoryCategory::Default, 0); };

    auto* box = static_cast<BoxCollider2D*>(make(BoxCollider2D::GetClassTypeInfo()));
    box->size = Vector2(2.0f, 0.5f);
    box->offset = Vector2(0.25f, 0.0f);
    SavePhysics2DShapeSeeds(0, "box", box);
    auto* badBox = static_cast<BoxCollider2D*>(make(BoxCollider2D::GetClassTypeInfo()));
    // One size is not a number and the other is negative: the first fails every comparison, so a
    // test that only asks whether a value is too small would let it pass.
    badBox->size = Vector2(std::nanf(""), -1.0f);
    SavePhysics2DShapeSeeds(0, "box-damaged", badBox);

    auto* circle = static_cast<CircleCollider2D*>(make(CircleCollider2D::GetClassTypeInfo()));
    circle->radius = 1.5f;
    SavePhysics2DShapeSeeds(1, "circle", circle);
    auto* badCircle = static_cast<CircleCollider2D*>(make(CircleCollider2D::GetClassTypeInfo()));
    badCircle->radius = INFINITY;
    SavePhysics2DShapeSeeds(1, "circle-damaged", badCircle);

    auto* capsule = static_cast<CapsuleCollider2D*>(make(CapsuleCollider2D::GetClassTypeInfo()));
    capsule->size = Vector2(4.0f, 1.0f);
    capsule->direction = kCapsuleHorizontal;
    SavePhysics2DShapeSeeds(2, "capsule", capsule);
    auto* badCapsule = static_cast<CapsuleCollider2D*>(make(CapsuleCollider2D::GetClassTypeInfo()));
    badCapsule->size = Vector2(0.0f, INFINITY);
    // The direction knows two values; 7 is neither. The width of 0 next to an infinite height has
    // no usable proportion either.
    badCapsule->direction = 7;
    SavePhysics2DShapeSeeds(2, "capsule-damaged", badCapsule);

    auto* material = static_cast<SurfaceMaterial2D*>(make(SurfaceMaterial2D::GetClassTypeInfo()));
    material->friction = 0.25f;
    material->bounciness = 0.8f;
    SavePhysics2DShapeSeeds(3, "material", material);
    auto* badMaterial = static_cast<SurfaceMaterial2D*>(make(SurfaceMaterial2D::GetClassTypeInfo()));
    badMaterial->friction = -1.0f;
    badMaterial->bounciness = 1e30f;
    SavePhysics2DShapeSeeds(3, "material-damaged", badMaterial);

    auto* polygon = static_cast<PolygonCollider2D*>(make(PolygonCollider2D::GetClassTypeInfo()));
    // The first path is an L of six points with one corner that points inwards, the second a
    // triangle apart from it. The shape is therefore neither convex nor in one piece.
    polygon->points.Resize(2);
    polygon->points.SetPath(0, [] {
        PolygonPath path(kPointPathCategory2D);
        for (const Vector2& p : {Vector2(0, 0), Vector2(2, 0), Vector2(2, 1), Vector2(1, 1), Vector2(1, 2),
                                 Vector2(0, 2)})
            path.PushBack(p);
        return path;
    }());
    polygon->points.SetPath(1, [] {
        PolygonPath path(kPointPathCategory2D);
        for (const Vector2& p : {Vector2(5, 5), Vector2(6, 5), Vector2(5, 6)})
            path.PushBack(p);
        return path;
    }());
    SavePhysics2DShapeSeeds(4, "polygon", polygon);
    auto* badPolygon = static_cast<PolygonCollider2D*>(make(PolygonCollider2D::GetClassTypeInfo()));
    // Changes the second point of the first path that a new polygon already has, so this depends
    // on the class starting with a path of at least two points.
    badPolygon->points[0][1] = Vector2(std::nanf(""), INFINITY);
    SavePhysics2DShapeSeeds(4, "polygon-damaged", badPolygon);

    auto* edge = static_cast<EdgeChainCollider2D*>(make(EdgeChainCollider2D::GetClassTypeInfo()));
    // Reset gives the edge its default points, and one is added to them. The damaged edge below is
    // used as it was created, without this step.
    edge->Reset();
    edge->points.PushBack(Vector2(1.5f, 0.5f));
    SavePhysics2DShapeSeeds(5, "edge-chain", edge);
    auto* badEdge = static_cast<EdgeChainCollider2D*>(make(EdgeChainCollider2D::GetClassTypeInfo()));
    badEdge->points.PushBack(Vector2(std::nanf(""), 0.0f));
    SavePhysics2DShapeSeeds(5, "edge-chain-damaged", badEdge);
}

// Our cooked mesh bytes as the layer writes them (a hull and a triangle set),
// and damaged ones: counts past the bytes, a foreign magic, an index past the
// vertices, a triangle remap that falls.
struct SeedByteStream final : PhysicsOutputStream
{
    // Collects what the cooking writes and says that everything was taken. Returning a smaller
    // number would tell the cooking that the stream is full.
    uint32_t Write(const void* source, uint32_t count) override
    {
        const auto* p = static_cast<const uint8_t*>(source);
        bytes.insert(bytes.end(), p, p + count);
        return count;
    }
    std::vector<uint8_t> bytes;
};

// Cooks a hull and two sets of triangles with the project's own code and then spoils single words
// of the results. The offsets for that follow from the layout of the cooked bytes, so a new layout
// needs new offsets here.
void WriteCookedMeshSeeds()
{
    std::vector<Vector3> cube;
    // The three bits of the counter choose the signs: 5 is 101 in binary and gives (1, -1, 1). The
    // corners 0 to 3 lie at -1 of the third axis and 4 to 7 at 1, which the triangles below make
    // use of.
    for (int i = 0; i < 8; ++i)
        cube.push_back(Vector3(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f));
    PhysicsConvexMeshDesc hull;
    hull.points = cube.data();
    hull.pointCount = uint32_t(cube.size());
    hull.flags = kPhysicsConvexComputeHull;
    SeedByteStream convex;
    if (!CookConvexMeshToStream(hull, 0.0f, convex))
        Fail("the cube hull did not cook");
    Save("cooked_mesh", "hull", convex.bytes.data(), convex.bytes.size());

    // Two triangles for each of two opposite sides of the cube. The set is open all around, which
    // a triangle mesh may be while a hull may not. Three 16-bit indices make the stride of 6.
    const uint16_t triangles[] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6};
    PhysicsTriangleMeshDesc set;
    set.points = cube.data();
    set.pointCount = uint32_t(cube.size());
    set.triangles = triangles;
    set.triangleCount = 4;
    set.triangleStride = 6;
    set.flags = kPhysicsMesh16BitIndices;
    SeedByteStream mesh;
    if (!CookTriangleMeshToStream(set, false, mesh))
        Fail("the triangle set did not cook");
    Save("cooked_mesh", "triangles", mesh.bytes.data(), mesh.bytes.size());

    // Takes the bytes by value and returns them changed, so every damaged seed starts from the
    // sound result and has exactly one wrong word.
    auto damaged = [](std::vector<uint8_t> bytes, size_t at, uint32_t value)
    {
        std::memcpy(bytes.data() + at, &value, 4);
        return bytes;
    };
    const auto counts = damaged(mesh.bytes, 16, 0x7FFFFFFFu);
    Save("cooked_mesh", "triangles-vertex-count-too-large", counts.data(), counts.size());
    const auto magic = damaged(mesh.bytes, 0, 0x58534E50u);
    Save("cooked_mesh", "foreign-magic", magic.data(), magic.size());
    // The vertices follow the header, eight of them with 12 bytes each, so this is the place of
    // the first index. With eight vertices the highest valid index is 7.
    const auto index = damaged(mesh.bytes, sizeof(CookedMeshHeader) + 8 * 12, 99);
    Save("cooked_mesh", "index-past-vertices", index.data(), index.size());
    Save("cooked_mesh", "cut-short", mesh.bytes.data(), mesh.bytes.size() / 2);

    // A set whose first triangle repeats a corner: cooked without it, with
    // the remap back to the described triangles; and one whose remap falls.
    const uint16_t withRepeat[] = {0, 0, 1, 0, 2, 1, 1, 2, 3};
    set.triangles = withRepeat;
    // The first triangle names corner 0 twice and has no area. Two triangles remain, and the
    // description is used again with only the triangles changed.
    set.triangleCount = 3;
    SeedByteStream remapped;
    if (!CookTriangleMeshToStream(set, false, remapped))
        Fail("the triangle set with a repeated corner did not cook");
    Save("cooked_mesh", "triangles-remapped", remapped.bytes.data(), remapped.bytes.size());
    // The remap is the last part of the bytes, so its last entry is in the last 4 bytes. Set to 0
    // it is smaller than the entry before it, while a sound remap rises.
    const auto falling = damaged(remapped.bytes, remapped.bytes.size() - 4, 0);
    Save("cooked_mesh", "triangles-remap-falling", falling.data(), falling.size());
}

// The convex cooking target's input: flags (bit 0 inflates), the vertex
// limit's byte, the skin width, then the points. A cube plain and inflated,
// and a sphere of 400 points kept to 32 vertices.
void SaveConvexCookingSeed(const char* name, uint8_t flags, uint8_t limit, float skin,
                           const std::vector<Vector3>& points)
{
    // Two bytes, the skin width and three floats per point: the nine points of the cube seed give
    // 2 + 4 + 108 = 114 bytes. The number of points is not stored; it follows from the length.
    std::vector<uint8_t> bytes = {flags, limit};
    const auto append = [&bytes](float value)
    {
        uint8_t raw[4];
        std::memcpy(raw, &value, 4);
        bytes.insert(bytes.end(), raw, raw + 4);
    };
    append(skin);
    for (const Vector3& p : points)
    {
        append(p.x);
        append(p.y);
        append(p.z);
    }
    Save("convex_cooking", name, bytes.data(), bytes.size());
}

// Three inputs for the hull cooking. The byte for the limit is not the limit itself: the sphere
// that is kept to 32 vertices is given 28.
void WriteConvexCookingSeeds()
{
    std::vector<Vector3> cube;
    for (int i = 0; i < 8; ++i)
        cube.push_back(Vector3(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f));
    // A ninth point in the middle of the cube. It lies inside the hull and must not become one of
    // its vertices.
    cube.push_back(Vector3(0.0f, 0.0f, 0.0f));
    SaveConvexCookingSeed("cube", 0, 252, 0.0f, cube);
    SaveConvexCookingSeed("cube-inflated", 1, 252, 0.025f, cube);
    std::vector<Vector3> sphere;
    for (int i = 0; i < 400; ++i)
    {
        // The points lie on a spiral from one pole to the other: the height falls evenly from
        // 0.9975 to -0.9975 and the angle grows by 2.4 radians each time. No four of them need to
        // lie in one plane, so the full hull would have far more vertices than the limit.
        const float z = 1.0f - 2.0f * (float(i) + 0.5f) / 400.0f, r = std::sqrt(1.0f - z * z);
        sphere.push_back(Vector3(r * std::cos(2.4f * float(i)), r * std::sin(2.4f * float(i)), z));
    }
    SaveConvexCookingSeed("sphere-inflated-to-32", 1, 28, 0.1f, sphere);
}

// Every 2D joint class after the byte that picks it in the target, in both
// byte orders: a configured one and a damaged one (non-finite anchors and
// offsets, negative limits, values out of range).
void SavePhysics2DJointSeeds(uint8_t kind, const std::string& name, Joint2D* joint)
{
    for (int order = 0; order < 2; ++order)
    {
        // The joint is known here only by its base class, so the write goes through TransferWrite.
        // The helpers that are templates know the class and can call its Transfer directly.
        std::vector<uint8_t> bytes = order == 0 ? WriteWith([joint](auto& w) { joint->TransferWrite(w); })
                                                : WriteWith<MirroredWriter>([joint](auto& w) { joint->TransferWrite(w); });
        bytes.insert(bytes.begin(), kind);
        Save("physics2d_joint_passes", order == 0 ? name : name + "-other-byte-order", bytes.data(), bytes.size());
    }
    DestroySceneObject(joint);
}

// One loop makes all nine kinds. The number of a kind is at once the class byte of the seed, the
// place in both lists and the case in the switch, so an entry added to one has to be added to all
// at the same position.
void WritePhysics2DJointSeeds()
{
    ShutdownObjectSystem();
    InitObjectSystem();
    RegisterManagerBaseClasses();
    RegisterPhysics2DClasses();
    GetTypeRegistry()->BuildIdTables();
    auto make = [](const TypeInfo* type)
    {
        auto* joint = static_cast<Joint2D*>(CreateObjectOfType(type, 0, MemoryCategory::Default, 0));
        joint->Reset();
        return joint;
    };
    // Faults that all joints share. The anchors exist only in joints derived from the pinned
    // class, so the type is asked before the cast; for the others a write through the cast would
    // hit foreign memory.
    auto damage = [](Joint2D* joint)
    {
        joint->breakForce = -1.0f;
        joint->breakTorque = std::nanf("");
        if (joint->IsDerivedFrom(PinnedJoint2D::GetClassTypeInfo()))
        {
            static_cast<PinnedJoint2D*>(joint)->anchor = Vector2(INFINITY, 0.0f);
            static_cast<PinnedJoint2D*>(joint)->partnerAnchor = Vector2(0.0f, std::nanf(""));
        }
    };
    const TypeInfo* kinds[] = {DistanceJoint2D::GetClassTypeInfo(), SpringJoint2D::GetClassTypeInfo(),
                               FrictionJoint2D::GetClassTypeInfo(), RevoluteJoint2D::GetClassTypeInfo(),
                               WeldJoint2D::GetClassTypeInfo(),     PrismaticJoint2D::GetClassTypeInfo(),
                               WheelJoint2D::GetClassTypeInfo(),    MotorJoint2D::GetClassTypeInfo(),
                               MouseJoint2D::GetClassTypeInfo()};
    const char* names[] = {"distance", "spring", "friction", "revolute", "weld", "prismatic", "wheel", "motor", "target"};
    for (uint8_t kind = 0; kind < 9; ++kind)
    {
        Joint2D* joint = make(kinds[kind]);
        joint->breakForce = 50.0f;
        // The same question for the sound joint: the cast is made only if the joint has an anchor,
        // otherwise the pointer is null and nothing is set.
        if (auto* pinned = joint->IsDerivedFrom(PinnedJoint2D::GetClassTypeInfo()) ? static_cast<PinnedJoint2D*>(joint) : nullptr)
            pinned->anchor = Vector2(0.5f, 0.0f);
        SavePhysics2DJointSeeds(kind, names[kind], joint);

        Joint2D* bad = make(kinds[kind]);
        damage(bad);
        // Adds to each kind a fault in the field that only this kind has, for example limits in
        // reversed order for the prismatic one. The casts are right because the kind decided which
        // class was created.
        switch (kind)
        {
        case 0: static_cast<DistanceJoint2D*>(bad)->distance = -3.0f; break;
        case 1: static_cast<SpringJoint2D*>(bad)->dampingRatio = 7.0f; break;
        case 2: static_cast<FrictionJoint2D*>(bad)->maxForce = INFINITY; break;
        case 3: static_cast<RevoluteJoint2D*>(bad)->limits = {1e30f, std::nanf("")}; break;
        case 4: static_cast<WeldJoint2D*>(bad)->frequency = -2.0f; break;
        case 5: static_cast<PrismaticJoint2D*>(bad)->limits = {4.0f, -4.0f}; break;
        case 6: static_cast<WheelJoint2D*>(bad)->suspension = {9.0f, -1.0f, std::nanf("")}; break;
        case 7: static_cast<MotorJoint2D*>(bad)->linearOffset = Vector2(std::nanf(""), INFINITY); break;
        default: static_cast<MouseJoint2D*>(bad)->target = Vector2(INFINITY, 1.0f); break;
        }
        SavePhysics2DJointSeeds(kind, std::string(names[kind]) + "-damaged", bad);
    }
}

// Every force-area kind and both force appliers after the byte that picks
// them in the target, in both byte orders: a configured one and a damaged one.
void SaveForceAreaSeeds(uint8_t kind, const std::string& name, SceneObject* object)
{
    for (int order = 0; order < 2; ++order)
    {
        // As for the joints, the object is given by its base class and written through
        // TransferWrite. The byte in front goes from 0 to 6 over the five areas and the two
        // appliers.
        std::vector<uint8_t> bytes = order == 0 ? WriteWith([object](auto& w) { object->TransferWrite(w); })
                                                : WriteWith<MirroredWriter>([object](auto& w) { object->TransferWrite(w); });
        bytes.insert(bytes.begin(), kind);
        Save("force_area_passes", order == 0 ? name : name + "-other-byte-order", bytes.data(), bytes.size());
    }
    DestroySceneObject(object);
}

// Makes the areas and appliers one after the other, a usual one and, for all but the last, a
// damaged one. The objects get their defaults from Reset, so a seed differs from them just in the
// fields that are set here.
void WriteForceAreaSeeds()
{
    ShutdownObjectSystem();
    InitObjectSystem();
    RegisterManagerBaseClasses();
    RegisterPhysics2DClasses();
    // The 3D applier does not belong to the 2D classes and is registered by itself, before the
    // tables are built.
    RegisterClass<ForceApplier>({kForceApplierClassId, "ForceApplier"});
    GetTypeRegistry()->BuildIdTables();
    // The argument is a null pointer that is never followed; only its type counts. From it the
    // helper derives which class to create and which type to return.
    auto make = [](auto* typed)
    {
        using T = std::remove_pointer_t<decltype(typed)>;
        auto* object = static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        object->Reset();
        return object;
    };
    auto* directional = make((DirectionalForceArea2D*)nullptr);
    directional->strength = 4.0f;
    directional->applyPoint = kApplyAtColliderBounds;
    SaveForceAreaSeeds(0, "directional", directional);
    auto* badDirectional = make((DirectionalForceArea2D*)nullptr);
    badDirectional->directionAngle = std::nanf("");
    // The value 9 is no known place to apply a force, the angle is not a number and the damping is
    // negative, so each of the three checks has its own field.
    badDirectional->applyPoint = 9;
    badDirectional->linearDamping = -1.0f;
    SaveForceAreaSeeds(0, "directional-damaged", badDirectional);

    auto* buoyancy = make((BuoyancyArea2D*)nullptr);
    buoyancy->surfaceLevel = 1.0f;
    buoyancy->currentStrength = 2.0f;
    SaveForceAreaSeeds(1, "buoyancy", buoyancy);
    auto* badBuoyancy = make((BuoyancyArea2D*)nullptr);
    badBuoyancy->fluidDensity = -5.0f;
    badBuoyancy->currentAngle = INFINITY;
    SaveForceAreaSeeds(1, "buoyancy-damaged", badBuoyancy);

    auto* radial = make((RadialForceArea2D*)nullptr);
    radial->falloff = kFalloffInverseSquare;
    radial->originKind = kOriginAreaColliderBounds;
    SaveForceAreaSeeds(2, "radial", radial);
    auto* badRadial = make((RadialForceArea2D*)nullptr);
    badRadial->falloff = 5;
    badRadial->distanceFactor = 0.0f;
    badRadial->strength = std::nanf("");
    SaveForceAreaSeeds(2, "radial-damaged", badRadial);

    auto* platform = make((OneWayPlatform2D*)nullptr);
    platform->groupContacts = true;
    platform->arcOffset = 30.0f;
    SaveForceAreaSeeds(3, "platform", platform);
    auto* badPlatform = make((OneWayPlatform2D*)nullptr);
    // Arcs below zero and far above a full circle, and an offset that is not a number. The sound
    // platform before it uses an offset of 30.
    badPlatform->acceptArc = -3.0f;
    badPlatform->sideArc = 1e30f;
    badPlatform->arcOffset = std::nanf("");
    SaveForceAreaSeeds(3, "platform-damaged", badPlatform);

    auto* surface = make((SurfaceSpeedArea2D*)nullptr);
    surface->speed = 3.0f;
    surface->keepFriction = false;
    SaveForceAreaSeeds(4, "surface", surface);
    auto* badSurface = make((SurfaceSpeedArea2D*)nullptr);
    badSurface->forceFactor = 7.0f;
    badSurface->speedJitter = -INFINITY;
    SaveForceAreaSeeds(4, "surface-damaged", badSurface);

    auto* applier2D = make((ForceApplier2D*)nullptr);
    applier2D->worldForce = Vector2(1.0f, 2.0f);
    applier2D->spinTorque = 90.0f;
    SaveForceAreaSeeds(5, "applier2d", applier2D);
    auto* badApplier2D = make((ForceApplier2D*)nullptr);
    badApplier2D->bodyForce = Vector2(std::nanf(""), 1.0f);
    badApplier2D->spinTorque = INFINITY;
    SaveForceAreaSeeds(5, "applier2d-damaged", badApplier2D);

    auto* applier = make((ForceApplier*)nullptr);
    applier->localTorque = Vector3(0.0f, 1.0f, 0.0f);
    SaveForceAreaSeeds(6, "applier", applier);
}

// The four analytics managers in one stored file, in two formats and both byte
// orders, for the object passes; and installation id files for their reader.
void WriteAnalyticsSeeds()
{
    // The managers are registered one by one, after the manager base classes they derive from. All
    // four are stored into a single list, so they end up in one file with the path ids 1 to 4.
    ShutdownObjectSystem();
    InitObjectSystem();
    RegisterManagerBaseClasses();
    RegisterAnalyticsUploadSettingsClass();
    RegisterWebServiceSettingsClass();
    RegisterAnalyticsSettingsClass();
    RegisterAnalyticsManagerClass();
    GetTypeRegistry()->BuildIdTables();
    std::vector<StoredClass> stored;
    // The first manager is filled with values off their defaults; its result is not looked at, as
    // a failure has been reported by then. The other three are stored as they are when new.
    StoreObject(kAnalyticsManagerClassId, stored, [](SceneObject& object) {
        AnalyticsManager& m = static_cast<AnalyticsManager&>(object);
        m.enabled = m.overrideEnabled = true;
        m.eventUrl = "https://events.example";
        m.errorReporting.reportUrl = "https://reports.example";
        m.errorReporting.enabled = true;
        m.endpoints.optionFlag = false;
        m.endpoints.configUrl = "https://config.example";
        m.options.optionMask = 0x00FF00FFu;
        m.options.firstText = "first";
        m.options.secondText = "second";
    });
    for (int32_t classId : {kAnalyticsUploadSettingsClassId, kWebServiceSettingsClassId, kAnalyticsSettingsClassId})
        StoreObject(classId, stored);
    // The file is written directly and not through SaveSingleObjectFiles, whose check expects one
    // object. It is added to the object_passes target, next to the files of WriteObjectFiles,
    // under a name of its own.
    for (uint32_t version : {9u, 17u})
    {
        for (bool bigEndian : {false, true})
        {
            const DynamicArray<uint8_t> bytes = WriteObjectFile(stored, version, bigEndian, true);
            char name[64];
            std::snprintf(name, sizeof(name), "analytics-managers-format%02u-%s.asset", version,
                          bigEndian ? "big" : "little");
            Save("object_passes", name, bytes.data(), bytes.size());
        }
    }
    // As long as an id may be. The two seeds that use it lie on both sides of the limit: one with
    // exactly this length, one with a single character more.
    const std::string longest(kLegacyInstallIdMaxLength, '7');
    SaveText("analytics_install_id_file", "guid", "installId=0f1e2d3c4b5a69788796a5b4c3d2e1f0\n");
    SaveText("analytics_install_id_file", "lines", "version=2\ninstallId=abc-DEF-123\nother=1\n");
    SaveText("analytics_install_id_file", "longest", "installId=" + longest + "\n");
    SaveText("analytics_install_id_file", "too-long", "installId=" + longest + "8\n");
    SaveText("analytics_install_id_file", "unsafe", "installId=a&b=c\n");
    SaveText("analytics_install_id_file", "no-terminator", "installId=abc");
    SaveText("analytics_install_id_file", "empty", "");
    SaveText("analytics_config", "full", R"({"analytics":{"enabled":false,"eventUrl":"https://e.example/v1","secondUrl":"https://s.example/v1","configNumber":4,"configValue":7200,"dispatch":{"dispatchValue":900,"intervals":[2,4,8],"queue":{"queueValueA":100,"secondValue":10,"dispatchValue1":2,"queueValueB":200,"retentionSeconds":86400,"countLimit":10,"intervalSeconds":30}}}})");
    SaveText("analytics_config", "intervals-25", R"({"analytics":{"dispatch":{"intervals":[1,0,3,4,0,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25]}}})");
    SaveText("analytics_config", "zeros", R"({"analytics":{"dispatch":{"intervals":[0,0],"queue":[]},"configNumber":-1}})");
    // The outermost name is there, but its value is a list. Its element looks like valid settings,
    // and a reader must not take it for them.
    SaveText("analytics_config", "not-object", R"({"analytics":[{"enabled":false}]})");
    SaveText("analytics_batch_files", "lines",
             std::string("\x05HTTP/1.1 200 OK\nEtag: x\n") + '\0' + "{\"a\":1}\n@3:{\"b\":2}\n@x:c\n\ncut");
    SaveText("analytics_batch_files", "long-line",
             std::string("\x01no status\nA: b") + '\0' + std::string(300, 'e') + "\n@1:\n");
    SaveText("analytics_batch_files", "empty", "");
    SaveText("analytics_batch_files", "empty-and-prefixed-texts",
             std::string("\x03") + '\0' + "@0:\n{\"e\":1}\n@0:@3:x\n@1:\n@x:y\n@0:@0:\n");
    SaveText("remote_config_table", "kinds", R"({"settings":{"i":7,"f":2.5,"b":true,"s":"text","big":5000000000,"n":null,"a":[1],"o":{}}})");
    // The same name twice in one object, with a number and then a text, so both the value and its
    // type depend on which of the two counts.
    SaveText("remote_config_table", "repeated", R"({"settings":{"k":1,"k":"two"},"other":{}})");
    SaveText("remote_config_table", "settings-array", R"({"settings":[1,2,3]})");
    SaveText("remote_config_table", "empty-settings", R"({"settings":{}})");
    SaveText("remote_config_table", "numbers",
             R"({"settings":{"half":108.962352752685546875,"exact":0.010992052033543587,"huge":1.8e308,)"
             R"("tiny":-1e-400,"wide":123456789012345678901234567890}})");
    // The state is turned into text by its own class, so the seed has the names and the order that
    // the program writes. The 64-bit value is the largest there is and would lose digits if it
    // went through a floating-point number.
    PersistedAnalyticsState state;
    state.responseTag = "etag-1";
    state.appInfoHash = 3735928559u;
    state.firstInstallReported = true;
    state.lastVersionText = "2027.1a";
    state.lastApplicationVersion = "1.0";
    state.extraValue64 = 18446744073709551615ull;
    state.extraValue32 = 7;
    String stateText;
    state.ToText(stateText);
    SaveText("analytics_config", "state", stateText.c_str());
}

// Starts from a registry that holds the manager bases and the physics classes, then stores a
// manager whose settings need correction and one with a matrix that is too short.
void WritePhysicsManagerSeeds()
{
    ShutdownObjectSystem();
    InitObjectSystem();
    RegisterManagerBaseClasses();
    RegisterPhysicsClasses();
    GetTypeRegistry()->BuildIdTables();
    auto make = [] {
        return static_cast<PhysicsManager*>(
            CreateObjectOfType(PhysicsManager::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    };
    PhysicsManager* manager = make();
    manager->gravity = Vector3(0, -3, 0);
    // More iterations than usual, none at all for the velocity, and a contact offset of zero: the
    // fields are set directly, so the file holds them as they are and the reader has to bring them
    // into range.
    manager->solverIterationCount = 300;
    manager->solverVelocityIterationCount = 0;
    manager->defaultContactOffset = 0.0f;
    manager->layerCollisionMasks[4] = 0xFFFFFFEFu;
    SaveTransferSeeds("physics_manager_passes", "settings", manager);
    PhysicsManager* damaged = make();
    // The array is cut to five masks without being cleared, so all five are set in the loop. The
    // reader has to supply the missing layers.
    damaged->layerCollisionMasks.ResizeUninitialized(5);
    for (size_t i = 0; i < 5; ++i)
        damaged->layerCollisionMasks[i] = 0xFFFFFFFFu >> i;
    SaveTransferSeeds("physics_manager_passes", "short-matrix", damaged);
}

// The audio settings as stored, and with every setting out of its range.
void WriteAudioManagerSeeds()
{
    ShutdownObjectSystem();
    InitObjectSystem();
    RegisterManagerBaseClasses();
    RegisterAudioEngineClasses();
    GetTypeRegistry()->BuildIdTables();
    // New managers without Reset; the first caller resets its own, the second sets the fields that
    // matter to it.
    auto make = [] {
        return static_cast<AudioManager*>(
            CreateObjectOfType(AudioManager::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    };
    AudioManager* manager = make();
    manager->Reset();
    manager->spatializerName = "Spatializer";
    SaveTransferSeeds("audio_manager_passes", "settings", manager);
    AudioManager* wild = make();
    // Eight settings, each beyond one end of its range: volume, roll-off, Doppler, speaker mode,
    // sample rate, buffer size and both numbers of voices. None of them depends on another, so
    // each check is reached.
    wild->volume = 5.0f;
    wild->rolloffScale = -1.0f;
    wild->dopplerFactor = 1e30f;
    wild->speakerMode = 8;
    wild->sampleRate = 100000;
    wild->dspBufferSize = -5;
    wild->virtualVoiceCount = 5000;
    wild->realVoiceCount = 0;
    SaveTransferSeeds("audio_manager_passes", "out-of-range", wild);
}

// Small movies as the video tests write them (video and sound, video only,
// sound only, a spoiled header), and a video texture holding one.
void WriteVideoSeeds()
{
    // The description of a movie with pictures and sound. The others are copies with one part
    // changed: no channels means no sound, and a size of 0 x 0 means no pictures.
    MovieSpec both;
    both.width = 32;
    both.height = 16;
    both.frames = 3;
    both.channels = 1;
    both.audioSeconds = 0.2;
    both.vorbisComment = "DURATION=0.3";
    const std::vector<uint8_t> movie = WriteMovie(both);
    Save("ogg_video_player", "video-and-sound", movie.data(), movie.size());
    MovieSpec video = both;
    video.channels = 0;
    const std::vector<uint8_t> pictures = WriteMovie(video);
    Save("ogg_video_player", "video", pictures.data(), pictures.size());
    MovieSpec sound = both;
    sound.width = sound.height = 0;
    const std::vector<uint8_t> tone = WriteMovie(sound);
    Save("ogg_video_player", "sound", tone.data(), tone.size());
    // Frames of noise: a movie long enough to come through a data source.
    MovieSpec large = both;
    large.width = 64;
    large.height = 64;
    large.frames = 8;
    // Paints brightness from a generator that starts anew with each frame's number, so frames
    // differ but are the same in each run. The values stay from 16 to 235, the range video uses.
    // Noise hardly compresses, which is what makes the file long.
    large.paint = [](int frame, const MoviePlanes& planes, int width, int height) {
        uint32_t state = 99u + uint32_t(frame);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                planes.y[y * planes.yStride + x] = uint8_t(16 + ((state = state * 1664525u + 1013904223u) >> 24) % 220);
    };
    const std::vector<uint8_t> noisy = WriteMovie(large);
    Save("ogg_video_player", "large-video-and-sound", noisy.data(), noisy.size());
    MovieSpec spoiled = video;
    // The header is spoiled by the writer when it makes the movie, so the pages around it still
    // have the right checksums and the fault is found by the decoder, not by the container.
    spoiled.badTheoraHeader = true;
    const std::vector<uint8_t> bad = WriteMovie(spoiled);
    Save("ogg_video_player", "bad-header", bad.data(), bad.size());

    // The texture set-up gets the classes that belong to a video texture: its streamed base first,
    // then the texture and the two kinds of sound clips.
    SetUpTextureClasses([] {
        RegisterStreamedTextureClass();
        RegisterVideoTextureClass();
        RegisterSoundClipClass(kSoundSampleClassId);
        RegisterSoundClipClass(kSoundClipClassId);
    });
    auto* texture = static_cast<VideoTexture*>(
        CreateObjectOfType(VideoTexture::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    texture->SetName("Intro");
    texture->GetPlayer().SetLoop(true);
    // The movie without sound from above is put into the texture, so its player finds a complete
    // file in the stored object.
    texture->GetMovieData() = pictures;
    texture->SetColorSpace(1);
    SaveTransferSeeds("video_texture_passes", "looping-movie", texture);
}

// A streamed clip with a resource region, and one whose resource size lies
// far beyond any file.
void WriteSoundClipSeeds()
{
    ShutdownObjectSystem();
    InitObjectSystem();
    RegisterContentObjectClass();
    RegisterAssetClass();
    RegisterSoundClipClass(kSoundSampleClassId);
    RegisterSoundClipClass(kSoundClipClassId);
    GetTypeRegistry()->BuildIdTables();
    // Each call gives a new clip with the same settings. The sound itself is not there: the clip
    // names a region of a resource file, and that file need not exist in order to store the clip.
    auto make = [] {
        auto* clip = static_cast<SoundClip*>(
            CreateObjectOfType(SoundClip::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        clip->Reset();
        clip->SetName("Music");
        clip->loadType = kSoundLoadStreaming;
        clip->channels = 2;
        clip->frequency = 44100;
        clip->bitsPerSample = 16;
        clip->length = 42.0f;
        clip->resource.path = "sharedassets0.resource";
        clip->resource.offset = 4096;
        clip->resource.size = 123456;
        clip->compressionFormat = 2;
        return clip;
    };
    SaveTransferSeeds("sound_clip_passes", "streamed", make());
    SoundClip* wild = make();
    // The size is far beyond the resource and beyond 32 bits, so it also shows whether the field
    // is carried in its full width.
    wild->resource.size = 0xFFFFFFFFFFFFull;
    wild->accurateTime = true;
    wild->loadInBackground = true;
    SaveTransferSeeds("sound_clip_passes", "huge-size", wild);
}

GANNET_DEFINE_TRANSFER_ENTRIES(GridFontV3)

// Fonts as the class writes them: a static font with glyphs, kerning pairs,
// an embedded file, names and fallbacks, and a dynamic one, in both byte
// orders; and the version-3 layout with a legacy character grid, valid and
// with a grid of no columns.
void WriteFontSeeds()
{
    // The registration helper brings up its own object system, so the current one is shut down and
    // not started again here. The class for the older layout is added before the tables are built.
    ShutdownObjectSystem();
    RegisterFontFuzzClasses();
    RegisterClass<GridFontV3>({kGridFontFuzzClassId, "GridFontV3"});
    GetTypeRegistry()->BuildIdTables();
    // Both fonts are equal but for the character mode. Everything else is shared, so a difference
    // in how they are read comes from that mode.
    auto make = [](bool dynamic) {
        auto* font = static_cast<Font*>(CreateObjectOfType(Font::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        font->Reset();
        font->SetName("Seed");
        font->fontSize = 14;
        font->lineSpacing = 16.5f;
        FontData& data = font->GetFontData();
        data.characterMode = dynamic ? kDynamicFontMode : 0;
        data.firstCharacter = 32;
        for (int32_t i = 0; i < 3; ++i)
        {
            GlyphRecord glyph;
            // The glyphs have the indices 0, 1 and -1, and every second one is flipped. The last
            // one is a character without a number.
            glyph.index = i == 2 ? -1 : i;
            glyph.textureRect = Rect(0.1f * float(i), 0.5f, 0.1f, 0.1f);
            glyph.vertexRect = Rect(0, -1, 7, -9);
            glyph.advance = 8;
            glyph.flipped = uint8_t(i & 1);
            data.characters.PushBack(glyph);
        }
        data.kerningPairs = {{65, 86, -1}, {86, 65, -1.5f}};
        // Four bytes of a font file. They are only the beginning of one, so the stored font
        // carries data that cannot be opened as a face.
        for (uint8_t b : {0x00, 0x01, 0x00, 0x00})
            data.fontFile.PushBack(b);
        data.fontNames = {String("DejaVu Sans"), String("Serif Bold")};
        data.fallbackFonts = {0};
        data.ascent = 12;
        data.descent = -4;
        return font;
    };
    SaveTransferSeeds("font_passes", "static", make(false));
    SaveTransferSeeds("font_passes", "dynamic", make(true));
    // The older layout gives columns and rows in place of single glyphs. The widths name character
    // 33 twice, with different values.
    auto grid = [](int32_t columns, int32_t rows) {
        auto* font = static_cast<GridFontV3*>(
            CreateObjectOfType(GridFontV3::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        font->columns = columns;
        font->rows = rows;
        font->widths = {{33, 0.5f}, {65, 0.75f}, {33, 0.25f}};
        return font;
    };
    auto saveGrid = [](const char* name, GridFontV3* font) {
        // The older form is saved in the native order only and by hand, because the destroying
        // helper for both orders is not what is wanted here.
        const std::vector<uint8_t> bytes = WriteWith([font](auto& w) { font->Transfer(w); });
        Save("font_passes", name, bytes.data(), bytes.size());
        DestroySceneObject(font);
    };
    saveGrid("legacy-grid", grid(16, 6));
    saveGrid("legacy-grid-no-columns", grid(0, 6));
    // Columns times rows is ten thousand million, more than 32 bits hold, so the product must be
    // checked before it is used as a number of characters.
    saveGrid("legacy-grid-huge", grid(100000, 100000));

    // Embedded font files: a small bitmap font FreeType reads, one without a
    // family name, and the first bytes of a TrueType file.
    const std::string bitmap = "STARTFONT 2.1\nFONT -misc-seed-medium-r-normal--8-80-75-75-c-80-iso10646-1\n"
                               "SIZE 8 75 75\nFONTBOUNDINGBOX 8 8 0 0\nSTARTPROPERTIES 3\nFAMILY_NAME \"Seed\"\n"
                               "CHARSET_REGISTRY \"ISO10646\"\nCHARSET_ENCODING \"1\"\nENDPROPERTIES\nCHARS 1\n"
                               "STARTCHAR A\nENCODING 65\nSWIDTH 500 0\nDWIDTH 8 0\nBBX 8 8 0 0\nBITMAP\n"
                               "18\n24\n42\n42\n7E\n42\n42\n00\nENDCHAR\nENDFONT\n";
    SaveText("font_embedded_face", "bitmap", bitmap);
    std::string nameless = bitmap;
    // Removes the line with the family name and lowers the count of properties from 3 to 2 with
    // it. The count has to agree with the lines, or the file would be refused for that and not
    // read as one without a name.
    nameless.replace(nameless.find("STARTPROPERTIES 3\nFAMILY_NAME \"Seed\"\n"),
                     std::string("STARTPROPERTIES 3\nFAMILY_NAME \"Seed\"\n").size(), "STARTPROPERTIES 2\n");
    SaveText("font_embedded_face", "bitmap-nameless", nameless);
    // The bytes come from a font installed on the machine that runs this. What was really read is
    // what gets saved, 256 bytes at most and none at all where the font is missing.
    std::ifstream ttf("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    std::vector<char> head(256);
    ttf.read(head.data(), std::streamsize(head.size()));
    Save("font_embedded_face", "truetype-head", head.data(), size_t(ttf.gcount()));
}

// Emitters as the class writes them (a 3D emitter with curves, and one with
// out-of-range values and a zero maximum distance, which the target also
// reads through the version-2 layout), and the short version-1 form.
// Each filter's and the reverb zone's stored form, as written, and one with
// values out of range.
void WriteAudioFilterSeeds()
{
    ShutdownObjectSystem();
    InitObjectSystem();
    RegisterContentObjectClass();
    RegisterComponentClass();
    RegisterBehaviourClass();
    // All filter classes are registered from one list of numbers. The behaviours they derive from
    // have to be there first, down to the content object at the root.
    for (int32_t id : kAudioFilterClassIds)
        RegisterAudioFilterClass(id);
    GetTypeRegistry()->BuildIdTables();
    // The argument only carries the type, so one helper makes every filter and returns it as its
    // own class without a cast at the call.
    auto make = [](auto* type) {
        using T = std::remove_pointer_t<decltype(type)>;
        T* object = static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        object->Reset();
        return object;
    };
    SaveTransferSeeds("audio_filter_passes", "distortion", make(static_cast<DistortionFilter*>(nullptr)));
    auto* echo = make(static_cast<EchoFilter*>(nullptr));
    // The delay is too long and the mix is negative. Both are assigned to the fields directly,
    // past any limit a setter might apply.
    echo->delay = 9000;
    echo->wetMix = -2.0f;
    SaveTransferSeeds("audio_filter_passes", "echo-out-of-range", echo);
    SaveTransferSeeds("audio_filter_passes", "high-pass", make(static_cast<HighPassFilter*>(nullptr)));
    SaveTransferSeeds("audio_filter_passes", "chorus", make(static_cast<ChorusFilter*>(nullptr)));
    auto* lowPass = make(static_cast<LowPassFilter*>(nullptr));
    // A curve of two keys takes the place of the single cutoff value. It is set through the
    // filter's function, since the filter has to know that it now uses a curve.
    KeyframeCurve curve;
    curve.AddKey(Keyframe(0.0f, 1.0f));
    curve.AddKey(Keyframe(0.5f, 0.25f));
    lowPass->SetCustomCutoffCurve(curve);
    SaveTransferSeeds("audio_filter_passes", "low-pass-curve", lowPass);
    auto* reverb = make(static_cast<ReverbFilter*>(nullptr));
    reverb->SetPreset(5);
    SaveTransferSeeds("audio_filter_passes", "reverb-preset", reverb);
    SaveTransferSeeds("audio_filter_passes", "reverb-zone", make(static_cast<ReverbZone*>(nullptr)));
    auto* zone = make(static_cast<ReverbZone*>(nullptr));
    // Three fields outside their ranges, two levels and the inner distance, while the rest keeps
    // its defaults and must come through unchanged.
    zone->reflections = 1500;
    zone->reverb = -20000;
    zone->minDistance = -1.0f;
    SaveTransferSeeds("audio_filter_passes", "reverb-zone-out-of-range", zone);
}

// Animators as the class writes them: the defaults, and every setting off its
// default with two references; one stream of the version-2 form (a fixed-step
// bool in place of the update mode) in both byte orders.
void WriteAnimatorSeeds()
{
    ShutdownObjectSystem();
    InitObjectSystem();
    RegisterContentObjectClass();
    RegisterComponentClass();
    RegisterBehaviourClass();
    // The intermediate class is abstract and therefore registered only as a base. Without it the
    // animator's own registration would lack its parent.
    RegisterClass<GraphBehaviour>({kGraphBehaviourClassId, "GraphBehaviour", "", true});
    RegisterAnimatorClass();
    GetTypeRegistry()->BuildIdTables();
    const auto make = []
    {
        auto* animator = static_cast<Animator*>(
            CreateObjectOfType(Animator::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        animator->Reset();
        return animator;
    };
    SaveTransferSeeds("animator_passes", "defaults", make());
    Animator* set = make();
    // The rig and the controller are plain ids without objects behind them. All settings are moved
    // away from their defaults, so a field that is skipped on reading falls back visibly.
    set->rig = 11;
    set->controller = 12;
    set->cullPolicy = kPauseWhenHidden;
    set->tickMode = kRealFrameTime;
    set->moveByRootMotion = 1;
    set->rootMotionOption = 1;
    set->keepsHierarchy = 0;
    set->bindingSwitch = 0;
    SaveTransferSeeds("animator_passes", "settings", set);
    // Modes no writer of ours gives: they run as the defaults.
    Animator* unknown = make();
    unknown->tickMode = 512;
    unknown->cullPolicy = -3;
    SaveTransferSeeds("animator_passes", "unknown-modes", unknown);

    // The object is needed only for the part the base class writes. Everything after it is written
    // from local variables, because the class can no longer write the older form itself.
    Animator* former = make();
    InstanceId rig = 11, controller = 12;
    int32_t cull = kSkipPoseWhenHidden, tick = 0;
    uint8_t move = 1, option = 0, fixedStep = 1, keeps = 1, binding = 1;
    // The order of these lines is the older layout. Three single bytes come before the first
    // alignment and two before the second, so one byte and then two bytes of padding follow. The
    // former switch stands where today's form has no such field.
    const auto body = [&](auto& pass)
    {
        former->GraphBehaviour::Transfer(pass);
        TransferObjectRef(pass, rig, kAnimatorRigField, "PPtr<CharacterRig>");
        TransferObjectRef(pass, controller, kAnimatorControllerFieldName, "PPtr<AnimationControllerBase>");
        pass.TransferScalar(cull, kAnimatorCullPolicyField, kSInt32TypeName, 0);
        pass.TransferScalar(tick, kAnimatorTickModeField, kSInt32TypeName, 0);
        pass.TransferScalar(move, kAnimatorMoveByRootMotionField, kBoolTypeName, 0);
        pass.TransferScalar(option, kAnimatorRootMotionOptionField, kBoolTypeName, 0);
        pass.TransferScalar(fixedStep, kAnimatorFormerFixedStepField, kBoolTypeName, 0);
        pass.Align();
        pass.TransferScalar(keeps, kAnimatorKeepsHierarchyField, kBoolTypeName, 0);
        pass.TransferScalar(binding, kAnimatorBindingSwitchField, kBoolTypeName, 0);
        pass.Align();
    };
    const std::vector<uint8_t> v2 = WriteWith(body);
    Save("animator_passes", "version-2", v2.data(), v2.size());
    const std::vector<uint8_t> v2Mirrored = WriteWith<MirroredWriter>(body);
    Save("animator_passes", "version-2-other-byte-order", v2Mirrored.data(), v2Mirrored.size());
    // The object did not pass through SaveTransferSeeds, so it is destroyed here, after both forms
    // have been written.
    DestroySceneObject(former);
}

// Clip players as the class writes them: the defaults, every setting off its
// default; one
// stream of the version-2 form (the visibility switch) in both byte orders.
void WriteClipPlayerSeeds()
{
    ShutdownObjectSystem();
    InitObjectSystem();
    RegisterContentObjectClass();
    RegisterComponentClass();
    RegisterBehaviourClass();
    RegisterClass<ClipPlayer>({kClipPlayerClassId, kClipPlayerTypeName});
    GetTypeRegistry()->BuildIdTables();
    // Without a Reset: a new clip player is taken as it comes from its constructor, and that state
    // is what the first seed stores.
    const auto make = []
    {
        return static_cast<ClipPlayer*>(
            CreateObjectOfType(ClipPlayer::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    };
    SaveTransferSeeds("clip_player_passes", "defaults", make());
    ClipPlayer* set = make();
    // Each setting is moved off its default through the class's own functions, so the stored
    // object is one the program could really have.
    set->SetWrapMode(2);
    set->SetPlayAutomatically(false);
    set->SetAnimatePhysics(true);
    set->SetCullingType(1);
    SaveTransferSeeds("clip_player_passes", "settings", set);

    ClipPlayer* former = make();
    InstanceId defaultClip = 11;
    DynamicArray<InstanceId> clips(MemoryCategory::Default);
    clips.PushBack(11);
    clips.PushBack(12);
    int32_t wrap = 4;
    uint8_t onlyWhileVisible = 1, playAutomatically = 1, animatePhysics = 0;
    // The older layout of the player, written by hand like that of the animator: the base class's
    // part, the default clip, the list of clips, the wrap mode and three bytes with one of
    // padding.
    const auto body = [&](auto& pass)
    {
        former->Behaviour::Transfer(pass);
        TransferObjectRef(pass, defaultClip, kClipPlayerDefaultClipField, kClipReferenceTypeName);
        TransferObjectRefArray(pass, clips, kClipPlayerClipsField, kClipReferenceTypeName);
        pass.TransferScalar(wrap, kClipPlayerWrapModeField, kSInt32TypeName, 0);
        pass.TransferScalar(onlyWhileVisible, kClipPlayerFormerVisibilityField, kBoolTypeName, 0);
        pass.TransferScalar(playAutomatically, kClipPlayerPlayAutomaticallyField, kBoolTypeName, 0);
        pass.TransferScalar(animatePhysics, kClipPlayerAnimatePhysicsField, kBoolTypeName, 0);
        pass.Align();
    };
    const std::vector<uint8_t> v2 = WriteWith(body);
    Save("clip_player_passes", "version-2", v2.data(), v2.size());
    const std::vector<uint8_t> v2Mirrored = WriteWith<MirroredWriter>(body);
    Save("clip_player_passes", "version-2-other-byte-order", v2Mirrored.data(), v2Mirrored.size());
    DestroySceneObject(former);
}

// Stores two emitters in today's form and one in the oldest, which is written as plain words. All
// three are smaller than what the program may meet, but each has another layout or other limits.
void WriteSoundEmitterSeeds()
{
    ShutdownObjectSystem();
    InitObjectSystem();
    RegisterContentObjectClass();
    RegisterComponentClass();
    RegisterBehaviourClass();
    RegisterSoundBehaviourClass(kSoundBehaviourClassId);
    RegisterSoundBehaviourClass(kSoundEmitterClassId);
    GetTypeRegistry()->BuildIdTables();
    auto make = [] {
        auto* emitter = static_cast<SoundEmitter*>(
            CreateObjectOfType(SoundEmitter::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        emitter->Reset();
        // Full panning and a custom roll-off make the curve matter: it falls from 1 at the source
        // to a quarter at half the distance and to 0 at the end.
        emitter->SetPanLevel(1.0f);
        emitter->maxDistance = 40.0f;
        KeyframeCurve curve;
        curve.AddKey(Keyframe(0.0f, 1.0f));
        curve.AddKey(Keyframe(0.5f, 0.25f));
        curve.AddKey(Keyframe(1.0f, 0.0f));
        emitter->SetCustomRolloffCurve(curve);
        emitter->rolloffMode = kRolloffCustom;
        return emitter;
    };
    SaveTransferSeeds("sound_emitter_passes", "curves", make());
    SoundEmitter* wild = make();
    wild->priority = 300;
    wild->volume = 7.0f;
    // The least distance is 9 and the greatest 0, so the two are in the wrong order, and dividing
    // by the greatest would be a division by zero.
    wild->minDistance = 9.0f;
    wild->maxDistance = 0.0f;
    SaveTransferSeeds("sound_emitter_passes", "out-of-range", wild);

    // The oldest form has 14 fields of 4 bytes, 56 bytes in all. Switches take a whole word there,
    // so no padding is needed anywhere.
    std::vector<uint8_t> v1;
    auto put = [&](const void* value, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(value);
        v1.insert(v1.end(), b, b + n);
    };
    auto put32 = [&](uint32_t value) { put(&value, 4); };
    auto putFloat = [&](float value) { put(&value, 4); };
    put32(0); put32(0); put32(0);                  // entity reference
    put32(1);                                      // enabled
    put32(0); put32(0); put32(0);                  // clip reference
    put32(1);                                      // start on wake
    putFloat(0.75f); putFloat(1.0f);               // volume, pitch
    putFloat(1.0f); putFloat(0.0f); putFloat(1.0f); // roll-off factor, minimum and maximum gain
    put32(1);                                      // loop
    Save("sound_emitter_passes", "version-1", v1.data(), v1.size());
}

// Sound data as the engine opens it from memory: a 16-bit mono WAV file, and
// one whose data chunk claims more bytes than follow.
void WriteAudioSoundSeeds()
{
    // The size that the file claims and the number of samples that follow are given separately.
    // The sound file has 200 samples of 2 bytes and claims 400; the truncated one claims 4,000 and
    // has 40.
    auto wav = [](uint32_t claimed, uint32_t samples) {
        std::vector<uint8_t> out;
        auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i))); };
        auto put16 = [&](uint16_t v) { out.push_back(uint8_t(v)); out.push_back(uint8_t(v >> 8)); };
        auto text = [&](const char* t) { for (int i = 0; i < 4; ++i) out.push_back(uint8_t(t[i])); };
        text("RIFF"); put32(36 + claimed); text("WAVE");
        // The format part: uncompressed, one channel, 22,050 samples per second, 44,100 bytes per
        // second, 2 bytes per frame and 16 bits per sample. These numbers depend on each other and
        // must be changed together.
        text("fmt "); put32(16); put16(1); put16(1); put32(22050); put32(44100); put16(2); put16(16);
        text("data"); put32(claimed);
        for (uint32_t i = 0; i < samples; ++i)
            put16(uint16_t(i * 977));
        return out;
    };
    const std::vector<uint8_t> whole = wav(400, 200);
    Save("audio_sound_open", "wav", whole.data(), whole.size());
    const std::vector<uint8_t> truncated = wav(4000, 20);
    Save("audio_sound_open", "wav-truncated", truncated.data(), truncated.size());
    // An Ogg Vorbis stream as the movie writer writes one without video, and the
    // same stream cut after its first page (the identification header alone).
    MovieSpec tone;
    tone.channels = 1;
    tone.audioSeconds = 0.2;
    const std::vector<uint8_t> vorbis = WriteMovie(tone);
    Save("audio_sound_open", "ogg-vorbis", vorbis.data(), vorbis.size());
    // The size of the first page is computed from the page itself: 27 fixed bytes, the number of
    // segments in byte 26, then one length byte per segment, all of which are added up. For a
    // header of 30 bytes in one segment this gives 27 + 1 + 30 = 58.
    size_t firstPage = 27 + size_t(vorbis[26]);
    for (size_t i = 0; i < vorbis[26]; ++i)
        firstPage += vorbis[27 + i];
    Save("audio_sound_open", "ogg-vorbis-identification-only", vorbis.data(), firstPage);
}

// A box, a sphere and a capsule collider after the byte that picks the class,
// in both byte orders; and damaged ones (negative, zero and non-finite sizes,
// an axis out of range).
template <class T> void SaveColliderSeeds(uint8_t kind, const std::string& name, T* object)
{
    for (int order = 0; order < 2; ++order)
    {
        // Same pattern as for the 2D classes: the record in one of the two orders, then the class
        // byte in front of it. The bytes 0 to 4 stand for box, sphere, capsule, material and
        // heightfield.
        std::vector<uint8_t> bytes = order == 0 ? WriteWith([object](auto& w) { object->Transfer(w); })
                                                : WriteWith<MirroredWriter>([object](auto& w) { object->Transfer(w); });
        bytes.insert(bytes.begin(), kind);
        Save("collider_passes", order == 0 ? name : name + "-other-byte-order", bytes.data(), bytes.size());
    }
    DestroySceneObject(object);
}

// The five joint classes after the byte that picks the class, in both byte
// orders; and damaged ones (crossed limits, negative and non-finite values, a
// non-finite target rotation).
template <class T> void SaveJointSeeds(uint8_t kind, const std::string& name, T* object)
{
    for (int order = 0; order < 2; ++order)
    {
        // The class byte goes from 0 to 4 for hinge, fixed, spring, swing-twist and six-axis. The
        // target picks the class by it, so these numbers must not be changed on one side alone.
        std::vector<uint8_t> bytes = order == 0 ? WriteWith([object](auto& w) { object->Transfer(w); })
                                                : WriteWith<MirroredWriter>([object](auto& w) { object->Transfer(w); });
        bytes.insert(bytes.begin(), kind);
        Save("joint_passes", order == 0 ? name : name + "-other-byte-order", bytes.data(), bytes.size());
    }
    DestroySceneObject(object);
}

// A wheel and a cloth after the byte that picks the class, in both byte
// orders; and damaged ones (a spring target past 1, negative sizes,
// out-of-range cloth settings and a long constraint array).
template <class T> void SaveWheelClothSeeds(uint8_t kind, const std::string& name, T* object)
{
    for (int order = 0; order < 2; ++order)
    {
        // Two classes share this target: 0 is the wheel and 1 the cloth.
        std::vector<uint8_t> bytes = order == 0 ? WriteWith([object](auto& w) { object->Transfer(w); })
                                                : WriteWith<MirroredWriter>([object](auto& w) { object->Transfer(w); });
        bytes.insert(bytes.begin(), kind);
        Save("wheel_cloth_passes", order == 0 ? name : name + "-other-byte-order", bytes.data(), bytes.size());
    }
    DestroySceneObject(object);
}

// Adds the wheel and the cloth to the physics classes and stores a usual and a damaged object of
// each. The damaged ones are reset first, so only the fields named here are off.
void WriteWheelClothSeeds()
{
    ShutdownObjectSystem();
    InitObjectSystem();
    RegisterManagerBaseClasses();
    RegisterPhysicsClasses();
    RegisterClass<VehicleWheel>({kVehicleWheelClassId, "VehicleWheel"});
    RegisterClass<Cloth>({kClothClassId, "Cloth"});
    GetTypeRegistry()->BuildIdTables();
    auto make = [](const TypeInfo* type) { return CreateObjectOfType(type, 0, MemoryCategory::Default, 0); };
    auto* wheel = static_cast<VehicleWheel*>(make(VehicleWheel::GetClassTypeInfo()));
    wheel->Reset();
    wheel->SetCenter(Vector3(1, 0, 1));
    SaveWheelClothSeeds(0, "wheel", wheel);
    auto* badWheel = static_cast<VehicleWheel*>(make(VehicleWheel::GetClassTypeInfo()));
    badWheel->Reset();
    // A negative stiffness, a damping that is not a number and a target position of 3, where 1 is
    // the most. The radius and the travel that follow are out of range as well.
    badWheel->SetSuspensionSpring({-5.0f, NAN, 3.0f});
    badWheel->SetRadius(-2.0f);
    badWheel->SetSuspensionTravel(INFINITY);
    SaveWheelClothSeeds(0, "wheel-damaged", badWheel);
    auto* cloth = static_cast<Cloth*>(make(Cloth::GetClassTypeInfo()));
    cloth->Reset();
    cloth->GetVertexConstraints().PushBack({0.0f, 0.5f});
    SaveWheelClothSeeds(1, "cloth", cloth);
    auto* badCloth = static_cast<Cloth*>(make(Cloth::GetClassTypeInfo()));
    badCloth->Reset();
    // Three hundred constraints for a cloth that has no mesh to match them. Their distances go
    // from -100 to 199, so a third of them is negative, and the second number of each is not a
    // number.
    for (int i = 0; i < 300; ++i)
        badCloth->GetVertexConstraints().PushBack({float(i) - 100.0f, NAN});
    const ClothSpherePair pair{};
    badCloth->SetSpherePairs(&pair, 1);
    SaveWheelClothSeeds(1, "cloth-long-constraints", badCloth);
}

// The usual joints all get an anchor and a breaking force from the helper. Then each kind is given
// what only it has, and two kinds follow once more in a damaged form.
void WriteJointSeeds()
{
    ShutdownObjectSystem();
    InitObjectSystem();
    RegisterManagerBaseClasses();
    RegisterPhysicsClasses();
    GetTypeRegistry()->BuildIdTables();
    auto make = [](const TypeInfo* type) {
        auto* joint = static_cast<Joint*>(CreateObjectOfType(type, 0, MemoryCategory::Default, 0));
        joint->Reset();
        joint->SetBodyAnchor(Vector3(0, 0.5f, 0));
        joint->SetBreakingForce(100.0f);
        return joint;
    };
    auto* hinge = static_cast<HingeJoint*>(make(HingeJoint::GetClassTypeInfo()));
    hinge->SetLimits({-30.0f, 45.0f, 0.2f, 0.5f, 2.0f});
    hinge->SetLimitsOn(true);
    hinge->SetDrive({90.0f, 10.0f, 1});
    hinge->SetDriveOn(true);
    SaveJointSeeds(0, "hinge", hinge);
    SaveJointSeeds(1, "fixed", static_cast<FixedJoint*>(make(FixedJoint::GetClassTypeInfo())));
    auto* spring = static_cast<SpringJoint*>(make(SpringJoint::GetClassTypeInfo()));
    // The least length is greater than the greatest. The seed is called spring and not damaged,
    // yet it makes the reader meet limits in the wrong order.
    spring->SetMinLength(2.0f);
    spring->SetMaxLength(1.0f);
    SaveJointSeeds(2, "spring", spring);
    SaveJointSeeds(3, "swing-twist", static_cast<SwingTwistJoint*>(make(SwingTwistJoint::GetClassTypeInfo())));
    auto* six = static_cast<SixAxisJoint*>(make(SixAxisJoint::GetClassTypeInfo()));
    // One axis is locked and one limited, while the others keep the mode they have when new, so
    // the three modes appear side by side in one joint.
    six->motionX = kJointMotionLocked;
    six->motionTwist = kJointMotionLimited;
    six->driveY = {50.0f, 5.0f, 100.0f};
    six->targetPosition = Vector3(0, 1, 0);
    six->swapBodies = true;
    SaveJointSeeds(4, "six-axis", six);
    auto* badSix = static_cast<SixAxisJoint*>(make(SixAxisJoint::GetClassTypeInfo()));
    // Two components of the rotation are not finite, so its length cannot be computed and it
    // cannot be brought back to unit length.
    badSix->targetRotation = Quaternion(NAN, 0.0f, INFINITY, 1.0f);
    badSix->twistMinimum.limit = 90.0f;
    badSix->twistMaximum.limit = -90.0f;
    badSix->linearLimit = {-1.0f, 5.0f, -2.0f};
    badSix->driveZ.driveForceLimit = -3.0f;
    badSix->targetVelocity = Vector3(1e30f, -1e30f, NAN);
    SaveJointSeeds(4, "six-axis-damaged", badSix);
    auto* badSwing = static_cast<SwingTwistJoint*>(make(SwingTwistJoint::GetClassTypeInfo()));
    badSwing->SetBreakingTorque(-1.0f);
    SaveJointSeeds(3, "swing-twist-damaged", badSwing);
}

// The seeds do not follow the order of the class bytes: heightfields have 4 and are written before
// the materials with 3. What counts is the byte in the seed and not the place in this function.
void WriteColliderSeeds()
{
    ShutdownObjectSystem();
    InitObjectSystem();
    RegisterManagerBaseClasses();
    RegisterPhysicsClasses();
    RegisterTerrainPhysicsClasses();
    GetTypeRegistry()->BuildIdTables();
    auto make = [](const TypeInfo* type) { return CreateObjectOfType(type, 0, MemoryCategory::Default, 0); };
    const float nan = std::numeric_limits<float>::quiet_NaN();

    auto* box = static_cast<BoxCollider*>(make(BoxCollider::GetClassTypeInfo()));
    box->SetSize(Vector3(1, 2, 3));
    box->SetCenter(Vector3(0, 1, 0));
    SaveColliderSeeds(0, "box", box);
    auto* badBox = static_cast<BoxCollider*>(make(BoxCollider::GetClassTypeInfo()));
    // A negative, a zero and an undefined side in one box. Each of the three needs its own answer,
    // and the reader has to look at every side.
    badBox->SetSize(Vector3(-1, 0, nan));
    SaveColliderSeeds(0, "box-bad-size", badBox);
    auto* sphere = static_cast<SphereCollider*>(make(SphereCollider::GetClassTypeInfo()));
    sphere->SetRadius(2.0f);
    SaveColliderSeeds(1, "sphere", sphere);
    auto* badSphere = static_cast<SphereCollider*>(make(SphereCollider::GetClassTypeInfo()));
    badSphere->SetRadius(std::numeric_limits<float>::infinity());
    SaveColliderSeeds(1, "sphere-infinite", badSphere);
    auto* capsule = static_cast<CapsuleCollider*>(make(CapsuleCollider::GetClassTypeInfo()));
    capsule->SetHeight(3.0f);
    capsule->SetDirection(2);
    SaveColliderSeeds(2, "capsule", capsule);
    auto* badCapsule = static_cast<CapsuleCollider*>(make(CapsuleCollider::GetClassTypeInfo()));
    badCapsule->SetRadius(nan);
    badCapsule->SetHeight(-4.0f);
    // Only 0, 1 and 2 name an axis. The number would be used to pick a component, so it has to be
    // checked first.
    badCapsule->SetDirection(7);
    SaveColliderSeeds(2, "capsule-bad", badCapsule);
    // Heightfield colliders: the defaults, and one without trees on a material.
    auto* ground = static_cast<HeightfieldCollider*>(make(HeightfieldCollider::GetClassTypeInfo()));
    SaveColliderSeeds(4, "heightfield", ground);
    auto* bare = static_cast<HeightfieldCollider*>(make(HeightfieldCollider::GetClassTypeInfo()));
    // A collider that leaves out the trees and names a material by an id without an object, as
    // opposed to the one with defaults above.
    bare->SetCreateTreeColliders(false);
    bare->SetMaterial(5);
    SaveColliderSeeds(4, "heightfield-no-trees", bare);
    // Surface materials: an ordinary one and one whose values are out of range.
    auto* material = static_cast<SurfaceMaterial*>(make(SurfaceMaterial::GetClassTypeInfo()));
    material->SetName("Ice");
    material->dynamicFriction = 0.05f;
    material->staticFriction = 0.1f;
    material->bounciness = 0.2f;
    material->frictionCombine = 1;
    material->bounceCombine = 3;
    SaveColliderSeeds(3, "surface-material", material);
    auto* badMaterial = static_cast<SurfaceMaterial*>(make(SurfaceMaterial::GetClassTypeInfo()));
    badMaterial->dynamicFriction = -1.0f;
    badMaterial->staticFriction = nan;
    badMaterial->bounciness = 7.0f;
    badMaterial->frictionCombine = 99;
    badMaterial->bounceCombine = -4;
    SaveColliderSeeds(3, "surface-material-bad", badMaterial);
}

// Polylines and streaks as their writers store them: a bent line with round
// joins and caps, a colour gradient and a two-key width curve, an empty one,
// and a streak facing its transform with a stepped gradient.
void WriteLineRendererSeeds()
{
    ShutdownObjectSystem();
    InitObjectSystem();
    RegisterManagerBaseClasses();
    RegisterRendererClass();
    RegisterClass<PolylineRenderer>({kPolylineRendererClassId, kPolylineTypeName});
    RegisterClass<StreakRenderer>({kStreakRendererClassId, kStreakTypeName});
    GetTypeRegistry()->BuildIdTables();
    const auto make = [](const TypeInfo* type) { return CreateObjectOfType(type, 0, MemoryCategory::Default, 0); };
    // Gives line and streak the same look: a width that falls from 1 to a quarter, three colours
    // and a fade from opaque to clear. Only the rounding of corners and ends differs between the
    // callers.
    const auto styled = [](StripSettings& style, int32_t corners, int32_t caps)
    {
        style.widthMultiplier = 0.5f;
        style.SetWidthKeys(1.0f, 0.25f);
        const GradientColourStop colors[3] = {{Color(1, 0, 0, 1), 0.0f}, {Color(0, 1, 0, 1), 0.5f},
                                              {Color(0, 0, 1, 1), 1.0f}};
        const GradientAlphaStop alphas[2] = {{1.0f, 0.0f}, {0.0f, 1.0f}};
        style.colorGradient.SetKeys(colors, 3, alphas, 2);
        style.cornerVertices = corners;
        style.endCapVertices = caps;
    };
    auto* line = static_cast<PolylineRenderer*>(make(PolylineRenderer::GetClassTypeInfo()));
    line->Reset();
    // The line runs in a step, with two right angles, and its last point leaves the plane, so
    // corners have to be joined in space.
    const Vector3 points[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0.5f}};
    line->SetPointCount(4);
    line->SetPoints(points, 4);
    styled(line->UnshareStyle(), 4, 2);
    line->UnshareStyle().textureMode = kStripTextureRepeated;
    SaveTransferSeeds("polyline_passes", "bent-round", line);
    auto* empty = static_cast<PolylineRenderer*>(make(PolylineRenderer::GetClassTypeInfo()));
    SaveTransferSeeds("polyline_passes", "empty", empty);

    auto* streak = static_cast<StreakRenderer*>(make(StreakRenderer::GetClassTypeInfo()));
    streak->Reset();
    streak->SetAutodestruct(true);
    styled(streak->UnshareSettings(), 0, 3);
    streak->UnshareSettings().alignment = kStripFacesTransform;
    // The style has just been given its colours, and only the way between them is changed: the
    // colours now jump. It has to come after the call that fills the style.
    streak->UnshareSettings().colorGradient.mode = int32_t(GradientMode::Stepped);
    SaveTransferSeeds("streak_passes", "transform-facing", streak);
    SaveTransferSeeds("streak_passes", "new", static_cast<StreakRenderer*>(make(StreakRenderer::GetClassTypeInfo())));
}

// Terrain data as the class writes it: a small grid with edited heights, splat
// layers, detail kinds and trees, and a grid of the next size up.
void WriteTerrainSeeds()
{
    if (GetTypeRegistry())
        ShutdownObjectSystem();
    InitObjectSystem();
    RegisterContentObjectClass();
    RegisterAssetClass();
    RegisterComponentClass();
    RegisterBehaviourClass();
    RegisterEntityClass();
    RegisterModule_Terrain();
    GetTypeRegistry()->BuildIdTables();
    // All five assets begin with this content: edited heights, one entry in each list and one
    // patch of detail. The callers then change single numbers, so the lists and the counts no
    // longer agree.
    const auto make = [](int32_t resolution)
    {
        auto* asset = static_cast<TerrainAsset*>(
            CreateObjectOfType(TerrainAsset::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        asset->SetName("Seed/Ground");
        asset->GetHeightmap().SetResolution(resolution);
        const float heights[] = {0.1f, 0.4f, 0.9f, 0.3f};
        // A square of 2 x 2 heights is set at column 5 and row 6, and the rest of the ground stays
        // flat. The four heights lie between 0 and 1.
        asset->GetHeightmap().SetHeights(5, 6, 2, 2, heights, false);
        asset->GetSplatData().layers.PushBack(SplatLayer());
        asset->GetSplatData().alphaTextures.PushBack(0);
        asset->GetDetailData().prototypes.PushBack(DetailKind());
        DetailPatch patch;
        patch.layerIndices = {0};
        patch.densities = {3, 4};
        asset->GetDetailData().patches.push_back(patch);
        asset->GetTreeData().prototypes.PushBack(TreeKind());
        PlacedTree tree;
        tree.position = Vector3(0.5f, 0.0f, 0.25f);
        asset->GetTreeData().instances.PushBack(tree);
        return asset;
    };
    SaveTransferSeeds("terrain_asset_passes", "grid-33", make(33));
    SaveTransferSeeds("terrain_asset_passes", "grid-65", make(65));
    // Counts the stored arrays do not hold: a detail grid beyond its one
    // patch, and a tree of a kind the asset does not have.
    TerrainAsset* damaged = make(33);
    damaged->GetDetailData().patchCount = 4;
    // With a patch count of 4 the grid would need 16 patches, and the asset has one. The densities
    // of that one are filled up so that it is not itself the reason for a refusal.
    damaged->GetDetailData().patches[0].densities.assign(64, 5);
    damaged->GetTreeData().instances[0].prototypeIndex = 3;
    SaveTransferSeeds("terrain_asset_passes", "grid-beyond-its-patches", damaged);
    // Detail grids whose side squared does not fit: 4 patches of 2^30
    // samples (their empty patches all present; the square wraps to 0), and
    // 46340 patches of the most samples (the square is past 64 bits).
    TerrainAsset* wrapping = make(33);
    wrapping->GetDetailData().patchCount = 4;
    // The side is 4 x 2^30 = 2^32 samples. Its square is 2^64, which leaves 0 in 64 bits, so a
    // limit that is checked on the square would seem to be kept.
    wrapping->GetDetailData().patchSamples = 1 << 30;
    wrapping->GetDetailData().patches.assign(16, DetailPatch());
    SaveTransferSeeds("terrain_asset_passes", "grid-side-square-wraps", wrapping);
    TerrainAsset* wide = make(33);
    wide->GetDetailData().patchCount = 46340;
    // The number of patches is chosen so that its own square, 2,147,395,600, still fits 32 bits
    // with sign; only with the samples of each patch does the side's square go beyond 64 bits.
    wide->GetDetailData().patchSamples = INT32_MAX;
    SaveTransferSeeds("terrain_asset_passes", "grid-side-square-past-64-bits", wide);
    auto* terrain = static_cast<Terrain*>(CreateObjectOfType(Terrain::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    // The component itself, which refers to a material by id and has no ground attached. It is
    // read by the same target as the assets.
    terrain->Reset();
    terrain->SetMaterialType(3);
    terrain->SetMaterialTemplate(12);
    terrain->SetDetailObjectDensity(0.25f);
    terrain->SetLightmapIndex(4, 0);
    SaveTransferSeeds("terrain_asset_passes", "component", terrain);
    ShutdownObjectSystem();
}

// A vegetation wind asset with curves, oscillators and flags set, a fresh one,
// and a spherical wind source, as the classes write them.
void WriteWindSeeds()
{
    if (GetTypeRegistry())
        ShutdownObjectSystem();
    InitObjectSystem();
    RegisterContentObjectClass();
    RegisterAssetClass();
    RegisterComponentClass();
    RegisterBehaviourClass();
    RegisterEntityClass();
    RegisterVegetationWindAssetClass();
    RegisterWindSourceClass();
    GetTypeRegistry()->BuildIdTables();
    const auto makeAsset = []
    {
        return static_cast<VegetationWindAsset*>(
            CreateObjectOfType(VegetationWindAsset::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    };
    VegetationWindAsset* asset = makeAsset();
    asset->SetName("Seed/Birch");
    VegetationWindParameters& p = asset->GetParameters();
    // Fills all curves with a slope of 0.1 per sample, each one starting 0.1 higher than the one
    // before, so that no two curves are the same.
    for (int32_t k = 0; k < kWindRateCurves; ++k)
        for (int32_t i = 0; i < kWindCurveSamples; ++i)
            p.settings.rateCurve[k].samples[i] = 0.1f * float(k + i);
    p.settings.oscillator3.periodScale = 2.0f;
    p.liftStrength = 0.5f;
    p.liftOffset = Vector3(0, 0.1f, 0);
    // One flag is switched on among many. Flags are stored as single bytes in a row, so a shift by
    // one place would switch on another effect.
    p.flags[kWindOscillator1LiftFlag] = 1;
    SaveTransferSeeds("wind_passes", "asset", asset);
    SaveTransferSeeds("wind_passes", "asset-default", makeAsset());
    auto* source = static_cast<WindSource*>(
        CreateObjectOfType(WindSource::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    source->mode = kWindSourceSpherical;
    source->radius = 12.0f;
    source->pulseFrequency = 0.25f;
    SaveTransferSeeds("wind_passes", "source", source);
    ShutdownObjectSystem();
}

// A canvas with its sorting, distance and grid set, a fresh one, and element
// groups faded and with their flags flipped, as the classes write them.
void WriteCanvasSeeds()
{
    if (GetTypeRegistry())
        ShutdownObjectSystem();
    InitObjectSystem();
    RegisterAllTypes();
    RegisterCanvasClasses();
    GetTypeRegistry()->BuildIdTables();
    const auto makeCanvas = []
    {
        // Every canvas starts from its defaults. The second one is stored like that, and the
        // difference between the two seeds is exactly what the four setters below change.
        auto* canvas =
            static_cast<Canvas*>(CreateObjectOfType(Canvas::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        canvas->Reset();
        return canvas;
    };
    Canvas* canvas = makeCanvas();
    canvas->SetPlaneDistance(42.0f);
    canvas->SetSortingOrder(-7);
    canvas->SetSortingGridFraction(0.5f);
    canvas->SetOverridePixelPerfect(true);
    SaveTransferSeeds("canvas_passes", "canvas", canvas);
    SaveTransferSeeds("canvas_passes", "canvas-default", makeCanvas());
    const auto makeGroup = []
    {
        auto* group = static_cast<CanvasElementGroup*>(
            CreateObjectOfType(CanvasElementGroup::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        group->Reset();
        return group;
    };
    CanvasElementGroup* group = makeGroup();
    // Two switches are turned against their defaults and the group is made mostly transparent, so
    // all the values a group passes on to its elements are in the file.
    group->SetAlpha(0.25f);
    group->SetFirstFlag(false);
    group->SetStopsAlphaInheritance(true);
    SaveTransferSeeds("canvas_passes", "group", group);
    SaveTransferSeeds("canvas_passes", "group-default", makeGroup());
    ShutdownObjectSystem();
}

// Quality levels as the global settings file stores them (and with a count that
// claims more records than follow), and selectors with renderer references.
void WriteQualityAndLodSeeds()
{
    ShutdownObjectSystem();
    InitObjectSystem();
    RegisterManagerBaseClasses();
    RegisterClass<QualityLevels>({kQualityLevelsClassId, "QualityLevels", "", false, true});
    RegisterRendererClass();
    RegisterLodSelectorClass();
    GetTypeRegistry()->BuildIdTables();
    auto* levels = static_cast<QualityLevels*>(
        CreateObjectOfType(QualityLevels::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    // Reset creates the built-in levels, and the indices 2 and 4 below rely on there being at
    // least five. The one-level object takes another way: its list is resized by hand.
    levels->Reset();
    levels->GetLevels()[2].vsyncCount = 2;
    levels->GetLevels()[4].name = "Mine";
    SaveTransferSeeds("quality_levels_passes", "builtin", levels);
    auto* one = static_cast<QualityLevels*>(
        CreateObjectOfType(QualityLevels::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    one->GetLevels().resize(1);
    // A number of samples that is no power of two, in a list with a single level.
    one->GetLevels()[0].backBufferSamples = 5;
    SaveTransferSeeds("quality_levels_passes", "one-level", one);

    auto* selector = static_cast<LodSelector*>(
        CreateObjectOfType(LodSelector::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    std::vector<LodLevel> lodLevels(3);
    for (size_t i = 0; i < lodLevels.size(); ++i)
    {
        // The heights fall from level to level: 0.5, 0.25 and about 0.167. A selector expects them
        // in this order, from near to far.
        lodLevels[i].screenRelativeHeight = 0.5f / float(i + 1);
        lodLevels[i].fadeTransitionWidth = 0.1f;
        lodLevels[i].renderers.PushBack(InstanceId(10 + i));
    }
    // Renderer 10 is now in the first and in the last level, so hiding one level must not hide
    // what another still shows.
    lodLevels[2].renderers.PushBack(10);
    selector->SetLevels(lodLevels);
    selector->SetFadeMode(1);
    SaveTransferSeeds("lod_selector_passes", "three-levels", selector);
    auto* many = static_cast<LodSelector*>(
        CreateObjectOfType(LodSelector::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    // Nine levels that are all alike, with no renderers and equal heights.
    many->SetLevels(std::vector<LodLevel>(9));
    SaveTransferSeeds("lod_selector_passes", "nine-levels", many);
}

// Stored precomputed lighting maps in both byte orders: an empty one, and two
// systems sharing one atlas with a repeated renderer and a grid over both.
void WriteLightingChunkStreamSeeds()
{
    HeapLightingAllocator allocator;
    // The lighting runtime takes its memory from a global allocator, which is a local object here.
    // It has to be unset before the function ends, and every texture must be released before that.
    SetLightingRuntimeAllocator(&allocator);
    auto save = [](const std::string& name, int32_t width, int32_t height)
    {
        LightingTextureData* texture = LightingTextureData::Create();
        // Two failures with one answer: a texture that was not made, and a size that was refused.
        // In both cases the seed is left out.
        if (!texture || !texture->SetSize(width, height))
        {
            Fail("cannot make the lighting texture seed " + name);
            LightingTextureData::Release(texture);
            return;
        }
        texture->further[0] = 1;
        texture->further[1] = 2;
        // The product is an unsigned 32-bit number, so shifting it by 8 leaves 24 bits for the
        // colours, and the highest byte stays 0xFF. The factor spreads neighbouring numbers far
        // apart.
        for (int32_t i = 0; i < width * height; ++i)
            texture->texels[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
        LightingMemoryStream out;
        if (!texture->WriteTo(out))
            Fail("cannot write the lighting texture seed " + name);
        Save("lighting_chunk_stream", name, out.Bytes().Begin(), size_t(out.Bytes().Count()));
        LightingTextureData::Release(texture);
    };
    save("empty", 0, 0);
    save("one-texel", 1, 1);
    save("texture-5x3", 5, 3);
    SetLightingRuntimeAllocator(nullptr);
}

// Builds the map directly from records and not through the code that computes lighting. The
// records refer to each other by index, so the loops and the two systems below have to agree.
void WritePrecomputedLightingMapSeeds()
{
    auto save = [](const std::string& name, PrecomputedLightingMap& map)
    {
        const std::vector<uint8_t> bytes = WriteWith([&](auto& w) { map.Transfer(w, "m_Map"); });
        Save("precomputed_lighting_map", name, bytes.data(), bytes.size());
        const std::vector<uint8_t> mirrored = WriteWith<MirroredWriter>([&](auto& w) { map.Transfer(w, "m_Map"); });
        Save("precomputed_lighting_map", name + "-other-byte-order", mirrored.data(), mirrored.size());
    };
    PrecomputedLightingMap empty;
    save("empty", empty);
    PrecomputedLightingMap map;
    for (int32_t i = 0; i < 3; ++i)
    {
        PrecomputedLightingRendererRecord record{};
        // The renderers are 1, 2 and 1 again. The first belongs to system 0, the other two to
        // system 1, so the same renderer appears in both systems.
        record.renderer = i == 2 ? 1 : i + 1;
        record.scaleOffset = Vector4{0.5f, 0.5f, 0.25f * float(i), 0.0f};
        record.systemIndex = i == 0 ? 0 : 1;
        record.instanceHash.m_Bytes[0] = uint8_t(i + 1);
        map.renderers.PushBack(record);
    }
    PrecomputedLightingSystemRecord first{};
    first.rendererCount = 1;
    map.systems.PushBack(first);
    PrecomputedLightingSystemRecord second{};
    // The systems divide the list of renderers: the first has entry 0 alone, the second the two
    // entries from 1 on. This has to agree with the system index in each record.
    second.firstRenderer = 1;
    second.rendererCount = 2;
    second.secondHash.m_Bytes[15] = 7;
    map.systems.PushBack(second);
    Hash128 hash{};
    hash.m_Bytes[3] = 9;
    map.hashes.PushBack(hash);
    map.atlases.PushBack(PrecomputedLightingAtlasRecord{256, hash, 0});
    // A grid that refers to the systems from 0 on, two in number, and so to both. The map's atlas
    // above is shared by them in the same way.
    map.grids.PushBack(PrecomputedLightingGridRecord{0, 2, 1});
    save("two-systems", map);
}

// Stored baked lighting settings in both byte orders: fresh ones, and two
// lightmaps with a directional mode, probe data and one system of the map.
void WriteBakedLightingSettingsSeeds()
{
    SaveTransferSeeds("baked_lighting_settings_passes", "default",
                      static_cast<BakedLightingSettings*>(CreateObjectOfType(
                          BakedLightingSettings::GetClassTypeInfo(), 0, MemoryCategory::Default, 0)));
    auto* settings = static_cast<BakedLightingSettings*>(
        CreateObjectOfType(BakedLightingSettings::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    // The lightmaps are pairs of texture ids. The second pair has 0 in its second place, although
    // the mode set below uses both, so a missing texture has to be dealt with.
    DynamicArray<LightmapEntry> lightmaps(MemoryCategory::Default);
    lightmaps.PushBack(LightmapEntry{3, 4});
    lightmaps.PushBack(LightmapEntry{5, 0});
    settings->SetLightmaps(lightmaps);
    settings->SetLightmapsMode(2);
    settings->SetLightProbeDataId(9);
    settings->SetUpdateShare(60);
    settings->GetLightingParameters().factor2 = 0.5f;
    // A reference into the settings, so the records are added to the map that will be stored. One
    // of each kind is enough, with index 0 leading from one to the other.
    PrecomputedLightingMap& map = settings->GetPrecomputedLightingMap();
    PrecomputedLightingRendererRecord renderer{};
    renderer.renderer = 11;
    map.renderers.PushBack(renderer);
    PrecomputedLightingSystemRecord system{};
    system.rendererCount = 1;
    map.systems.PushBack(system);
    map.atlases.PushBack(PrecomputedLightingAtlasRecord{1, Hash128{}, 0});
    map.grids.PushBack(PrecomputedLightingGridRecord{0, 1, 1});
    // Finding a renderer goes through an index that is built from the records. They were added
    // directly, without telling the map, so the index must be built again before the map is used.
    map.RebuildRendererIndex();
    SaveTransferSeeds("baked_lighting_settings_passes", "two-lightmaps-one-system", settings);
}

// Navigation tiles as our tile writer makes them (with a tree, without one, of
// the other byte order), and mesh assets and area settings as the classes
// write them.
void WriteNavigationSeeds()
{
    const std::vector<uint8_t> tree = dtWriteTile(dtMakeGridTile(0, 0, 8.0f, 3, 1.0f, 2, 3, true));
    const std::vector<uint8_t> flat = dtWriteTile(dtMakeGridTile(-1, 2, 8.0f, 2, 0.0f, 0, 1, false));
    Save("navigation_tile", "grid-tree", tree.data(), tree.size());
    Save("navigation_tile", "grid-no-tree", flat.data(), flat.size());
    // Works on a copy, because the native bytes are used once more below, for the carve seeds and
    // for the mesh asset in other places.
    std::vector<uint8_t> other = tree;
    // The order of the two calls is needed: the first reads the counts in the header in order to
    // find the data, so the header must still be in the native order and is turned last.
    dtNavMeshDataSwapEndian(other.data(), int(other.size()));
    dtNavMeshHeaderSwapEndian(other.data(), int(other.size()));
    Save("navigation_tile", "grid-other-byte-order", other.data(), other.size());
    Save("carve_tile", "grid-tree", tree.data(), tree.size());
    Save("carve_tile", "grid-no-tree", flat.data(), flat.size());
    // The carve job's input: a tile choice byte, then 12 bytes per shape (kind,
    // centre, extents, yaw, tilt).
    const uint8_t uprightBox[] = {3, 1, 64, 0, 64, 40, 40, 40, 0, 0, 0, 0, 0};
    // Two shapes of 12 bytes after the choice byte, 25 bytes in all. The kind is 0 for the capsule
    // and 1 for the box.
    const uint8_t lyingAndTilted[] = {0x13, 0, 60, 4, 70, 24, 80, 24, 32, 0x81, 0, 0, 0,
                                      1,    100, 0, 30, 50, 20, 10, 90, 20, 0, 0, 0};
    const uint8_t wholeTile[] = {2, 1, 64, 0, 64, 250, 100, 250, 0, 0, 0, 0, 0};
    // Three shapes: a box without any extent, a capsule of the largest extents close to a corner
    // of the tile, and one of a third kind.
    const uint8_t zeroAndHuge[] = {0x1c, 1, 64, 0,  64,  0,   0,   0,    0, 0, 0, 0, 0, 0, 10, 0, 10, 255, 255,
                                   255,  7, 0x82, 0, 0, 0, 2, 64, 0, 64, 80, 80, 80, 0, 0, 0, 0, 0};
    Save("carve_rebuild", "upright-box-middle", uprightBox, sizeof(uprightBox));
    Save("carve_rebuild", "lying-capsule-and-tilted-box", lyingAndTilted, sizeof(lyingAndTilted));
    Save("carve_rebuild", "whole-tile", wholeTile, sizeof(wholeTile));
    Save("carve_rebuild", "zero-and-huge", zeroAndHuge, sizeof(zeroAndHuge));

    ShutdownObjectSystem();
    InitObjectSystem();
    RegisterManagerBaseClasses();
    RegisterClass<PerSceneManager>({kPerSceneManagerClassId, "PerSceneManager", "", true});
    RegisterNavigationClasses();
    GetTypeRegistry()->BuildIdTables();
    auto* asset = static_cast<NavigationMeshAsset*>(
        CreateObjectOfType(NavigationMeshAsset::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    asset->SetName("Seed/NavMesh");
    // The build settings are five different numbers. The tile size of 8 is the same as in the
    // tiles made above, so asset and tiles fit together.
    asset->buildParams = {8.0f, 2.0f, 0.5f, 1.0f, 0.25f};
    // The first tile holds the bytes of the flat tile from above, the second none at all. An asset
    // may have such gaps, and reading must pass over them.
    NavMeshTileData tile;
    for (uint8_t b : flat)
        tile.data.PushBack(b);
    asset->tiles.push_back(tile);
    asset->tiles.push_back(NavMeshTileData{});
    asset->heightmaps.PushBack({Vector3(1, 0, 1), 0});
    // The smallest height mesh there can be: three corners, one triangle and a single node whose
    // bounds enclose it.
    NavMeshHeightMesh mesh;
    mesh.vertices.PushBack(Vector3(0, 0, 0));
    mesh.vertices.PushBack(Vector3(1, 0, 0));
    mesh.vertices.PushBack(Vector3(0, 0, 1));
    for (int32_t i : {0, 1, 2})
        mesh.indices.PushBack(i);
    mesh.nodes.PushBack({Vector3(0, 0, 0), Vector3(1, 0, 1), 0, 1});
    asset->heightMeshes.push_back(mesh);
    asset->links.push_back({Vector3(1, 0, 1), Vector3(3, 0, 3), 0.5f, 1, 4, 1});
    SaveTransferSeeds("navigation_mesh_passes", "asset", asset);
    auto* settings = static_cast<NavigationSettings*>(
        CreateObjectOfType(NavigationSettings::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    // The settings get their default areas first. Then the first area is given its former name,
    // which the reader is expected to replace.
    settings->Reset();
    settings->SetAreaName(0, kNavigationFormerAreaName0);
    SaveTransferSeeds("navigation_mesh_passes", "settings", settings);

    auto* agent = static_cast<NavigationAgent*>(
        CreateObjectOfType(NavigationAgent::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    agent->Reset();
    agent->SetAvoidanceLevelIndex(2);
    agent->SetPivotOffset(0.5f);
    SaveTransferSeeds("navigation_component_passes", "agent", agent);
    auto* obstacle = static_cast<NavigationObstacle*>(
        CreateObjectOfType(NavigationObstacle::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    obstacle->Reset();
    // The shape is changed before carving is switched on. Both are off their defaults, and the
    // seed has the combination that leads to a tile being rebuilt.
    obstacle->SetShape(kObstacleShapeCapsule);
    obstacle->SetCarve(true);
    SaveTransferSeeds("navigation_component_passes", "obstacle", obstacle);
    auto* sceneData = static_cast<NavigationSceneData*>(
        CreateObjectOfType(NavigationSceneData::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    sceneData->SetSceneMeshAsset(asset->GetInstanceId());
    SaveTransferSeeds("navigation_component_passes", "scene-data", sceneData);
    auto* link = static_cast<NavigationLink*>(
        CreateObjectOfType(NavigationLink::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    link->Reset();
    link->SetStartTransform(asset->GetInstanceId());
    link->SetCostModifier(2.0f);
    link->SetTrackEndpoints(true);
    SaveTransferSeeds("navigation_component_passes", "link", link);
}

// Impostor assets as the class writes them: a quad outline with four views, one
// whose indices name no vertex (read as no indices), and an empty one.
void WriteImpostorSeeds()
{
    ShutdownObjectSystem();
    InitObjectSystem();
    RegisterContentObjectClass();
    RegisterAssetClass();
    RegisterImpostorAsset();
    GetTypeRegistry()->BuildIdTables();
    // A complete asset: four views, each a quarter of the texture, and an outline of two triangles
    // over four corners. The copies used for damage begin like this one, so only the changed index
    // is wrong.
    auto make = []
    {
        auto* asset = static_cast<ImpostorAsset*>(
            CreateObjectOfType(ImpostorAsset::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        asset->SetName("Seed/Impostor");
        asset->SetQuadWidth(2.0f);
        asset->SetBaseOffset(0.25f);
        asset->SetQuadHeight(3.0f);
        const Vector4 rects[4] = {{0, 0, 0.5f, 0.5f}, {0.5f, 0, 0.5f, 0.5f}, {0, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}};
        const Vector2 corners[4] = {{-0.5f, 0}, {0.5f, 0}, {0.5f, 1}, {-0.5f, 1}};
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        asset->SetViewRects(rects, 4);
        asset->SetOutlineVertices(corners, 4);
        asset->SetOutlineIndices(indices, 6);
        asset->SetMaterial(5);
        return asset;
    };
    SaveTransferSeeds("impostor_asset_passes", "quad", make());
    ImpostorAsset* stray = make();
    // Index 40 where the corners go from 0 to 3. It is the last of six, so the indices before it
    // are sound and the reader has to look at all of them.
    stray->GetData()->outlineIndices[5] = 40;
    SaveTransferSeeds("impostor_asset_passes", "stray-index", stray);
    SaveTransferSeeds("impostor_asset_passes", "empty",
                      static_cast<ImpostorAsset*>(
                          CreateObjectOfType(ImpostorAsset::GetClassTypeInfo(), 0, MemoryCategory::Default, 0)));
}

// A fresh object system with every class and the particle classes numbered.
void StartParticleTypes()
{
    // Shared by the three writers for particles, which would otherwise depend on what the writer
    // before them left in the registry. After it the particle classes have their numbers.
    if (GetTypeRegistry())
        ShutdownObjectSystem();
    InitObjectSystem();
    RegisterAllTypes();
    if (!FindTypeById(kParticleSystemClassId))
        RegisterParticleClasses();
    // Has to be repeated by a caller that registers more classes, as WriteLegacyParticleSeeds
    // does, since these tables cover the classes known at this moment.
    GetTypeRegistry()->BuildIdTables();
}

// Stored particle renderers in both byte orders: the defaults, and one in
// mesh mode with custom streams past the four texture-coordinate channels,
// sizes the check orders and four mesh references.
void WriteParticleRendererSeeds()
{
    StartParticleTypes();
    auto make = [] {
        return static_cast<ParticleBatchRenderer*>(
            CreateObjectOfType(ParticleBatchRenderer::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    };
    SaveTransferSeeds("particle_renderer_passes", "defaults", make());
    ParticleBatchRenderer* busy = make();
    busy->renderMode = int16_t(ParticleRenderMode::MeshPerParticle);
    busy->sortMode = int16_t(ParticleSortMode::ByDepth);
    // The least size on the screen is greater than the greatest, so the check has to exchange or
    // limit them. The blend value of 1.5 is above its range of 0 to 1.
    busy->minScreenSize = 0.8f;
    busy->maxScreenSize = 0.1f;
    busy->normalBlend = 1.5f;
    busy->pivot = Vector3(0.5f, -1.0f, 2.0f);
    busy->customVertexStreams = true;
    busy->vertexStreams = 0x3FFF;
    // The four mesh slots get the ids 1000, 1002, 1004 and 1006. They are different, so the order
    // of the slots can be checked, and no such meshes exist.
    for (int32_t slot = 0; slot < 4; ++slot)
        busy->meshRefs[slot] = 1000 + 2 * slot;
    SaveTransferSeeds("particle_renderer_passes", "mesh-mode-custom-streams", busy);
}

// The older particle family's classes after the byte that picks the class,
// in both byte orders: the defaults of each, and a renderer with a tile grid,
// an animator with a damping the read clamps and an emitter in local space.
template <class T> void SaveLegacyParticleSeeds(uint8_t kind, const std::string& name, T* object)
{
    for (int order = 0; order < 2; ++order)
    {
        // The older classes use a byte in front as well: 0 animator, 1 ellipsoid emitter, 2
        // renderer, 3 collider and 4 mesh emitter.
        std::vector<uint8_t> bytes = order == 0 ? WriteWith([object](auto& w) { object->Transfer(w); })
                                                : WriteWith<MirroredWriter>([object](auto& w) { object->Transfer(w); });
        bytes.insert(bytes.begin(), kind);
        Save("legacy_particle_passes", order == 0 ? name : name + "-other-byte-order", bytes.data(), bytes.size());
    }
    DestroySceneObject(object);
}

// Five classes with their defaults, then three of them again with other settings. The second
// object of a class uses the same byte and only needs another name.
void WriteLegacyParticleSeeds()
{
    StartParticleTypes();
    RegisterLegacyParticleClasses();
    // The first build was made before the older classes were registered, so without this one they
    // would have no place in the tables.
    GetTypeRegistry()->BuildIdTables();
    auto make = [](auto* tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        T* object = static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        object->Reset();
        return object;
    };
    SaveLegacyParticleSeeds(0, "animator", make(static_cast<LegacyParticleAnimator*>(nullptr)));
    SaveLegacyParticleSeeds(1, "ellipsoid-emitter", make(static_cast<EllipsoidVolumeEmitter*>(nullptr)));
    SaveLegacyParticleSeeds(2, "renderer", make(static_cast<LegacyParticleRenderer*>(nullptr)));
    SaveLegacyParticleSeeds(3, "collider", make(static_cast<LegacyParticleCollider*>(nullptr)));
    SaveLegacyParticleSeeds(4, "mesh-emitter", make(static_cast<MeshSurfaceEmitter*>(nullptr)));
    LegacyParticleRenderer* tiled = make(static_cast<LegacyParticleRenderer*>(nullptr));
    tiled->renderMode = kLegacyRenderStretchedBackward;
    tiled->uvAnimation = UVAnimationSettings{4, 3, 2.0f};
    SaveLegacyParticleSeeds(2, "renderer-tiled", tiled);
    LegacyParticleAnimator* damped = make(static_cast<LegacyParticleAnimator*>(nullptr));
    // The damping is above what the class allows, and the reader limits it. The switch after it is
    // stored as a byte and not as a bool.
    damped->damping = 3.0f;
    damped->autodestruct = 1;
    SaveLegacyParticleSeeds(0, "animator-damped", damped);
    EllipsoidVolumeEmitter* local = make(static_cast<EllipsoidVolumeEmitter*>(nullptr));
    local->worldSpace = false;
    local->minEmission = -5.0f;
    local->oneShot = true;
    SaveLegacyParticleSeeds(1, "ellipsoid-emitter-local", local);
}

// Stored particle systems in both byte orders: the defaults, and one with
// every module on, a world-space loop and values the read clamps.
void WriteParticleSystemSeeds()
{
    StartParticleTypes();
    auto make = [] {
        return static_cast<ParticleSystem*>(
            CreateObjectOfType(ParticleSystem::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    };
    SaveTransferSeeds("particle_system_passes", "defaults", make());
    ParticleSystem* busy = make();
    // The modules have different classes and are brought to their common base, so one loop can
    // switch them on. Eighteen are listed; spawning is not, it is set further down.
    for (ParticleModule* module :
         {static_cast<ParticleModule*>(busy->sizeByAge), static_cast<ParticleModule*>(busy->spinByAge),
          static_cast<ParticleModule*>(busy->colorByAge), static_cast<ParticleModule*>(busy->spriteSheet),
          static_cast<ParticleModule*>(busy->velocityByAge), static_cast<ParticleModule*>(busy->emitterVelocityModule),
          static_cast<ParticleModule*>(busy->forceByAge), static_cast<ParticleModule*>(busy->windForce),
          static_cast<ParticleModule*>(busy->speedLimit), static_cast<ParticleModule*>(busy->turbulence),
          static_cast<ParticleModule*>(busy->sizeFromSpeed), static_cast<ParticleModule*>(busy->spinFromSpeed),
          static_cast<ParticleModule*>(busy->colorFromSpeed), static_cast<ParticleModule*>(busy->collision),
          static_cast<ParticleModule*>(busy->trigger), static_cast<ParticleModule*>(busy->childEmitter),
          static_cast<ParticleModule*>(busy->light), static_cast<ParticleModule*>(busy->trail)})
        module->enabled = true;
    busy->playback->simulationSpace = kParticleSpaceWorld;
    busy->playback->prewarm = true;
    busy->playback->autoRandomSeed = false;
    busy->playback->randomSeed = 12345;
    // A mode and a scalar belong together: the mode says that the value lies between two
    // constants, and the scalar is set through its function, which may have to adapt the curve as
    // well.
    busy->playback->startDelay.mode = int16_t(ParticleCurveMode::RandomBetweenConstants);
    busy->playback->startDelay.SetScalar(2.0f);
    SpawnValuesModule& spawn = *busy->spawnValues;
    spawn.startLifetime.mode = int16_t(ParticleCurveMode::RandomBetweenConstants);
    spawn.startLifetime.SetScalar(3.0f);
    spawn.startColor.mode = int16_t(ParticleGradientMode::RandomBetweenColors);
    spawn.startColor.minColor = PackedColor(10, 20, 30, 40);
    spawn.startSizeY.SetScalar(2.0f);
    spawn.startRotationZ.SetScalar(-1.5f);
    spawn.gravityMultiplier.mode = int16_t(ParticleCurveMode::Curve);
    spawn.gravityMultiplier.SetScalar(0.5f);
    spawn.rotationFlipChance = 0.25f;
    spawn.maxParticles = 5000;
    spawn.sizePerAxis = true;
    spawn.rotationPerAxis = true;
    SpawnRateModule& rate = busy->spawnRate;
    rate.rateOverDistance.SetScalar(2.0f);
    rate.burstCount = 3;
    // All slots are filled although only three bursts are counted as used. The unused ones are
    // stored too, and their values show whether a reader goes by the count.
    for (int32_t i = 0; i < kSpawnRateBurstSlots; ++i)
    {
        rate.burstTime[i] = 0.5f * float(i);
        rate.burstMinCount[i] = 5 + i;
        rate.burstMaxCount[i] = 10 + i;
    }
    // Two children, so that the list's count can be found and damaged below.
    constexpr InstanceId kFirstChild = 0x5EED0001, kSecondChild = 0x5EED0002;
    // The ids have an unusual pattern, so their bytes are unlikely to appear elsewhere in the
    // file. The search below depends on that.
    busy->childEmitter->AddChild(kFirstChild, kChildEmitterBirth, kChildInheritColor);
    busy->childEmitter->AddChild(kSecondChild, kChildEmitterDeath, 0);
    // The bytes are taken before the next line, because saving destroys the system. The damaged
    // seeds at the end are made from this copy.
    const std::vector<uint8_t> listed = WriteWith([busy](auto& w) { busy->Transfer(w); });
    SaveTransferSeeds("particle_system_passes", "every-module", busy);

    // The child list claiming far more entries than the file holds, and a
    // count that reads as negative.
    const uint8_t pattern[8] = {2, 0, 0, 0, 0x01, 0x00, 0xED, 0x5E};
    // Looks for the number 2 followed by the first child's id, both low byte first: the place
    // where the list begins. Without a match nothing is damaged and the two seeds are left out.
    const auto at = std::search(listed.begin(), listed.end(), std::begin(pattern), std::end(pattern));
    if (at != listed.end())
        for (const auto& [name, count] : {std::pair{"child-list-huge-count", 0x7FFFFFFFu},
                                          std::pair{"child-list-negative-count", 0xFFFFFFFEu}})
        {
            std::vector<uint8_t> damaged = listed;
            // Only the count is overwritten, so both children are still in the file behind it. The
            // second of the two numbers is -2 when it is read with a sign.
            std::memcpy(damaged.data() + (at - listed.begin()), &count, 4);
            Save("particle_system_passes", name, damaged.data(), damaged.size());
        }
}

// DXBC containers written by the container writer: an input signature and a
// program chunk, two chunks of one tag, and no chunks at all.
void WriteDxbcSeeds()
{
    const auto chunk = [](char a, char b, char c, char d, uint32_t size, uint8_t fill) {
        // A chunk is its tag, the size of what follows and the content. The size does not include
        // these 8 bytes, so a chunk of 40 takes 48.
        std::vector<uint8_t> bytes(8 + size, fill);
        const uint32_t tag = MakeDxbcTag(a, b, c, d);
        std::memcpy(bytes.data(), &tag, 4);
        std::memcpy(bytes.data() + 4, &size, 4);
        return bytes;
    };
    const std::vector<uint8_t> signature = chunk('I', 'S', 'G', 'N', 40, 0x11);
    const std::vector<uint8_t> program = chunk('S', 'H', 'E', 'X', 64, 0x22);
    const std::vector<uint8_t> other = chunk('I', 'S', 'G', 'N', 8, 0x33);
    DynamicArray<uint8_t> out(MemoryCategory::Temporary);
    // The container writer takes pointers to finished chunks and reads each one's size from its
    // header. The chunks only have to stay alive during the call.
    const uint8_t* pair[] = {signature.data(), program.data()};
    BuildDxbcContainer(pair, 2, out);
    Save("dxbc_chunks", "signature-and-program", out.data(), out.size());
    // Two input signatures with different content. Looking for the tag must give the first one,
    // and the fill bytes show which it was.
    const uint8_t* twice[] = {signature.data(), other.data()};
    BuildDxbcContainer(twice, 2, out);
    Save("dxbc_chunks", "one-tag-twice", out.data(), out.size());
    BuildDxbcContainer(nullptr, 0, out);
    Save("dxbc_chunks", "empty", out.data(), out.size());
}

// Direct3D 11 program data around containers written by the container
// writer: the selector byte (feature level, level-9 patch, kind), the version
// byte and its five counts, then the container. A vertex program with an input
// signature, a level-9 pixel program whose chunk the patch walks, a program
// with the older signature chunk, and data with nothing after the header.
void WriteD3D11ProgramDataSeeds()
{
    const auto chunk = [](const char* tag, const std::vector<uint32_t>& words, const char* tail) {
        // Room for the text, at least one zero and padding up to 4: POSITION with 8 letters takes
        // 12 bytes, NORMAL with 6 takes 8. A chunk without a text gets nothing.
        const size_t tailSize = tail ? (std::strlen(tail) + 4) & ~size_t(3) : 0;
        std::vector<uint8_t> bytes(8 + words.size() * 4 + tailSize, 0);
        const uint32_t size = uint32_t(bytes.size() - 8);
        std::memcpy(bytes.data(), tag, 4);
        std::memcpy(bytes.data() + 4, &size, 4);
        std::memcpy(bytes.data() + 8, words.data(), words.size() * 4);
        if (tail)
            std::memcpy(bytes.data() + 8 + words.size() * 4, tail, std::strlen(tail));
        return bytes;
    };
    const auto save = [](const char* name, uint8_t selector, uint8_t version,
                         const std::vector<std::vector<uint8_t>>& chunks) {
        std::vector<const uint8_t*> pointers;
        // Collects the addresses of the chunks in the order given. The chunks belong to the
        // caller's list, which lives until this call ends.
        for (const auto& c : chunks)
            pointers.push_back(c.data());
        DynamicArray<uint8_t> container(MemoryCategory::Temporary);
        BuildDxbcContainer(pointers.data(), pointers.size(), container);
        std::vector<uint8_t> data = {selector, version};
        // Version 0 has no counts, so the container follows the version byte directly. All other
        // versions have five bytes in between.
        if (version != 0)
            data.insert(data.end(), 5, 0);
        data.insert(data.end(), container.begin(), container.end());
        Save("d3d11_program_data", name, data.data(), data.size());
    };
    // One input: name offset 32, index 0, no system value, float, register 0, mask xyz.
    const std::vector<uint8_t> isgn = chunk("ISGN", {1, 8, 32, 0, 0, 3, 0, 0x0707}, "POSITION");
    // The other signature form has two more words per element: the name now begins at 40, after
    // ten words, and not at 32.
    const std::vector<uint8_t> isg1 = chunk("ISG1", {1, 8, 0, 40, 0, 0, 3, 0, 0x0707, 0}, "NORMAL");
    const std::vector<uint8_t> code = chunk("SHDR", {0x10040, 3, 0x0100003e}, nullptr);
    // Three words, the stream's offset, then mul, an opcode-31 pair and the end.
    const std::vector<uint8_t> level9 = chunk("Aon9", {1, 2, 3, 12, 0x03000005, 0x802F0000, 0x80E40001, 0x80E40002,
                                                       0x0200001F, 0x80000000, 0x902F0000, 0x0000FFFF},
                                              nullptr);
    // The selector names a feature level and a kind of program. The version of 1 in this and the
    // next seed is what brings the five counts in.
    save("vertex-program", 0x35, 1, {isgn, code});
    save("level9-pixel", 0x19, 1, {level9, code});
    save("older-signature", 0x35, 0, {isg1, code});
    // Selector, version and the five counts, with no container behind them.
    const uint8_t headerOnly[] = {0x35, 1, 0, 0, 0, 0, 0};
    Save("d3d11_program_data", "header-only", headerOnly, sizeof headerOnly);
}

// Direct3D 12 program data: the kind byte, then the version byte, five
// counts and a container from the container writer; data of another version,
// the header alone and data cut inside the header.
void WriteD3D12ProgramDataSeeds()
{
    // The chunk is put together by hand: its tag, a length of 12 for three words, and the words.
    // As in the function above, the container writer adds everything around it.
    std::vector<uint8_t> code = {'S', 'H', 'E', 'X', 12, 0, 0, 0};
    const uint32_t words[3] = {0x50040, 3, 0x0100003e};
    code.insert(code.end(), reinterpret_cast<const uint8_t*>(words), reinterpret_cast<const uint8_t*>(words) + 12);
    const uint8_t* chunks[] = {code.data()};
    DynamicArray<uint8_t> container(MemoryCategory::Temporary);
    BuildDxbcContainer(chunks, 1, container);
    // Seven bytes stand before the container: the kind, the version and five counts. The last
    // argument cuts the result: 7 leaves exactly these bytes, 4 ends among the counts, and the
    // largest value leaves all of it.
    const auto save = [&](const char* name, uint8_t kind, uint8_t version, size_t keep) {
        std::vector<uint8_t> data = {kind, version, 2, 1, 1, 0, 0};
        data.insert(data.end(), container.begin(), container.end());
        Save("d3d12_program_data", name, data.data(), std::min(keep, data.size()));
    };
    save("pixel-program", 6, 1, SIZE_MAX);
    save("hull-program", 9, 1, SIZE_MAX);
    // Differs from the others by the version byte alone, so it is refused before the container is
    // looked at.
    save("other-version", 4, 2, SIZE_MAX);
    save("header-only", 4, 1, 7);
    save("cut-header", 3, 1, 4);
}

// Compressed SPIR-V containers written by the tests' encoder from a small
// module with every rule of the format, the header-only container, and
// program blobs with a plain and a compressed stage, and with a stage past
// the blob's end.
void WriteCompressedSpirvSeeds()
{
    // Five words of header, then the instructions. The first word of each has its length in words
    // in the upper half and its code in the lower one, so an instruction must have as many numbers
    // as its upper half says; otherwise the encoder would start the next one at the wrong place.
    const std::vector<uint32_t> module = {kSpirvMagic, 0x00010000, 0x00080001, 8, 0,
                                          (2u << 16) | 17, 1,
                                          (3u << 16) | 14, 0, 1,
                                          (2u << 16) | 19, 1,
                                          (3u << 16) | 22, 2, 32,
                                          (4u << 16) | 23, 3, 2, 4,
                                          (4u << 16) | 71, 3, 30, 0,
                                          (9u << 16) | 79, 3, 5, 4, 4, 0, 1, 2, 3,
                                          (10u << 16) | 79, 3, 6, 5, 5, 0, 1, 2, 3, 7,
                                          (2u << 16) | 400, 0x12345678};
    const std::vector<uint8_t> container = spirv_test::Encode(module);
    Save("compressed_spirv", "every-rule", container.data(), container.size());
    const std::vector<uint8_t> header = spirv_test::ContainerHeader(module, 20);
    Save("compressed_spirv", "header-only", header.data(), header.size());

    // The blob starts with its table filled with zeros, which stands for stages that do not exist.
    // The stages are then appended and entered one at a time.
    std::vector<uint8_t> blob(kProgramBlobHeaderSize, 0);
    auto place = [&](int stage, const void* code, uint32_t size) {
        // The place of a stage is the blob's size before it is added. Offset and size go to 4 + 8
        // x stage and 8 + 8 x stage, so stage 1 has them at 12 and 16.
        const uint32_t offset = uint32_t(blob.size());
        std::memcpy(&blob[4 + 8 * stage], &offset, 4);
        std::memcpy(&blob[8 + 8 * stage], &size, 4);
        blob.insert(blob.end(), static_cast<const uint8_t*>(code), static_cast<const uint8_t*>(code) + size);
    };
    place(0, module.data(), uint32_t(module.size() * 4));
    place(1, container.data(), uint32_t(container.size()));
    Save("vulkan_program_stages", "plain-and-compressed", blob.data(), blob.size());
    const uint32_t past = uint32_t(blob.size());
    // Byte 20 is the offset of stage 2 by that rule. It gets the size of the blob, which is the
    // first place after its last byte. The seed saved before it has the same bytes but for this
    // word.
    std::memcpy(&blob[20], &past, 4);
    Save("vulkan_program_stages", "stage-past-the-end", blob.data(), blob.size());
}

// The constant data of a mixer of two groups with a send, a receive and a
// plug-in effect, two snapshots with an override and one exposed parameter.
MixerConstantData* MakeSeedMixerConstantData()
{
    // All arrays of the mixer lie in this allocator and are referred to by relative pointers. The
    // result belongs to the caller, who either releases it, as WriteMixerConstantSeeds does, or
    // hands it to a mixer.
    MixerDataAllocator& allocator = GetMixerDataAllocator();
    MixerConstantData* d = AllocateMixerConstantData(allocator);
    // Makes an array larger together with the count that belongs to it and returns its elements
    // for filling. The element type is derived from the pointer, so one helper serves all the
    // arrays.
    auto resize = [&](auto& pointer, uint32_t& count, uint32_t n)
    {
        using T = std::remove_pointer_t<decltype(pointer.Get())>;
        RelativeArrayRef<T> ref(pointer, count, &allocator);
        ref.Resize(n);
        return ref.Elements();
    };
    uint32_t shared = 0;
    MixerGroupRecord* groups = resize(d->groups, d->groupCount, 2);
    // Group 0 is the root and group 1 its child. The numbers of parameters here and below are
    // places in the list of values that each snapshot has.
    groups[1].parentIndex = 0;
    groups[1].volumeParameter = 1;
    MixerId* ids = resize(d->groupIds, shared, 2);
    ids[0] = MixerId{{1, 2, 3, 4}};
    ids[1] = MixerId{{5, 6, 7, 8}};
    MixerEffectRecord* effects = resize(d->effects, d->effectCount, 3);
    // Effect 0 sends from group 1 to effect 1, which receives in group 0. The target is the index
    // of an effect and not of a group, so the order of these records matters.
    effects[0].effectType = kMixerEffectSend;
    effects[0].groupIndex = 1;
    effects[0].sendTarget = 1;
    effects[0].levelParameter = 2;
    effects[1].effectType = kMixerEffectReceive;
    effects[1].groupIndex = 0;
    effects[2].effectType = kMixerEffectPluginBase;
    effects[2].groupIndex = 1;
    resize(effects[2].parameterIndices, effects[2].parameterCount, 1)[0] = 2;
    resize(d->effectIds, shared, 3);
    // One send needs one buffer between the two effects.
    d->sendBufferCount = 1;
    MixerSnapshotRecord* snapshots = resize(d->snapshotRecords, d->snapshotCount, 2);
    for (uint32_t i = 0; i < 2; ++i)
    {
        snapshots[i].nameHash = 100 + i;
        // Three values per snapshot, for the parameters 0 to 2 that the groups and effects refer
        // to. Parameter 1, the volume of the second group, is 0 in the first snapshot and -6 in
        // the second.
        float* values = resize(snapshots[i].values, snapshots[i].valueCount, 3);
        values[1] = -6.0f * float(i);
    }
    // The two arrays of overrides belong together and share one count: which parameter is meant,
    // and how it is blended. One of each says that parameter 1 goes its own way.
    resize(snapshots[1].overrideInterpolations, snapshots[1].overrideCount, 1)[0] = 1;
    resize(snapshots[1].overrideParameters, snapshots[1].overrideCount, 1)[0] = 1;
    resize(d->snapshotIds, shared, 2);
    // The names lie one after another, each with a zero at its end: 6 + 1 + 5 + 1 = 13 bytes. The
    // literal's own final zero is the last of them and is copied too.
    std::memcpy(resize(d->groupNames, d->groupNamesSize, 13), "Master\0Music", 13);
    std::memcpy(resize(d->pluginNames, d->pluginNamesSize, 5), "Echo", 5);
    resize(d->exposedNameHashes, d->exposedCount, 1)[0] = 77;
    resize(d->exposedTargets, shared, 1)[0] = 1;
    return d;
}

// The seed mixer's constant data in both byte orders.
void WriteMixerConstantSeeds()
{
    MixerDataAllocator& allocator = GetMixerDataAllocator();
    MixerConstantData* d = MakeSeedMixerConstantData();
    auto write = [&](auto& w)
    {
        // Reading uses this to tell whether the counts in the record agree with each other.
        // Writing has to supply it but has no use for the answer.
        bool agree = true;
        TransferMixerConstantData(w, *d, "m_MixerConstant", agree);
    };
    std::vector<uint8_t> bytes = WriteWith(write);
    Save("mixer_constant_data", "mixer", bytes.data(), bytes.size());
    bytes = WriteWith<MirroredWriter>(write);
    Save("mixer_constant_data", "mixer-other-byte-order", bytes.data(), bytes.size());
    // The data was made for this function alone and is given back to the allocator it came from,
    // after both forms have been written.
    FreeMixerConstantData(d, allocator);
}

// The sound mixer of those constant data with its two groups and two
// snapshots as the classes write them, and the mixer with constant data whose
// group index leaves its array, in both byte orders.
void WriteSoundMixerSeeds()
{
    ShutdownObjectSystem();
    InitObjectSystem();
    RegisterContentObjectClass();
    RegisterAssetClass();
    for (int32_t id : {kSoundMixerClassId, kMixerGroupClassId, kMixerSnapshotClassId})
        RegisterMixerClasses(id);
    GetTypeRegistry()->BuildIdTables();
    auto make = [](auto* type) {
        using T = std::remove_pointer_t<decltype(type)>;
        T* object = static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        object->Reset();
        return object;
    };
    auto* master = make(static_cast<MixerGroup*>(nullptr));
    master->SetName("Master");
    master->id = MixerId{{1, 2, 3, 4}};
    auto* music = make(static_cast<MixerGroup*>(nullptr));
    music->SetName("Music");
    music->id = MixerId{{5, 6, 7, 8}};
    // The links go by id, so both groups must exist before they are connected, and they have to
    // stay alive until the objects that name them have been stored.
    master->children.push_back(music->GetInstanceId());
    auto* quiet = make(static_cast<MixerSnapshot*>(nullptr));
    quiet->SetName("Quiet");
    // Makes a new mixer with its own constant data each time, because saving a mixer destroys it.
    // The groups and the snapshot are the same for both.
    auto mixer = [&](bool damaged) {
        SoundMixer* made = make(static_cast<SoundMixer*>(nullptr));
        made->SetName("Main");
        made->masterGroup = master->GetInstanceId();
        made->outputGroup = music->GetInstanceId();
        made->snapshots.push_back(quiet->GetInstanceId());
        // The snapshot is entered twice, since the constant data describes two and the numbers
        // have to agree.
        made->snapshots.push_back(quiet->GetInstanceId());
        made->startSnapshot = quiet->GetInstanceId();
        made->updateMode = 1;
        MixerConstantData* d = MakeSeedMixerConstantData();
        // There are two groups, so 7 is no valid parent. The change is made in the data before the
        // mixer gets it; from then on the data belongs to the mixer.
        if (damaged)
            d->groups.Get()[1].parentIndex = 7;
        made->SetConstantData(d);
        return made;
    };
    master->mixer = music->mixer = quiet->mixer = 1;
    // The mixers come first and the group and the snapshot after them, because each save destroys
    // its object and the mixers refer to the others.
    SaveTransferSeeds("sound_mixer_passes", "mixer", mixer(false));
    SaveTransferSeeds("sound_mixer_passes", "mixer-group-outside", mixer(true));
    SaveTransferSeeds("sound_mixer_passes", "group", master);
    SaveTransferSeeds("sound_mixer_passes", "snapshot", quiet);
    // The second group is not a seed by itself, so no helper destroys it.
    DestroySceneObject(music);
}

// Records of the VR registry target: an operation byte and a name field written
// by the registry's writer: the built-in devices added, looked up with another
// case and by a prefix, one removed, one held while removed, and a name longer
// than a field.
void WriteVrNameSeeds()
{
    std::vector<uint8_t> out;
    // Each record has the same length: the operation and a name field of fixed size. The field is
    // filled by the registry's own function, which also decides what happens to a name that is too
    // long.
    auto record = [&](uint8_t operation, const char* name) {
        char field[GANNET_VR_NAME_SIZE];
        SetVrNameText(field, name);
        out.push_back(operation);
        out.insert(out.end(), field, field + sizeof field);
    };
    for (const char* name : {kClosedRuntimeVrDeviceName, kStereoDisplayVrDeviceName, kSplitScreenVrDeviceName,
                             kOpenVrDeviceName, kNoneVrDeviceName})
        record(0, name);
    record(3 + 4 * 6, "openvr");
    // The device was added with another spelling, in capitals and small letters, so looking it up
    // shows whether case counts.
    record(2, "STEREODISPLAY");
    record(1, "StereoDisplay");
    record(0, "SplitScreen");
    Save("vr_name_fields", "built-in-devices", out.data(), out.size());
    out.clear();
    // Eighty letters are more than a field takes. The device is added and asked for with the full
    // name, then named once more with 63 letters.
    const std::string longName(80, 'Q');
    record(0, longName.c_str());
    record(3, longName.c_str());
    record(1, longName.substr(0, 63).c_str());
    Save("vr_name_fields", "long-name", out.data(), out.size());
}

// Attribute texts of clip curves and the edits scripts make with them.
void WriteClipCurveTextSeeds()
{
    using namespace std::string_literals;
    SaveText("curve_attribute", "transform-whole", "\x00m_LocalPosition"s);
    SaveText("curve_attribute", "transform-field", "\x00m_LocalPosition.x"s);
    SaveText("curve_attribute", "entity-active", "\x01m_IsActive"s);
    SaveText("curve_attribute", "material-colour", "\x02[1]._Color.g"s);
    SaveText("curve_attribute", "material-offset", "\x02_MainTex.offset.y"s);
    SaveText("curve_attribute", "material-bad-component", "\x02_Color.rx"s);
    SaveText("curve_attribute", "material-huge-index", "\x02[99999999999999999999]._Gloss"s);
    SaveText("curve_attribute", "material-builtin", "\x02_CameraWorldPos.x"s);
    // Four floats, low byte first: 0, 1, 1 and 2. The length of 16 is given because the data
    // begins with zero bytes.
    const std::string keys("\x00\x00\x00\x00\x00\x00\x80\x3f\x00\x00\x80\x3f\x00\x00\x00\x40", 16);
    // The literal is split after the first byte, because the path begins with the letter a, which
    // would otherwise be read as another digit of the escape.
    SaveText("clip_curve_editing", "position-x", "\x00" "arm/hand\0m_LocalPosition.x\0"s + keys);
    SaveText("clip_curve_editing", "anchored-position", "\x01" "arm\0m_LocalPosition.y\0"s + keys);
    SaveText("clip_curve_editing", "rotation-bad-letter", "\x00\0m_LocalRotation.q\0"s + keys);
    SaveText("clip_curve_editing", "script-float", "\x03" "a\0speed\0"s + keys);
    SaveText("clip_curve_editing", "not-legacy", "\x80" "a\0m_LocalScale.z\0"s + keys);
}

// The bit stream reads: a list of read kinds, then a stream that holds each of
// them once; and datagrams of the peer's connected-data layout (acknowledgement
// ranges, then messages of each reliability, a split piece, a system ping).
// Replica ids in each wire form; state streams of every kind, plain and
// delta, written by the stream itself against a previous state.
void WriteReplicaSeeds()
{
    {
        BitStream stream;
        // Pairs around a limit: 15 and 16, 16383 and 16384. On either side of such a limit the id
        // is written in another form, so the four ids together use all of them.
        for (const ReplicaId& id : {ReplicaId{15, 1023, 1}, ReplicaId{16, 1023, 1}, ReplicaId::Allocated(16383),
                                    ReplicaId::Allocated(16384)})
            id.Write(stream);
        Save("replica_id_read", "every_form", stream.GetData(), stream.GetBytesUsed());
    }
    for (const bool delta : {false, true})
    {
        // The values are variables because the same transfer function reads and writes and
        // therefore takes a reference.
        bool flag = true;
        uint8_t byte = 7;
        int16_t shortValue = -3;
        int32_t intValue = 1234;
        float floatValue = 0.5f;
        Vector3 vector(1, 2, 3);
        Quaternion rotation(0, 0, 0, 1);
        ReplicaId id = ReplicaId::Scene(9);
        String text("state");
        const uint8_t kinds[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
        // The previous state: the same kinds with other values.
        NetworkStateStream::StateBytes previous;
        {
            BitStream unused;
            // This stream is used only to collect the previous state; the bits it writes are
            // thrown away. The transfers have to be the same, in the same order, as those of the
            // real state below.
            NetworkStateStream make(unused, &previous, nullptr, 0, false);
            bool f = false;
            uint8_t b = 1;
            int16_t s = 2;
            // The integer, the rotation and the id are equal in both states, the others differ,
            // and the vector differs in one component. The delta thus has fields that changed and
            // fields that did not.
            int32_t i = 1234;
            float x = 0.25f;
            Vector3 v(1, 2, 4);
            Quaternion q(0, 0, 0, 1);
            ReplicaId r = ReplicaId::Scene(9);
            String t("old");
            make.TransferBool(f);
            make.TransferByte(b);
            make.TransferInt16(s);
            make.TransferInt32(i);
            make.TransferFloat(x, 0);
            make.TransferVector3(v, 0);
            make.TransferQuaternion(q, 0);
            make.TransferReplicaId(r);
            make.TransferString(t);
        }
        BitStream bits;
        NetworkStateStream::StateBytes next;
        // In the delta form the writer gets the previous state to compare with and collects the
        // next one. In the plain form it gets neither and writes everything.
        NetworkStateStream write = delta ? NetworkStateStream(bits, &next, previous.data(), int32_t(previous.size()), false)
                                         : NetworkStateStream(bits, false);
        write.TransferBool(flag);
        write.TransferByte(byte);
        write.TransferInt16(shortValue);
        write.TransferInt32(intValue);
        write.TransferFloat(floatValue, 0);
        write.TransferVector3(vector, 0);
        write.TransferQuaternion(rotation, 0);
        write.TransferReplicaId(id);
        write.TransferString(text);
        // The first byte has the number of kinds, 9, and the highest bit for a delta: 0x09 or
        // 0x89. The kinds, the length of the previous state in one byte, that state and the stream
        // follow.
        std::string seed(1, char((delta ? 0x80 : 0) | sizeof kinds));
        seed.append(reinterpret_cast<const char*>(kinds), sizeof kinds);
        seed += char(previous.size());
        seed.append(reinterpret_cast<const char*>(previous.data()), previous.size());
        seed.append(reinterpret_cast<const char*>(bits.GetData()), bits.GetBytesUsed());
        SaveText("state_stream_reads", delta ? "delta_every_kind" : "plain_every_kind", seed);
    }
}

// Call data for Hit(int32, float32, string, 3-vector, int32[], player, call
// information): whole, cut short, and with an array count far past its bytes.
void WriteRemoteCallArgumentSeeds()
{
    // The count that is written and the number of elements that follow are separate, so a call can
    // claim more than it has. In the sound call both are 3.
    auto call = [](int32_t count, uint32_t elements) {
        BitStream bits;
        NetworkStateStream write(bits, false);
        int32_t number = 42;
        float value = 2.5f;
        String text("h\xC3\xA9llo");
        Vector3 position(1, 2, 3);
        int32_t player = 5;
        std::vector<int32_t> list(elements, 7);
        write.TransferInt32(number);
        write.TransferFloat(value, 0);
        write.TransferString(text);
        write.TransferVector3(position, 0);
        write.TransferInt32(count);
        // An empty list has no data to point at, so nothing is written for it.
        if (!list.empty())
            write.TransferBytes(reinterpret_cast<uint8_t*>(list.data()), uint32_t(list.size() * 4));
        write.TransferInt32(player);
        return std::vector<uint8_t>(bits.GetData(), bits.GetData() + bits.GetBytesUsed());
    };
    const std::vector<uint8_t> whole = call(3, 3);
    Save("remote_call_arguments", "every_kind", whole.data(), whole.size());
    Save("remote_call_arguments", "cut_short", whole.data(), whole.size() / 2);
    // The largest count with three elements behind it. Multiplied by the size of an element it
    // does not fit 32 bits, so the check has to divide or count in a wider type.
    const std::vector<uint8_t> huge = call(0x7FFFFFFF, 3);
    Save("remote_call_arguments", "huge_count", huge.data(), huge.size());
}

// DNS replies as a server sends them: one question, then an A record or a
// CNAME whose target is written with a pointer back into the question.
void WriteDnsSeeds()
{
    // Twelve bytes with one question and one answer. All parts are strings with a given length,
    // since they are full of zeros.
    const std::string header("\x12\x34\x81\x80\x00\x01\x00\x01\x00\x00\x00\x00", 12);
    const std::string question("\x04host\x04test\x00\x00\x01\x00\x01", 15);
    // A pointer to offset 12, the first byte after the header, where the name of the question
    // begins. The answer thus repeats the name in two bytes.
    const std::string answerHead("\xC0\x0C", 2);
    // Type, class, time to live, a length of 4 and the four bytes of the address. The length has
    // to agree with the bytes behind it, and the string's count of 14 with all of them.
    SaveText("dns_answer", "address", header + question + answerHead + std::string("\x00\x01\x00\x01\x00\x00\x00\x3C\x00\x04\x0A\x01\x02\x03", 14));
    SaveText("dns_answer", "canonical_name",
             header + question + answerHead + std::string("\x00\x05\x00\x01\x00\x00\x00\x3C\x00\x08\x05other\xC0\x11", 18));
}

// Device-server traffic as our client reads it: the cookie's followers, a
// sender and a type name, then an analog, a button and a tracker message.
void WriteRemoteInputSeeds()
{
    uint8_t buffer[1024];
    std::string stream;
    // The functions fill the same buffer each time and return how much they used, so the message
    // has to be copied out before the next one is written.
    auto append = [&](uint32_t size) { stream.append(reinterpret_cast<const char*>(buffer), size); };
    append(WriteVrpnDescription(buffer, sizeof buffer, kVrpnSenderDescription, 5, "dev"));
    append(WriteVrpnDescription(buffer, sizeof buffer, kVrpnTypeDescription, 7, kVrpnAnalogMessage));
    // Three numbers of 8 bytes, high byte first: 2 for the number of channels, then 1 and 3 as
    // their values. The count is a floating-point number as well.
    const uint8_t analog[] = {0x40, 0x00, 0, 0, 0, 0, 0, 0, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0x40, 0x08, 0, 0, 0, 0, 0, 0};
    append(WriteVrpnMessage(buffer, sizeof buffer, 5, 7, analog, sizeof analog));
    const uint8_t button[] = {0, 0, 0, 3, 0, 0, 0, 1};
    append(WriteVrpnMessage(buffer, sizeof buffer, 5, 8, button, sizeof button));
    // The sensor is number 1, and the position's first coordinate is 1, set by its two highest
    // bytes. The size is 8 bytes and seven numbers of 8 bytes, three for the place and four for
    // the rotation.
    uint8_t tracker[64] = {0, 0, 0, 1};
    tracker[8] = 0x3F, tracker[9] = 0xF0;
    append(WriteVrpnMessage(buffer, sizeof buffer, 5, 9, tracker, sizeof tracker));
    SaveText("remote_input_device_messages", "every_kind", stream);
    SaveText("node_address", "scheme", "udp://10.0.0.5:7000");
    SaveText("node_address", "any_host", "*:7000");
    SaveText("node_address", "any_port", "10.0.0.5:*");
    // Four random words, then bytes the input and time snapshots read as they can.
    std::string state(16 + 400, '\0');
    state[0] = 1;
    SaveText("frame_state_reader", "short_state", state);
}

// Builds everything the peer may receive, from single values up to whole packets, with the
// project's own bit stream, so the bits are placed as a real sender would place them. The first
// bytes of a datagram are written by hand each time and must be the same in all of them.
void WritePeerSeeds()
{
    {
        BitStream stream;
        // The number of reads, then the kinds 0 to 8. The values below come in the same order, one
        // of each kind. After the single bit of the first one, all others begin in the middle of a
        // byte.
        const uint8_t ops[] = {9, 0, 1, 2, 3, 4, 5, 6, 7, 8};
        stream.WriteBytes(ops, sizeof ops);
        stream.Write(true);
        stream.Write(uint8_t(0x12));
        stream.Write(uint16_t(0x3456));
        stream.Write(int32_t(-5));
        stream.Write(uint64_t(0x0102030405060708ull));
        stream.Write(2.5f);
        stream.Write(SystemAddress::FromNet(MakeLoopbackAddress(1)));
        stream.WriteLengthPrefixed("password", 8);
        WriteCompressedString(stream, String("compressed name"));
        Save("bit_stream_reads", "every_kind", stream.GetData(), stream.GetBytesUsed());
    }
    // What the helper below needs to write one message. Fields that a kind of message does not
    // have are given as 0 and left out there.
    struct Message
    {
        uint8_t flags;
        uint32_t number;
        uint8_t channel;
        uint32_t index;
        bool split;
        const char* text;
    };
    auto datagram = [](const char* name, std::initializer_list<std::pair<uint32_t, uint32_t>> acks,
                       std::initializer_list<Message> messages) {
        BitStream stream;
        stream.Write(uint8_t(0xA7));
        stream.Write(uint8_t(2));
        stream.Write(uint8_t(5));
        stream.Write(uint16_t(acks.size()));
        for (const auto& [first, last] : acks)
        {
            stream.Write(first);
            stream.Write(last);
        }
        for (const Message& message : messages)
        {
            // The low three bits decide which fields follow. Kinds from 2 on have a message
            // number; kind 1 and those from 3 on have a channel and an index. Kind 0 has neither,
            // and kind 2 just the number.
            const uint8_t reliability = message.flags & 7;
            stream.Write(message.flags);
            if (reliability >= 2)
                stream.Write(message.number);
            if (reliability == 1 || reliability >= 3)
            {
                stream.Write(message.channel);
                stream.Write(message.index);
            }
            // The piece's fields are written when this is set, and the reader looks for them when
            // bit 0x08 is in the flags. The two have to be given together, as in 3 | 0x08.
            if (message.split)
            {
                stream.Write(uint16_t(1));
                stream.Write(uint32_t(0));
                stream.Write(uint32_t(2));
            }
            const uint16_t length = uint16_t(std::strlen(message.text));
            stream.Write(length);
            stream.WriteBytes(message.text, length);
        }
        Save("peer_datagram", name, stream.GetData(), stream.GetBytesUsed());
    };
    datagram("unreliable", {}, {{0, 0, 0, 0, false, "\xC8" "hello"}});
    // Two messages in one datagram. Their numbers and their places in the channel both go up by
    // one, so they can be delivered at once.
    datagram("reliable_ordered", {}, {{3, 0, 0, 0, false, "\xC8" "first"}, {3, 1, 0, 1, false, "\xC8" "second"}});
    // The message with index 5 comes before the one with index 3 on the same channel, so the
    // second is out of date when it arrives.
    datagram("sequenced", {}, {{1, 0, 0, 5, false, "\xC8" "newer"}, {4, 2, 0, 3, false, "\xC8" "older"}});
    datagram("acks", {{0, 3}, {7, 7}}, {});
    // A range across the wrap of the numbers, and ranges as a receiver sends
    // them with its recent numbers named again: side by side and after the
    // new ones.
    datagram("acks_across_the_wrap", {{0xFFFFFFF0u, 5}}, {});
    // The ranges are not in order: 300 comes first, the old ones from 0 to 299 follow, and 302 is
    // missing.
    datagram("acks_repeated", {{300, 301}, {0, 255}, {256, 299}, {303, 310}}, {});
    datagram("split_piece", {}, {{3 | 0x08, 4, 0, 2, true, "\xC8" "half"}});
    datagram("system_ping", {}, {{0x10, 0, 0, 0, false, "\x01\x00\x00\x00\x00\x00\x00\x00\x01"}});
    datagram("timestamp", {}, {{2, 5, 0, 0, false, "\x1B\x00\x00\x00\x00\x00\x00\x10\x00\xC8"}});
    // Ordered messages and a split piece ahead of their channels' next index:
    // held for later within the connection's budget.
    datagram("reliable_ordered_ahead", {}, {{3, 0, 5, 9, false, "\xC8" "later"}, {3, 1, 5, 12, false, "\xC8" "later still"}});
    datagram("split_ordered_ahead", {}, {{3 | 0x08, 4, 2, 7, true, "\xC8" "half"}});
    // Acknowledgements wider than anything sent, and a piece of a split that
    // claims the largest count.
    {
        std::vector<std::pair<uint32_t, uint32_t>> wide;
        // Each range has 65,536 numbers and begins where the one before ends, so 96 of them cover
        // everything up to 6,291,455. A reader that walked through them one number at a time would
        // take very long.
        for (uint32_t i = 0; i < 96; ++i)
            wide.emplace_back(i * 65536, i * 65536 + 65535);
        BitStream stream;
        stream.Write(uint8_t(0xA7));
        stream.Write(uint8_t(2));
        stream.Write(uint8_t(5));
        stream.Write(uint16_t(wide.size()));
        for (const auto& [first, last] : wide)
        {
            stream.Write(first);
            stream.Write(last);
        }
        Save("peer_datagram", "wide_acks", stream.GetData(), stream.GetBytesUsed());
        BitStream piece;
        piece.Write(uint8_t(0xA7));
        piece.Write(uint8_t(2));
        piece.Write(uint8_t(5));
        piece.Write(uint16_t(0));
        // Reliable without order, and a piece. So a message number follows, but no channel and no
        // index, and after that the fields of the piece.
        piece.Write(uint8_t(2 | 0x08));
        piece.Write(uint32_t(0));
        piece.Write(uint16_t(9));
        piece.Write(uint32_t(3000));
        piece.Write(uint32_t(2995));
        const std::string bytes(1200, 'p');
        piece.Write(uint16_t(bytes.size()));
        piece.WriteBytes(bytes.data(), uint32_t(bytes.size()));
        Save("peer_datagram", "split_claims_largest_count", piece.GetData(), piece.GetBytesUsed());
    }
    // Connect requests: without a cookie (answered with one), with a cookie
    // that is not the server's, sealed with a cookie, both of those older than
    // the session they would replace; and the cookie answer a server sends.
    auto request = [](const char* name, bool secure, bool withCookie, uint64_t clientTime = 1000) {
        // The request has a fixed beginning, two switches and then parts that depend on them. The
        // time is an argument, because a request with an older time than the session's is treated
        // differently.
        BitStream stream;
        stream.Write(uint8_t(0xA7));
        stream.Write(uint8_t(2));
        stream.Write(uint8_t(1));
        stream.Write(uint64_t(0x1122334455667788ull));
        stream.Write(clientTime);
        stream.Write(uint64_t(0x0102030405060708ull));
        stream.Write(secure);
        stream.Write(withCookie);
        // The two switches are single bits. What follows is read as whole bytes, so the stream
        // moves on to the next byte first.
        stream.AlignWrite();
        const uint8_t cookie[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        if (withCookie)
            stream.WriteBytes(cookie, sizeof cookie);
        if (secure)
        {
            // Key and sealed part have the right sizes but no meaning: nothing was sealed with
            // this key. The request is well formed and fails when it is opened.
            const uint8_t key[32] = {9};
            stream.Write(uint32_t(0));
            stream.WriteBytes(key, sizeof key);
            const uint8_t sealed[20] = {};
            stream.Write(uint16_t(sizeof sealed));
            stream.WriteBytes(sealed, sizeof sealed);
        }
        else
            stream.WriteLengthPrefixed("pw", 2);
        Save("peer_datagram", name, stream.GetData(), stream.GetBytesUsed());
    };
    // Five requests: without a cookie, with one, sealed with one, and the last two once more with
    // a time of 0 in place of 1,000.
    request("connect_request", false, false);
    request("connect_request_foreign_cookie", false, true);
    request("connect_request_sealed", true, true);
    request("connect_request_stale", false, true, 0);
    request("connect_request_sealed_stale", true, true, 0);
    {
        BitStream stream;
        stream.Write(uint8_t(0xA7));
        stream.Write(uint8_t(2));
        stream.Write(uint8_t(7));
        stream.Write(uint64_t(1000));
        const uint8_t cookie[16] = {0xC0, 0x0C, 0x1E};
        stream.WriteBytes(cookie, sizeof cookie);
        Save("peer_datagram", "connect_cookie", stream.GetData(), stream.GetBytesUsed());
    }

    // Packets for the network manager: each a length byte, then the packet.
    BitStream packets;
    // The target splits its input by these lengths. One byte holds at most 255, which all packets
    // here stay below.
    auto packet = [&](const BitStream& bytes) {
        packets.Write(uint8_t(bytes.GetBytesUsed()));
        packets.WriteBytes(bytes.GetData(), bytes.GetBytesUsed());
    };
    // Packets that have nothing but their number. For those that should carry more, this is also
    // the shortest packet there can be.
    for (uint8_t id : {uint8_t(1), uint8_t(15), uint8_t(18), uint8_t(23), uint8_t(26), uint8_t(28), uint8_t(250)})
    {
        BitStream one;
        one.Write(id);
        packet(one);
    }
    // A packet within a packet: the number for a time stamp, the time and then the number of the
    // packet it belongs to. The reader has to skip the first nine bytes before it can tell what it
    // has.
    BitStream stamped;
    stamped.Write(uint8_t(27));
    stamped.Write(uint64_t(4096));
    stamped.Write(uint8_t(16));
    packet(stamped);
    BitStream guid;
    guid.Write(uint8_t(69));
    guid.Write(uint64_t(123456789));
    packet(guid);
    BitStream punch;
    punch.Write(uint8_t(73));
    punch.Write(true);
    packet(punch);
    // A call by a name that nobody has registered, with the length of its arguments in bits and
    // one byte of them.
    BitStream call;
    call.Write(uint8_t(11));
    WriteCompressedString(call, String("NoSuchCall"));
    call.Write(uint32_t(8));
    call.Write(uint8_t(0x5A));
    packet(call);
    // A packet sent on for somebody else: the sender's address stands before the number of the
    // packet itself.
    BitStream relayed;
    relayed.Write(uint8_t(135));
    relayed.Write(SystemAddress::FromNet(MakeLoopbackAddress(4000)));
    relayed.Write(uint8_t(131));
    relayed.Write(int32_t(1));
    packet(relayed);
    Save("network_manager_packets", "library_ids", packets.GetData(), packets.GetBytesUsed());

    // A connection accepted, then join answers: well formed, with a block
    // count beyond its bytes, and with a block that holds no valid id.
    BitStream joins;
    auto joinPacket = [&](const BitStream& bytes) {
        joins.Write(uint8_t(bytes.GetBytesUsed()));
        joins.WriteBytes(bytes.GetData(), bytes.GetBytesUsed());
    };
    // The answers to a join are only looked at after a connection has been accepted, so this
    // packet has to be the first.
    BitStream accepted;
    accepted.Write(uint8_t(14));
    joinPacket(accepted);
    // The fifth number is the count of id blocks. The first list has two blocks and both ids, the
    // second claims a million and has none, the third has one whose id is far too large.
    for (const std::vector<int32_t>& fields : {std::vector<int32_t>{1, 0, 1, 50, 2, 1, 2},
                                               std::vector<int32_t>{1, 0, 1, 50, 1000000},
                                               std::vector<int32_t>{1, 0, 1, 50, 1, 0x7FFFFFF0}})
    {
        BitStream answer;
        answer.Write(uint8_t(129));
        for (int32_t field : fields)
            answer.Write(field);
        joinPacket(answer);
    }
    Save("network_manager_packets", "join_answers", joins.GetData(), joins.GetBytesUsed());

    // Relay replies (refused, a public port, cut short) and a relayed state
    // update behind a time stamp.
    BitStream relay;
    auto relayPacket = [&](const BitStream& bytes) {
        relay.Write(uint8_t(bytes.GetBytesUsed()));
        relay.WriteBytes(bytes.GetData(), bytes.GetBytesUsed());
    };
    // The port of 0 is the refusal, any other the public port. The two replies are the same
    // otherwise.
    for (uint16_t port : {uint16_t(0), uint16_t(7777)})
    {
        BitStream reply;
        reply.Write(uint8_t(136));
        reply.Write(int32_t(1));
        reply.Write(port);
        relayPacket(reply);
    }
    BitStream shortReply;
    shortReply.Write(uint8_t(136));
    // One byte where four are expected, so the reply ends within its first number.
    shortReply.Write(uint8_t(1));
    relayPacket(shortReply);
    BitStream relayedState;
    relayedState.Write(uint8_t(135));
    relayedState.Write(SystemAddress::FromNet(MakeLoopbackAddress(4001)));
    relayedState.Write(uint8_t(27));
    relayedState.Write(uint64_t(5000));
    relayedState.Write(uint8_t(127));
    relayedState.Write(uint16_t(3));
    relayPacket(relayedState);
    Save("network_manager_packets", "relay_replies", relay.GetData(), relay.GetBytesUsed());
}

// Packets from the host registry: each a 16-bit length, then the packet.
void WriteHostRegistrySeeds()
{
    BitStream packets;
    // The length takes two bytes here and not one, as a table of hosts is longer than 255 bytes.
    auto packet = [&](const BitStream& bytes) {
        packets.Write(uint16_t(bytes.GetBytesUsed()));
        packets.WriteBytes(bytes.GetData(), bytes.GetBytesUsed());
    };
    // An answer with one host row of every column, and one with a short address list.
    DatabaseTable table;
    const DatabaseCellType types[13] = {DatabaseCellType::Numeric, DatabaseCellType::Numeric, DatabaseCellType::Numeric,
                                        DatabaseCellType::Numeric, DatabaseCellType::Numeric, DatabaseCellType::Text,
                                        DatabaseCellType::Numeric, DatabaseCellType::Numeric, DatabaseCellType::Numeric,
                                        DatabaseCellType::Binary,  DatabaseCellType::Numeric, DatabaseCellType::Text,
                                        DatabaseCellType::Text};
    // The names are c0 to c12. The types have to come in the order the reader expects, as the
    // columns are used by their position.
    for (int i = 0; i < 13; ++i)
        table.columns.push_back({String(("c" + std::to_string(i)).c_str()), types[i]});
    for (uint32_t rowId : {1u, 2u})
    {
        DatabaseTable::Row row;
        row.rowId = rowId;
        // A cell for every column. Only four of them are filled, each according to the type of its
        // column; the others stay empty, which the reader must accept.
        row.cells.resize(13);
        row.cells[5].SetText(String("Grand prix"));
        const uint8_t addresses[48] = {'1', '0', '.', '0', '.', '0', '.', '1'};
        // The addresses take a fixed 48 bytes. The second row has 40, so the list of addresses
        // ends early while the row is otherwise the same.
        row.cells[9].SetBinary(addresses, rowId == 1 ? 48 : 40);
        row.cells[10].SetNumeric(7000);
        row.cells[12].SetText(String("12345"));
        table.rows.push_back(std::move(row));
    }
    BitStream answer;
    answer.Write(uint8_t(78));
    table.Serialize(answer);
    packet(answer);
    BitStream rowId;
    rowId.Write(uint8_t(200));
    rowId.Write(int32_t(17));
    packet(rowId);
    BitStream redirect;
    redirect.Write(uint8_t(201));
    redirect.Write(SystemAddress::FromNet(MakeLoopbackAddress(23467)));
    redirect.Write(SystemAddress::FromNet(MakeLoopbackAddress(50006)));
    packet(redirect);
    // Five bytes of text follow in every notice, and only the first length says so. The others
    // claim none, far more than there are, and a negative number.
    for (int32_t length : {5, 0, 1000, -1})
    {
        BitStream notice;
        notice.Write(uint8_t(202));
        notice.Write(length);
        notice.WriteBytes("hello", 5);
        packet(notice);
    }
    for (uint8_t id : {uint8_t(14), uint8_t(15), uint8_t(19), uint8_t(20), uint8_t(79), uint8_t(250)})
    {
        BitStream one;
        one.Write(id);
        packet(one);
    }
    Save("host_registry_packets", "registry_messages", packets.GetData(), packets.GetBytesUsed());
}

// Packets for the reachability tester's poll: a test kind byte, then packets
// (a length byte and the bytes).
void WriteReachabilitySeeds()
{
    // One seed for each result the test can have. The first byte chooses the test, then come two
    // packets with their lengths: the accepted connection, which is number 14, and a message of
    // two bytes with the result.
    for (uint8_t kind = 0; kind <= 5; ++kind)
    {
        const uint8_t seed[] = {0, 1, 14, 2, 108, kind};
        Save("reachability_poll", "nat_kind_" + std::to_string(kind), seed, sizeof seed);
    }
    // Another kind of test. The connection comes first here too, followed by the reply to the
    // probe.
    const uint8_t probe[] = {1, 1, 14, 1, 254};
    Save("reachability_poll", "probe_reply", probe, sizeof probe);
    // Four packets of one byte each. The second number of every pair is the packet, the first its
    // length.
    const uint8_t events[] = {1, 1, 250, 1, 16, 1, 108, 1, 20};
    Save("reachability_poll", "events", events, sizeof events);
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: fuzz_seed_writer <corpus folder>\n");
        return 2;
    }
    // Must be the first step after the arguments have been checked: every writer saves below this
    // folder, and some read from it.
    g_Root = argv[1];
    // Registers the classes of the first object files. Later writers bring down the object system
    // and register their own set, so the object files have to be written before any of them.
    SetUpStoredObjectClasses();
    WriteObjectFiles();
    WritePeerSeeds();
    WriteHostRegistrySeeds();
    WriteReachabilitySeeds();
    WriteReplicaSeeds();
    // The writers that live in headers of their own do not know the corpus folder. They are given
    // this small function, through which their seeds take the same way and the same check for
    // failure as all others.
    WriteTransportSeeds([](const char* target, const std::string& name, const void* bytes, size_t size)
                        { Save(target, name, bytes, size); });
    WriteLightingGatherSeeds([](const char* target, const std::string& name, const void* bytes, size_t size)
                             { Save(target, name, bytes, size); });
    WriteLightingDataBlockSeeds([](const char* target, const std::string& name, const void* bytes, size_t size)
                                { Save(target, name, bytes, size); });
    WriteLightingSolveSeeds([](const char* target, const std::string& name, const void* bytes, size_t size)
                            { Save(target, name, bytes, size); });
    WriteLightingInstanceGatherSeeds([](const char* target, const std::string& name, const void* bytes, size_t size)
                                     { Save(target, name, bytes, size); });
    WriteLightingCubemapSolveSeeds([](const char* target, const std::string& name, const void* bytes, size_t size)
                                   { Save(target, name, bytes, size); });
    WriteLightingDataFileSeeds([](const char* target, const std::string& name, const void* bytes, size_t size)
                               { Save(target, name, bytes, size); });
    WriteLightingObjectSeeds([](const char* target, const std::string& name, const void* bytes, size_t size)
                             { Save(target, name, bytes, size); });
    WriteLightingFileReaderSeeds([](const char* target, const std::string& name, const void* bytes, size_t size)
                                 { Save(target, name, bytes, size); });
    WriteLightingVisibilitySeeds([](const char* target, const std::string& name, const void* bytes, size_t size)
                                 { Save(target, name, bytes, size); });
    WriteLightingEntrySectionSeeds([](const char* target, const std::string& name, const void* bytes, size_t size)
                                   { Save(target, name, bytes, size); });
    WriteLightingInputSamplingSeeds([](const char* target, const std::string& name, const void* bytes, size_t size)
                                    { Save(target, name, bytes, size); });
    WriteDnsSeeds();
    WriteRemoteInputSeeds();
    WriteAssetObjectSeeds();
    WriteBlockDecoderSeeds();
    WriteImageCodecSeeds();
    WriteMjpegFrameSeeds();
    WriteTextureStreamSeeds();
    WritePackageArchiveSeeds();
    WriteArchiveWriterPlanSeeds();
    WriteDiskCacheInfoSeeds();
    WriteCompressionSeeds();
    WritePreferenceSeeds();
    WriteTextSeeds();
    WriteJsonReaderSeeds();
    WriteJsonObjectTransferSeeds();
    WriteRemoteCallArgumentSeeds();
    WriteClipCurveTextSeeds();
    WriteGuiSkinSeeds();
    WriteHidSeeds();
    WriteHostFrameBlockSeeds();
    WriteVisibilityDataSeeds();
    WriteVisibilityQuerySeeds();
    WriteShaderSeeds();
    WriteComputeShaderSeeds();
    WriteProgramBlobSeeds();
    WriteGraphicsOptionsSeeds();
    WriteShaderWarmupSetSeeds();
    WriteMaterialSeeds();
    WriteGeneratedMaterialSeeds();
    WriteProceduralPackageSeeds();
    WriteOutputCacheFileSeeds();
    WriteInputTextSeeds();
    WriteTextureSeeds();
    WriteTextureFamilySeeds();
    WriteSpriteSeeds();
    WriteRenderTextureSeeds();
    WriteCurveSeeds();
    WriteParticleParameterSeeds();
    WriteAnimationRecordSeeds();
    WriteMixerConstantSeeds();
    WriteRigDescriptionSeeds();
    WriteClipAssetSeeds();
    WriteClipEventSeeds();
    WriteControllerOverrideSeeds();
    WriteControllerAssetSeeds();
    WriteCharacterRigSeeds();
    // Stands after the writers of objects, textures, shaders, materials and sprites, whose files
    // it reads. Moved further up it would find none on a first run and old ones on any later one.
    WritePlayerSeeds();
    WriteTransformSeeds();
    WriteCullingSeeds();
    WriteGeneratorPackageSeeds();
    WriteOutlineSeeds();
    WriteVertexDataSeeds();
    WriteScriptAssetSeeds();
    WriteSceneEffectSeeds();
    WriteMeshRecordSeeds();
    WriteDxbcSeeds();
    WriteD3D11ProgramDataSeeds();
    WriteD3D12ProgramDataSeeds();
    WriteCompressedSpirvSeeds();
    WriteLightSeeds();
    WriteCameraSeeds();
    WriteEnvironmentProbeSeeds();
    WriteSceneRenderOptionsSeeds();
    WritePhysics2DSeeds();
    WriteQualityAndLodSeeds();
    WriteTerrainSeeds();
    WriteWindSeeds();
    WriteCanvasSeeds();
    WriteLineRendererSeeds();
    WriteLightingChunkStreamSeeds();
    WritePrecomputedLightingMapSeeds();
    WriteBakedLightingSettingsSeeds();
    WriteColliderSeeds();
    WriteJointSeeds();
    WriteWheelClothSeeds();
    WritePhysics2DShapeSeeds();
    WriteCookedMeshSeeds();
    WriteConvexCookingSeeds();
    WritePhysics2DJointSeeds();
    WriteForceAreaSeeds();
    WriteImpostorSeeds();
    WriteParticleSystemSeeds();
    WriteParticleRendererSeeds();
    WriteLegacyParticleSeeds();
    WriteNavigationSeeds();
    WriteAnalyticsSeeds();
    // Last: it builds a type registry of its own.
    WritePhysicsManagerSeeds();
    WriteAudioManagerSeeds();
    WriteSoundClipSeeds();
    WriteVideoSeeds();
    WriteSoundEmitterSeeds();
    WriteAnimatorSeeds();
    WriteClipPlayerSeeds();
    WriteAudioFilterSeeds();
    WriteAudioSoundSeeds();
    WriteSoundMixerSeeds();
    WriteVrNameSeeds();
    WriteFontSeeds();
    // The status is that of the whole run. Seeds are saved even when one of them failed its check,
    // so it is this number, not the presence of files, that tells whether the corpus is good.
    return g_Failed ? 1 : 0;
}
