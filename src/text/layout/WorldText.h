/*
 * Declares the scene text component: its stored settings, the setters that keep its mesh up to
 * date, and the template that reads or writes the settings. The settings go through Transfer,
 * while the mesh pointer, its id and the rebuild count stay out of it and are produced at run
 * time. The getters return stored values as they are, so reading a setting never causes a layout.
 */
#pragma once

#include "core/containers/String.h"
#include "math/Color.h"
#include "object/Component.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"
#include "text/layout/ScreenText.h"

#include <cstdint>

class Font;
class Mesh;

// Transfer announces this number before the class's own fields, so it describes their order and
// types as listed there.
constexpr int32_t kWorldTextVersion = 3;

// Stored field names.
inline constexpr const char* kWorldTextTextField = "m_Text";
inline constexpr const char* kWorldTextOffsetZField = "m_OffsetZ";
inline constexpr const char* kWorldTextCharacterSizeField = "m_CharacterSize";
inline constexpr const char* kWorldTextLineSpacingField = "m_LineSpacing";
inline constexpr const char* kWorldTextAnchorField = "m_Anchor";
inline constexpr const char* kWorldTextAlignmentField = "m_Alignment";
inline constexpr const char* kWorldTextTabSizeField = "m_TabSize";
inline constexpr const char* kWorldTextFontSizeField = "m_FontSize";
inline constexpr const char* kWorldTextFontStyleField = "m_FontStyle";
inline constexpr const char* kWorldTextRichTextField = "m_RichText";
inline constexpr const char* kWorldTextFontField = "m_Font";
inline constexpr const char* kWorldTextColorField = "m_Color";

// A text shown as geometry in the scene: a mesh of its own filled from the
// cached layout, scaled to scene units and turned upright, handed to the
// rigid mesh renderer on the same entity.
class WorldText : public Component
{
    GANNET_CLASS(WorldText, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    WorldText(MemoryCategory category, int32_t creationMode);
    ~WorldText() override;

    void Reset() override;
    void WakeAfterLoad(int32_t mode) override;

    // Lays the text out again whether or not a setting changed; the setters do the comparison
    // before calling it.
    void Rebuild();
    // Does nothing on an inactive entity or one without a renderer. It may create an empty mesh,
    // which Rebuild fills later.
    void AttachMeshToRenderer();
    // Can return null when a mesh cannot be created, so callers check the result.
    Mesh* GetOrCreateMesh();
    // The component's mesh while it lives (null before the first build).
    Mesh* GetMesh() const;
    // The font reference, else the default font.
    Font* GetFont() const;
    // How many times the mesh was rebuilt (setters rebuild only on a change).
    uint32_t GetRebuildCount() const { return m_RebuildCount; }

    const String& GetText() const { return m_Text; }
    void SetText(const String& text);
    InstanceId GetFontRef() const { return m_Font; }
    void SetFont(InstanceId font);
    int32_t GetFontSize() const { return m_FontSize; }
    void SetFontSize(int32_t size);
    int32_t GetFontStyle() const { return m_FontStyle; }
    void SetFontStyle(int32_t style);
    int16_t GetAlignment() const { return m_Alignment; }
    void SetAlignment(int16_t alignment);
    float GetOffsetZ() const { return m_OffsetZ; }
    void SetOffsetZ(float offset);
    int16_t GetAnchor() const { return m_Anchor; }
    void SetAnchor(int16_t anchor);
    float GetCharacterSize() const { return m_CharacterSize; }
    void SetCharacterSize(float size);
    float GetLineSpacing() const { return m_LineSpacing; }
    void SetLineSpacing(float spacing);
    float GetTabSize() const { return m_TabSize; }
    void SetTabSize(float size);
    bool GetRichText() const { return m_RichText != 0; }
    void SetRichText(bool on);
    PackedColor GetColor() const { return m_Color; }
    void SetColor(PackedColor color);

    // The order of the calls is the stored order and differs from the order of the members below:
    // the anchor comes before the alignment here and after it there. Reordering the members is
    // harmless to stored data; reordering these calls is not.
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        pass.SetVersion(kWorldTextVersion);
        TransferString(pass, m_Text, kWorldTextTextField);
        // The string has a variable length, so the position is aligned again before the fixed-size
        // numbers that follow.
        pass.Align();
        TransferField(pass, m_OffsetZ, kWorldTextOffsetZField);
        TransferField(pass, m_CharacterSize, kWorldTextCharacterSizeField);
        TransferField(pass, m_LineSpacing, kWorldTextLineSpacingField);
        // The anchor and the alignment take two bytes each, four together, so the tab size after
        // them needs no Align of its own.
        TransferField(pass, m_Anchor, kWorldTextAnchorField);
        TransferField(pass, m_Alignment, kWorldTextAlignmentField);
        TransferField(pass, m_TabSize, kWorldTextTabSizeField);
        TransferField(pass, m_FontSize, kWorldTextFontSizeField);
        TransferField(pass, m_FontStyle, kWorldTextFontStyleField);
        TransferField(pass, m_RichText, kWorldTextRichTextField);
        // The rich text flag is a single byte; without this step the font reference would start at
        // an odd position.
        pass.Align();
        TransferObjectRef(pass, m_Font, kWorldTextFontField, "PPtr<Font>");
        TransferPackedColor(pass, m_Color, kWorldTextColorField);
    }

    static void InitType();
    static void CleanupType();

private:
    String m_Text;
    // Zero means no font is set, and GetFont then returns the default font.
    InstanceId m_Font = 0;
    float m_OffsetZ = 0.0f;
    int16_t m_Alignment = 0;
    int16_t m_Anchor = 0;
    float m_CharacterSize = kTextUnit;
    float m_LineSpacing = kTextUnit;
    float m_TabSize = kDefaultTextTabSize;
    int32_t m_FontSize = 0;
    int32_t m_FontStyle = 0;
    PackedColor m_Color{255, 255, 255, 255};
    // Kept as a byte, which is the form Transfer stores. SetRichText writes only 0 or 1, while
    // GetRichText takes any nonzero value as on.
    uint8_t m_RichText = 1;
    // Owned by the component, whose destructor destroys it. It may point to a mesh that is already
    // gone, so reads go through GetMesh, which checks it against m_MeshId.
    Mesh* m_Mesh = nullptr;
    InstanceId m_MeshId = 0;
    uint32_t m_RebuildCount = 0;
};

void RegisterWorldTextClass();
// The live world texts, in the order they were made.
uint32_t GetWorldTextCount();
