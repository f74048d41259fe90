#include "input/backend/Cursor.h"

#include "app/settings/ApplicationSettings.h"

#include "object/ObjectTestSupport.h"
#include "input/backend/PlatformInput.h"
#include "platform/windows/FakeInputWindowSystem.h"

#include <algorithm>
#include <map>
#include <vector>

namespace
{

// Textures as the cursor sees them: an id, a size and RGBA pixels (rows bottom-up).
struct FakeTexture
{
    int32_t deviceId;
    int32_t width, height;
    std::vector<uint32_t> pixels;
};
std::map<SceneObject*, FakeTexture>& Textures()
{
    static std::map<SceneObject*, FakeTexture> textures;
    return textures;
}

const CursorTextureQueries kTextureQueries = {
    .getDeviceTextureId = [](SceneObject* t) { return Textures().at(t).deviceId; },
    .getWidth = [](SceneObject* t) { return Textures().at(t).width; },
    .getHeight = [](SceneObject* t) { return Textures().at(t).height; },
    .writePixels =
        [](SceneObject* t, CursorImageView& view, int32_t, int32_t) {
            FakeTexture& texture = Textures().at(t);
            if (texture.pixels.empty())
                return false;
            view = {texture.width, texture.height, texture.width * 4, kCursorImageFormatRGBA32,
                    reinterpret_cast<uint8_t*>(texture.pixels.data())};
            return true;
        },
    // Nearest-pixel resampling stands in for the image layer's bilinear copy.
    .copyBilinear =
        [](const CursorImageView& source, CursorImageView& destination) {
            for (int32_t y = 0; y < destination.height; ++y)
                for (int32_t x = 0; x < destination.width; ++x)
                {
                    const int32_t sx = x * source.width / destination.width;
                    const int32_t sy = y * source.height / destination.height;
                    std::copy_n(source.pixels + sy * source.rowBytes + sx * 4, 4,
                                destination.pixels + y * destination.rowBytes + x * 4);
                }
        },
};

class CursorTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        ObjectSystemTest::SetUp();
        RegisterProbeClasses();
        Textures().clear();
        SetCursorTextureQueries(&kTextureQueries);
        fake.metrics[SM_CXCURSOR] = 32;
        fake.metrics[SM_CYCURSOR] = 32;
        SetDefaultCursor(nullptr, 0, 0);
    }
    void TearDown() override
    {
        DestroyCursorState();
        SetCursorTextureQueries(nullptr);
        for (SceneObject* probe : probes)
            DestroySceneObject(probe);
        ObjectSystemTest::TearDown();
    }
    // A live texture object of the size.
    SceneObject* Texture(int32_t deviceId, int32_t width, int32_t height, std::vector<uint32_t> pixels = {})
    {
        SceneObject* probe = NewProbe();
        probes.push_back(probe);
        Textures()[probe] = {deviceId, width, height, std::move(pixels)};
        return probe;
    }
    void* Handle(size_t built) { return reinterpret_cast<void*>(uintptr_t(built)); }

    FakeInputWindowSystem fake;
    std::vector<SceneObject*> probes;
};

TEST_F(CursorTest, TheSameTextureAndHotspotBuildOneCursor)
{
    SceneObject* texture = Texture(7, 64, 64);
    SetCursorTexture(texture, 32, 32, CursorMode::Hardware);
    ASSERT_EQ(fake.cursors.size(), 1u);
    // The hotspot follows the texture's scaling to the system cursor size.
    EXPECT_EQ(fake.cursors[0].width, 32);
    EXPECT_EQ(fake.cursors[0].hotspotX, 16);
    EXPECT_EQ(fake.cursors[0].hotspotY, 16);
    float x, y;
    GetCursorHotspot(x, y);
    EXPECT_EQ(x, 16.0f);
    EXPECT_EQ(y, 16.0f);

    SetCursorTexture(texture, 32, 32, CursorMode::Hardware);
    EXPECT_EQ(fake.cursors.size(), 1u);
    EXPECT_EQ(fake.appliedCursors, (std::vector<void*>{Handle(1), Handle(1)}));

    // Within the tolerance it is the same hotspot; beyond it, a new cursor.
    SetCursorTexture(texture, 32 + kCursorHotspotTolerance / 2, 32, CursorMode::Hardware);
    EXPECT_EQ(fake.cursors.size(), 1u);
    SetCursorTexture(texture, 34, 32, CursorMode::Hardware);
    ASSERT_EQ(fake.cursors.size(), 2u);
    EXPECT_EQ(fake.destroyedCursors, std::vector<void*>{Handle(1)});
    EXPECT_EQ(GetCurrentCursor().cursor, Handle(2));
    EXPECT_EQ(GetCachedCursorCount(), 1);
}

