#pragma once

#include "core/containers/StringArray.h"
#include "math/Color.h"
#include "math/Vector2.h"
#include "object/Asset.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>
#include <vector>

constexpr int32_t kFlareDefinitionClassId = 121;
// The element list, like the registries, is scene data.
constexpr MemoryCategory kFlareDataCategory = MemoryCategory(5);
// Stored bytes of one element.
constexpr uint32_t kStoredFlareElementBytes = 32;

// Stored type and field names, shared with the sample-project generator.
inline constexpr const char* kFlareElementType = "FlareElement";
inline constexpr const char* kFlareImageSheetField = "m_ImageSheet";
inline constexpr const char* kFlareSheetLayoutField = "m_SheetLayout";
inline constexpr const char* kFlareElementsField = "m_Elements";
inline constexpr const char* kFlareFogAttenuatesField = "m_FogAttenuates";
inline constexpr const char* kFlareImageNumberField = "m_ImageNumber";
inline constexpr const char* kFlareLinePositionField = "m_LinePosition";
inline constexpr const char* kFlareSquareSizeField = "m_SquareSize";
inline constexpr const char* kFlareTintField = "m_Tint";
inline constexpr const char* kFlareUseSourceColorField = "m_UseSourceColor";
inline constexpr const char* kFlareAlignToLineField = "m_AlignToLine";
inline constexpr const char* kFlareScaleWithBrightnessField = "m_ScaleWithBrightness";
inline constexpr const char* kFlareFadeWithBrightnessField = "m_FadeWithBrightness";
inline constexpr const char* kFlareTextureReferenceType = "PPtr<Texture>";

// One image of a flare, drawn at a place along the line from the source
// through the centre of the view. A new element (a reader enlarging the list)
// fades with brightness and is otherwise zero until it is filled.
struct FlareElement
{
    uint32_t imageNumber = 0;
    float linePosition = 0.0f;
    float squareSize = 0.0f;
    Color tint;
    bool useSourceColor = false;
    bool alignToLine = false;
    bool scaleWithBrightness = false;
    bool fadeWithBrightness = true;

    template <class Pass> void Transfer(Pass& pass)
    {
        if (!pass.BeginComposite(kArrayElementFieldName, kFlareElementType, this, 0))
            return;
        pass.TransferScalar(imageNumber, kFlareImageNumberField, kUInt32TypeName, 0);
        pass.TransferScalar(linePosition, kFlareLinePositionField, kFloatTypeName, 0);
        pass.TransferScalar(squareSize, kFlareSquareSizeField, kFloatTypeName, 0);
        TransferColor(pass, tint, kFlareTintField);
        pass.TransferScalar(useSourceColor, kFlareUseSourceColorField, kBoolTypeName, 0);
        pass.TransferScalar(alignToLine, kFlareAlignToLineField, kBoolTypeName, 0);
        pass.TransferScalar(scaleWithBrightness, kFlareScaleWithBrightnessField, kBoolTypeName, 0);
        pass.TransferScalar(fadeWithBrightness, kFlareFadeWithBrightnessField, kBoolTypeName, 0);
        pass.EndComposite();
    }
};

// An image's texture rectangle before the vertical flip of the flare pass.
struct FlareImageRect
{
    Vector2 min;
    Vector2 max;
};

// What a lens flare looks like: one texture of images, how they lie in it, and
// the elements drawn along the flare line, in list order.
class FlareDefinition : public Asset
{
    GANNET_CLASS(FlareDefinition, Asset)
    GANNET_TRANSFER_ENTRIES()
public:
    using ElementList = std::vector<FlareElement, StandardAllocator<FlareElement, kFlareDataCategory>>;

    FlareDefinition(MemoryCategory category, int32_t creationMode) : Asset(category, creationMode) {}

    // Exactly one default element, no image sheet, layout 0, fog attenuation on.
    void Reset() override;

    // The rectangle of image k of the layout, inset by halfTexel (half a texel
    // of the sheet in u and v). Layout 0 is one image above four, layout 1 one
    // above two and eight, layout L >= 2 a grid of L - 1 cells per side; a
    // negative layout (only a damaged file has one) reads as layout 0. Images
    // past a layout's end lie outside 0..1; the sheet's wrap mode decides.
    static FlareImageRect GetImageRect(uint32_t imageNumber, int32_t sheetLayout, Vector2 halfTexel);

    template <class Pass> void Transfer(Pass& pass);

    ElementList elementList;
    InstanceId imageSheet = 0;
    int32_t sheetLayout = 0;
    bool fogAttenuates = true;
};

template <class Pass> void FlareDefinition::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    TransferObjectRef(pass, imageSheet, kFlareImageSheetField, kFlareTextureReferenceType);
    pass.TransferScalar(sheetLayout, kFlareSheetLayoutField, kSInt32TypeName, 0);
    TransferArray(pass, elementList, kFlareElementsField, kStoredFlareElementBytes, 0,
                  [](Pass& p, FlareElement& element) { element.Transfer(p); });
    // The last byte of the object: nothing aligns after it.
    pass.TransferScalar(fogAttenuates, kFlareFogAttenuatesField, kBoolTypeName, 0);
}
