/*
 * Feeds package bytes into a response receiver, over a loopback transfer or by hand, and checks
 * the stage, count and result it reports. A receiver starts idle; Prepare either finds the package
 * in the cache or opens it for downloading, ReceiveData takes the bytes, OnCompleted closes the
 * stream, and GetPackage brings the load to its end. The fixture owns the receivers and detaches
 * them before the jobs, the loader and the packages go.
 */
#include "files/ArchiveTestSupport.h"
#include "resources/packages/PackageTestSupport.h"
#include "app/JobSystem.h"
#include "app/PackageRegistry.h"
#include "files/ArchiveMountHandler.h"
#include "files/CacheFolderManager.h"
#include "files/DiskCache.h"
#include "network/WebRequestTransfer.h"
#include "resources/AsyncLoader.h"
#include "resources/packages/AssetPackage.h"
#include "resources/packages/PackageResponseReceiver.h"
#include "support/LogCapture.h"
#include "support/StoredObjectsFile.h"
#include "support/TestCacheRoot.h"
#include "support/http/LocalHttpServer.h"

#include <string>

namespace {

// Owns a local server and the receivers a test makes, so a test that stops early still has them
// detached and released.
class PackageDownloadHandlerTest : public PackageFixture
{
protected:
    void SetUp() override
    {
        // The cache root is set before the current cache is fetched, and the quota is raised to
        // the largest signed 64-bit value so that storing does not fail for lack of room.
        UseTestCacheRoot();
        PackageFixture::SetUp();
        DiskCache* cache = GetCacheFolderManager()->GetCurrentCache();
        cache->WaitForIndex();
        cache->SetQuota(0x7fffffffffffffff);
    }
    void TearDown() override
    {
        // Receivers are detached before their release, and both come before the jobs and the
        // loader are destroyed, because a receiver may still hold a load.
        for (PackageResponseReceiver* handler : handlers)
        {
            handler->Detach();
            handler->Release();
        }
        DestroyJobSystem();
        DestroyAsyncLoader();
        DynamicArray<SceneObject*> live(MemoryCategory::Temporary);
        CollectObjectsOfClass(AssetPackage::GetClassTypeInfo(), live, false);
        for (SceneObject* object : live)
            AssetPackage::Unload(static_cast<AssetPackage*>(object), true);
        DestroyArchiveMountHandler();
        PackageFixture::TearDown();
    }
    // A streamed package with one serialized file holding the package object and a thing.
    std::string PackageBytes(const std::string& entry)
    {
        StoredObjectsFile file;
        file.Add(1, kAssetPackageClassId);
        file.Add(2, kThingA);
        const std::string path = dir / "serialized.tmp";
        EXPECT_TRUE(file.Save(path));
        const Bytes data = ReadBytesFromFile(path);
        const Bytes archive = BuildLegacyArchive(true, 3, {{entry, data}, {"notes.txt", {'h', 'i'}}});
        // The archive is returned as a string because the server's reply body and the received
        // count are compared in that form.
        return std::string(archive.begin(), archive.end());
    }
    PackageResponseReceiver* Track(PackageResponseReceiver* handler)
    {
        // The list takes over the test's reference and TearDown releases it, so a test must not
        // release a tracked receiver itself.
        handlers.push_back(handler);
        return handler;
    }
    // One loopback attempt into the handler, as the transfer job runs it.
    int32_t Fetch(PackageResponseReceiver& handler, const std::string& url)
    {
        WebRequestTransfer transfer;
        WebTransferResponse response;
        const int32_t result = transfer.Perform(url.c_str(), 0, kWebMethodGet, nullptr, false, false, HeaderMap(),
                                                nullptr, &handler, &response);
        // Completion is reported whatever the transfer returned, so the receiver leaves the
        // downloading stage even after a failed attempt.
        handler.OnCompleted();
        return result;
    }

