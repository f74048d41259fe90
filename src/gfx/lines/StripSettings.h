#pragma once

#include "math/curves/KeyframeCurve.h"
#include "core/containers/RefCounted.h"
#include "math/Gradient.h"
#include "object/serialize/GradientTransfer.h"
#include "object/serialize/KeyframeCurveTransfer.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>

// The unit of the style's defaults: with 1 the default keys span the whole line.
constexpr float kStripUnit = 1.0f;
// A width multiplier at or below this draws nothing and is stored as 0.
constexpr float kStripWidthThreshold = 1e-4f;
// Rounded joins and caps have at most this many extra vertices each.
constexpr int32_t kStripMaxRoundVertices = 90;
constexpr int16_t kStripSettingsVersion = 2;

// Stored names of the style.
inline constexpr const char* kStripSettingsTypeName = "StripSettings";
inline constexpr const char* kStripWidthMultiplierField = "widthMultiplier";
inline constexpr const char* kStripWidthCurveField = "widthCurve";
inline constexpr const char* kStripColorGradientField = "colorGradient";
inline constexpr const char* kStripCornerVerticesField = "numCornerVertices";
inline constexpr const char* kStripEndCapVerticesField = "numCapVertices";
inline constexpr const char* kStripAlignmentField = "alignment";
inline constexpr const char* kStripTextureModeField = "textureMode";
// The fields of the first version of the style, read only to convert them.
inline constexpr const char* kStripStartWidthField = "startWidth";
inline constexpr const char* kStripEndWidthField = "endWidth";
inline constexpr const char* kStripStartColorField = "startColor";
inline constexpr const char* kStripEndColorField = "endColor";

enum StripAlignment : int32_t
{
    kStripFacesCamera = 0,
    kStripFacesTransform = 1,
};
enum StripTextureMode : int32_t
{
    kStripTextureStretched = 0,
    kStripTextureRepeated = 1,
};

// The look of a strip (polyline or streak): shared by its renderer and the
// geometry jobs that read it, copied before any change while others hold it.
class StripSettings : public RefCounted
{
public:
    explicit StripSettings(MemoryCategory category);

    // A new style with reference count 1 in the category; null when out of memory.
    static StripSettings* Create(MemoryCategory category);
    // The style itself when only its holder refers to it; otherwise a private
    // copy replaces it in the slot and the shared one loses the slot's reference.
    static StripSettings* Unshare(StripSettings*& slot);
    void Release() { RefCounted::Release(m_Category); }

    void ResetToDefaults();
    // Copies the multiplier, curve, gradient and the four integers.
    void CopyValues(const StripSettings& source);
    // A width multiplier at or below the threshold becomes 0; the round
    // vertex counts go into 0..90.
    void Validate();

    // From the first version's start and end widths and colours. minimumMultiplier:
    // the multiplier a larger width must exceed to be used (else 1).
    void ConvertVersion1(float startWidth, float endWidth, PackedColor startColor, PackedColor endColor,
                         float minimumMultiplier);
    void SetWidthKeys(float startWidth, float endWidth);

    MemoryCategory GetCategory() const { return m_Category; }

    template <class Pass> void Transfer(Pass& pass, const char* name);

    float widthMultiplier = kStripUnit;
    KeyframeCurve widthCurve;
    Gradient colorGradient;
    int32_t cornerVertices = 0;
    int32_t endCapVertices = 0;
    int32_t alignment = kStripFacesCamera;
    int32_t textureMode = kStripTextureStretched;

private:
    MemoryCategory m_Category;
};

template <class Pass> void StripSettings::Transfer(Pass& pass, const char* name)
{
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    else
    {
        if (!pass.BeginComposite(name, kStripSettingsTypeName, this, 0))
            return;
        pass.SetVersion(kStripSettingsVersion);
        pass.TransferScalar(widthMultiplier, kStripWidthMultiplierField, kFloatTypeName, 0);
        widthCurve.Transfer(pass, kStripWidthCurveField);
        TransferGradient(pass, colorGradient, kStripColorGradientField);
        pass.TransferScalar(cornerVertices, kStripCornerVerticesField, kSInt32TypeName, 0);
        pass.TransferScalar(endCapVertices, kStripEndCapVerticesField, kSInt32TypeName, 0);
        if constexpr (PassTraits<Pass>::kReadsByName)
        {
            pass.TransferNamedInt(alignment, kStripAlignmentField);
            pass.TransferNamedInt(textureMode, kStripTextureModeField);
            if (pass.IsVersionAtMost(1))
            {
                float startWidth = kStripUnit;
                float endWidth = kStripUnit;
                PackedColor startColor(255, 255, 255, 255);
                PackedColor endColor(255, 255, 255, 255);
                pass.ReadNamedFloat(startWidth, kStripStartWidthField);
                pass.ReadNamedFloat(endWidth, kStripEndWidthField);
                TransferPackedColor(pass, startColor, kStripStartColorField);
                TransferPackedColor(pass, endColor, kStripEndColorField);
                ConvertVersion1(startWidth, endWidth, startColor, endColor, kStripWidthThreshold);
            }
        }
        else
        {
            pass.TransferScalar(alignment, kStripAlignmentField, kSInt32TypeName, 0);
            pass.TransferScalar(textureMode, kStripTextureModeField, kSInt32TypeName, 0);
        }
        pass.EndComposite();
    }
}
