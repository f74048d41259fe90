/*
 * Feeds the bytes of a running download into a StreamedPackageLoadOperation, which stores the
 * package without loading it. The installed factory makes one stream per package; Feed then takes
 * the pieces in order until the one marked as the end, and Close deletes the stream. The loader is
 * given up at the first failure or at the end, and from then on Feed refuses further data.
 */
#include "resources/packages/DownloadPackageStream.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "files/DiskCache.h"
#include "resources/packages/StreamedPackageLoadOperation.h"

namespace downloadpackagestream_detail
{

constexpr MemoryCategory kDownloadPackageStreamCategory = kFileSystemCategory;

// Appends the loader's reason in brackets, as in "The downloaded package could not be stored
// (reason)". It has to run before ReleaseLoader, which takes the reason away.
void LogStreamError(const char* what, StreamedPackageLoadOperation* loader, int line)
{
    String text(what);
    const String reason = loader ? loader->GetErrorText() : String();
    if (!reason.empty())
    {
        text.append(" (", 2);
        text.append(reason);
        text.append(")", 1);
    }
    LogMessage(text.c_str(), 0, __FILE__, line, 1);
}

// The last two parameters are there to fit the factory's signature and are not used.
PackageStream* MakeDownloadPackageStream(const char* url, const Hash128& hash, uint32_t crc, int32_t, uintptr_t)
{
    return NewTagged<DownloadPackageStream>(kDownloadPackageStreamCategory, url, hash, crc);
}

} // namespace downloadpackagestream_detail

DownloadPackageStream::DownloadPackageStream(const char* url, const Hash128& hash, uint32_t crc)
{
    const String name(url ? url : "");
    m_Loader = new StreamedPackageLoadOperation(name);
    // The CRC and the entry name are in place before the first byte can arrive.
    m_Loader->SetExpectedCrc(crc);
    m_Loader->SetCacheEntryName(DiskCache::MakeEntryName(name, hash));
}

DownloadPackageStream::~DownloadPackageStream()
{
    ReleaseLoader();
}

void DownloadPackageStream::ReleaseLoader()
{
    if (!m_Loader)
        return;
    // The loader keeps a reference of its own until it is completed, which this one never is.
    m_Loader->Release();
    m_Loader->Release();
    m_Loader = nullptr;
}

// Returns true while more data is welcome, and on the last piece only if the package was stored.
// An empty piece is allowed: with the end mark set it just finishes the package.
bool DownloadPackageStream::Feed(const void* bytes, uint64_t count, bool end)
{
    if (m_Failed || !m_Loader)
        return false;
    if (count != 0 && !m_Loader->FeedData(bytes, count))
    {
        downloadpackagestream_detail::LogStreamError("The downloaded package could not be written", m_Loader,
                                                     kLineDownloadPackageFeedFailed);
        // The failure sticks: each later Feed returns false at the top.
        m_Failed = true;
        ReleaseLoader();
        return false;
    }
    if (!end)
        return true;
    if (!m_Loader->Finish())
    {
        downloadpackagestream_detail::LogStreamError("The downloaded package could not be stored", m_Loader,
                                                     kLineDownloadPackageFinishFailed);
        m_Failed = true;
    }
    else
    {
        m_Stored = true;
    }
    // The stored package is opened by whoever loads it: this one lets its files go now.
    ReleaseLoader();
    return !m_Failed;
}

uint64_t DownloadPackageStream::GetWantedSize() const
{
    // Falls back to 0 once the loader has been given up, whether the package was stored or not.
    return m_Loader ? m_Loader->GetExpectedSize() : 0;
}

void DownloadPackageStream::Close()
{
    // Must name the category the factory allocated with. The stream is gone afterwards, so the
    // caller may not touch it again.
    DeleteTagged(this, downloadpackagestream_detail::kDownloadPackageStreamCategory);
}

void InstallDownloadPackageStreams()
{
    SetPackageStreamFactory(&downloadpackagestream_detail::MakeDownloadPackageStream);
}
