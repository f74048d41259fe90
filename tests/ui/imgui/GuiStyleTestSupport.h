#pragma once

#include "gfx/textures/Texture2D.h"
#include "text/layout/CachedTextMesh.h"
#include "text/layout/LayoutTestSupport.h"
#include "text/layout/ScreenText.h"
#include "ui/imgui/GuiControls.h"
#include "ui/imgui/GuiStyle.h"

#include <gtest/gtest.h>

#include <list>

// The style code over the grid font (advance 6, line spacing 12, size 10) as
// the GUI default font, with the text module up and display 0's state current.
class GuiStyleTest : public LayoutTest
{
protected:
    void SetUp() override
    {
        LayoutTest::SetUp();
        CreateTextModule();
        CreateGuiStates();
        state = GetGuiState(0);
        grid = MakeGridFont();
        s_Default = grid;
        SetDefaultTextFontLookup([] { return s_Default; });
        ForgetScreenTextDefaultFont();
    }
    void TearDown() override
    {
        SetGuiSkinFont(0);
        SetDefaultTextFontLookup(nullptr);
        ForgetScreenTextDefaultFont();
        DestroyGuiStates();
        DestroyTextModule();
        LayoutTest::TearDown();
    }
    Texture2D* MakeTexture(int32_t width, int32_t height)
    {
        Texture2D* texture =
            static_cast<Texture2D*>(CreateObjectOfType(Texture2D::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        texture->Reset();
        texture->InitStorage(width, height, kTexFormatA8, 0, 0, 1, 1);
        return texture;
    }
    ControlContent Text(const char* text)
    {
        texts.push_back(U16(text));
        ControlContent content;
        content.text = {texts.back().data(), uint32_t(texts.back().size())};
        return content;
    }

    static inline Font* s_Default = nullptr;
    GuiState* state = nullptr;
    Font* grid = nullptr;
    std::list<std::u16string> texts; // views into them stay valid
    LogCapture log;
};

// One line of grid text is ascent - descent high; a line advances by the spacing.
constexpr float kLineText = kGridAscent - kGridDescent;

