// The package archive writer driven by a plan of calls (ArchiveWriterPlan.h):
// block settings of every kind, data, nodes before and after their data,
// finishing and starting again, in direct and staged mode. A model of the calls
// says which ones the writer must accept, and every archive it finishes must
// open with our reader and give back exactly the data and nodes it accepted.
#include "ArchiveWriterPlan.h"
#include "FileFuzzSupport.h"
#include "FuzzSupport.h"

#include "core/hash/Crc32.h"
#include "files/FileSystem.h"
#include "files/MemoryFileSystem.h"
#include "files/PackageArchive.h"
#include "files/PackageArchiveWriter.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{

using namespace ArchiveWriterPlan;

// Plays the input as a sequence of writer calls while a Model keeps what was accepted. Each step
// works out the expected answer from the model, compares it with the writer's, and changes the
// model only on acceptance. Open resets writer and model together, so it comes before all other
// calls. After a finish the loop opens again before the next operation, and an archive still open
// when the steps end is finished last.
constexpr const char* kArchivePath = "fuzzwriter:/plan.pak";

struct ModelNode
{
    std::string path;
    uint32_t flags;
    uint64_t offset;
    uint64_t size;
};

// What the writer was given and accepted since it was opened.
struct Model
{
    // Starts false on every Open, so data is refused until a settings call is accepted again.
    bool staged = false;
    bool settings = false;
    std::vector<uint8_t> data;
    std::vector<ModelNode> nodes;
};

// Picks offsets and sizes near the places where range checks go wrong. With 100 bytes of data and
// the word 3, the kinds give 100, 97, 2^64 - 4, 103, 12288 or plain 3.
uint64_t Value(uint8_t kind, uint32_t word, uint64_t dataSize)
{
    switch (kind % kValueKindCount)
    {
    case kDataSize:
        return dataSize;
    case kDataSizeLess:
        // A word above the data size gives 0 instead of wrapping to a huge value.
        return dataSize >= word ? dataSize - word : 0;
    case kTopLess:
        return UINT64_MAX - word;
    case kDataSizePlus:
        return dataSize + word;
    case kPages:
        // Widened before multiplying: in 32 bits the product would wrap from the word 1048576 on.
        return uint64_t(word) * 4096;
    default:
        return word;
    }
}

// Bytes that compress well, bytes that do not, or zeros, the same for the same start.
void AppendData(std::vector<uint8_t>& data, uint32_t size, uint8_t kind)
{
    static const char kWords[] = "gannets dive for fish off the cliffs ";
    uint32_t seed = uint32_t(data.size()) * 2654435761u + kind;
    for (uint32_t i = 0; i < size; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const uint64_t at = data.size();
        // The top byte of the seed is taken because the low bits of such a generator repeat after
        // a few steps.
        data.push_back(kind % 3 == 0   ? uint8_t(kWords[at % (sizeof(kWords) - 1)])
                       : kind % 3 == 1 ? uint8_t(seed >> 24)
                                       : 0);
    }
}

// Half-open ranges in 128 bits: nothing here can wrap.
bool Overlap(const ModelNode& node, uint64_t offset, uint64_t size)
{
    if (node.size == 0 || size == 0)
        return false;
    const unsigned __int128 start = std::max(node.offset, offset);
    // The ranges 10 to 20 and 20 to 25 give start 20 and end 20, so touching nodes do not overlap;
    // a range from 19 gives 19 < 20 and does.
    const unsigned __int128 end = std::min<unsigned __int128>((unsigned __int128)node.offset + node.size,
                                                              (unsigned __int128)offset + size);
    return start < end;
}

void CheckReadsBack(const Model& model, uint32_t crc)
{
    // Staged mode must report the CRC-32 of the uncompressed data in the order it was added;
    // direct mode must report 0.
    FUZZ_CHECK(crc == (model.staged ? Crc32Complement(Crc32Update(Crc32Complement(0), model.data.data(),
                                                                  model.data.size()))
                                    : 0u));
    PackageArchive* archive = NewFileObject<PackageArchive>(kFileSystemCategory, __LINE__);
    FUZZ_CHECK(archive->OpenPath(kArchivePath, 0) == 0);
    FUZZ_CHECK(archive->GetLastBlockEnd() == model.data.size());
    if (!model.data.empty())
    {
        std::vector<uint8_t> back(model.data.size());
        uint64_t got = 0;
        FUZZ_CHECK(archive->ReadRange(0, back.size(), back.data(), got) && got == back.size());
        FUZZ_CHECK(back == model.data);
    }
    const ArchiveNodeArray& nodes = archive->GetNodes();
    FUZZ_CHECK(nodes.size() == model.nodes.size());
    // Nodes are compared by index, so the archive must also keep the order in which they were
    // accepted.
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        FUZZ_CHECK(model.nodes[i].path == nodes[i].path.c_str());
        FUZZ_CHECK(nodes[i].offset == model.nodes[i].offset && nodes[i].size == model.nodes[i].size);
        FUZZ_CHECK(nodes[i].nodeFlags == model.nodes[i].flags);
    }
    archive->Release();
    PackageArchive::ReleaseReference(archive);
}

