#pragma once

#include "core/containers/String.h"
#include "core/sync/CriticalSection.h"
#include "resources/AsyncLoader.h"
#include "object/types/SceneObject.h"

#include <atomic>
#include <cstdint>

class PackageArchive;

// Why a package load ended without a package; the first error set wins.
enum PackageErrorCode : int32_t
{
    kPackageNoError = 0,
    kPackageCancelled = 1,
    kPackageCrcMismatch = 2,
    kPackageNotStored = 3,
    kPackageNoSerializedFileInStream = 4,
    kPackageNoSerializedFile = 5,
    kPackageNotLoadable = 6,
    kPackageFileAlreadyOpen = 7,
    kPackageReserved = 8,
    kPackageStreamFailed = 9,
};

constexpr int kLinePackageLoadError = 420;
// Pieces in which an in-place package's CRC is computed.
constexpr uint32_t kPackageCrcPiece = 0x8000;
// Flags with which a package's serialized files are opened in the object store.
constexpr uint32_t kPackageFileFlags = 256;

// Brings a package from its source to a registered package object, or to an error code and
// text. The extra reference taken at construction is given back by the path that does the
// work (HandToLoader or CompleteNow).
class PackageLoadOperation : public AsyncOperation
{
public:
    explicit PackageLoadOperation(const String& name);
    ~PackageLoadOperation() override;

    void SetError(int32_t code, const char* text = nullptr);
    String GetErrorText();
    void LogError();
    bool IsOperationDone() const override;
    // -1 not opened (or its CRC differs), 0 opened and readable in place, 1 it must be decoded
    // through the stream path first. Without reportFailure a failure sets no error code, so
    // that the operation can still take the package from elsewhere.
    int OpenPackage(const String& path, uint64_t offset, bool reportFailure = true);
    bool VerifyCrc(bool reportFailure = true);
    bool LoadContents();
    void Complete() override;
    void CompleteNow();
    void HandToLoader();

    String DescribeError(int32_t code) const;
    int32_t GetErrorCode() const { return m_ErrorCode.load(std::memory_order_acquire); }
    InstanceId GetResultId() const { return m_ResultId.load(std::memory_order_acquire); }
    uint32_t GetExpectedCrc() const { return m_ExpectedCrc; }
    void SetExpectedCrc(uint32_t crc) { m_ExpectedCrc = crc; }
    const String& GetName() const { return m_Name; }
    const String& GetStorageFolder() const { return m_StorageFolder; }
    bool IsStorageFromCache() const { return m_StorageFromCache != 0; }
    bool HasArchive() const { return m_Archive != nullptr; }

protected:
    void DestroyArchive();
    // The CRC text of code 2.
    String CrcMismatchText(uint32_t computed) const;
    bool CreatePackageObject(const String& firstFile, const String& filePrefix);

    String m_StorageFolder;
    uint8_t m_StorageFromCache = 0;
    PackageArchive* m_Archive = nullptr;
    std::atomic<InstanceId> m_ResultId{0};
    uint32_t m_ExpectedCrc = 0;
    std::atomic<int32_t> m_ErrorCode{kPackageNoError};
    String m_ErrorText;
    CriticalSection m_ErrorLock;
    String m_Name;
};

// The CRC-32 of the archive's uncompressed content as the reader delivers it.
uint32_t ComputeArchiveContentCrc(PackageArchive& archive);
