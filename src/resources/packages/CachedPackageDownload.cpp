/*
 * Fetches a package by URL in up to two stages, a load from the disk cache and a web download,
 * both driven by polling. Update is the state machine: it watches m_Request while one is held and
 * m_LoadOperation otherwise. With a ready cache the load goes first; a failed load may fall back
 * to a download, and a finished download leads to a new load. Errors end in the error text plus
 * m_Finished, and the next Update then reports the end. WaitForCompletion, GetResultObject and
 * IsDone all run through Update.
 */
#include "resources/packages/CachedPackageDownload.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "core/text/TextUtilities.h"
#include "core/threads/Thread.h"
#include "files/CacheFolderManager.h"
#include "resources/AsyncLoader.h"
#include "resources/packages/AssetPackage.h"
#include "resources/packages/StreamedPackageLoadOperation.h"

#include <cstring>

CachedPackageDownload::CachedPackageDownload(const char* url, const Hash128& hash, uint32_t crc)
    : WebRequestOperation(0, hash, crc), m_Url(url ? url : "")
{
    SetUrl(url);
    // Without a ready cache no load is tried and the download starts at once; otherwise Update
    // decides after the load whether a download is needed.
    if (!GetCacheFolderManager()->IsReady())
        StartDownload(0);
    else
        StartLoad();
}

CachedPackageDownload::~CachedPackageDownload()
{
    DropLoadOperation();
    ReleaseRequest();
}

// Overwrites m_LoadOperation without releasing it, so the pointer must be null on entry. The
// constructor and Update keep to this: Update drops a failed load before the download that leads
// back here.
void CachedPackageDownload::StartLoad()
{
    m_LoadOperation = new CachedPackageLoadOperation(m_Url, m_Hash, m_Crc);
    m_LoadOperation->SetPriority(m_Priority);
    m_LoadOperation->Start();
}

void CachedPackageDownload::DropLoadOperation()
{
    if (m_LoadOperation)
        m_LoadOperation->Release();
    m_LoadOperation = nullptr;
}

void CachedPackageDownload::ReleaseRequest()
{
    WebRequestOperation::ReleaseRequest(m_Request);
    m_Request = nullptr;
}

void CachedPackageDownload::StartDownload(int32_t flag)
{
    ReleaseRequest();
    LogFormat("Downloading the package %s\n", m_Url.c_str());
    m_Request = CreateWebRequest(m_Url.c_str(), nullptr, 0, WebHeaderMap(), flag, m_Hash, m_Crc);
    if (m_Request)
        m_Request->SetPriority(m_Priority);
}

// The text must be a copy, not a pointer into the request, because the request is released before
// this returns.
void CachedPackageDownload::FinishWithError(const String& text)
{
    SetErrorText(text.c_str());
    m_Finished = 1;
    ReleaseRequest();
}

bool CachedPackageDownload::LoadSucceeded() const
{
    // A zero id without an error code means the load has not produced its package yet, so both
    // conditions are needed.
    return m_LoadOperation && m_LoadOperation->GetErrorCode() == kPackageNoError &&
           m_LoadOperation->GetResultId() != 0;
}

bool CachedPackageDownload::Update()
{
    if (m_Finished)
        return true;
    if (m_Request)
    {
        if (!m_Request->IsDone())
            return false;
        const char* error = m_Request->GetError();
        const bool hasError = error && error[0];
        if (!m_Request->IsSucceeded())
        {
            // A failure without a text would end with neither an error nor a package.
            FinishWithError(hasError ? String(error)
                                     : FormatString("The download of the package %s failed", m_Url.c_str()));
            // The end is reported one call later: m_Finished is set by now, so the next Update
            // returns true.
            return false;
        }
        if (hasError)
        {
            // An error on a request that otherwise succeeded is final unless the response asks for
            // a restart, in which case the same URL is requested afresh.
            const WebResponse* response = m_Request->GetResponse();
            if (response && response->restart != 0)
                StartDownload(0);
            else
                FinishWithError(String(error));
            return false;
        }
        m_Downloaded = 1;
        LogFormat("Downloaded the package %s\n", m_Url.c_str());
        // Update looks at m_Request first, so it must be null before the load can be polled.
        ReleaseRequest();
        StartLoad();
        return false;
    }
    if (m_LoadOperation)
    {
        if (!m_LoadOperation->IsDone())
            return false;
        const int32_t code = m_LoadOperation->GetErrorCode();
        if (code == kPackageNoError && m_LoadOperation->GetResultId() != 0)
        {
            // The result is checked again on each call, since success does not set m_Finished. A
            // result that is gone or is no AssetPackage skips the check and still counts as
            // finished.
            SceneObject* object = ObjectRef::Get(m_LoadOperation->GetResultId());
            String error;
            if (object && object->IsDerivedFrom(AssetPackage::GetClassTypeInfo()) &&
                !AssetPackage::CheckMountable(*static_cast<AssetPackage*>(object), m_Url.c_str(), error))
            {
                SetErrorText(error.c_str());
                m_Finished = 1;
                return false;
            }
            return true;
        }
        // These two codes end the operation with the load's own text. Any other outcome without a
        // package, such as a CRC mismatch, starts a download instead.
        if (code == kPackageNotLoadable || code == kPackageFileAlreadyOpen)
        {
            SetErrorText(m_LoadOperation->GetErrorText().c_str());
            m_Finished = 1;
        }
        else
        {
            DiskCache* cache = GetCacheFolderManager()->GetCurrentCache();
            // The first download after a failed load passes the cache's ready byte, or 0 when
            // there is no current cache; once a download has completed, a further one passes 0.
            StartDownload(m_Downloaded ? 0 : (cache ? cache->GetReadyByte() : 0));
        }
        // Dropped last, because the error text above is read from it.
        DropLoadOperation();
        return false;
    }
    return false;
}

