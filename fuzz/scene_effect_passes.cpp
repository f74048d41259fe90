// Reading the shader settings, a flare definition, a flare source, a glow
// source, a screen texture, a screen element layer and a sprite renderer from
// the same input with the binary reader, the byte-swapped reader
// and the layout-tree reader. Counts read from the input never grow a list
// past what the input can hold, every image rectangle of a read definition
// (whatever its stored layout) can be computed, and each object writes again.
#include "FuzzSupport.h"
#include "ObjectFuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "gfx/renderers/screen/ScreenElement.h"
#include "gfx/renderers/screen/ScreenTexture.h"
#include "gfx/sprites/renderer/SpriteImageRenderer.h"
#include "scene/effects/FlareDefinition.h"
#include "scene/effects/FlareSource.h"
#include "scene/effects/GlowSource.h"
#include "scene/effects/ShaderSettings.h"

#include <cmath>
#include <vector>

namespace
{

void CheckSettings(const ShaderSettings& settings, size_t size)
{
    FUZZ_CHECK(settings.keptShaders.size() * kStoredObjectRefBytes <= size);
    FUZZ_CHECK(settings.prebuiltVariantSets.size() * kStoredObjectRefBytes <= size);
    for (int32_t kind = -1; kind <= kBuiltinShaderKindCount; ++kind)
    {
        const BuiltinShaderEntry& entry = settings.GetBuiltinShader(kind);
        FUZZ_CHECK(&entry >= settings.builtinShaders &&
                   &entry < settings.builtinShaders + kBuiltinShaderKindCount);
    }
}

void CheckDefinition(const FlareDefinition& definition, size_t size)
{
    FUZZ_CHECK(definition.elementList.size() * kStoredFlareElementBytes <= size);
    for (const FlareElement& element : definition.elementList)
    {
        const FlareImageRect rect =
            FlareDefinition::GetImageRect(element.imageNumber, definition.sheetLayout, Vector2(0.01f, 0.01f));
        FUZZ_CHECK(std::isfinite(rect.min.x) && std::isfinite(rect.min.y));
        FUZZ_CHECK(std::isfinite(rect.max.x) && std::isfinite(rect.max.y));
    }
}

template <class T, class Check> void ReadEveryPass(const std::vector<uint8_t>& bytes, Check&& check)
{
    ReadCheckAndWrite<T>([&](T& o) { ReadWith(bytes, [&](auto& r) { o.Transfer(r); }); }, check);
    ReadCheckAndWrite<T>(
        [&](T& o)
        {
            ReadWith<SwappedBinaryReader>(
                bytes, [&](auto& r) { o.Transfer(r); }, kTransferSwapBytes);
        },
        check);
    ReadCheckAndWrite<T>([&](T& o) { ReadByName(o, bytes, 0); }, check);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetUpStoredObjectClasses();
    const std::vector<uint8_t> bytes(data, data + size);
    ReadEveryPass<ShaderSettings>(bytes, [size](ShaderSettings& s) { CheckSettings(s, size); });
    ReadEveryPass<FlareDefinition>(bytes, [size](FlareDefinition& d) { CheckDefinition(d, size); });
    ReadEveryPass<FlareSource>(bytes, [](FlareSource& s) { FUZZ_CHECK(s.GetRegistryIndex() == -1); });
    ReadEveryPass<GlowSource>(bytes, [](GlowSource& s) { FUZZ_CHECK(s.GetGlowId() == 0); });
    ReadEveryPass<ScreenTexture>(bytes, [](ScreenTexture& t) { (void)t.ComputeScreenRect(Rect(0, 0, 64, 64)); });
    ReadEveryPass<ScreenElementLayer>(bytes, [](ScreenElementLayer&) {});
    ReadEveryPass<SpriteImageRenderer>(bytes, [](SpriteImageRenderer& r) {
        FUZZ_CHECK(r.GetFlipX() == (r.GetFlipX() ? 1 : 0));
        (void)r.GetSpriteBounds();
    });
    return 0;
}
