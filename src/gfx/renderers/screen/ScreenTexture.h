/*
 * Declares a screen element that shows a texture with a tint, a pixel inset and four borders, and
 * transfers those settings to and from storage. The setters change stored values, while the
 * property sheet and cached sizes are derived from the texture and are not transferred. Changing
 * the texture rebuilds the sheet, whereas inset and borders are read afresh at each draw.
 */
#pragma once

#include "gfx/renderers/screen/ScreenElement.h"
#include "math/Color.h"
#include "math/Rect.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>

class ParameterSheet;
class Texture;

constexpr int32_t kScreenTextureClassId = 131;
constexpr int32_t kScreenTextureVersion = 1;
// The screen shader's neutral tint: a vertex colour of this value draws the texture as it is.
constexpr float kScreenTextureNeutralTint = 0.5f;
// Used for both allocating and releasing the sheet, so the two stay matched.
constexpr MemoryCategory kScreenTextureSheetCategory = MemoryCategory(20);

// Stored field names.
inline constexpr const char* kScreenTextureTextureField = "m_Texture";
inline constexpr const char* kScreenTextureColorField = "m_Color";
// Stored names differ from the members: m_PixelInset fills m_InsetPixels and m_LeftBorder fills
// m_BorderLeft. Renaming a member is free, but changing one of these strings changes the stored
// format.
inline constexpr const char* kScreenTextureInsetField = "m_PixelInset";
inline constexpr const char* kScreenTextureBorderLeftField = "m_LeftBorder";
inline constexpr const char* kScreenTextureBorderRightField = "m_RightBorder";
inline constexpr const char* kScreenTextureBorderTopField = "m_TopBorder";
inline constexpr const char* kScreenTextureBorderBottomField = "m_BottomBorder";

// A texture drawn as a rectangle placed by the entity's transform in viewport
// units, grown and moved by a pixel inset, with four unscaled pixel borders.
class ScreenTexture : public ScreenElement
{
    GANNET_CLASS(ScreenTexture, ScreenElement)
    GANNET_TRANSFER_ENTRIES()
public:
    ScreenTexture(MemoryCategory category, int32_t creationMode);
    ~ScreenTexture() override;

    void Draw(const Rect& cameraRect, ShaderGlobalState* passContext) override;
    Rect ComputeScreenRect(const Rect& cameraRect) override;
    void Reset() override;
    void WakeAfterLoad(int32_t mode) override;

    // Makes the element's property sheet anew for the current texture.
    void Refresh();
    void SetTexture(Texture* texture);
    Texture* GetTexture() const;
    void SetColor(const Color& color);
    const Color& GetColor() const { return m_Color; }
    // Needs no Refresh, because ComputeScreenRect reads the inset each time.
    void SetInsetPixels(const Rect& inset) { m_InsetPixels = inset; }
    const Rect& GetInsetPixels() const { return m_InsetPixels; }
    // In pixels, ordered left, right, top, bottom. They affect only the vertices, so the sheet
    // stays valid.
    void SetBorders(int32_t left, int32_t right, int32_t top, int32_t bottom)
    {
        m_BorderLeft = left;
        m_BorderRight = right;
        m_BorderTop = top;
        m_BorderBottom = bottom;
    }
    int32_t GetBorderLeft() const { return m_BorderLeft; }
    int32_t GetBorderRight() const { return m_BorderRight; }
    int32_t GetBorderTop() const { return m_BorderTop; }
    int32_t GetBorderBottom() const { return m_BorderBottom; }
    // Owned by the element and null until a Refresh finds a texture. A later Refresh releases it,
    // so do not keep the pointer.
    ParameterSheet* GetPropertySheet() const { return m_Sheet; }
    int32_t GetCachedMipReduction() const { return m_CachedMipReduction; }

    // The element's grid, as Draw writes it (16 vertices).
    void BuildVertices(struct ScreenVertex* out, const Rect& rect) const;

    template <class Pass> void Transfer(Pass& pass)
    {
        // The base class's fields come first, then the texture reference. Changing the order of
        // these calls changes the stored layout.
        Super::Transfer(pass);
        pass.SetVersion(kScreenTextureVersion);
        TransferObjectRef(pass, m_Texture, kScreenTextureTextureField, "PPtr<Texture>");
        // A pass that only remaps references is done here, since the remaining fields are plain
        // values.
        if constexpr (PassTraits<Pass>::kRemapsReferences)
            return;
        else
        {
            TransferColor(pass, m_Color, kScreenTextureColorField);
            TransferRect(pass, m_InsetPixels, kScreenTextureInsetField);
            pass.TransferScalar(m_BorderLeft, kScreenTextureBorderLeftField, kSInt32TypeName, 0);
            pass.TransferScalar(m_BorderRight, kScreenTextureBorderRightField, kSInt32TypeName, 0);
            pass.TransferScalar(m_BorderTop, kScreenTextureBorderTopField, kSInt32TypeName, 0);
            pass.TransferScalar(m_BorderBottom, kScreenTextureBorderBottomField, kSInt32TypeName, 0);
        }
    }

    static void InitType() {}
    static void CleanupType();

private:
    void ReleaseSheet();
    void DrawElementQuad(const Rect& rect, ShaderGlobalState* passContext);

    int32_t m_BorderLeft = 0;
    int32_t m_BorderRight = 0;
    int32_t m_BorderTop = 0;
    int32_t m_BorderBottom = 0;
    // An instance id, 0 for none; GetTexture resolves it on each call.
    InstanceId m_Texture = 0;
    Color m_Color{kScreenTextureNeutralTint, kScreenTextureNeutralTint, kScreenTextureNeutralTint,
                  kScreenTextureNeutralTint};
    Rect m_InsetPixels;
    // Owned: replaced by Refresh and released by the destructor.
    ParameterSheet* m_Sheet = nullptr;
    // The texture's size when last measured. Starting at 0 makes the first Draw of a texture with
    // a real size refresh the sheet, also after loading, when SetTexture has not run.
    int32_t m_CachedWidth = 0;
    int32_t m_CachedHeight = 0;
    // The reduction the sheet's scale was computed with; Draw compares it with the current one.
    int32_t m_CachedMipReduction = 0;
};
