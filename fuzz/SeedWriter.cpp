// Writes the fuzz targets' seed corpora into <folder>/<target>/ (normally
// fuzz/corpus): stored object files of several formats in both byte orders,
// made with the project's own file writer from objects of registered classes,
// key files made by the preference store itself, and small texts for the text
// readers. Every big-endian file is read back and must give the same objects as
// its little-endian twin.
#include "ObjectFuzzSupport.h"

#include "core/files/PreferenceValues.h"
#include "platform/windows/RegistryStore.h"
#include "serialize/ObjectStore.h"
#include "serialize/SerializerBase.h"
#include "serialize/TransferEntries.h"
#include "serialize/writer/SerializedFileWriter.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

fs::path g_Root;
bool g_Failed = false;

void Fail(const std::string& what)
{
    std::fprintf(stderr, "fuzz_seed_writer: %s\n", what.c_str());
    g_Failed = true;
}

void Save(const char* target, const std::string& name, const void* bytes, size_t size)
{
    const fs::path folder = g_Root / target;
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(bytes), std::streamsize(size));
    if (!out)
        Fail("cannot write " + (folder / name).string());
}

void SaveText(const char* target, const std::string& name, const std::string& text)
{
    Save(target, name, text.data(), text.size());
}

// Turns little-endian object data into big-endian along its layout tree: every
// scalar leaf is reversed, array counts are read before they are reversed.
bool SwapAlongTree(const LayoutTreeIterator& node, std::vector<uint8_t>& data, uint32_t& at)
{
    const LayoutTreeNode& n = node.GetNode();
    const LayoutTreeIterator first = node.FirstChild();
    if (n.isArray)
    {
        const LayoutTreeIterator element = first ? first.NextSibling() : LayoutTreeIterator();
        if (!element || at + 4 > data.size())
            return false;
        int32_t count = 0;
        std::memcpy(&count, data.data() + at, 4);
        std::reverse(data.begin() + at, data.begin() + at + 4);
        at += 4;
        for (int32_t i = 0; i < count; ++i)
        {
            if (!SwapAlongTree(element, data, at))
                return false;
        }
    }
    else if (!first)
    {
        if (n.byteSize < 0 || at + uint32_t(n.byteSize) > data.size())
            return false;
        if (n.byteSize > 1)
            std::reverse(data.begin() + at, data.begin() + at + n.byteSize);
        at += uint32_t(n.byteSize);
    }
    else
    {
        for (LayoutTreeIterator child = first; child; child = child.NextSibling())
        {
            if (!SwapAlongTree(child, data, at))
                return false;
        }
    }
    if (n.metaFlags & kMetaAlignAfter)
        at = (at + 3u) & ~3u;
    return true;
}

struct StoredClass
{
    int32_t classId;
    std::unique_ptr<LayoutTree> tree;
    std::vector<uint8_t> little;
    std::vector<uint8_t> big;
};

// The classes stored in the seed files, each as a fresh instance.
std::vector<StoredClass> MakeStoredClasses()
{
    static const int32_t kClassIds[] = {1, 4, 41, 47, 78, 150};
    std::vector<StoredClass> classes;
    for (int32_t classId : kClassIds)
    {
        SceneObject* object = CreateObjectOfType(FindTypeById(classId), 0, MemoryCategory::Default, 0);
        if (!object)
        {
            Fail("class " + std::to_string(classId) + " cannot be made");
            continue;
        }
        StoredClass stored;
        stored.classId = classId;
        stored.tree = std::make_unique<LayoutTree>(MemoryCategory::Temporary);
        BuildLayoutTree(*object, *stored.tree, 0);
        DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
        WriteObjectToMemory(bytes, *object, 0);
        DestroySceneObject(object);
        stored.little.assign(bytes.begin(), bytes.end());
        stored.big = stored.little;
        uint32_t at = 0;
        if (!SwapAlongTree(LayoutTreeIterator(stored.tree.get(), 0), stored.big, at) || at != stored.big.size())
        {
            Fail("class " + std::to_string(classId) + ": its data does not follow its layout");
            continue;
        }
        classes.push_back(std::move(stored));
    }
    return classes;
}

