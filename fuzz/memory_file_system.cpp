// Memory file system operations in the order and with the paths and data the
// input gives: opening in every mode, reading, writing, seeking, cutting,
// folders, copies, moves, deletes, listings, flags and locks, with up to four
// files open at once. A file written whole and closed reads back as written.
#include "FuzzSupport.h"

#include "files/FileHandle.h"
#include "files/MemoryFileSystem.h"

#include <memory>

namespace
{

// Holds the state shared by one run's operations. The handles are declared after the file system,
// so they are destroyed before it.
struct Session
{
    MemoryFileSystem memory{"fuzzmem:"};
    std::unique_ptr<FileHandle> handles[4];

    // Puts the name under the file system's own prefix and attaches the entry to this session's
    // instance. The path is passed as a C string, so a name holding a zero byte would end there.
    FileEntry Entry(const std::string& name)
    {
        FileEntry entry;
        entry.SetPath(("fuzzmem:/" + name).c_str());
        memory.AttachEntry(entry);
        return entry;
    }
};

std::string PathText(FuzzInput& input)
{
    // The whole text is taken from the input even when only its first 40 bytes are kept; an empty
    // path is allowed.
    std::string path = input.Text();
    if (path.size() > 40)
        path.resize(40);
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    FuzzInput input(data, size);
    Session session;
    for (int step = 0; step < 64 && !input.Empty(); ++step)
    {
        // The low four bits choose the operation and the next two the handle slot: 0x21 writes (1)
        // through slot 2. Values 14 and 15 do nothing.
        const uint8_t operation = input.Byte();
        std::unique_ptr<FileHandle>& handle = session.handles[(operation >> 4) & 3];
        switch (operation & 15)
        {
        case 0: // open in mode 0..3
        {
            const std::string path = PathText(input);
            FileEntry entry = session.Entry(path);
            // Assigning destroys any handle the slot still held, before the new one tries to open.
            handle = std::make_unique<FileHandle>();
            // A refused open empties the slot, so a non-null slot means an open file to the other
            // cases.
            if (!handle->Open(entry, input.Byte() & 3, 0))
                handle.reset();
            break;
        }
        case 1: // write
        {
            // Taken before the handle is tested, so the input bytes used do not depend on whether
            // the slot is open.
            const std::string text = input.Text();
            if (handle)
                handle->WriteAll(text.data(), text.size());
            break;
        }
        case 2: // read
        {
            const uint32_t count = input.Byte() * 16u;
            std::vector<uint8_t> buffer(count);
            uint64_t got = 0;
            if (handle)
            {
                // A successful read may be short but never longer than asked; a failed one is not
                // held to this.
                FUZZ_CHECK(!handle->Read(count, buffer.data(), got) || got <= count);
            }
            break;
        }
        case 3: // seek, positioned read and write, cut
        {
            // The remainder keeps its sign, so the offset stays within 1048575 either way. A word
            // of 0xFFFFFFFF seeks by -1, while the positioned calls below use 1.
            const int64_t offset = int64_t(int32_t(input.Word())) % (1 << 20);
            const int origin = input.Byte() % 3;
            if (!handle)
                break;
            handle->Seek(offset, origin);
            (void)handle->GetPosition();
            uint8_t buffer[64];
            uint64_t got = 0;
            handle->ReadAt(uint64_t(offset < 0 ? -offset : offset), sizeof(buffer), buffer, got);
            FUZZ_CHECK(got <= sizeof(buffer));
            uint64_t wrote = 0;
            handle->WriteAt(uint64_t(offset < 0 ? -offset : offset), 3, "abc", wrote);
            // Sets the length to the offset just written at, which drops those three bytes again.
            handle->SetLength(uint64_t(offset < 0 ? -offset : offset));
            (void)handle->GetSize();
            break;
        }
        case 4: // close
            if (handle)
                handle->Close();
            handle.reset();
            break;
        case 5:
        {
            FileEntry entry = session.Entry(PathText(input));
            entry.CreateDirectory();
            break;
        }
        case 6:
        {
            FileEntry entry = session.Entry(PathText(input));
            entry.Delete(input.Byte() & 1);
            break;
        }
        case 7:
        case 8:
        {
            // Separate statements fix the order in which the two paths are read; both may name the
            // same entry.
            FileEntry source = session.Entry(PathText(input));
            FileEntry destination = session.Entry(PathText(input));
            if ((operation & 15) == 7)
                session.memory.Copy(source, destination);
            else
                source.MoveTo(destination);
            break;
        }
        case 9:
        {
            FileEntry entry = session.Entry(PathText(input));
            FileListing listing(kFileListsCategory);
            // The low bit and the other seven are separate arguments: 5 gives 1 and 2.
            const uint8_t how = input.Byte();
            session.memory.Enumerate(entry, listing, how & 1, nullptr, how >> 1);
            break;
        }
        case 10:
        {
            FileEntry entry = session.Entry(PathText(input));
            (void)entry.Exists();
            (void)entry.IsDirectory();
            (void)entry.IsInUse();
            (void)entry.GetSize();
            (void)session.memory.IsHidden(entry);
            String parent;
            session.memory.GetParentFolder(entry, parent);
            FileTime time;
            session.memory.GetLastWriteTime(time, entry);
            break;
        }
        case 11:
        {
            FileEntry entry = session.Entry(PathText(input));
            entry.SetFlags(input.Byte(), input.Byte());
            session.memory.Touch(entry);
            entry.CreateEmptyFile();
            break;
        }
        case 12:
        {
            FileEntry entry = session.Entry(PathText(input));
            // An empty slot passes a null handle.
            entry.Lock(input.Byte() % 3, handle.get());
            break;
        }
        case 13: // a whole file, written and closed, reads back as written
        {
            const std::string path = PathText(input);
            const std::string text = input.Text();
            FileEntry entry = session.Entry(path);
            FileHandle writer;
            if (!writer.Open(entry, 1, 0))
                break;
            const bool written = writer.WriteAll(text.data(), text.size());
            // Close comes first in the test so that it runs even after a failed write.
            if (!writer.Close() || !written)
                break;
            FileHandle reader;
            if (!reader.Open(entry, 0, 0))
                break;
            // One byte more than was written, so a file that comes back too long shows: for five
            // bytes, a count of six fails the check.
            std::string back(text.size() + 1, '\0');
            uint64_t got = 0;
            reader.Read(back.size(), back.data(), got);
            reader.Close();
            FUZZ_CHECK(got == text.size() && back.compare(0, text.size(), text) == 0);
            break;
        }
        default:
            break;
        }
    }
    // Closes what the input left open while the file system still exists.
    for (std::unique_ptr<FileHandle>& handle : session.handles)
    {
        if (handle)
            handle->Close();
        handle.reset();
    }
    return 0;
}
