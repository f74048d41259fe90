/*
 * Holds the values that describe how a strip looks and gives a holder its own copy when a shared
 * style is about to change. Create allocates a reference-counted style that starts with the
 * defaults, and Unshare builds on Create and CopyValues before it swaps the copy into the caller's
 * slot. ConvertVersion1 turns absolute widths and byte colours into a multiplier, a relative curve
 * and a gradient.
 */
#include "gfx/lines/StripSettings.h"

#include <algorithm>
#include <new>

namespace
{

void ClearKeys(KeyframeCurve& curve)
{
    // An empty key array has no storage to move within.
    if (curve.GetKeyCount() != 0)
        curve.RemoveKeys(0, int32_t(curve.GetKeyCount()));
}

} // namespace

StripSettings::StripSettings(MemoryCategory category) : m_Category(category)
{
    // Gives the curve and the gradient their default keys, which the member initialisers do not
    // set.
    ResetToDefaults();
}

StripSettings* StripSettings::Create(MemoryCategory category)
{
    void* memory = AllocateTagged(uint32_t(sizeof(StripSettings)), category, 16, __FILE__, __LINE__);
    return memory ? new (memory) StripSettings(category) : nullptr;
}

StripSettings* StripSettings::Unshare(StripSettings*& slot)
{
    StripSettings* shared = slot;
    if (!shared || shared->GetRefCount() == 1)
        return shared;
    StripSettings* copy = Create(shared->m_Category);
    // Without memory for a copy the shared style stays: a change would reach
    // the jobs reading it, which is better than losing the renderer's style.
    if (!copy)
        return shared;
    copy->CopyValues(*shared);
    slot = copy;
    // Released only after its values are copied: other holders may have let go meanwhile, so this
    // reference can be the last.
    shared->Release();
    return copy;
}

void StripSettings::ResetToDefaults()
{
    widthMultiplier = kStripUnit;
    ClearKeys(widthCurve);
    widthCurve.AddKey(Keyframe(0.0f, kStripUnit));
    const GradientColourStop colors[2] = {{Color(kStripUnit, kStripUnit, kStripUnit, kStripUnit), 0.0f},
                                          {Color(kStripUnit, kStripUnit, kStripUnit, kStripUnit), kStripUnit}};
    const GradientAlphaStop alphas[2] = {{kStripUnit, 0.0f}, {kStripUnit, kStripUnit}};
    colorGradient = Gradient();
    colorGradient.SetKeys(colors, 2, alphas, 2);
    cornerVertices = 0;
    endCapVertices = 0;
    alignment = kStripFacesCamera;
    textureMode = kStripTextureStretched;
}

void StripSettings::CopyValues(const StripSettings& source)
{
    // The category and the reference count belong to each object and are not taken over.
    widthMultiplier = source.widthMultiplier;
    widthCurve.Assign(source.widthCurve);
    colorGradient.Assign(source.colorGradient);
    cornerVertices = source.cornerVertices;
    endCapVertices = source.endCapVertices;
    alignment = source.alignment;
    textureMode = source.textureMode;
}

void StripSettings::Validate()
{
    // Not a number fails the comparison and becomes 0 as well.
    if (!(widthMultiplier > kStripWidthThreshold))
        widthMultiplier = 0.0f;
    // A count of -3 becomes 0 and 200 becomes 90.
    cornerVertices = std::clamp(cornerVertices, 0, kStripMaxRoundVertices);
    endCapVertices = std::clamp(endCapVertices, 0, kStripMaxRoundVertices);
}

void StripSettings::SetWidthKeys(float startWidth, float endWidth)
{
    // Keys are relative to the multiplier, which must be set first and must not be 0: with
    // multiplier 4, widths 2 and 4 become keys 0.5 and 1.
    ClearKeys(widthCurve);
    widthCurve.AddKey(Keyframe(0.0f, startWidth / widthMultiplier));
    widthCurve.AddKey(Keyframe(kStripUnit, endWidth / widthMultiplier));
}

void StripSettings::ConvertVersion1(float startWidth, float endWidth, PackedColor startColor, PackedColor endColor,
                                    float minimumMultiplier)
{
    const float larger = endWidth > startWidth ? endWidth : startWidth;
    // Widths 0.5 and 2 give multiplier 2 and keys 0.25 and 1. Two zero widths give multiplier 1,
    // so the keys are 0 and not 0 divided by 0.
    widthMultiplier = larger > minimumMultiplier ? larger : kStripUnit;
    SetWidthKeys(startWidth, endWidth);
    const auto channel = [](uint8_t byte) { return float(byte) / 255.0f; };
    const GradientColourStop colors[2] = {
        {Color(channel(startColor.r), channel(startColor.g), channel(startColor.b), 1.0f), 0.0f},
        {Color(channel(endColor.r), channel(endColor.g), channel(endColor.b), 1.0f), kStripUnit}};
    // The stored alpha goes only here; the colour stops above carry a fixed 1.
    const GradientAlphaStop alphas[2] = {{channel(startColor.a), 0.0f}, {channel(endColor.a), kStripUnit}};
    colorGradient.SetKeys(colors, 2, alphas, 2);
}