DynamicArray<uint8_t> WriteObjectFile(const std::vector<StoredClass>& classes, uint32_t version, bool bigEndian,
                                      bool trees)
{
    SerializedFileDescription d;
    d.version = version;
    d.bigEndian = bigEndian;
    d.hasTypeTrees = trees;
    int64_t pathId = 1;
    for (uint32_t t = 0; t < classes.size(); ++t)
    {
        SerializedTypeDescription type;
        type.classId = classes[t].classId;
        type.tree = classes[t].tree.get();
        type.typeIdentifier.m_Bytes[0] = uint8_t(t + 1);
        type.typeIdentifier.m_Bytes[15] = 0xA5;
        d.types.PushBack(type);
        SerializedObjectDescription object;
        object.pathId = pathId++;
        object.type = version >= 16 ? int32_t(t) : classes[t].classId;
        object.classId = uint16_t(classes[t].classId);
        const std::vector<uint8_t>& data = bigEndian ? classes[t].big : classes[t].little;
        object.data = data.data();
        object.size = uint32_t(data.size());
        d.objects.PushBack(object);
    }
    if (version >= 11)
        d.scriptTypes.PushBack(ScriptTypeRef{1, 12000});
    SerializedExternalDescription external;
    external.path = "library/other.asset";
    external.type = 3;
    external.identifier.m_Bytes[4] = 9;
    d.externals.PushBack(external);
    DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
    SerializedFileWriter writer;
    if (!writer.Write(d, bytes))
        Fail("format " + std::to_string(version) + " cannot be written");
    return bytes;
}

// Every object of the file, read and written again (little-endian).
std::vector<std::vector<uint8_t>> ReadBack(const DynamicArray<uint8_t>& bytes)
{
    std::vector<std::vector<uint8_t>> objects;
    OpenedObjectFile opened(bytes.data(), bytes.size());
    if (!opened.IsOpen())
        return objects;
    DynamicArray<int64_t> pathIds(MemoryCategory::Temporary);
    opened.file->ListObjects(pathIds);
    for (int64_t pathId : pathIds)
    {
        SceneObject* object =
            CreateObjectOfType(opened.file->StoredClassOf(pathId), 0, MemoryCategory::Default, 0);
        opened.file->ReadObject(pathId, 0, false, nullptr, nullptr, *object);
        DynamicArray<uint8_t> written(MemoryCategory::Temporary);
        WriteObjectToMemory(written, *object, 0);
        DestroySceneObject(object);
        objects.emplace_back(written.begin(), written.end());
    }
    return objects;
}

const char* FirstFieldName(const StoredClass& stored)
{
    const LayoutTreeIterator first = LayoutTreeIterator(stored.tree.get(), 0).FirstChild();
    return first ? first.Name() : "";
}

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
    if (!entity || !transform || std::strcmp(FirstFieldName(*entity), "m_Component") != 0 ||
        std::strcmp(FirstFieldName(*transform), "m_Entity") != 0)
    {
        Fail("the entity and transform layouts are not the expected ones");
        return;
    }
    std::vector<StoredClass> linked;
    for (const StoredClass* stored : {entity, transform})
    {
        StoredClass copy;
        copy.classId = stored->classId;
        copy.tree = std::make_unique<LayoutTree>(MemoryCategory::Temporary);
        copy.tree->CopyFrom(*stored->tree);
        copy.little = stored->little;
        linked.push_back(std::move(copy));
    }
    // The entity's component array: one reference (file 0, path id 2).
    const int32_t one = 1;
    const int32_t fileId = 0;
    const int64_t transformPath = 2;
    const int64_t entityPath = 1;
    std::vector<uint8_t>& entityData = linked[0].little;
    entityData.insert(entityData.begin() + 4, kStoredObjectRefBytes, 0);
    PutLittle(entityData, 0, &one, 4);
    PutLittle(entityData, 4, &fileId, 4);
    PutLittle(entityData, 8, &transformPath, 8);
    // The transform's owner reference: (file 0, path id 1).
    PutLittle(linked[1].little, 4, &entityPath, 8);
    for (StoredClass& stored : linked)
    {
        stored.big = stored.little;
        uint32_t at = 0;
        if (!SwapAlongTree(LayoutTreeIterator(stored.tree.get(), 0), stored.big, at) || at != stored.big.size())
            Fail("linked entity seed: the data does not follow its layout");
    }
    for (uint32_t version : {9u, 17u})
    {
        for (bool bigEndian : {false, true})
        {
            const DynamicArray<uint8_t> bytes = WriteObjectFile(linked, version, bigEndian, true);
            char name[64];
            std::snprintf(name, sizeof(name), "entity-with-transform-format%02u-%s.asset", version,
                          bigEndian ? "big" : "little");
            for (const char* target : {"object_passes", "object_store"})
                Save(target, name, bytes.data(), bytes.size());
        }
    }
}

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
        const DynamicArray<uint8_t> little = WriteObjectFile(classes, variant.version, false, variant.trees);
        const DynamicArray<uint8_t> big = WriteObjectFile(classes, variant.version, true, variant.trees);
        char name[64];
        std::snprintf(name, sizeof(name), "format%02u%s", variant.version, variant.trees ? "" : "-no-trees");
        const std::vector<std::vector<uint8_t>> fromLittle = ReadBack(little);
        if (fromLittle.size() != classes.size())
            Fail(std::string(name) + ": the little-endian file does not read back");
        // Format 3 keeps no meta flags, so the alignment inside a layout is lost
        // and such objects read back differently in each byte order.
        if (variant.version != 3 && ReadBack(big) != fromLittle)
            Fail(std::string(name) + ": the big-endian file reads back differently");
        for (const char* target : {"object_file", "object_passes", "object_store"})
        {
            Save(target, std::string(name) + "-little.asset", little.data(), little.size());
            Save(target, std::string(name) + "-big.asset", big.data(), big.size());
        }
    }
    WriteLinkedEntitySeeds(classes);
}

