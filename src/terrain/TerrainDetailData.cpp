/*
 * Stores and edits a terrain's grass densities, kept as a square grid of patches with a list of
 * layers in each. A patch pairs layerIndices with densities: the layer at position n owns the n-th
 * block of patchSamples squared bytes, and every edit has to keep the two in step. Rectangle reads
 * and writes go through ForEachOverlap, which cuts a rectangle in whole-terrain samples into a
 * local range for each patch. Loaded data pass through ValidateLayers before use, since the
 * rectangle code indexes the arrays without further checks. A write marks changed patches dirty,
 * notifies the owner's users and then clears the marks.
 */
#include "terrain/TerrainDetailData.h"

#include "core/log/LogMessage.h"
#include "terrain/TerrainAsset.h"
#include "terrain/TerrainChangeFlags.h"
#include "terrain/TerrainRecordObservers.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace
{

// The rectangle's visit of the patches it overlaps: for each one, the local
// sample range [lx0, lx1) x [ly0, ly1) and the rectangle element of a local sample.
template <class Visit>
void ForEachOverlap(int32_t count, int32_t samples, int32_t xBase, int32_t yBase, int32_t width, int32_t height,
                    Visit&& visit)
{
    // The sums are done in 64 bits, so a base plus a width near the 32-bit limit cannot overflow.
    // The count must be at least 1, or the clamps below get an upper bound under their lower one;
    // the callers return early on an empty grid.
    const int64_t r = samples, p = count;
    auto clamp = [](int64_t v, int64_t lo, int64_t hi) { return std::clamp(v, lo, hi); };
    const int64_t x0 = clamp(xBase / r, 0, p - 1), y0 = clamp(yBase / r, 0, p - 1);
    const int64_t x1 = clamp((int64_t(xBase) + width) / r, 0, p - 1), y1 = clamp((int64_t(yBase) + height) / r, 0, p - 1);
    for (int64_t y = y0; y <= y1; ++y)
        for (int64_t x = x0; x <= x1; ++x)
        {
            // With 8 samples a patch, xBase 6 and width 4 cover samples 6 to 9: patch 0 gets [6,
            // 8) and patch 1 gets [0, 2).
            const int64_t lx0 = clamp(xBase - x * r, 0, r), lx1 = clamp(int64_t(xBase) + width - x * r, 0, r);
            const int64_t ly0 = clamp(yBase - y * r, 0, r), ly1 = clamp(int64_t(yBase) + height - y * r, 0, r);
            // The last patch index comes from the exclusive end, so a rectangle ending on a patch
            // border also reaches the next patch, with an empty range. For xBase 0, width 8 and 8
            // samples, patch 1 gets [0, 0) and is skipped. Rectangles wholly outside the grid end
            // here too.
            if (lx0 >= lx1 || ly0 >= ly1)
                continue;
            visit(uint32_t(y * p + x), int32_t(x), int32_t(y), int32_t(lx0), int32_t(lx1), int32_t(ly0),
                  int32_t(ly1));
        }
}

// Every rectangle and mesh operation counts patches and grid samples in 32
// bits: the grid's side (patches x samples) squared must fit. Each factor is
// bounded before anything is multiplied, so no product can overflow.
bool DetailGridFits(int32_t count, int32_t samples)
{
    constexpr int32_t kLargestSide = 46340; // the largest side whose square fits in 32 bits
    if (count < 0 || samples < 1 || count > kLargestSide)
        return false;
    // Dividing avoids the product: 100 patches allow up to 46340 / 100 = 463 samples. A count of 0
    // is accepted first, which also avoids dividing by zero.
    return count == 0 || samples <= kLargestSide / count;
}

} // namespace

// Here samples is the size of a whole block, the patch side squared. With a side of 8 it is 64, so
// the layer at position 2 starts at byte 128. Adding a layer may move the densities, so take
// pointers into them only after this call.
uint32_t DetailPatch::FindOrAddLayer(uint8_t prototype, uint32_t samples)
{
    for (uint32_t i = 0; i < layerIndices.size(); ++i)
        if (layerIndices[i] == prototype)
            return i;
    layerIndices.push_back(prototype);
    densities.resize(densities.size() + samples, 0);
    return uint32_t(layerIndices.size() - 1);
}

