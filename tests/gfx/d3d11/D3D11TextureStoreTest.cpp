/*
 * Checks the texture store: how sampler settings become shared sampler objects, how textures and
 * samplers are bound to the shader stages, and who owns the objects behind a texture id. The tests
 * put records into the texture-id map, act on them through a store of their own, and read the
 * outcome from the fake runtime's call log and reference counts. The feature level index in the
 * graphics caps steers sampler creation, so the fixture sets it and puts it back. A last test
 * covers the pool of texture records by itself.
 */
#include "D3D11FakeRuntimeFixture.h"

#include "gfx/d3d11/D3D11TextureStore.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"

#include <memory>

namespace
{

// The API device, the texture-id map and a store of its own, at a chosen
// feature level index.
class D3D11TextureStoreTest : public D3D11FakeRuntimeTest
{
protected:
    void SetUp() override
    {
        D3D11FakeRuntimeTest::SetUp();
        ASSERT_TRUE(CreateD3D11Device());
        CreateTextureIdMap();
        m_SavedLevel = GetGraphicsCaps().direct3D11.featureLevelIndex;
        SetLevel(6);
        m_Store = std::make_unique<D3D11TextureStore>();
    }
    void TearDown() override
    {
        // The store goes first, while the id map and the fake runtime it works with still exist.
        m_Store.reset();
        DestroyTextureIdMap();
        GetGraphicsCaps().direct3D11.featureLevelIndex = m_SavedLevel;
        D3D11FakeRuntimeTest::TearDown();
    }
    static void SetLevel(int32_t index) { GetGraphicsCaps().direct3D11.featureLevelIndex = index; }

    struct Objects
    {
        ID3D11Texture2D* texture = nullptr;
        ID3D11ShaderResourceView* view = nullptr;
        ID3D11UnorderedAccessView* randomWrite = nullptr;
    };
    // The caller receives one reference to each object made. The random-write view needs its own
    // bind flag on the texture, so it is made only on request and is null otherwise.
    static Objects MakeTexture(bool randomWrite = false)
    {
        const UINT bind = D3D11_BIND_SHADER_RESOURCE | (randomWrite ? D3D11_BIND_UNORDERED_ACCESS : 0u);
        D3D11_TEXTURE2D_DESC desc = {4, 4, 1, 1, DXGI_FORMAT(28), {1, 0}, D3D11_USAGE_DEFAULT, bind, 0, 0};
        Objects objects;
        EXPECT_EQ(GetD3D11Device()->CreateTexture2D(&desc, nullptr, &objects.texture), S_OK);
        EXPECT_EQ(GetD3D11Device()->CreateShaderResourceView(objects.texture, nullptr, &objects.view), S_OK);
        if (randomWrite)
        {
            EXPECT_EQ(GetD3D11Device()->CreateUnorderedAccessView(objects.texture, nullptr, &objects.randomWrite),
                      S_OK);
        }
        return objects;
    }
    // The record takes over the references from MakeTexture, so DeleteTexture later brings their
    // counts to zero. The returned pointers remain useful as keys for FakeD3D11RefCount.
    static Objects Register(int32_t id, bool randomWrite = false, bool comparison = false)
    {
        const Objects objects = MakeTexture(randomWrite);
        EXPECT_TRUE(RegisterD3D11Texture(id, objects.texture, objects.view, objects.randomWrite, 28, comparison));
        return objects;
    }
    static int CountPrefix(const std::string& prefix)
    {
        int count = 0;
        for (const std::string& call : FakeD3D11Calls())
            count += call.rfind(prefix, 0) == 0;
        return count;
    }
    // The prefix is 26 characters long, and 27 also removes the closing bracket:
    // "device.CreateSamplerState(14,1,1,5)" becomes "14,1,1,5". It reports the last creation, not
    // the last bind, so a sampler found in the store's cache leaves the earlier text in place.
    // Without a creation the result is empty.
    static std::string LastSamplerDesc()
    {
        std::string last;
        for (const std::string& call : FakeD3D11Calls())
            if (call.rfind("device.CreateSamplerState(", 0) == 0)
                last = call.substr(26, call.size() - 27);
        return last;
    }

