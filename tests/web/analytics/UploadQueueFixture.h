/*
 * Gives the upload tests a ready queue with a local HTTP server, a clock they control and a
 * recording listener. Setup registers and creates the settings object that owns the queues, then
 * points clock and request factory at the test versions; teardown undoes this in an order that
 * keeps them available while the settings object is destroyed. Work runs partly in frames and
 * partly on the queue's worker, so the helpers offer separate waits for frames, for pending posts
 * and for the worker's jobs.
 */
#pragma once

#include "app/ApplicationFolders.h"
#include "app/settings/ApplicationSettings.h"
#include "core/hash/SpookyHash.h"
#include "platform/common/Identifiers.h"
#include "files/FileSystem.h"
#include "network/HttpDownload.h"
#include "object/ManagerTable.h"
#include "object/ObjectTestSupport.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "support/http/LocalHttpServer.h"
#include "web/analytics/AnalyticsUploadQueue.h"
#include "web/analytics/AnalyticsUploadSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace uploadfixture
{

namespace fs = std::filesystem;

// The per-user data folder is looked up once per process: it is set before any test uses it.
inline const fs::path& QueueDataHome()
{
    // The initializer of a static local runs once, on the first call, so later tests get the same
    // folder. The last argument of setenv replaces a value that the environment already has.
    static const fs::path folder = [] {
        fs::path path = FreshProcessFolder("analytics-queue-data-home");
        setenv("XDG_DATA_HOME", path.string().c_str(), 1);
        return path;
    }();
    return folder;
}

// Inline, so that test files including this header share one clock, and atomic, so that a test can
// move it while another thread reads it.
inline std::atomic<uint32_t> g_QueueNow{0};
inline uint32_t QueueClock()
{
    return g_QueueNow.load();
}

inline LocalHttpReply StatusReply(int status)
{
    LocalHttpReply reply;
    reply.status = status;
    reply.reason = "Status";
    return reply;
}

struct FinishedRequest
{
    std::string name;
    std::string tag;
    // Together with the status this is kept exactly as the queue reported it.
    bool changed;
    int32_t status;
    // How many requests the server had received when the callback ran, which lets a test check the
    // order of reports and requests.
    size_t requestsSeen;
};

struct RecordingQueueListener : AnalyticsUploadQueueListener
{
    void OnRequestFinished(const String& name, const String& tag, bool changed, int32_t status) override
    {
        // Without a server the count is recorded as 0.
        finished.push_back({name.c_str(), tag.c_str(), changed, status, server ? server->Requests().size() : 0});
    }
    void OnStoredFileRead(const String& name, const String& text, bool ok) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Recorded under the mutex, which a test should hold as well while it looks at the reads.
        // The marker keeps a failed read apart from an empty file.
        reads.push_back({std::string(name.c_str()), ok ? std::string(text.c_str()) : std::string("<failed>")});
    }
    std::vector<FinishedRequest> finished;
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> reads;
    LocalHttpServer* server = nullptr;
};

class UploadQueueTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        ObjectSystemTest::SetUp();
        CreateFileSystem();
        // Has to come before the first question for the persistent data folder, which is asked at
        // the end of this method.
        QueueDataHome();
        application.publisherName = "Maker";
        application.titleName = "Queue Game";
        SetManager(kApplicationSettingsSlot, &application);
        // The class must be registered before the id tables are built, and both must be done
        // before an object of that type is created.
        RegisterAnalyticsUploadSettingsClass();
        GetTypeRegistry()->BuildIdTables();
        settings = static_cast<AnalyticsUploadSettings*>(
            CreateObjectOfType(AnalyticsUploadSettings::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        SetManager(kAnalyticsUploadSettingsSlot, settings);
        SetAnalyticsSecondsClock(&QueueClock);
        // Every test starts at the same second, whatever an earlier one added to the clock.
        g_QueueNow = 1'700'000'000;
        SetWebRequestFactory(&CreateHttpDownload);
        listener.server = &server;
        // The data folder is shared by the whole process, so batches left by an earlier test would
        // otherwise be found by this one.
        fs::remove_all(fs::path(GetPersistentDataFolder().c_str()) / kUploadQueuesFolderName);
    }
    void TearDown() override
    {
        // Destroyed first, while the clock, the request factory and the application settings are
        // still in place.
        if (settings)
            DestroySceneObject(settings);
        SetManager(kAnalyticsUploadSettingsSlot, nullptr);
        SetWebRequestFactory(nullptr);
        SetAnalyticsSecondsClock(nullptr);
        // The slot points at a member of this fixture and has to be cleared before that member
        // goes away.
        SetManager(kApplicationSettingsSlot, nullptr);
        ObjectSystemTest::TearDown();
    }
    // The listener is set after the start, so it hears of what happens from then on. The queue
    // belongs to the settings object, and the test does not free it.
    AnalyticsUploadQueue* StartQueue(const char* name = "proj", int32_t flags = 0)
    {
        AnalyticsUploadQueue* queue = settings->GetQueue(1);
        EXPECT_NE(queue, nullptr);
        EXPECT_TRUE(queue->Start(name, flags));
        queue->SetListener(&listener);
        return queue;
    }
    UploadParameters Parameters(const std::string& path, int32_t perRequest = 0)
    {
        UploadParameters parameters;
        parameters.eventUrl = server.Url(path).c_str();
        // A distinct path lets the server tell the two kinds of upload apart: "/up" gives "/up"
        // and "/up-lines".
        parameters.secondUrl = server.Url(path + "-lines").c_str();
        // The limit per request travels in this member, and 0 is passed on as it is.
        parameters.secondValue = perRequest;
        return parameters;
    }
    // Posts an envelope (the test keeps no reference).
    static bool Post(AnalyticsUploadQueue* queue, const std::string& text, int32_t kind = 0, int32_t eventClass = 0,
                     const char* extra = "")
    {
        EventEnvelope* envelope = EventEnvelope::Create();
        envelope->text = text.c_str();
        envelope->kind = kind;
        envelope->eventClass = eventClass;
        envelope->extra = extra;
        const bool posted = queue->PostEvent(envelope);
        // Correct for both outcomes: an accepted envelope is kept alive by the batcher's own
        // reference, and a refused one has this as its last.
        envelope->Release();
        return posted;
    }
    // Runs frames until the condition holds.
    static bool Frames(const std::function<bool()>& done, double seconds = 30)
    {
        // The frame function runs between the checks of the condition, so work that needs frames
        // goes on during the wait.
        return WaitUntil(done, [] { AnalyticsUploadSettings::RunUploadQueuesFrame(); }, seconds);
    }
    static bool Idle(AnalyticsUploadQueue* queue)
    {
        // Runs no frames, so the timer cannot act during this wait. It covers posted envelopes and
        // not other jobs of the worker.
        return WaitUntil([&] { return queue->GetBatcher().GetPendingPosts() == 0; }, [] {}, 30);
    }
    // Returns once every job scheduled on the queue's worker before it has run.
    static bool Drain(AnalyticsUploadQueue* queue)
    {
        std::atomic<bool> done{false};
        // Relies on the worker running its jobs in order: once this one has set the flag, the
        // earlier ones are through. The lambda captures nothing, so the flag is passed as the
        // job's data.
        if (!queue->GetWorker().Schedule([](void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); },
                                         &done))
            return false;
        return WaitUntil([&] { return done.load(); }, [] {}, 30);
    }
    static std::vector<fs::path> BatchFolders(AnalyticsUploadQueue* queue)
    {
        std::vector<fs::path> folders;
        for (const auto& entry : fs::directory_iterator(queue->GetBatchFolder().c_str()))
            folders.push_back(entry.path());
        // The directory iterator gives no fixed order. Sorting by path makes index 0 the same
        // folder on each run.
        std::sort(folders.begin(), folders.end());
        return folders;
    }
    static std::string ReadText(const fs::path& path)
    {
        // Binary mode keeps the bytes as written. A file that cannot be opened gives an empty
        // string.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::string HeaderOf(const LocalHttpRequest& request, const char* name)
    {
        const std::string* value = request.Header(name);
        // The marker keeps a missing header apart from one that is present with an empty value.
        return value ? *value : std::string("<none>");
    }

    ApplicationSettings application;
    AnalyticsUploadSettings* settings = nullptr;
    LocalHttpServer server;
    RecordingQueueListener listener;
};

} // namespace uploadfixture