// Layers after the removed one move down a position, so positions and block pointers held by the
// caller go stale. The position must exist and its block must be complete.
void DetailPatch::RemoveLayer(uint32_t position, uint32_t samples)
{
    layerIndices.erase(layerIndices.begin() + position);
    const size_t first = size_t(position) * samples;
    densities.erase(densities.begin() + ptrdiff_t(first), densities.begin() + ptrdiff_t(first + samples));
}

void TerrainDetailData::RefreshAtlas()
{
    // The observer, when set, runs before the refresh and so sees the state that is about to be
    // replaced.
    if (GetTerrainRecordObservers().detailRefreshAtlas)
        GetTerrainRecordObservers().detailRefreshAtlas(*this);
    RefreshPrototypes();
}

void TerrainDetailData::DestroyAtlas()
{
    // The observer is called while the atlas has not yet been released.
    if (GetTerrainRecordObservers().detailDestroyAtlas)
        GetTerrainRecordObservers().detailDestroyAtlas(*this);
    ReleaseAtlas();
}

void TerrainDetailData::ValidateLayers()
{
    if (GetTerrainRecordObservers().detailValidateLayers)
        GetTerrainRecordObservers().detailValidateLayers(*this);
    // Sizes are settled first, so that each remaining layer has its full block when the invalid
    // ones are removed.
    ValidatePatchSizes();
    RemoveInvalidLayers();
}

bool TerrainDetailData::SetResolution(int32_t count, int32_t samples)
{
    // Checked before any member changes, so a refusal leaves the old grid whole.
    if (!DetailGridFits(count, samples))
    {
        const std::string text = "Detail resolution refused: " + std::to_string(count) + " patches of " +
                                 std::to_string(samples) + " samples; the grid is kept";
        LogMessage(text.c_str(), 0, __FILE__, kDetailResolutionRefusedLine, 1, m_Owner);
        return false;
    }
    patchCount = count;
    patchSamples = samples;
    // Clearing first makes every patch new; resize alone would keep the old contents of patches
    // that remain. The users are not notified here.
    patches.clear();
    patches.resize(size_t(count) * size_t(count));
    return true;
}

void TerrainDetailData::ValidatePatchSizes()
{
    // A damaged grid would send every rectangle and mesh operation past its arrays.
    if (!DetailGridFits(patchCount, patchSamples))
    {
        const std::string text = "Detail grid of " + std::to_string(patchCount) + " patches of " +
                                 std::to_string(patchSamples) + " samples cannot be used; the grid is emptied";
        LogMessage(text.c_str(), 0, __FILE__, kDetailPatchArraySizeLine, 1, m_Owner);
        patchCount = 0;
        // A zero or negative side is raised to 1, because the side is used as a divisor; a
        // positive one is kept.
        patchSamples = std::max(patchSamples, 1);
        patches.clear();
        return;
    }
    const size_t wanted = size_t(patchCount) * size_t(patchCount);
    if (patches.size() < wanted)
    {
        // A grid count beyond the stored list is damage: filling it in would
        // make up to two thousand million patches from a few stored bytes.
        const std::string text = "Detail patch list holds " + std::to_string(patches.size()) + " patches, the grid " +
                                 std::to_string(wanted) + "; the grid is emptied";
        LogMessage(text.c_str(), 0, __FILE__, kDetailPatchArraySizeLine, 1, m_Owner);
        patchCount = 0;
        patches.clear();
        return;
    }
    if (patches.size() > wanted)
    {
        const std::string text = "Detail patch list holds " + std::to_string(patches.size()) + " patches, the grid " +
                                 std::to_string(wanted) + "; the surplus ones are dropped";
        LogMessage(text.c_str(), 0, __FILE__, kDetailPatchArraySizeLine, 1, m_Owner);
        patches.resize(wanted);
    }
    // Two layers with a side of 8 need exactly 2 * 64 = 128 densities. On a mismatch nothing tells
    // which block belongs to which layer, so both lists are emptied together while the patch keeps
    // its place in the grid.
    const size_t block = size_t(patchSamples) * size_t(patchSamples);
    for (size_t i = 0; i < patches.size(); ++i)
    {
        DetailPatch& patch = patches[i];
        if (patch.densities.size() == patch.layerIndices.size() * block)
            continue;
        const std::string text = "Detail patch " + std::to_string(i) + " holds " +
                                 std::to_string(patch.densities.size()) + " densities for " +
                                 std::to_string(patch.layerIndices.size()) + " layers; it is emptied";
        LogMessage(text.c_str(), 0, __FILE__, kDetailPatchDensitySizeLine, 1, m_Owner);
        patch.layerIndices.clear();
        patch.densities.clear();
    }
}

