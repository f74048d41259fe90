#pragma once

#include "core/containers/String.h"
#include "math/Hash128.h"
#include "network/WebRequest.h"

class CachedPackageLoadOperation;

constexpr int kLineDownloadFailed = 278;
// Pause between two polls of a wait.
constexpr double kDownloadPollPause = 0.001;

// A package fetched by URL: from its disk-cache entry when there is one, else downloaded and
// then loaded the same way. Main thread only; scripts poll it once per frame or wait for it.
class CachedPackageDownload : public WebRequestOperation
{
public:
    CachedPackageDownload(const char* url, const Hash128& hash, uint32_t crc);
    ~CachedPackageDownload() override;

    // True once finished: with a package to hand out, or with an error.
    bool Update();
    void StartDownload(int32_t flag);

    bool IsDone() override { return Update(); }
    bool IsSucceeded() override;
    const char* GetError() override;
    float GetProgress() override;
    float GetSecondaryProgress() override;
    void WaitForCompletion() override;
    void Abort() override;
    bool CheckSucceeded() override;
    // The package; waits for completion first.
    SceneObject* GetResultObject() override;
    SceneObject* GetPackage() { return GetResultObject(); }
    void SetPriority(int32_t priority) override;

    const String& GetUrl() const { return m_Url; }
    WebRequestOperation* GetRequest() const { return m_Request; }
    CachedPackageLoadOperation* GetLoadOperation() const { return m_LoadOperation; }
    bool IsFinished() const { return m_Finished != 0; }

private:
    void StartLoad();
    void DropLoadOperation();
    void ReleaseRequest();
    void FinishWithError(const String& text);
    bool LoadSucceeded() const;

    String m_Url;
    uint8_t m_Downloaded = 0;
    uint8_t m_Finished = 0;
    WebRequestOperation* m_Request = nullptr;
    CachedPackageLoadOperation* m_LoadOperation = nullptr;
    uint8_t m_HandedOut = 0;
};

// What the script binding makes: the version hash arrives as two 64-bit halves, low first.
CachedPackageDownload* CreateCachedPackageDownload(const char* url, uint64_t hashLow, uint64_t hashHigh, uint32_t crc);
