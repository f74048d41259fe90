/*
 * Tests a manifest that maps integer keys to names, and keys to a hash and a list of dependency
 * keys. Queries take a name, find its key, follow the entries and return names in text order. Most
 * tests share one small sample with deliberate gaps: a name without an entry, an entry without a
 * name and a listed key with neither. The last test writes the sample out of order and reads it
 * back in both byte orders.
 */
#include "resources/DependencyManifest.h"

#include "object/serialize/BinaryTestSupport.h"
#include "object/serialize/ObjectStore.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "support/LogCapture.h"
#include "object/types/TypeRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using Names = std::vector<std::string>;

Names Texts(const DependencyManifest::StringList& list)
{
    return Names(list.begin(), list.end());
}

Hash128 HashOf(uint8_t first)
{
    // The bytes count up from the given start, so HashOf(20) holds 20 to 35 and differs from the
    // others in every position.
    Hash128 hash{};
    for (int i = 0; i < 16; ++i)
        hash.m_Bytes[i] = uint8_t(first + i);
    return hash;
}

class DependencyManifestTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Clears whatever an earlier test left in the object system before a new one is set up.
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterClass<DependencyManifest>({kDependencyManifestClassId, "DependencyManifest"});
        // Comes after the registration so that the id tables include the manifest class.
        GetTypeRegistry()->BuildIdTables();
    }
    void TearDown() override { ShutdownObjectSystem(); }

    // The caller owns the object and has to end it with DestroySceneObject.
    DependencyManifest* Make()
    {
        return static_cast<DependencyManifest*>(
            CreateObjectOfType(DependencyManifest::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    }
    // Appends without sorting. Keys must be added in ascending order, since the table is otherwise
    // kept in key order; only the stored form test breaks this on purpose.
    static void AddName(DependencyManifest& m, int32_t key, const char* name)
    {
        ManifestName entry;
        entry.key = key;
        entry.name.SetText(name, MemoryCategory::String);
        m.GetNames().push_back(entry);
    }
    // The default start of 0 still gives the bytes 0 to 15, which is not the zero hash that a
    // missing entry yields.
    static void AddEntry(DependencyManifest& m, int32_t key, std::vector<int32_t> dependencies, uint8_t hash = 0)
    {
        ManifestEntry entry;
        entry.key = key;
        entry.hash = HashOf(hash);
        entry.dependencies = std::move(dependencies);
        m.GetEntries().push_back(entry);
    }
    // Keys 1 "scenes/a" -> 2, 5; 2 "shared/b" -> 3 (no entry) and 1; 3 "fonts/c" (no entry);
    // 5 without a name; listed keys 2 and 7 (7 has no name).
    DependencyManifest* MakeSample()
    {
        DependencyManifest* m = Make();
        AddName(*m, 1, "scenes/a");
        AddName(*m, 2, "shared/b");
        AddName(*m, 3, "fonts/c");
        AddEntry(*m, 1, {2, 5}, 10);
        AddEntry(*m, 2, {3, 1}, 20);
        AddEntry(*m, 5, {}, 30);
        m->GetListedKeys() = {2, 7};
        return m;
    }
};

TEST_F(DependencyManifestTest, NamesFoldCaseAndBackslashesAndHashesComeByName)
{
    DependencyManifest* m = MakeSample();
    EXPECT_EQ(m->GetVisibilityFlags(), kNewDependencyManifestVisibility);
    EXPECT_EQ(m->FindKeyByName("Scenes\\A"), 1);
    EXPECT_EQ(m->FindKeyByName("shared/b"), 2);
    EXPECT_EQ(m->FindKeyByName("nothing"), -1);
    EXPECT_EQ(m->GetHash("SHARED/B"), HashOf(20));

    const size_t entriesBefore = m->GetEntries().size();
    LogCapture log;
    EXPECT_EQ(m->GetHash("missing"), Hash128{});
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].mode, kModeManifestUnknownName);
    EXPECT_NE(LogCapture::Records()[0].message.find("missing"), std::string::npos);
    // A name without an entry has the zero hash, and asking adds no entry.
    EXPECT_EQ(m->GetHash("fonts/c"), Hash128{});
    EXPECT_EQ(m->GetEntries().size(), entriesBefore);

    // The stale text must be gone afterwards: the query replaces the list and does not append to
    // it.
    DependencyManifest::StringList out = {String("stale")};
    m->GetAllNames(out);
    // Sorted by text and not by key, which would have put key 3 last.
    EXPECT_EQ(Texts(out), (Names{"fonts/c", "scenes/a", "shared/b"}));
    DestroySceneObject(m);
}

