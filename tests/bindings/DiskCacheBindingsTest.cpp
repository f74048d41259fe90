#include "ServiceBindingsFixture.h"

#include "files/CacheFolderManager.h"
#include "files/FileSystem.h"
#include "bindings/DiskCacheBindings.h"
#include "support/LogCapture.h"
#include "support/TestCacheRoot.h"

#include <filesystem>
#include <string>

namespace
{

class DiskCacheBindingsTest : public ServiceBindingsTest
{
protected:
    void SetUp() override
    {
        UseTestCacheRoot();
        ServiceBindingsTest::SetUp();
        if (!HasFileSystem())
            CreateFileSystem();
        manager = GetCacheFolderManager();
        ASSERT_NE(manager, nullptr);
        name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        manager->OpenCurrentCache(String(name.c_str()), 1000);
        manager->GetCurrentCache()->WaitForIndex();
    }
    void TearDown() override
    {
        const std::string folder = std::string(GetCacheRootFolder().c_str()) + "/" + name;
        SetCacheAuthorizationKey(String());
        ShutdownCacheFolderManager();
        std::filesystem::remove_all(folder);
        ServiceBindingsTest::TearDown();
    }
    static size_t Errors()
    {
        size_t count = 0;
        for (const auto& record : LogCapture::Records())
            count += record.mode == 1;
        return count;
    }

    CacheFolderManager* manager = nullptr;
    std::string name;
};

TEST_F(DiskCacheBindingsTest, TheExpirationDelayIsCappedAt150DaysWithOneError)
{
    const struct
    {
        int32_t value;
        int32_t stored;
        size_t errors;
    } cases[] = {{12960001, 12960000, 1}, {12960000, 12960000, 0}, {3600, 3600, 0}};
    for (const auto& c : cases)
    {
        LogCapture log;
        DiskCacheSetExpirationDelay(c.value);
        EXPECT_EQ(DiskCacheGetExpirationDelay(), c.stored) << c.value;
        EXPECT_EQ(Errors(), c.errors) << c.value;
    }
    // Below the reading level the delay is left as it is.
    manager->ready.store(0);
    DiskCacheSetExpirationDelay(60);
    EXPECT_EQ(DiskCacheGetExpirationDelay(), 3600);
}

TEST_F(DiskCacheBindingsTest, AMaximumAboveTheAllowedTotalKeepsThePreviousOneAndSpaceFreeNeverGoesNegative)
{
    EXPECT_EQ(DiskCacheGetMaximumAvailableSpace(), 1000);
    DiskCacheSetMaximumAvailableSpace(600);
    EXPECT_EQ(DiskCacheGetMaximumAvailableSpace(), 600);
    {
        LogCapture log;
        DiskCacheSetMaximumAvailableSpace(1001);
        EXPECT_EQ(Errors(), 1u);
    }
    EXPECT_EQ(DiskCacheGetMaximumAvailableSpace(), 600);
    const String entry = manager->GetCurrentCache()->GetEntryFolder(String("entry"), true);
    manager->GetCurrentCache()->AddEntry(entry, 200);
    EXPECT_EQ(DiskCacheGetSpaceOccupied(), 200);
    EXPECT_EQ(DiskCacheGetSpaceFree(), 400);
    DiskCacheSetMaximumAvailableSpace(100);
    EXPECT_EQ(DiskCacheGetSpaceFree(), 0);
}

TEST_F(DiskCacheBindingsTest, TheReadinessLevelGatesCleaningTheSwitchAndTheEntries)
{
    // (state, enabled) -> level: an authorized cache keeps its level when switched off.
    const struct
    {
        uint8_t state;
        bool enabled;
        int32_t level;
    } levels[] = {{0, true, 0}, {1, true, 1}, {2, true, 2}, {1, false, 0}, {2, false, 2}};
    for (const auto& l : levels)
    {
        manager->ready.store(l.state);
        manager->SetEnabled(l.enabled);
        EXPECT_EQ(manager->GetReadinessLevel(), l.level) << int(l.state) << l.enabled;
    }
    manager->SetEnabled(true);

    manager->ready.store(0);
    {
        LogCapture log;
        EXPECT_EQ(DiskCacheCleanCache(), 0);
        EXPECT_EQ(Errors(), 1u);
    }
    manager->ready.store(1);
    EXPECT_EQ(DiskCacheCleanCache(), 1);
    {
        LogCapture log;
        DiskCacheSetEnabled(0);
        EXPECT_EQ(DiskCacheGetEnabled(), 1);
        EXPECT_EQ(DiskCacheGetCachedEntries(), nullptr);
        EXPECT_EQ(DiskCacheCleanNamedCache(Text(name.c_str())), 0);
        EXPECT_EQ(Errors(), 3u);
    }
    manager->ready.store(2);
    {
        LogCapture log;
        DiskCacheSetEnabled(0);
        EXPECT_EQ(DiskCacheGetEnabled(), 0);
        EXPECT_EQ(Errors(), 0u);
    }
    // The second switch has no gate.
    manager->ready.store(0);
    DiskCacheSetCompressionEnabled(0);
    EXPECT_EQ(DiskCacheGetCompressionEnabled(), 0);
    DiskCacheSetCompressionEnabled(7);
    EXPECT_EQ(DiskCacheGetCompressionEnabled(), 1);
}

TEST_F(DiskCacheBindingsTest, OnlyAGrantSignedWithTheKeyAuthorizesTheNamedCache)
{
    const String key("cache grant key");
    const String grantName((name + "Grant").c_str());
    const String domain("example.org");
    const String good = SignCacheAuthorization(key, grantName, domain, 5000, 3600);
    // HMAC-SHA-1 of the four values joined by line feeds, as any HMAC tool computes it.
    ASSERT_EQ(std::string(good.c_str()), "3dc2fe540992c97166cf3b939e30c86d97289846");
    auto authorize = [&](const String& signature, int64_t size) {
        return DiskCacheAuthorize(Text(grantName.c_str()), Text(domain.c_str()), size, 3600,
                                  Text(signature.c_str()));
    };
    // No key set: nothing is granted, and the state starts over at reading.
    EXPECT_EQ(authorize(good, 5000), 0);
    manager = GetCacheFolderManager();
    EXPECT_EQ(manager->GetReadinessLevel(), 1);
    SetCacheAuthorizationKey(key);
    String bad = good;
    bad[0] = bad[0] == '0' ? '1' : '0';
    EXPECT_EQ(authorize(bad, 5000), 0);
    EXPECT_EQ(authorize(good, 5001), 0);
    EXPECT_EQ(manager->GetReadinessLevel(), 1);
    EXPECT_EQ(authorize(good, 5000), 1);
    EXPECT_EQ(manager->GetReadinessLevel(), 2);
    EXPECT_EQ(std::string(manager->GetCurrentCache()->GetName().c_str()), std::string(grantName.c_str()));
    EXPECT_EQ(DiskCacheGetMaximumAvailableSpace(), 5000);
    EXPECT_EQ(DiskCacheGetExpirationDelay(), 3600);
    manager->GetCurrentCache()->WaitForIndex();
    EXPECT_EQ(DiskCacheCleanNamedCache(Text(grantName.c_str())), 1);
}

TEST_F(DiskCacheBindingsTest, TheFixedAnswersIgnoreTheirArguments)
{
    EXPECT_EQ(DiskCacheDeleteFromCache(Text("anything")), 0);
    EXPECT_EQ(DiskCacheGetVersionFromCache(nullptr), -1);
    EXPECT_EQ(DiskCacheGetIndexVersion(), 31);
}

} // namespace