void TerrainDetailData::RemoveInvalidLayers()
{
    const uint32_t block = uint32_t(patchSamples) * uint32_t(patchSamples);
    // Remembers the removed indices so that each prototype is reported once, however many patches
    // named it. Indices are bytes, so 256 entries cover them all.
    bool seen[256] = {};
    for (DetailPatch& patch : patches)
        for (uint32_t i = uint32_t(patch.layerIndices.size()); i-- > 0;)
            if (patch.layerIndices[i] >= prototypes.size())
            {
                seen[patch.layerIndices[i]] = true;
                // After ValidatePatchSizes the block is always complete. Called on its own, this
                // method may meet a shorter list, and erasing a block past its end would be
                // invalid; then only the index goes.
                if (patch.densities.size() >= size_t(i + 1) * block)
                    patch.RemoveLayer(i, block);
                else
                    patch.layerIndices.erase(patch.layerIndices.begin() + i);
            }
    for (int32_t index = 0; index < 256; ++index)
        if (seen[index])
        {
            const std::string text = "Detail layers of prototype " + std::to_string(index) +
                                     " were removed: the terrain has no such detail prototype";
            LogMessage(text.c_str(), 0, __FILE__, kDetailInvalidLayerLine, 1, m_Owner);
        }
}

// The densities array is indexed by position in the rectangle, also when part of it lies outside
// the grid; that part is ignored. Users are notified even if no value changed.
void TerrainDetailData::SetDetailLayer(int32_t xBase, int32_t yBase, int32_t width, int32_t height,
                                       int32_t prototype, const int32_t* densities)
{
    // The limit of 255 is separate from the prototype count because a patch stores the index in
    // one byte.
    if (prototype < 0 || uint32_t(prototype) >= prototypes.size() || prototype > 255)
    {
        const std::string text = "Detail layer refused: prototype index " + std::to_string(prototype) +
                                 " is outside the terrain's detail prototypes";
        LogMessage(text.c_str(), 0, __FILE__, kDetailBadPrototypeLine, 1, m_Owner);
        return;
    }
    if (patchCount < 1)
    {
        LogMessage("Detail layer refused: the terrain has no detail patches", 0, __FILE__, kDetailNoGridLine, 1,
                   m_Owner);
        return;
    }
    const int32_t r = patchSamples;
    ForEachOverlap(patchCount, r, xBase, yBase, width, height,
                   [&](uint32_t at, int32_t x, int32_t y, int32_t lx0, int32_t lx1, int32_t ly0, int32_t ly1)
                   {
                       DetailPatch& patch = patches[at];
                       // The layer is added even if only zeros will be written; the sum below
                       // takes it out again.
                       const uint32_t layer = patch.FindOrAddLayer(uint8_t(prototype), uint32_t(r * r));
                       uint8_t* block = patch.densities.data() + size_t(layer) * size_t(r * r);
                       for (int32_t ly = ly0; ly < ly1; ++ly)
                           for (int32_t lx = lx0; lx < lx1; ++lx)
                           {
                               // With r 8, width 4, xBase 6 and yBase 1, local sample (1, 2) of
                               // patch (1, 0) is element (2 - 1) * 4 + (8 + 1 - 6) = 7.
                               const int64_t element =
                                   int64_t(y * r + ly - yBase) * width + (int64_t(x) * r + lx - xBase);
                               // Densities are stored as bytes: 300 becomes 255 and -5 becomes 0.
                               const uint8_t value = uint8_t(std::clamp(densities[element], 0, 255));
                               uint8_t& stored = block[ly * r + lx];
                               if (stored != value)
                               {
                                   stored = value;
                                   patch.dirty = 1;
                               }
                           }
                       // Sums the whole block, not just the rectangle, since samples outside it
                       // may still hold grass.
                       uint32_t sum = 0;
                       for (int32_t i = 0; i < r * r; ++i)
                           sum += block[i];
                       if (sum == 0)
                           patch.RemoveLayer(layer, uint32_t(r * r));
                   });
    // The dirty marks are cleared only after the users were called, so that handlers can ask
    // IsPatchDirty which patches to rebuild.
    if (m_Owner)
        m_Owner->NotifyUsers(kTerrainDetailPatchesChanged);
    ClearDirtyFlags();
}