TEST_F(DependencyManifestTest, DependencyQueriesFollowEntriesAndNameUnknownKeysEmpty)
{
    DependencyManifest* m = MakeSample();
    DependencyManifest::StringList out;
    // Key 5 has an entry but no name: an empty text, and the key gets a name record.
    m->GetDirectDependencies("scenes/a", out);
    EXPECT_EQ(Texts(out), (Names{"", "shared/b"}));
    // 1 and 2 depend on each other: each lists the other and never itself; 3 has no entry
    // of its own and is listed without being followed.
    m->GetAllDependencies("scenes/a", out);
    // From key 1 the walk takes 2 and 5, then 3 through key 2. Key 2 also leads back to 1, which
    // is the start and is left out.
    EXPECT_EQ(Texts(out), (Names{"", "fonts/c", "shared/b"}));
    m->GetAllDependencies("shared/b", out);
    // From key 2 it takes 3 and 1, then 5 through key 1, whose other dependency is the start
    // itself.
    EXPECT_EQ(Texts(out), (Names{"", "fonts/c", "scenes/a"}));
    m->GetAllDependencies("fonts/c", out);
    EXPECT_TRUE(out.empty());
    m->GetDirectDependencies("unknown", out);
    EXPECT_TRUE(out.empty());

    // The queries above already gave key 5 its empty name record, so the table holds four names
    // here and only listed key 7 is still to be added.
    const size_t namesBefore = m->GetNames().size();
    m->GetListedNames(out);
    EXPECT_EQ(Texts(out), (Names{"", "shared/b"}));
    EXPECT_EQ(m->GetNames().size(), namesBefore + 1);
    EXPECT_EQ(m->GetNames().back().key, 7);
    // Inserted names keep the table in key order.
    for (size_t i = 1; i < m->GetNames().size(); ++i)
        EXPECT_LT(m->GetNames()[i - 1].key, m->GetNames()[i].key);
    DestroySceneObject(m);
}

TEST_F(DependencyManifestTest, StoredFormReadsInEitherByteOrderAndAnyKeyOrder)
{
    DependencyManifest* source = MakeSample();
    source->SetName("manifest");
    // Stored out of key order, with a repeated key.
    std::swap(source->GetEntries()[0], source->GetEntries()[2]);
    std::swap(source->GetNames()[0], source->GetNames()[1]);
    // The stored entries now have the keys 5, 2, 1, 2 and the names have 2, 1, 3. The second
    // record for key 2 differs in both hash and dependencies, so a reader that kept it would be
    // noticed.
    AddEntry(*source, 2, {9}, 99);

    const std::vector<uint8_t> native = WriteWith([&](BinaryWriter& w) { source->TransferWrite(w); });
    const std::vector<uint8_t> mirrored = WriteWith<MirroredWriter>([&](MirroredWriter& w) { source->Transfer(w); });
    ASSERT_EQ(native.size(), mirrored.size());
    // Name, then "first" name record: key 2, length 8, "shared/b".
    EXPECT_EQ(native[4 + 8 + 4], 2);
    EXPECT_EQ(mirrored[4 + 8 + 4 + 3], 2);

    for (bool swapped : {false, true})
    {
        // Names the byte order in a failure message, as both passes share the same checks.
        SCOPED_TRACE(swapped);
        DependencyManifest* m = Make();
        if (swapped)
            ReadWith<SwappedBinaryReader>(mirrored, [&](SwappedBinaryReader& r) { m->TransferReadSwapped(r); },
                                          kTransferSwapBytes);
        else
            ReadWith(native, [&](BinaryReader& r) { m->TransferRead(r); });
        EXPECT_STREQ(m->GetName(), "manifest");
        // Four records were stored, but the repeated key leaves three, and reading has put them in
        // key order.
        ASSERT_EQ(m->GetEntries().size(), 3u);
        EXPECT_EQ(m->GetEntries()[0].key, 1);
        EXPECT_EQ(m->GetEntries()[1].key, 2);
        // The first record of a repeated key is kept.
        EXPECT_EQ(m->GetEntries()[1].dependencies, (std::vector<int32_t>{3, 1}));
        // The hash is found through key 2 and must come from the same kept record, so it starts at
        // 20 and not at 99.
        EXPECT_EQ(m->GetHash("shared/b"), HashOf(20));
        EXPECT_EQ(m->GetListedKeys(), (std::vector<int32_t>{2, 7}));
        DependencyManifest::StringList out;
        m->GetAllDependencies("scenes/a", out);
        EXPECT_EQ(Texts(out), (Names{"", "fonts/c", "shared/b"}));
        DestroySceneObject(m);
    }
    DestroySceneObject(source);
}

} // namespace