// Also called with an archive still unfinished, whose data and nodes the model then forgets.
void Open(PackageArchiveWriter& writer, Model& model, bool staged)
{
    model = Model();
    model.staged = staged;
    FUZZ_CHECK(writer.Open(kArchivePath, staged));
}

// A node may be added before its data, so only here is it known whether every node lies inside. If
// one does not, the writer must refuse to finish and nothing is read back.
void Finish(PackageArchiveWriter& writer, Model& model)
{
    bool inside = true;
    const uint64_t end = model.data.size();
    for (const ModelNode& node : model.nodes)
        inside = inside && node.offset <= end && node.size <= end - node.offset;
    uint32_t crc = 0;
    const bool finished = writer.Finish(crc);
    FUZZ_CHECK(finished == inside);
    if (finished)
        CheckReadsBack(model, crc);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    SetUpFuzzFiles("fuzzwriter:");
    FuzzInput input(data, size);
    PackageArchiveWriter writer;
    Model model;
    Open(writer, model, input.Byte() & 1);
    bool open = true;
    for (int step = 0; step < 200 && !input.Empty(); ++step)
    {
        if (!open)
        {
            // Keeps the last mode and takes no input byte; only kReopen chooses a new mode.
            Open(writer, model, model.staged);
            open = true;
        }
        switch (input.Byte() % kOperationCount)
        {
        case kChunked:
        {
            const int32_t type = kTypes[input.Byte() & 7];
            const int32_t level = input.Byte();
            const uint32_t blockSize = input.Word();
            // Only stored and LZ4 blocks have a compressor.
            const bool accepted = blockSize != 0 && blockSize != PackageArchiveWriter::kStreamedBlock &&
                                  (type == 0 || type == 2);
            // The level has no part in the expected answer.
            FUZZ_CHECK(writer.SetChunkedCompression(type, level, blockSize) == accepted);
            // A refused call leaves settings accepted earlier in force.
            model.settings = model.settings || accepted;
            break;
        }
        case kStreamed:
        {
            // No compressor streams: a streamed block is a plain copy.
            const int32_t type = kTypes[input.Byte() & 7];
            const bool accepted = type == 0;
            FUZZ_CHECK(writer.SetStreamedCompression(type, 1) == accepted);
            model.settings = model.settings || accepted;
            break;
        }
        case kData:
        {
            uint32_t count = input.Word() % (kMaxDataCall + 1);
            const uint8_t kind = input.Byte();
            // At the limit the count becomes 0, and the empty call is still expected to succeed
            // once settings exist.
            if (model.data.size() + count > kMaxData)
                count = uint32_t(kMaxData - model.data.size());
            std::vector<uint8_t> bytes;
            // The buffer is empty here, so the pattern starts afresh and two calls with the same
            // count and kind add the same bytes.
            AppendData(bytes, count, kind);
            FUZZ_CHECK(writer.AddData(bytes.data(), bytes.size()) == model.settings);
            if (model.settings)
                model.data.insert(model.data.end(), bytes.begin(), bytes.end());
            break;
        }
        case kNode:
        {
            const uint32_t name = input.Byte() % kNodeNames;
            const std::string path = name == kNodeNames - 1 ? "folder/n7" : "n" + std::to_string(name);
            const uint32_t flags = input.Word();
            // The kind is read in its own statement because C++ leaves the order of argument
            // evaluation open, and the input must always decode the same way.
            const uint8_t offsetKind = input.Byte();
            const uint64_t offset = Value(offsetKind, input.Word(), model.data.size());
            const uint8_t sizeKind = input.Byte();
            const uint64_t nodeSize = Value(sizeKind, input.Word(), model.data.size());
            // A node may end exactly at UINT64_MAX but not beyond; the 128-bit sum shows the
            // difference. Lying past the present data is no reason to refuse it yet.
            bool accepted = (unsigned __int128)offset + nodeSize <= UINT64_MAX;
            for (const ModelNode& node : model.nodes)
                accepted = accepted && node.path != path && !Overlap(node, offset, nodeSize);
            FUZZ_CHECK(writer.AddNode(path.c_str(), flags, offset, nodeSize) == accepted);
            if (accepted)
                model.nodes.push_back({path, flags, offset, nodeSize});
            break;
        }
        case kFinish:
            Finish(writer, model);
            // Set after a refused finish too, so the next step opens anew and the end of the run
            // does not finish twice.
            open = false;
            break;
        case kReopen:
            Open(writer, model, input.Byte() & 1);
            break;
        }
    }
    if (open)
        Finish(writer, model);
    GetFileSystem()->DeleteEntry(kArchivePath, false);
    GetFileSystem()->DeleteEntry((std::string(kArchivePath) + kTemporaryListingSuffix).c_str(), false);
    return 0;
}
