/*
 * Pins the bytes a camera is stored as and checks that the binary, swapped and layout-tree readers
 * each give the same camera back. SetOddValues, ExpectedOddBytes and ExpectOdd describe one camera
 * as setters, as bytes and as getters, so a stored field that is added or moved means changing all
 * three, along with the offsets in the byte-swapping loop. StoredOldCamera supplies data that has
 * fewer fields and a former field name.
 */
#include "CameraTestSupport.h"

#include <algorithm>
#include <cstring>

namespace
{

// A camera stored by an older version, with the orthographic byte under its former name.
class StoredOldCamera : public Behaviour
{
    GANNET_CLASS(StoredOldCamera, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    using Behaviour::Behaviour;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        pass.SetVersion(kCameraVersion);
        TransferField(pass, clearMode, kCameraClearModeField);
        TransferField(pass, orthographic, kCameraOrthographicFormerField);
        pass.Align();
    }
    // Both values differ from the 1 and false that Reset gives a Camera, so a field that was read
    // can be told from one that was left alone.
    uint32_t clearMode = 3;
    bool orthographic = true;
};
GANNET_DEFINE_TRANSFER_ENTRIES(StoredOldCamera)

class CameraStoredFormTest : public CameraFixture
{
protected:
    void RegisterMoreClasses() override
    {
        // Runs first so that Behaviour, the base of StoredOldCamera, is registered before the
        // class that derives from it.
        CameraFixture::RegisterMoreClasses();
        RegisterClass<StoredOldCamera>({342, "StoredOldCamera"});
    }
};

void AppendWord(std::vector<uint8_t>& out, uint32_t word)
{
    // Lowest byte first, whatever the byte order of the machine: 0x00F0F00F becomes 0F F0 F0 00.
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(word >> (8 * i)));
}
void AppendFloat(std::vector<uint8_t>& out, float value)
{
    // Copies the bit pattern, where a cast would convert the number: 0.5f has the bits 0x3F000000
    // and is appended as 00 00 00 3F.
    uint32_t word;
    std::memcpy(&word, &value, 4);
    AppendWord(out, word);
}

void SetOddValues(Camera& c)
{
    c.SetClearMode(3);
    c.SetClearColor(Color(0.25f, 0.5f, 0.75f, 1.0f));
    c.SetViewportFraction(Rect(0.125f, 0.25f, 0.5f, 0.75f));
    c.SetNearClip(0.5f);
    c.SetFarClip(250.0f);
    c.SetFieldOfView(45.0f);
    c.SetOrthographic(true);
    c.SetOrthographicSize(7.5f);
    c.SetDepth(-2.0f);
    c.SetVisibleLayers(0x00F0F00Fu);
    c.SetRenderPath(2);
    c.SetTargetDisplay(3);
    c.stereoEyeMask = 2;
    c.allowHighDynamicRange = true;
    c.occlusionCulling = false;
    c.stereoConvergence = 12.5f;
    c.SetStereoSeparation(0.05f);
    c.singleEyeStereo = true;
}

// The 19 fields after the owner reference and the enabled byte, in order.
std::vector<uint8_t> ExpectedOddBytes()
{
    std::vector<uint8_t> out;
    // The owner reference of a camera on no entity is null: a 4-byte word and an 8-byte path id,
    // 12 zero bytes in all.
    for (int i = 0; i < 3; ++i)
        AppendWord(out, 0);
    out.insert(out.end(), {1, 0, 0, 0});
    AppendWord(out, 3);
    for (float f : {0.25f, 0.5f, 0.75f, 1.0f, 0.125f, 0.25f, 0.5f, 0.75f, 0.5f, 250.0f, 45.0f})
        AppendFloat(out, f);
    out.insert(out.end(), {1, 0, 0, 0});
    AppendFloat(out, 7.5f);
    AppendFloat(out, -2.0f);
    AppendWord(out, 0x00F0F00Fu);
    AppendWord(out, 2);
    for (int i = 0; i < 3; ++i)
        AppendWord(out, 0);
    AppendWord(out, 3);
    AppendWord(out, 2);
    // Two flags share one padded block: high dynamic range is 1, occlusion culling is 0, and two
    // bytes of padding follow.
    out.insert(out.end(), {1, 0, 0, 0});
    AppendFloat(out, 12.5f);
    AppendFloat(out, 0.05f);
    // Nothing pads the last byte, so the form is 117 bytes long, or 105 without the owner
    // reference.
    out.push_back(1);
    return out;
}

