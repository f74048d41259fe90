/*
 * Streams a web response body into a package load and hands out the finished package. Prepare
 * tries the disk cache and picks the stage, ReceiveData feeds each piece to the loader, and
 * OnCompleted finishes the stream and moves to the loading stage. GetPackage then waits for the
 * load and settles the stage as loaded or failed. The atomic stage ties these calls together, and
 * each of them acts only in the stage it belongs to.
 */
#include "resources/packages/PackageResponseReceiver.h"

#include "app/PackageRegistry.h"
#include "core/log/LogMessage.h"
#include "files/DiskCache.h"
#include "object/types/SceneObject.h"
#include "resources/packages/AssetPackage.h"
#include "resources/packages/StreamedPackageLoadOperation.h"

namespace
{

void LogPackageHandlerError(const char* what, StreamedPackageLoadOperation* loader, int line)
{
    String text(what);
    if (loader)
    {
        text.append(" (", 2);
        text.append(loader->GetName());
        text.append(")", 1);
    }
    LogMessage(text.c_str(), 0, __FILE__, line, 1);
}

} // namespace

PackageResponseReceiver::PackageResponseReceiver(const String& url, uint32_t crc)
    : m_Loader(new StreamedPackageLoadOperation(url))
{
    m_Loader->SetExpectedCrc(crc);
}

PackageResponseReceiver::PackageResponseReceiver(const String& url, const Hash128& hash, uint32_t crc)
    : PackageResponseReceiver(url, crc)
{
    // The cache entry of the URL and the version hash enables the loader's cache.
    m_Loader->SetCacheEntryName(DiskCache::MakeEntryName(url, hash));
}

PackageResponseReceiver::~PackageResponseReceiver()
{
    ReleaseLoader();
}

void PackageResponseReceiver::ReleaseLoader()
{
    if (m_Loader)
    {
        // Up to two references are dropped: the loader's own, if GetPackage never completed it,
        // and then ours.
        if (!m_LoaderCompleted)
            m_Loader->Release();
        m_Loader->Release();
        m_Loader = nullptr;
    }
}

void PackageResponseReceiver::Detach()
{
    if (m_Package)
    {
        GetPackageRegistry()->UnregisterPackage(m_Package);
        m_Package = nullptr;
    }
    ReleaseLoader();
}

int32_t PackageResponseReceiver::Prepare()
{
    // Without a version hash the entry name is empty, so the cache is not tried and the body is
    // downloaded.
    if (m_Loader && !m_Loader->GetCacheEntryName().empty() && m_Loader->TryLoadFromCache())
    {
        m_Stage.store(kStageLoading, std::memory_order_release);
        return 1;
    }
    m_Stage.store(kStageDownloading, std::memory_order_release);
    return 0;
}

size_t PackageResponseReceiver::ReceiveData(const void* data, size_t length)
{
    const int32_t stage = GetStage();
    if (!m_Loader || m_Package || stage == kStageFailed)
        return 0;
    // Outside the downloading stage, for instance after a cache hit, the bytes are reported as
    // taken but dropped. A return of 0 is kept for refusal.
    if (stage != kStageDownloading)
        return length;
    if (!m_Loader->FeedData(data, length))
    {
        LogPackageHandlerError("The downloaded package could not be written", m_Loader, kLinePackageWriteFailed);
        m_Stage.store(kStageFailed, std::memory_order_release);
        return 0;
    }
    CountReceived(length);
    return length;
}

void PackageResponseReceiver::OnCompleted()
{
    if (GetStage() == kStageDownloading && !m_Package && m_Loader)
    {
        // An empty body never created a decoder, so Finish could only fail. Testing for it first
        // gives it a log record of its own.
        if (GetReceivedCount() == 0)
        {
            LogPackageHandlerError("The package download received nothing", m_Loader, kLinePackageNothingReceived);
            m_Stage.store(kStageFailed, std::memory_order_release);
        }
        else if (m_Loader->Finish())
        {
            m_Stage.store(kStageLoading, std::memory_order_release);
        }
        else
        {
            LogPackageHandlerError("The downloaded package could not be finished", m_Loader, kLinePackageFinishFailed);
            m_Stage.store(kStageFailed, std::memory_order_release);
        }
    }
    ResponseReceiver::OnCompleted();
}

AssetPackage* PackageResponseReceiver::GetPackage()
{
    if (GetStage() == kStageLoading && m_Loader)
    {
        m_Loader->CompleteNow();
        // From here ReleaseLoader drops only our reference.
        m_LoaderCompleted = true;
        const InstanceId id = m_Loader->GetResultId();
        SceneObject* object = id != 0 && m_Loader->GetErrorCode() == 0 ? FindLiveObject(id) : nullptr;
        if (object)
        {
            m_Package = static_cast<AssetPackage*>(object);
            m_Stage.store(kStageLoaded, std::memory_order_release);
        }
        else
        {
            const String error = m_Loader->GetErrorText();
            LogPackageHandlerError(error.empty() ? "The downloaded package could not be loaded" : error.c_str(),
                                   m_Loader, kLinePackageLoadFailed);
            m_Stage.store(kStageFailed, std::memory_order_release);
        }
    }
    return m_Package;
}

bool PackageResponseReceiver::IsDone() const
{
    // Loading counts as done because the transfer is over; GetPackage does the remaining waiting.
    const int32_t stage = GetStage();
    if (stage == kStageLoading || stage == kStageLoaded)
        return true;
    return m_Loader && m_Loader->IsDone();
}

float PackageResponseReceiver::GetProgress() const
{
    return m_Loader ? m_Loader->GetProgress() : 0.0f;
}

int32_t PackageResponseReceiver::GetResult() const
{
    // Only a failure with nothing received gives 19. A piece is counted after the loader took it,
    // so a refused first piece gives 19 too, while a later failure gives 0.
    return GetStage() == kStageFailed && GetReceivedCount() == 0 ? 19 : 0;
}