bool CachedPackageDownload::IsSucceeded()
{
    if (!GetErrorText().empty())
        return false;
    return m_Request ? m_Request->IsSucceeded() : LoadSucceeded();
}

const char* CachedPackageDownload::GetError()
{
    {
        ScopedLock lock(m_Lock);
        if (!m_ErrorText.empty())
            return m_ErrorText.c_str();
    }
    return m_Request ? m_Request->GetError() : nullptr;
}

float CachedPackageDownload::GetProgress()
{
    // m_Downloaded keeps the bar at 1 during the load that follows, when there is no request left
    // to ask.
    if (m_Downloaded || LoadSucceeded())
        return 1.0f;
    return m_Request ? m_Request->GetProgress() : 0.0f;
}

float CachedPackageDownload::GetSecondaryProgress()
{
    if (m_Downloaded || LoadSucceeded())
        return 0.0f;
    return m_Request ? m_Request->GetSecondaryProgress() : 0.0f;
}

void CachedPackageDownload::WaitForCompletion()
{
    // Each round blocks on the download if there is one, then lets the loader integrate on this
    // thread, without which a queued load could not finish while the caller waits here.
    while (!Update())
    {
        if (m_Request)
            m_Request->WaitForCompletion();
        if (m_LoadOperation)
            GetAsyncLoader()->IntegrateOnMainThread();
        SleepSeconds(kDownloadPollPause);
    }
}

bool CachedPackageDownload::CheckSucceeded()
{
    const String error = GetErrorText();
    if (!error.empty())
    {
        LogMessage(FormatString("The package download failed: %s", error.c_str()).c_str(), 0, "", kLineDownloadFailed,
                   1);
        return false;
    }
    return m_Request ? m_Request->CheckSucceeded() : true;
}

SceneObject* CachedPackageDownload::GetResultObject()
{
    WaitForCompletion();
    // Abort leaves m_Request in place and sets m_Finished, so an aborted download answers through
    // its request.
    if (m_Request)
        return m_Request->GetResultObject();
    if (m_LoadOperation)
    {
        // From here on the caller has the package, and Abort no longer unloads it.
        m_HandedOut = 1;
        return ObjectRef::Get(m_LoadOperation->GetResultId());
    }
    return nullptr;
}

void CachedPackageDownload::Abort()
{
    if (m_Request)
        m_Request->Abort();
    if (m_LoadOperation && !m_HandedOut)
    {
        // The load is not cut short but run to its end, so that a package it still produces can be
        // found and unloaded below.
        while (!m_LoadOperation->IsDone())
        {
            GetAsyncLoader()->IntegrateOnMainThread();
            SleepSeconds(kDownloadPollPause);
        }
        // Nobody took the package: it goes with the download.
        if (LoadSucceeded())
        {
            SceneObject* object = ObjectRef::Get(m_LoadOperation->GetResultId());
            if (object && object->IsDerivedFrom(AssetPackage::GetClassTypeInfo()))
                AssetPackage::Unload(static_cast<AssetPackage*>(object), true);
        }
    }
    m_Finished = 1;
}

void CachedPackageDownload::SetPriority(int32_t priority)
{
    m_Priority = priority;
    if (m_LoadOperation)
        m_LoadOperation->SetPriority(priority);
    if (m_Request)
        m_Request->SetPriority(priority);
}

CachedPackageDownload* CreateCachedPackageDownload(const char* url, uint64_t hashLow, uint64_t hashHigh, uint32_t crc)
{
    Hash128 hash{};
    // The low half fills bytes 0 to 7 and the high half bytes 8 to 15, each in the machine's byte
    // order: on a little-endian machine a low half of 1 gives a first byte of 1 and seven zeros.
    std::memcpy(hash.m_Bytes, &hashLow, 8);
    std::memcpy(hash.m_Bytes + 8, &hashHigh, 8);
    return NewTagged<CachedPackageDownload>(kWebRequestCategory, url, hash, crc);
}