TEST_F(CursorTest, SwitchingModesRebuildsTheEntry)
{
    SceneObject* texture = Texture(7, 32, 32);
    SetCursorTexture(texture, 1, 2, CursorMode::Hardware);
    EXPECT_EQ(GetCursorTexture(), nullptr);

    SetCursorTexture(texture, 1, 2, CursorMode::Software);
    EXPECT_EQ(fake.destroyedCursors, std::vector<void*>{Handle(1)});
    EXPECT_EQ(GetCurrentCursor().cursor, nullptr);
    EXPECT_EQ(GetCurrentCursor().textureId, texture->GetInstanceId());
    EXPECT_EQ(GetCursorTexture(), texture);
    // A software cursor hides the system pointer.
    EXPECT_EQ(fake.appliedCursors.back(), nullptr);

    // A software record whose texture is gone is rebuilt.
    const InstanceId oldId = texture->GetInstanceId();
    SetCursorTexture(texture, 1, 2, CursorMode::Software);
    EXPECT_EQ(GetCurrentCursor().textureId, oldId);
    DestroySceneObject(texture);
    probes.clear();
    EXPECT_EQ(GetCursorTexture(), nullptr);

    SceneObject* replacement = Texture(7, 32, 32);
    SetCursorTexture(replacement, 1, 2, CursorMode::Software);
    EXPECT_EQ(GetCurrentCursor().textureId, replacement->GetInstanceId());
    EXPECT_EQ(GetCursorTexture(), replacement);

    SetCursorTexture(replacement, 1, 2, CursorMode::Hardware);
    EXPECT_EQ(fake.cursors.size(), 2u);
    EXPECT_EQ(GetCachedCursorCount(), 1);
}

TEST_F(CursorTest, TheCacheEvictsTheSmallestTextureId)
{
    // Hardware cursors never look at the object itself.
    std::vector<SceneObject*> textures;
    for (int32_t id = 1; id <= 501; ++id)
    {
        textures.push_back(reinterpret_cast<SceneObject*>(uintptr_t(id) * 16));
        Textures()[textures.back()] = {id, 32, 32, {}};
    }
    for (int32_t i = 0; i < 500; ++i)
        SetCursorTexture(textures[i], 0, 0, CursorMode::Hardware);
    // The most recently used entry is not spared: eviction goes by id.
    SetCursorTexture(textures[0], 0, 0, CursorMode::Hardware);
    EXPECT_EQ(fake.cursors.size(), 500u);
    EXPECT_TRUE(fake.destroyedCursors.empty());

    SetCursorTexture(textures[500], 0, 0, CursorMode::Hardware);
    EXPECT_EQ(GetCachedCursorCount(), 500);
    EXPECT_EQ(fake.destroyedCursors, std::vector<void*>{Handle(1)});
    SetCursorTexture(textures[1], 0, 0, CursorMode::Hardware);
    EXPECT_EQ(fake.cursors.size(), 501u);
    Textures().clear();
}

TEST_F(CursorTest, PixelsAreSwappedToBgraAndKeepTheirRows)
{
    fake.metrics[SM_CXCURSOR] = 2;
    fake.metrics[SM_CYCURSOR] = 2;
    // Bytes R, G, B, A; the last row in memory is the texture's top row.
    const uint32_t bottomLeft = 0x44332211, bottomRight = 0x88776655, topLeft = 0xCCBBAA99, topRight = 0x00FFEEDD;
    SceneObject* texture = Texture(3, 2, 2, {bottomLeft, bottomRight, topLeft, topRight});
    SetCursorTexture(texture, 0, 0, CursorMode::Hardware);
    ASSERT_EQ(fake.cursors.size(), 1u);
    auto bgra = [](uint32_t in) { return ((in >> 16) & 0xFF) | ((in & 0xFF) << 16) | (in & 0xFF00FF00u); };
    // The cursor is bottom-up as well: its last row is the top row.
    EXPECT_EQ(fake.cursors[0].pixels,
              (std::vector<uint32_t>{bgra(bottomLeft), bgra(bottomRight), bgra(topLeft), bgra(topRight)}));
    EXPECT_EQ(bgra(0x44332211), 0x44112233u);

    // Without readable pixels the cursor is transparent.
    SetCursorTexture(Texture(4, 2, 2), 0, 0, CursorMode::Hardware);
    EXPECT_EQ(fake.cursors[1].pixels, std::vector<uint32_t>(4, 0));
}

