// Reading a UI canvas and a canvas element group with the binary reader, the
// byte-swapped reader and the layout-tree reader. Whatever the input, the
// consistency check brings the group's alpha into [0, 1], the canvas keeps a
// usable scale, neither joins a hierarchy it was never added to, and both
// write back.
#include "FuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "ui/canvas/Canvas.h"
#include "ui/canvas/CanvasConstants.h"
#include "ui/canvas/CanvasElementGroup.h"
#include "ui/canvas/CanvasManager.h"
#include "ui/canvas/CanvasModule.h"

#include <cmath>

namespace
{

void CheckCanvas(Canvas& canvas)
{
    canvas.CheckConsistency();
    FUZZ_CHECK(canvas.IsRoot());
    FUZZ_CHECK(canvas.GetChildCanvases().empty());
    const float scale = canvas.GetScaleFactor();
    FUZZ_CHECK(std::isnan(scale) || scale >= kCanvasMinimumScale);
}

void CheckGroup(CanvasElementGroup& group)
{
    group.CheckConsistency();
    const float alpha = group.GetAlpha();
    FUZZ_CHECK(alpha >= 0.0f && alpha <= kCanvasUnit);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = []
    {
        QuietFuzzLog();
        InitObjectSystem();
        RegisterAllTypes();
        RegisterCanvasClasses();
        GetTypeRegistry()->BuildIdTables();
        return true;
    }();
    FUZZ_CHECK(ready);
    const std::vector<uint8_t> bytes(data, data + size);
    ForEachReadPass<Canvas>(bytes, [](auto&& read) { ReadCheckAndWrite<Canvas>(read, CheckCanvas); });
    ForEachReadPass<CanvasElementGroup>(
        bytes, [](auto&& read) { ReadCheckAndWrite<CanvasElementGroup>(read, CheckGroup); });
    return 0;
}
