#pragma once

#include "files/PackageStream.h"

class StreamedPackageLoadOperation;

constexpr int kLineDownloadPackageFeedFailed = 41;
constexpr int kLineDownloadPackageFinishFailed = 52;

// A package arriving in a download, decoded while it arrives into the disk
// cache's entry of its URL and hash (a scratch folder in memory when there is
// no cache), so that the download's owner then finds it there. The finished
// package is checked against the expected CRC and stored; it is not loaded.
class DownloadPackageStream final : public PackageStream
{
public:
    DownloadPackageStream(const char* url, const Hash128& hash, uint32_t crc);
    ~DownloadPackageStream() override;

    bool Feed(const void* bytes, uint64_t count, bool end) override;
    uint64_t GetWantedSize() const override;
    void Close() override;

    bool IsStored() const { return m_Stored; }

private:
    void ReleaseLoader();

    StreamedPackageLoadOperation* m_Loader = nullptr;
    bool m_Failed = false;
    bool m_Stored = false;
};

// Downloads over the older HTTP path stream their packages from here on.
void InstallDownloadPackageStreams();