TEST_F(CursorTest, ANullTextureRestoresTheDefault)
{
    SetCursorTexture(Texture(1, 32, 32), 0, 0, CursorMode::Hardware);
    SetCursorTexture(nullptr, 0, 0, CursorMode::Hardware);
    EXPECT_EQ(GetCurrentCursor().cursor, reinterpret_cast<void*>(FakeInputWindowSystem::IDC_ARROW_HANDLE));
    EXPECT_EQ(fake.appliedCursors.back(), GetCurrentCursor().cursor);

    SetDefaultCursor(Texture(2, 16, 16), 8, 8);
    EXPECT_EQ(GetCurrentCursor().cursor, Handle(2));
    EXPECT_EQ(GetCurrentCursor().hotspotX, 16.0f);
    SetCursorTexture(Texture(3, 32, 32), 0, 0, CursorMode::Hardware);
    SetCursorTexture(nullptr, 0, 0, CursorMode::Software);
    EXPECT_EQ(GetCurrentCursor().cursor, Handle(2));

    // The default and every cached cursor go at shutdown; the arrow never does.
    DestroyCursorState();
    std::vector<void*> destroyed = fake.destroyedCursors;
    std::sort(destroyed.begin(), destroyed.end());
    EXPECT_EQ(destroyed, (std::vector<void*>{Handle(1), Handle(2), Handle(3)}));
}

TEST_F(CursorTest, CursorMessages)
{
    fake.appliedCursors.clear();
    EXPECT_TRUE(HandleCursorMessage(WM_SETCURSOR));
    EXPECT_FALSE(HandleCursorMessage(WM_MOUSEMOVE));
    EXPECT_FALSE(HandleCursorMessage(WM_KEYDOWN));
    EXPECT_EQ(fake.appliedCursors.size(), 2u);

    fake.applyCursor = false;
    EXPECT_FALSE(HandleCursorMessage(WM_SETCURSOR));
    SetCursorTexture(nullptr, 0, 0, CursorMode::Hardware);
    EXPECT_EQ(fake.appliedCursors.size(), 2u);
}

// The application settings name their default cursor; the start-up lets
// them install it here. Woken after a load with a device (modes 1 and 2), the
// texture they name becomes the default cursor, hotspot scaled to the system
// cursor's size; a reference to nothing selects the arrow.
TEST_F(CursorTest, TheSettingsCursorTextureBecomesTheDefaultCursorAfterLoad)
{
    GetApplicationSettingsHooks() = {};
    InstallCursorServices();
    GetApplicationSettingsHooks().hasGraphicsDevice = [] { return true; };
    const uint32_t orange = 0xFF2080F0;
    SceneObject* texture = Texture(5, 16, 16, std::vector<uint32_t>(16 * 16, orange));
    const uint32_t bgraOrange = ((orange >> 16) & 0xFF) | ((orange & 0xFF) << 16) | (orange & 0xFF00FF00u);

    struct Case
    {
        int32_t mode;
        bool installed;
    };
    for (const Case c : {Case{0, false}, Case{1, true}, Case{2, true}, Case{3, false}})
    {
        SCOPED_TRACE(c.mode);
        SetDefaultCursor(nullptr, 0, 0);
        fake.cursors.clear();
        ApplicationSettings settings;
        settings.Reset();
        settings.cursorTexture = texture->GetInstanceId();
        settings.cursorHotPoint = {4, 6};
        settings.WakeAfterLoad(c.mode);
        if (!c.installed)
        {
            EXPECT_TRUE(fake.cursors.empty());
            EXPECT_EQ(GetCurrentCursor().cursor, reinterpret_cast<void*>(FakeInputWindowSystem::IDC_ARROW_HANDLE));
            continue;
        }
        ASSERT_EQ(fake.cursors.size(), 1u);
        EXPECT_EQ(fake.cursors[0].pixels, std::vector<uint32_t>(32 * 32, bgraOrange));
        EXPECT_EQ(fake.cursors[0].hotspotX, 8);
        EXPECT_EQ(fake.cursors[0].hotspotY, 12);
        EXPECT_EQ(GetCurrentCursor().cursor, Handle(fake.cursors.size()));
        // Selecting no cursor later goes back to this default, not to the arrow.
        SetCursorTexture(nullptr, 0, 0, CursorMode::Hardware);
        EXPECT_EQ(fake.appliedCursors.back(), GetCurrentCursor().cursor);
        EXPECT_NE(GetCurrentCursor().cursor, reinterpret_cast<void*>(FakeInputWindowSystem::IDC_ARROW_HANDLE));
    }

    // Without a device nothing is installed; a reference to nothing is the arrow.
    ApplicationSettings settings;
    settings.Reset();
    settings.cursorTexture = texture->GetInstanceId() + 1000;
    SetDefaultCursor(texture, 0, 0);
    GetApplicationSettingsHooks().hasGraphicsDevice = [] { return false; };
    settings.WakeAfterLoad(1);
    EXPECT_NE(GetCurrentCursor().cursor, reinterpret_cast<void*>(FakeInputWindowSystem::IDC_ARROW_HANDLE));
    GetApplicationSettingsHooks().hasGraphicsDevice = [] { return true; };
    settings.WakeAfterLoad(1);
    EXPECT_EQ(GetCurrentCursor().cursor, reinterpret_cast<void*>(FakeInputWindowSystem::IDC_ARROW_HANDLE));
    GetApplicationSettingsHooks() = {};
}

} // namespace
