/*
 * Checks what the software cursor sends to the graphics device. The fixture puts an input manager,
 * a display and a call-recording device into the global slots and creates a 16 x 8 cursor texture.
 * A test sets the cursor and the mouse position, draws, and then reads the recorded calls and the
 * bytes of the last dynamic vertices. Other draws must leave the record empty.
 */
#include "app/SharedOperations.h"
#include "gfx/renderers/screen/ScreenQuad.h"
#include "gfx/textures/Texture2D.h"
#include "input/InputManager.h"
#include "object/ManagerTable.h"
#include "object/ObjectTestSupport.h"
#include "input/backend/Cursor.h"
#include "registration/RegisterAllTypes.h"
#include "shell/SoftwareCursor.h"
#include "support/FixedDisplay.h"
#include "support/RecordingGraphicsDevice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace
{

class SoftwareCursorTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        ObjectSystemTest::SetUp();
        RegisterAllTypes();
        GetTypeRegistry()->BuildIdTables();
        SetGraphicsDevice(&device);
        SetDisplayManager(&display);
        InputManager::InitType();
        input.emplace(MemoryCategory::Default, 0);
        // The slot holds a plain pointer into the optional, which keeps ownership.
        SetManager(kInputManagerSlot, &*input);
        texture = static_cast<Texture2D*>(
            CreateObjectOfType(Texture2D::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        ASSERT_TRUE(texture->Reinitialize(16, 8, kTexFormatR8G8B8A8, 0, 1, 1, nullptr));
    }
    void TearDown() override
    {
        // The cursor state was given the texture, so it goes before the texture is destroyed.
        DestroyCursorState();
        DestroySceneObject(texture);
        // Empties the slot before the reset below ends the input manager's life.
        SetManager(kInputManagerSlot, nullptr);
        input.reset();
        SetDisplayManager(nullptr);
        SetGraphicsDevice(nullptr);
        ObjectSystemTest::TearDown();
    }
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        // The matrix and viewport settings, in order.
        for (const auto& call : device.Calls())
            if (call.name == "SetViewport" || call.name == "SetProjectionMatrix" || call.name == "SetViewMatrix" ||
                call.name == "SetWorldMatrix")
                names.push_back(call.name);
        return names;
    }

    RecordingGraphicsDevice device;
    FixedDisplay display{640, 480};
    // Optional so that it can be built after the object system starts and destroyed before it
    // shuts down.
    std::optional<InputManager> input;
    Texture2D* texture = nullptr;
};

} // namespace

TEST_F(SoftwareCursorTest, TheTextureIsDrawnAtTheMouseLessTheHotspotInPixelCoordinates)
{
    SetCursorTexture(texture, 3.5f, 2.5f, CursorMode::Software);
    input->SetMousePosition(100.7f, 200.2f);
    // Drops the calls recorded during set-up, so that the list holds this draw alone.
    device.ClearCalls();
    DrawSoftwareCursor();
    const std::vector<std::string> names = Names();
    // Pixel projection first; the saved matrices go back last, world last of all.
    EXPECT_EQ(names, (std::vector<std::string>{"SetViewport", "SetProjectionMatrix", "SetViewMatrix",
                                               "SetProjectionMatrix", "SetViewMatrix", "SetWorldMatrix"}));
    // The corner is (int(100.7 - 3.5), int(200.2 + 2.5)) and the rectangle runs
    // down by the texture's height.
    const auto* v = reinterpret_cast<const ScreenVertex*>(LastDynamicVertexBytes(device));
    ASSERT_NE(v, nullptr);
    // The fraction is cut off, not rounded: 100.7 - 3.5 = 97.2 becomes 97, and the texture's width
    // of 16 puts the right edge at 113.
    EXPECT_EQ(v[0].x, 97.0f);
    // The upper edge is int(202.7) = 202, and 8 rows down gives 194, so v[0] is a lower corner and
    // v[3] an upper one.
    EXPECT_EQ(v[0].y, 194.0f);
    EXPECT_EQ(v[1].x, 113.0f);
    EXPECT_EQ(v[3].y, 202.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(v[0].color[i], 255);
}

TEST_F(SoftwareCursorTest, NothingIsDrawnWithoutASoftwareCursorOrWhileTheCursorIsHidden)
{
    // A hardware cursor (no texture of a software record).
    SetCursorTexture(nullptr, 0, 0, CursorMode::Software);
    device.ClearCalls();
    DrawSoftwareCursor();
    EXPECT_TRUE(device.Calls().empty());

    struct HiddenCursorDisplay : FixedDisplay
    {
        bool GetCursorVisible() const override { return false; }
    } hidden;
    SetDisplayManager(&hidden);
    SetCursorTexture(texture, 0, 0, CursorMode::Software);
    DrawSoftwareCursor();
    // The record was not cleared since the first half, so setting the texture must not have caused
    // a device call either.
    EXPECT_TRUE(device.Calls().empty());
    // The hidden display is a local object, so the fixture's display replaces it before it goes
    // out of scope.
    SetDisplayManager(&display);
}
