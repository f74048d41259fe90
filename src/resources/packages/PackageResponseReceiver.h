#pragma once

#include "core/containers/String.h"
#include "math/Hash128.h"
#include "network/WebHandlers.h"

#include <atomic>
#include <cstdint>

class AssetPackage;
class StreamedPackageLoadOperation;

// Source lines of the package handler's log records.
constexpr int kLinePackageNothingReceived = 121;
constexpr int kLinePackageFinishFailed = 129;
constexpr int kLinePackageWriteFailed = 145;
constexpr int kLinePackageLoadFailed = 176;

// A download handler that feeds the body to a package load instead of keeping
// it. Stages: 0 new, 1 downloading, 2 loading, 3 loaded, -1 failed. The cached
// kind looks in the disk cache first, and a package found there completes the
// request without a transfer.
class PackageResponseReceiver final : public ResponseReceiver
{
public:
    static constexpr int32_t kStageNew = 0;
    static constexpr int32_t kStageDownloading = 1;
    static constexpr int32_t kStageLoading = 2;
    static constexpr int32_t kStageLoaded = 3;
    static constexpr int32_t kStageFailed = -1;

    PackageResponseReceiver(const String& url, uint32_t crc);
    PackageResponseReceiver(const String& url, const Hash128& hash, uint32_t crc);

    void Detach() override;
    size_t ReceiveData(const void* data, size_t length) override;
    void OnCompleted() override;
    int32_t Prepare() override;
    bool IsDone() const override;
    float GetProgress() const override;
    int32_t GetResult() const override;

    // Main thread: in the loading stage waits for the load and takes its
    // package; the package held (null when none).
    AssetPackage* GetPackage();
    int32_t GetStage() const { return m_Stage.load(std::memory_order_acquire); }
    StreamedPackageLoadOperation* GetLoader() const { return m_Loader; }

private:
    ~PackageResponseReceiver() override;
    void ReleaseLoader();

    StreamedPackageLoadOperation* m_Loader = nullptr;
    // The loader keeps a reference of its own until it is completed; one
    // that never was drops it with ours.
    bool m_LoaderCompleted = false;
    AssetPackage* m_Package = nullptr;
    std::atomic<int32_t> m_Stage{kStageNew};
};