// Writes only the elements whose patch has a layer of this prototype. The rest of out keeps its
// old values, so a caller that wants zeros there must fill it beforehand.
void TerrainDetailData::GetDetailLayer(int32_t xBase, int32_t yBase, int32_t width, int32_t height,
                                       int32_t prototype, int32_t* out) const
{
    if (patchCount < 1)
    {
        LogMessage("Detail layer read refused: the terrain has no detail patches", 0, __FILE__, kDetailNoGridLine,
                   1, m_Owner);
        return;
    }
    const int32_t r = patchSamples;
    ForEachOverlap(patchCount, r, xBase, yBase, width, height,
                   [&](uint32_t at, int32_t x, int32_t y, int32_t lx0, int32_t lx1, int32_t ly0, int32_t ly1)
                   {
                       const DetailPatch& patch = patches[at];
                       for (uint32_t layer = 0; layer < patch.layerIndices.size(); ++layer)
                       {
                           // An index that no layer has, such as -1 or 300, matches nothing and is
                           // no error.
                           if (patch.layerIndices[layer] != prototype)
                               continue;
                           const uint8_t* block = patch.densities.data() + size_t(layer) * size_t(r * r);
                           for (int32_t ly = ly0; ly < ly1; ++ly)
                               for (int32_t lx = lx0; lx < lx1; ++lx)
                                   out[int64_t(y * r + ly - yBase) * width + (int64_t(x) * r + lx - xBase)] =
                                       block[ly * r + lx];
                       }
                   });
}

// Works by whole patches: a layer is listed if an overlapped patch has it, even when its densities
// inside the rectangle are all zero. A call with a null out gives the count needed to size the
// array, which is never above 256.
int32_t TerrainDetailData::GetSupportedLayers(int32_t xBase, int32_t yBase, int32_t width, int32_t height,
                                              int32_t* out) const
{
    if (patchCount < 1)
    {
        LogMessage("Detail layers cannot be listed: the terrain has no detail patches", 0, __FILE__,
                   kDetailNoGridLine, 1, m_Owner);
        return 0;
    }
    bool present[256] = {};
    ForEachOverlap(patchCount, patchSamples, xBase, yBase, width, height,
                   [&](uint32_t at, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)
                   {
                       for (uint8_t index : patches[at].layerIndices)
                           present[index] = true;
                   });
    int32_t count = 0;
    for (int32_t index = 0; index < 256; ++index)
        if (present[index])
        {
            if (out)
                out[count] = index;
            ++count;
        }
    return count;
}

// Returns the number of patches in the grid, not how many were dirty.
int32_t TerrainDetailData::ClearDirtyFlags()
{
    for (DetailPatch& patch : patches)
        patch.dirty = 0;
    return int32_t(patches.size());
}