    std::unique_ptr<D3D11TextureStore> m_Store;
    int32_t m_SavedLevel = 0;
};

TEST_F(D3D11TextureStoreTest, EqualSettingsShareOneSampler)
{
    Register(1);
    Register(2);
    // Both ids get the same settings, so their keys are equal. The two binds below then need just
    // one sampler creation between them.
    for (int32_t id : {1, 2})
        ASSERT_NE(m_Store->SetSamplerParams(id, 2, 1, 0, 1, 0.5f, true, 0, 0), nullptr);
    EXPECT_TRUE(m_Store->SetTexture(2, 0, 0, 1));
    EXPECT_TRUE(m_Store->SetTexture(2, 1, 1, 2));
    EXPECT_EQ(CountCalls("device.CreateSamplerState(14,1,1,5)"), 1);
    EXPECT_EQ(m_Store->CountSamplers(), 1u);
    EXPECT_EQ(m_Store->GetBoundSampler(2, 0), m_Store->GetBoundSampler(2, 1));
    EXPECT_EQ(FindD3D11Texture(1)->sampler.flags, kD3D11SamplerHasMips);
}

TEST_F(D3D11TextureStoreTest, FilterComparisonAndAnisotropyFollowTheKeyAndLevel)
{
    // The first number in desc is the filter in hexadecimal, and comparison adds 80 to it: 15
    // becomes 95 and 14 becomes 94. With the off flag set as well, the plain filter is used.
    // Anisotropy 8 gives 55 at level 2 but 14 at level 0. The last number is 4 in the rows for
    // levels 0 and 2, and 5 in those for 3 and 6.
    struct Case
    {
        int32_t level;
        uint8_t filter, wrap, anisotropy, flags;
        const char* desc;
    };
    const Case cases[] = {
        {6, 2, 0, 1, kD3D11SamplerComparison, "95,1,1,5"},
        {6, 0, 1, 1, kD3D11SamplerComparison | kD3D11SamplerComparisonOff, "0,3,1,5"},
        {0, 1, 1, 8, 0, "14,3,8,4"},
        {2, 1, 1, 8, 0, "55,3,8,4"},
        {3, 2, 0, 1, 0, "15,1,1,5"},
        {2, 2, 0, 1, 0, "15,1,1,4"},
        // Comparison wins over anisotropy.
        {6, 1, 0, 8, kD3D11SamplerComparison, "94,1,8,5"},
    };
    for (const Case& c : cases)
    {
        // Each row needs a store of its own. The rows for level 3 and level 2 with filter 2 have
        // equal keys, and the key does not hold the level, so a shared store would return the
        // first sampler and create nothing for LastSamplerDesc to read.
        D3D11TextureStore store;
        SetLevel(c.level);
        D3D11SamplerKey key;
        key.filter = c.filter;
        key.wrap = c.wrap;
        key.anisotropy = c.anisotropy;
        key.flags = c.flags;
        EXPECT_NE(store.GetSampler(key), nullptr);
        EXPECT_EQ(LastSamplerDesc(), c.desc) << "level " << c.level << " filter " << int(c.filter);
    }
}

TEST_F(D3D11TextureStoreTest, ComparisonRequestedAtRegistrationUntilSwitchedOff)
{
    // No sampler parameters have been set yet, so the first bind uses filter, wrap and anisotropy
    // of 0 with comparison on top: 80,1,0,5.
    Register(5, false, true);
    EXPECT_EQ(FindD3D11Texture(5)->sampler.flags, kD3D11SamplerComparison);
    m_Store->SetTexture(2, 0, 0, 5);
    EXPECT_EQ(LastSamplerDesc(), "80,1,0,5");
    // The last argument switches comparison off. The record still remembers the request made at
    // registration, so passing 0 further down turns 14 back into 94 without registering again.
    m_Store->SetSamplerParams(5, 2, 1, 1, 1, 0.0f, false, 0, 1);
    m_Store->SetTexture(2, 0, 0, 5);
    EXPECT_EQ(LastSamplerDesc(), "14,3,1,5");
    m_Store->SetSamplerParams(5, 2, 1, 1, 1, 0.0f, false, 0, 0);
    m_Store->SetTexture(2, 0, 0, 5);
    EXPECT_EQ(LastSamplerDesc(), "94,3,1,5");
}

TEST_F(D3D11TextureStoreTest, FailedSamplerCreationStoresAndBindsNull)
{
    Register(1);
    FakeD3D11GetScript().failingCalls.insert("CreateSamplerState");
    // The bind still counts as done, because the texture was found. The null sampler is stored
    // under its key, which is why CountSamplers gives 1.
    EXPECT_TRUE(m_Store->SetTexture(2, 0, 3, 1));
    EXPECT_EQ(m_Store->CountSamplers(), 1u);
    EXPECT_EQ(m_Store->GetBoundSampler(2, 3), nullptr);
    // Null matches the cleared cache, so nothing is sent, and the failure is
    // not retried.
    EXPECT_EQ(CountPrefix("context.PSSetSamplers"), 0);
    m_Store->SetTexture(2, 0, 3, 1);
    EXPECT_EQ(CountPrefix("device.CreateSamplerState"), 1);
}

// Bit 0 of the number picks the filter and bit 1 the address mode. For 2, bit 0 is clear and gives
// filter 0, and bit 1 is set and gives mode 1, so the text is 0,1,0,5.
TEST_F(D3D11TextureStoreTest, BuiltinSamplersAreTheFourFilterWrapPairs)
{
    const char* expected[] = {"0,3,0,5", "14,3,0,5", "0,1,0,5", "14,1,0,5"};
    for (int which = 0; which < 4; ++which)
    {
        ASSERT_NE(m_Store->GetBuiltinSampler(which), nullptr);
        EXPECT_EQ(LastSamplerDesc(), expected[which]) << which;
    }
    // Other values use the all-zero key: point repeat, the same as 2.
    EXPECT_EQ(m_Store->GetBuiltinSampler(7), m_Store->GetBuiltinSampler(2));
    EXPECT_EQ(m_Store->GetBuiltinSampler(-1), m_Store->GetBuiltinSampler(2));
    EXPECT_EQ(m_Store->CountSamplers(), 4u);
}

TEST_F(D3D11TextureStoreTest, SetTextureBindsByStageAndCachesSamplers)
{
    Register(3);
    const char* stages[] = {"VS", "PS", "GS", "HS", "DS"};
    // Stages count from 1, hence the index of stage - 1. Every stage sends sampler0 once although
    // the others already have it, so the cache is kept for each stage separately.
    for (int stage = 1; stage <= 5; ++stage)
    {
        EXPECT_TRUE(m_Store->SetTexture(stage, 4, 2, 3));
        const std::string prefix = std::string("context.") + stages[stage - 1];
        EXPECT_EQ(CountCalls(prefix + "SetShaderResources(4,1,srv0)"), 1) << stage;
        EXPECT_EQ(CountCalls(prefix + "SetSamplers(2,1,sampler0)"), 1) << stage;
    }
    // Hot cache: the view is bound again, the sampler not.
    EXPECT_TRUE(m_Store->SetTexture(2, 4, 2, 3));
    EXPECT_EQ(CountCalls("context.PSSetShaderResources(4,1,srv0)"), 2);
    EXPECT_EQ(CountCalls("context.PSSetSamplers(2,1,sampler0)"), 1);
    // No sampler slot binds no sampler.
    EXPECT_TRUE(m_Store->SetTexture(2, 5, -1, 3));
    EXPECT_EQ(CountPrefix("context.PSSetSamplers"), 1);
    // After the reset the next bind sends again.
    m_Store->ResetBindingCaches();
    EXPECT_TRUE(m_Store->SetTexture(2, 4, 2, 3));
    EXPECT_EQ(CountCalls("context.PSSetSamplers(2,1,sampler0)"), 2);
}

TEST_F(D3D11TextureStoreTest, UnknownIdAndTheActiveColourTargetBindNull)
{
    // An unknown id returns false but still binds null, so the slot does not keep the texture of
    // an earlier draw. The sampler slot is left alone.
    EXPECT_FALSE(m_Store->SetTexture(2, 6, 0, 99));
    EXPECT_EQ(CountCalls("context.PSSetShaderResources(6,1,null)"), 1);
    EXPECT_EQ(CountPrefix("context.PSSetSamplers"), 0);

    const Objects drawn = Register(1);
    const Objects written = Register(2, true);
    // D3D11 does not let a resource be read by a shader while it is the render target, so binding
    // the active colour texture gives null and false. The texture with a random-write view is
    // exempt and binds even while it is the active one.
    m_Store->SetActiveColorResource(drawn.texture);
    EXPECT_FALSE(m_Store->SetTexture(2, 0, 0, 1));
    EXPECT_EQ(CountCalls("context.PSSetShaderResources(0,1,null)"), 1);
    m_Store->SetActiveColorResource(written.texture);
    EXPECT_TRUE(m_Store->SetTexture(2, 0, 0, 2));
    EXPECT_EQ(CountCalls("context.PSSetShaderResources(0,1,srv1)"), 1);
    m_Store->SetActiveColorResource(nullptr);
    EXPECT_TRUE(m_Store->SetTexture(2, 0, 0, 1));
}

TEST_F(D3D11TextureStoreTest, DeleteReleasesOwnedObjectsAndUnregisters)
{
    const Objects objects = Register(8, true);
    m_Store->DeleteTexture(8);
    EXPECT_EQ(FakeD3D11RefCount(objects.randomWrite), 0);
    EXPECT_EQ(FakeD3D11RefCount(objects.view), 0);
    EXPECT_EQ(FakeD3D11RefCount(objects.texture), 0);
    EXPECT_EQ(FindD3D11Texture(8), nullptr);
    // Deleting an id twice, or one that was never registered, must do nothing. The over-release
    // count below would show a second release.
    m_Store->DeleteTexture(8);
    m_Store->DeleteTexture(1234);
    EXPECT_EQ(FakeD3D11OverReleases(), 0);
}

TEST_F(D3D11TextureStoreTest, OutsideViewsKeepTheCallersCounts)
{
    const Objects outside = MakeTexture();
    m_Store->SetExternalTexture(4, outside.view);
    D3D11TextureRecord* record = FindD3D11Texture(4);
    ASSERT_NE(record, nullptr);
    // Just the view was handed in, so its texture had to be asked for. COM adds a reference when a
    // view returns its resource, and the count of 1 below shows that it was given back.
    EXPECT_EQ(record->resource, static_cast<ID3D11Resource*>(outside.texture));
    EXPECT_EQ(record->format, 28u);
    EXPECT_FALSE(record->ownsReferences);
    EXPECT_EQ(FakeD3D11RefCount(outside.view), 1);
    EXPECT_EQ(FakeD3D11RefCount(outside.texture), 1);
    m_Store->ForgetTexture(4);
    EXPECT_EQ(FindD3D11Texture(4), nullptr);

    D3D11TextureRecord* wrapped = WrapD3D11ShaderView(outside.view);
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(wrapped->shaderView, outside.view);
    EXPECT_EQ(wrapped->resource, static_cast<ID3D11Resource*>(outside.texture));
    // The wrapped record has no id until it is entered here. Forgetting it then takes it out of
    // the map and leaves the caller's view and texture at one reference each.
    RegisterNativeTexture(NativeTextureEntry{6, wrapped});
    m_Store->ForgetTexture(6);
    EXPECT_EQ(FakeD3D11RefCount(outside.view), 1);
    EXPECT_EQ(FakeD3D11RefCount(outside.texture), 1);
    EXPECT_EQ(FakeD3D11OverReleases(), 0);
}

// An outside view put over a texture the store made: what the record owned
// is given back once, and deleting it later leaves the caller's objects.
TEST_F(D3D11TextureStoreTest, OutsideViewOverAnOwnedRecordReleasesItsObjectsOnce)
{
    const Objects owned = Register(9, true);
    const Objects outside = MakeTexture();
    m_Store->SetExternalTexture(9, outside.view);
    EXPECT_EQ(FakeD3D11RefCount(owned.texture), 0);
    EXPECT_EQ(FakeD3D11RefCount(owned.view), 0);
    EXPECT_EQ(FakeD3D11RefCount(owned.randomWrite), 0);
    const D3D11TextureRecord* record = FindD3D11Texture(9);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->shaderView, outside.view);
    // The random-write view belonged to the replaced texture, so it must not stay in the record
    // beside the outside view.
    EXPECT_EQ(record->randomWriteView, nullptr);
    m_Store->DeleteTexture(9);
    EXPECT_EQ(FindD3D11Texture(9), nullptr);
    EXPECT_EQ(FakeD3D11RefCount(outside.view), 1);
    EXPECT_EQ(FakeD3D11RefCount(outside.texture), 1);
    EXPECT_EQ(FakeD3D11OverReleases(), 0);
}