void ExpectOdd(const Camera& r)
{
    EXPECT_EQ(r.GetClearMode(), 3u);
    EXPECT_EQ(r.GetClearColor(), Color(0.25f, 0.5f, 0.75f, 1.0f));
    EXPECT_EQ(r.GetViewportFraction(), Rect(0.125f, 0.25f, 0.5f, 0.75f));
    EXPECT_EQ(r.GetNearClip(), 0.5f);
    EXPECT_EQ(r.GetFarClip(), 250.0f);
    EXPECT_EQ(r.GetFieldOfView(), 45.0f);
    EXPECT_TRUE(r.GetOrthographic());
    EXPECT_EQ(r.GetOrthographicSize(), 7.5f);
    EXPECT_EQ(r.GetDepth(), -2.0f);
    EXPECT_EQ(r.GetCullingMask(), 0x00F0F00Fu);
    EXPECT_EQ(r.GetRenderPathSetting(), 2);
    EXPECT_EQ(r.GetTargetDisplay(), 3);
    EXPECT_EQ(r.stereoEyeMask, 2);
    EXPECT_TRUE(r.allowHighDynamicRange);
    EXPECT_FALSE(r.occlusionCulling);
    EXPECT_EQ(r.stereoConvergence, 12.5f);
    EXPECT_EQ(r.GetStereoSeparation(), 0.05f);
    EXPECT_TRUE(r.singleEyeStereo);
}

TEST_F(CameraStoredFormTest, FieldsInOrderAndEveryPassReadsThemBack)
{
    Camera* camera = MakeLooseCamera();
    SetOddValues(*camera);
    // With 0 the owner reference is written too; the plain Write calls below leave it out.
    const std::vector<uint8_t> bytes = Write(*camera, 0);
    EXPECT_EQ(bytes, ExpectedOddBytes());

    Camera* binary = MakeLooseCamera();
    ASSERT_TRUE(Read(*binary, Write(*camera)));
    {
        SCOPED_TRACE("binary");
        ExpectOdd(*binary);
    }

    // Without the owner: every 4-byte value swapped except the blocks of single
    // bytes (enabled at 0, orthographic at 52, the two flags at 92, the last byte
    // at 104); the target's path id at 76 is 8 bytes.
    std::vector<uint8_t> kept = Write(*camera);
    // Starts at 4 to pass over the enabled block. The last value swapped is the float at 100; at
    // 104 the condition fails, because 108 is past the 105 bytes, so the final flag stays as it
    // is.
    for (size_t at = 4; at + 4 <= kept.size();)
    {
        if (at == 52 || at == 92)
        {
            at += 4;
            continue;
        }
        const size_t size = at == 76 ? 8 : 4;
        std::reverse(kept.begin() + long(at), kept.begin() + long(at + size));
        at += size;
    }
    Camera* swapped = MakeLooseCamera();
    ReadSwapped(*swapped, kept);
    {
        SCOPED_TRACE("swapped");
        ExpectOdd(*swapped);
    }

    Camera* byName = MakeLooseCamera();
    ASSERT_TRUE(ReadWithLayoutOf(*camera, *byName));
    {
        SCOPED_TRACE("layout tree");
        ExpectOdd(*byName);
    }

    // Defaults survive the same trip.
    Camera* plain = MakeLooseCamera();
    Camera* plainRead = MakeLooseCamera();
    // The receiving camera starts with odd values, so the defaults found afterwards must have come
    // from the stored bytes.
    SetOddValues(*plainRead);
    ASSERT_TRUE(Read(*plainRead, Write(*plain)));
    EXPECT_EQ(plainRead->GetFieldOfView(), kDefaultFieldOfView);
    EXPECT_EQ(plainRead->GetCullingMask(), 0xFFFFFFFFu);
    EXPECT_FALSE(plainRead->GetOrthographic());
}

TEST_F(CameraStoredFormTest, TheLayerMaskIsANestedNodeOfVersion2)
{
    Camera* camera = MakeLooseCamera();
    LayoutTree tree(MemoryCategory::Default);
    BuildLayoutTree(*camera, tree, 0);
    for (int32_t i = 0; i < tree.GetNodeCount(); ++i)
    {
        LayoutTreeIterator it(&tree, i);
        if (std::strcmp(it.Name(), kCameraCullingMaskField) != 0)
            continue;
        EXPECT_EQ(tree.GetNode(i).version, 2);
        // Nodes lie parent first, so the node right after the mask's own is its first child, the
        // one holding the 4 bytes of bits.
        const LayoutTreeNode& bits = tree.GetNode(i + 1);
        EXPECT_EQ(bits.metaFlags, kCameraLayerBitsMetaFlags);
        EXPECT_EQ(bits.byteSize, 4);
        return;
    }
    ADD_FAILURE() << "no layer mask node";
}

TEST_F(CameraStoredFormTest, OldDataFillsWhatItHasAndKeepsTheRest)
{
    auto* old = Make<StoredOldCamera>();
    Camera* camera = MakeLooseCamera();
    // The old form has no field of view, so this value must outlive the read.
    camera->SetFieldOfView(20.0f);
    ASSERT_TRUE(ReadWithLayoutOf(*old, *camera));
    EXPECT_TRUE(camera->GetOrthographic());
    EXPECT_EQ(camera->GetClearMode(), 3u);
    EXPECT_EQ(camera->GetFieldOfView(), 20.0f);
    // Make does not put the object in m_Loose, so the test destroys it itself.
    DestroySceneObject(old);
}

} // namespace