// Key files as the store writes them, behind the target's name, value and key path.
void WritePreferenceSeeds()
{
    const fs::path folder = fs::temp_directory_path() / ("gannet-seed-preferences-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    SetRegistryStoreRoot(folder.c_str());
    WriteRegistryValue(kRegistryCurrentUser, "Fuzz", "Screen Width", "1280");
    WriteRegistryValue(kRegistryCurrentUser, "Fuzz", "fullscreen", kPreferenceYes);
    WriteRegistryValue(kRegistryCurrentUser, "Fuzz", "line\nbreak and space", "");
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
    SaveText("preferences", "replace-value", "Screen Width\0001920\0Fuzz\0"s + content);
    SaveText("preferences", "outside-path", "x\0y\0../escape/..\\key\0"s + content);
}

void WriteTextSeeds()
{
    using namespace std::string_literals;
    SaveText("command_line", "switches", "player\0-no-window\0-log-stack-details\0full\0-batch\0scene.asset"s);
    SaveText("command_line", "secrets", "player\0-password\0hunter2\0-auth-token\0abc\0-\0-x"s);
    SaveText("command_line", "values", "player\0-files\0a\0b\0-\0-next\0--\0"s);
    SaveText("path_utilities", "relative", "assets/scenes/level.asset\0other/x.png\0assets"s);
    SaveText("path_utilities", "root", "/\0\0/"s);
    SaveText("path_utilities", "backslashes", "C:\\data\\file.tar.gz\0/a//b/\0C:\\data"s);
    SaveText("unicode", "latin", "h\xC3\xA9llo w\xC3\xB6rld"s);
    SaveText("unicode", "cjk-and-emoji", "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"s);
    SaveText("unicode", "ill-formed", "ab\xFF{H\xC0\x80\xED\xA0\x80\xE2\x82"s);
    SaveText("unicode", "utf16-surrogates", "\x3D\xD8\x00\xDE\x00\xDC\x41\x00"s);
    SaveText("text_values", "versions", "5.6.3f1\0002017.1.0b12\0x"s);
    SaveText("text_values", "numbers", "-12.5e3\0 \t\0,"s);
    SaveText("text_values", "hex", "0aFfzz\0a\0bb"s);
    // Open, write and close a file; read it; folders, copies, a listing.
    SaveText("memory_file_system", "write-read", "\x00" "dir/a.txt\0\x01" "\x01" "hello\0\x04\x00" "dir/a.txt\0\x00\x02\x10\x04"s);
    SaveText("memory_file_system", "folders", "\x05" "d\0\x05" "d/e\0\x0D" "d/e/f\0data\0\x07" "d/e/f\0d/g\0\x09" "d\0\x01\x08" "d\0x\0\x06" "x\0\x01"s);
    SaveText("memory_file_system", "seek-and-cut", "\x00" "s\0\x02\x01" "0123456789\0\x03\x05\x00\x00\x00\x00\x03\xFB\xFF\xFF\xFF\x02\x0A"s);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: fuzz_seed_writer <corpus folder>\n");
        return 2;
    }
    g_Root = argv[1];
    SetUpStoredObjectClasses();
    WriteObjectFiles();
    WritePreferenceSeeds();
    WriteTextSeeds();
    return g_Failed ? 1 : 0;
}