TEST_F(D3D11TextureStoreTest, ClearReleasesEverySampler)
{
    ID3D11SamplerState* sampler = m_Store->GetBuiltinSampler(1);
    // One entry, even a null one, makes the map non-empty, so that Clear has something to remove.
    m_Store->GetSparseTextures()[3] = nullptr;
    m_Store->Clear();
    EXPECT_EQ(FakeD3D11RefCount(sampler), 0);
    EXPECT_EQ(m_Store->CountSamplers(), 0u);
    EXPECT_TRUE(m_Store->GetSparseTextures().empty());
}

TEST(D3D11TextureRecordPoolTest, BlocksOfTwoHundredFiftyFiveAndHeadOrderReuse)
{
    D3D11TextureRecordPool pool;
    std::vector<D3D11TextureRecord*> records;
    for (int i = 0; i < 255; ++i)
        records.push_back(pool.Allocate());
    EXPECT_EQ(pool.CountBlocks(), 1);
    int block = 0, index = 0;
    pool.Locate(records[254], block, index);
    // Indices run from 0 to 254, so the 255th record fills the first block and the next allocation
    // opens block 1 at index 0.
    EXPECT_EQ(index, 254);
    records.push_back(pool.Allocate());
    EXPECT_EQ(pool.CountBlocks(), 2);
    pool.Locate(records[255], block, index);
    EXPECT_EQ(block, 1);
    EXPECT_EQ(index, 0);

    // Freed records come back last freed first; the first block has room
    // again, but allocation stays with the block it took from last while
    // that one has free records.
    pool.Free(records[10]);
    pool.Free(records[20]);
    // This is record 255, the only one taken from the second block. The block it goes back to is
    // the one last allocated from, so the next Allocate returns it and not record 20.
    pool.Free(records[256 - 1]);
    D3D11TextureRecord* again = pool.Allocate();
    EXPECT_EQ(again, records[255]);
    // Together with the record just taken, these 254 fill all 255 places of the second block.
    for (int i = 0; i < 254; ++i)
        pool.Allocate();
    // The second block is full now: the scan finds the first block's free
    // records, 20 then 10.
    EXPECT_EQ(pool.Allocate(), records[20]);
    EXPECT_EQ(pool.Allocate(), records[10]);
    EXPECT_EQ(pool.CountBlocks(), 2);
    // The pool's own address stands for a record that lies in no block; Locate answers this with
    // block -1.
    pool.Locate(reinterpret_cast<D3D11TextureRecord*>(&pool), block, index);
    EXPECT_EQ(block, -1);
}

} // namespace