    LocalHttpServer server;
    std::vector<PackageResponseReceiver*> handlers;
};

TEST_F(PackageDownloadHandlerTest, LoopbackDownloadLoadsThePackageAndTheCachedKindLaterNeedsNoTransfer)
{
    LocalHttpReply reply;
    reply.body = PackageBytes("CAB-web");
    server.SetReply("/p.gpak", reply);
    const std::string url = server.Url("/p.gpak");
    const Hash128 version{0x12, 0x34, 0x56, 0x78};

    PackageResponseReceiver* first = Track(NewWebHandler<PackageResponseReceiver>(String(url.c_str()), version, 0));
    // Prepare returns 0 when the bytes have to be transferred and 1, further down, when the cache
    // already has the package.
    EXPECT_EQ(first->Prepare(), 0);
    EXPECT_EQ(first->GetStage(), PackageResponseReceiver::kStageDownloading);
    EXPECT_EQ(Fetch(*first, url), 0);
    EXPECT_EQ(first->GetReceivedCount(), reply.body.size());
    EXPECT_EQ(first->GetStage(), PackageResponseReceiver::kStageLoading);
    // The receiver counts as done while it is still in the loading stage, since no more bytes are
    // expected. GetPackage then finishes the load and moves it to the loaded stage.
    EXPECT_TRUE(first->IsDone());
    AssetPackage* package = first->GetPackage();
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(first->GetStage(), PackageResponseReceiver::kStageLoaded);
    EXPECT_TRUE(first->IsDone());
    EXPECT_EQ(first->GetResult(), 0);
    EXPECT_EQ(server.Requests().size(), 1u);
    // Detaching takes the package out of the registry and lets the loader go.
    first->Detach();
    EXPECT_EQ(first->GetLoader(), nullptr);
    // The package survives the detach and would keep its entry name open, so it is unloaded before
    // the second receiver loads the same one.
    AssetPackage::Unload(package, true);

    PackageResponseReceiver* cached = Track(NewWebHandler<PackageResponseReceiver>(String(url.c_str()), version, 0));
    // The URL and version are the same as before, so the entry is found and the downloading stage
    // is skipped.
    EXPECT_EQ(cached->Prepare(), 1);
    EXPECT_EQ(cached->GetStage(), PackageResponseReceiver::kStageLoading);
    EXPECT_TRUE(cached->IsDone());
    EXPECT_NE(cached->GetPackage(), nullptr);
    EXPECT_EQ(server.Requests().size(), 1u) << "no second transfer";
}

TEST_F(PackageDownloadHandlerTest, ReceivedBytesByStage)
{
    // The array is 11 bytes long with its terminator; the calls pass 10 and so leave the
    // terminator out.
    const char bytes[] = "0123456789";
    {
        // Stage 0: accepted and dropped.
        PackageResponseReceiver* handler = Track(NewWebHandler<PackageResponseReceiver>(String("http://h/a"), 0));
        // Without Prepare the bytes are reported as taken, so the transfer would go on, but the
        // count stays at 0.
        EXPECT_EQ(handler->ReceiveData(bytes, 10), 10u);
        EXPECT_EQ(handler->GetReceivedCount(), 0u);
    }
    {
        // Stage 1: written to the loader and counted.
        PackageResponseReceiver* handler = Track(NewWebHandler<PackageResponseReceiver>(String("http://h/b"), 0));
        handler->Prepare();
        EXPECT_EQ(handler->ReceiveData(bytes, 10), 10u);
        EXPECT_EQ(handler->GetReceivedCount(), 10u);
    }
    {
        // Nothing received: failed with its own result, and then nothing is accepted.
        LogCapture log;
        PackageResponseReceiver* handler = Track(NewWebHandler<PackageResponseReceiver>(String("http://h/c"), 0));
        handler->Prepare();
        handler->OnCompleted();
        EXPECT_EQ(handler->GetStage(), PackageResponseReceiver::kStageFailed);
        EXPECT_EQ(handler->GetResult(), 19);
        ASSERT_FALSE(LogCapture::Records().empty());
        EXPECT_EQ(LogCapture::Records()[0].line, kLinePackageNothingReceived);
        // Returning 0 for 10 offered bytes is how a failed receiver refuses data.
        EXPECT_EQ(handler->ReceiveData(bytes, 10), 0u);
        EXPECT_EQ(handler->GetPackage(), nullptr);
    }
    {
        // Bytes that are no package fail in the write, the finish or the load, each logged.
        LogCapture log;
        PackageResponseReceiver* handler = Track(NewWebHandler<PackageResponseReceiver>(String("http://h/d"), 0));
        handler->Prepare();
        const std::string garbage(4096, '\x01');
        // Whether the garbage is refused at once or later is left open, so the answer is kept and
        // decides which result is expected.
        const bool accepted = handler->ReceiveData(garbage.data(), garbage.size()) == garbage.size();
        handler->OnCompleted();
        EXPECT_EQ(handler->GetPackage(), nullptr);
        EXPECT_EQ(handler->GetStage(), PackageResponseReceiver::kStageFailed);
        // A refused write gives 19, as when nothing was received. If the bytes were taken, the
        // failure comes later and the result stays 0.
        EXPECT_EQ(handler->GetResult(), accepted ? 0 : 19);
        ASSERT_FALSE(LogCapture::Records().empty());
        // The last record is checked, because a failure may log more than one line on its way.
        const int line = LogCapture::Records().back().line;
        EXPECT_TRUE(line == kLinePackageWriteFailed || line == kLinePackageFinishFailed ||
                    line == kLinePackageLoadFailed)
            << line;
    }
}

} // namespace
