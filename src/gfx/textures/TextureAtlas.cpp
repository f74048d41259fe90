/*
 * Packs textures into one atlas and copies their pixels or compressed blocks into it.
 * BuildTextureAtlas drops null and repeated sources, then FillTextureAtlas chooses a copy mode,
 * has PackAtlasPlacements find a size and a leaf for each item, and copies every source into its
 * leaf level by level. The packer can turn a block copy into a pixel copy when it shrinks items,
 * so the atlas format is settled only after packing. Placements point into the node tree, which
 * therefore has to outlive the copying. CommitPixelChanges comes last, and only on request.
 */
#include "gfx/textures/TextureAtlas.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "gfx/device/GraphicsCaps.h"
#include "images/Image.h"
#include "images/TextureFormat.h"
#include "gfx/textures/shapes/Outline.h"
#include "gfx/textures/Texture2D.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

// A const at namespace scope is local to its source file by default; the extern declaration in the
// header is what makes this one visible to other files.
const float kAtlasMinSplitSize = kMinContourArea;

namespace {

// The smallest power of two at or above v; 1 for 0, so that an atlas of only
// empty textures starts at 1 x 1 instead of dividing by a zero width.
uint64_t NextPowerOfTwo(uint64_t v)
{
    // Doubles from 1, so 300 gives 512 while an exact power such as 256 comes back unchanged.
    uint64_t p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

int32_t BlockAligned(float extent)
{
    return (int32_t(extent) + 3) & ~3;
}

} // namespace

// ---- the packing tree -------------------------------------------------------------------------------

AtlasNode* AtlasNode::Create(float x, float y, float width, float height)
{
    // Storage and construction are separate steps here, so a node has to be freed through Delete,
    // which undoes both, and not with a plain delete expression.
    void* block = OperatorNew(sizeof(AtlasNode));
    AtlasNode* node = new (block) AtlasNode();
    node->x = x;
    node->y = y;
    node->width = width;
    node->height = height;
    // A new node is a free leaf, so its search limits are its own size.
    node->freeWidth = width;
    node->freeHeight = height;
    return node;
}

void AtlasNode::DestroyChildren()
{
    // Delete accepts null, so this also works on a leaf. Clearing the pointers makes a second call
    // harmless, but used and the free sizes are left as they were.
    Delete(child0);
    Delete(child1);
    child0 = child1 = nullptr;
}

void AtlasNode::Delete(AtlasNode* node)
{
    if (!node)
        return;
    // Children go first, since their pointers are lost with the node.
    node->DestroyChildren();
    node->~AtlasNode();
    OperatorDelete(node);
}

AtlasNode* AtlasNode::Insert(float itemWidth, float itemHeight, float paddingX, float paddingY, bool alignTo4)
{
    // Children are made in pairs, so testing one is enough to tell an inner node from a leaf.
    if (child0)
    {
        // No free leaf below is wider or taller than these, so a subtree they
        // rule out has no leaf that can take the item.
        if (itemWidth > freeWidth - paddingX + 0.5f || itemHeight > freeHeight - paddingY + 0.5f)
            return nullptr;
        // The two limits may come from different leaves, so passing the test above does not
        // promise a fit, and either child can still return null.
        AtlasNode* found = child0->Insert(itemWidth, itemHeight, paddingX, paddingY, alignTo4);
        if (!found)
            found = child1->Insert(itemWidth, itemHeight, paddingX, paddingY, alignTo4);
        // The leaf that took the item is no longer free, so the limits are refreshed on the way
        // back up through every ancestor.
        UpdateFreeSizes();
        return found;
    }
    // The -1 sizes of a taken leaf are seen only through its parent's limits; the leaf itself is
    // refused by this flag.
    if (used)
        return nullptr;
    // Item plus padding may exceed the leaf by half a unit at most. In a leaf 64 wide with padding
    // 2, an item of 62 fits and one of 63 does not (63 > 62.5).
    if (itemWidth > width - paddingX + 0.5f || itemHeight > height - paddingY + 0.5f)
        return nullptr;
    const float dw = width - itemWidth, dh = height - itemHeight;
    // A close fit takes the whole leaf instead of cutting off slivers. With padding 2, an item 126
    // wide in a leaf of 128 leaves 2, which is within the limit; both axes must pass.
    if ((dw <= std::max(kAtlasFitSlack, paddingX * kAtlasSlackFactor) &&
         dh <= std::max(kAtlasFitSlack, paddingY * kAtlasSlackFactor)) ||
        (alignTo4 && dw < kAtlasMinSplitSize && dh < kAtlasMinSplitSize))
    {
        MarkUsed();
        return this;
    }
    // The cut goes across the axis with more left over, and a tie cuts the height. A 62 x 30 item
    // with padding 2 in a 128 x 128 leaf leaves 66 and 98, so the leaf becomes 128 x 32 and 128 x
    // 96; the first child is then cut into two of 64 x 32, and the first of those is a close fit.
    if (dw > dh)
    {
        const float cw = alignTo4 ? float(BlockAligned(itemWidth + paddingX)) : itemWidth + paddingX;
        // A split that leaves the first child as large as the leaf would
        // repeat for ever (block alignment can round up to the leaf's own
        // width): the leaf is the item's.
        if (cw >= width)
        {
            MarkUsed();
            return this;
        }
        child0 = Create(x, y, cw, height);
        // The remainder is measured from the leaf's right edge, so the two children together cover
        // the leaf.
        child1 = Create(x + cw, y, (x + width) - (x + cw), height);
    }
    else
    {
        const float ch = alignTo4 ? float(BlockAligned(itemHeight + paddingY)) : itemHeight + paddingY;
        if (ch >= height)
        {
            MarkUsed();
            return this;
        }
        child0 = Create(x, y, width, ch);
        child1 = Create(x, y + ch, width, (y + height) - (y + ch));
    }
    // The first child was sized for the item: it takes it, split once more at most.
    AtlasNode* found = child0->Insert(itemWidth, itemHeight, paddingX, paddingY, alignTo4);
    UpdateFreeSizes();
    return found;
}

void AtlasNode::MarkUsed()
{
    used = true;
    // With padding of zero or more, -1 fails the size test in Insert even for an empty item, so a
    // full subtree is skipped at once.
    freeWidth = freeHeight = -1.0f;
}

void AtlasNode::UpdateFreeSizes()
{
    // Needs both children. Each axis takes its own maximum: free leaves of 64 x 32 and 32 x 96
    // give 64 x 96, a size neither has. Limits that are too large only cost search time, but
    // limits that are too small would hide leaves that fit.
    freeWidth = std::max(child0->freeWidth, child1->freeWidth);
    freeHeight = std::max(child0->freeHeight, child1->freeHeight);
}

// ---- committing pixel changes -----------------------------------------------------------------------

void Texture2D::CommitPixelChanges(bool dropReadable)
{
    // Compressed formats skip the rebuild, so a block-copied atlas keeps the levels that
    // CopyBlocks wrote.
    if (!IsCompressedTextureFormat(GetTextureFormat()))
        RebuildMipMaps();
    if (dropReadable)
    {
        // Both flags change before WakeAfterLoad, so it runs with the new state.
        m_Readable = false;
        m_DataReleased = false;
    }
    WakeAfterLoad(0);
}

// ---- packing ----------------------------------------------------------------------------------------

int32_t ChooseAtlasCopyMode(int32_t maxSize, int32_t count, Texture2D* const* textures)
{
    maxSize = std::max(maxSize, 8);
    // The mode starts at DXT1 and can rise to DXT5 only from there; once a source has forced a
    // pixel copy, later sources cannot bring a block mode back.
    int32_t mode = kAtlasDxt1Blocks;
    bool anyMipMaps = false, anyWithoutMipMaps = false;
    for (int32_t i = 0; i < count; ++i)
    {
        const Texture2D& texture = *textures[i];
        // FillTextureAtlas halves sides above maxSize, and a copy of whole blocks cannot change a
        // texture's size.
        if (texture.GetDataWidth() > maxSize && texture.GetDataWidth() > 4)
            mode = kAtlasPixelCopy;
        if (texture.GetDataHeight() > maxSize && texture.GetDataHeight() > 4)
            mode = kAtlasPixelCopy;
        const TextureFormat f = texture.GetTextureFormat();
        if (f != kTexFormatBC1 && f != kTexFormatBC3)
            mode = kAtlasPixelCopy;
        else if (mode == kAtlasDxt1Blocks && f == kTexFormatBC3)
            mode = kAtlasDxt5Blocks;
        (texture.HasMipMaps() ? anyMipMaps : anyWithoutMipMaps) = true;
    }
    return anyMipMaps && anyWithoutMipMaps ? kAtlasPixelCopy : mode;
}

namespace {

// Pairs a source with its final size and place. The node is borrowed from the packing tree, so an
// item is valid only until that tree is deleted.
struct AtlasItem
{
    Texture2D* texture;
    int32_t width, height;
    AtlasNode* node;
};

// Block copy of every shared mip level of one source into its place.
void CopyBlocks(Texture2D& atlas, const AtlasItem& item, TextureFormat atlasFormat, int32_t atlasWidth,
                int32_t atlasHeight)
{
    Texture2D& source = *item.texture;
    const TexturePixelStorage* from = source.GetPixelStorage();
    // A source without bytes is logged and skipped; the packing goes on, and its area stays as
    // FillTextureAtlas cleared it.
    if (!from || !from->HasBytes())
    {
        char text[320];
        std::snprintf(text, sizeof text, "Texture '%s' has no pixel data to copy its blocks into the atlas",
                      source.GetName());
        LogMessage(text, 0, __FILE__, __LINE__, 1, &source);
        return;
    }
    TexturePixelStorage& to = *atlas.GetPixelStorage();
    const TextureFormat sourceFormat = from->format;
    // A 4 x 4 block takes 8 bytes in BC1 and 16 in BC3.
    const int32_t blockBytes = atlasFormat == kTexFormatBC1 ? 8 : 16;
    // Only levels that both textures have are copied; a stored source count of 0 is treated as one
    // level.
    const int32_t mips = std::min({atlas.CountMipsFromSize(), source.CountMipsFromSize(), to.mipCount,
                                   std::max(from->mipCount, 1)});
    int32_t x = int32_t(item.node->x), y = int32_t(item.node->y);
    float nodeWidth = item.node->width, nodeHeight = item.node->height;
    int32_t w = item.width, h = item.height, levelWidth = atlasWidth, levelHeight = atlasHeight;
    uint64_t sourceOffset = 0, atlasOffset = 0;
    for (int32_t m = 0; m < mips; ++m)
    {
        const uint64_t sourceBytes = uint64_t(CalculateImageByteSize64(w, h, sourceFormat));
        const uint64_t levelBytes = uint64_t(CalculateImageByteSize64(levelWidth, levelHeight, atlasFormat));
        // Start of the level, plus whole block rows, plus the block column. In level 0 of a BC3
        // atlas 256 wide, x 64 and y 32 give (16 + 8 x 64) x 16 = 8448.
        const uint64_t destination =
            atlasOffset + (uint64_t(x / 4) + uint64_t(y / 4) * uint64_t(levelWidth / 4)) * uint64_t(blockBytes);
        // Stored sizes that disagree with the blocks are not followed out of either block.
        if (sourceOffset + sourceBytes > from->bytes.size() || atlasOffset + levelBytes > to.bytes.size() ||
            destination >= atlasOffset + levelBytes)
            break;
        // BC3 into a BC1 atlas has no branch, because one BC3 source is enough for
        // ChooseAtlasCopyMode to leave the DXT1 mode.
        if (sourceFormat == atlasFormat)
            CopyBlocksPadded(atlasFormat, from->GetBytes() + sourceOffset, w, h, to.GetBytes() + destination,
                             levelWidth, levelHeight, false);
        else if (sourceFormat == kTexFormatBC1 && atlasFormat == kTexFormatBC3)
            ExpandBC1ToBC3Blocks(from->GetBytes() + sourceOffset, w, h, to.GetBytes() + destination, levelWidth);
        sourceOffset += sourceBytes;
        atlasOffset += levelBytes;
        x /= 2;
        y /= 2;
        nodeWidth = float(int32_t(nodeWidth) / 2);
        nodeHeight = float(int32_t(nodeHeight) / 2);
        // A level smaller than 4 texels still occupies a full block, so the sides stop at 4 to
        // keep the byte sizes and offsets right.
        w = std::max(w / 2, 4);
        h = std::max(h / 2, 4);
        levelWidth = std::max(levelWidth / 2, 4);
        levelHeight = std::max(levelHeight / 2, 4);
        // Blocks can only be placed on multiples of 4, and a leaf under 4 texels would spill into
        // its neighbour. An item at x 8 is copied at 8 and 4, and ends before the level where x
        // would be 2.
        if (x % 4 != 0 || y % 4 != 0 || nodeWidth < 4.0f || nodeHeight < 4.0f)
            break;
    }
}

// Converting copy of every shared mip level of one source into its place.
void CopyPixels(Texture2D& atlas, const AtlasItem& item, int32_t padding, Image& scratch)
{
    Texture2D& source = *item.texture;
    int32_t x = int32_t(item.node->x), y = int32_t(item.node->y);
    int32_t w = item.width, h = item.height;
    // The leaf less its padding, at least 1 but never more than the item: leaf 64, padding 2 and
    // item 62 give 62. An empty item stays at 0.
    int32_t copyWidth = std::min(std::max(int32_t(item.node->width) - padding, 1), w);
    int32_t copyHeight = std::min(std::max(int32_t(item.node->height) - padding, 1), h);
    const int32_t mips = std::min(atlas.CountMipsFromSize(), source.CountMipsFromSize());
    for (int32_t m = 0; m < mips; ++m)
    {
        ImageRef level;
        if (!atlas.GetWritableImage(level, 0, m))
            break;
        const ImageRef destination = level.GetSubImage(x, y, copyWidth, copyHeight);
        ImageRef from;
        if (!source.GetWritableImage(from, 0, m))
        {
            // One scratch image for every source without processor-side pixels.
            scratch.Reformat(w, h, kTexFormatR8G8B8A8, false);
            source.ExtractImage(scratch, 2, true, 0);
            from = scratch;
        }
        // A shrunk item is smaller than its source level, for example 384 against 512, and then
        // needs the other copy mode.
        const bool sameSize = copyWidth == from.GetWidth() && copyHeight == from.GetHeight();
        if (destination.HasData())
            destination.CopyPixelsFrom(from, sameSize ? 0 : 2);
        x /= 2;
        y /= 2;
        // The copied size may reach 0 (5, 2, 1, 0), while w and h stop at 1 because the scratch
        // image is sized from them.
        copyWidth /= 2;
        copyHeight /= 2;
        w = std::max(w / 2, 1);
        h = std::max(h / 2, 1);
    }
}

} // namespace

bool PackAtlasPlacements(int32_t maxSize, int32_t padding, int32_t& copyMode, int32_t count, AtlasPlacement* items,
                         int32_t* order, int32_t& atlasWidth, int32_t& atlasHeight, AtlasNode*& root)
{
    maxSize = std::max(maxSize, 8);
    for (int32_t i = 0; i < count; ++i)
        order[i] = i;
    // Large items go first, while big leaves are still whole. The area is computed in 64 bits so
    // that it cannot overflow.
    std::sort(order, order + count, [items](int32_t a, int32_t b) {
        return int64_t(items[a].width) * items[a].height > int64_t(items[b].width) * items[b].height;
    });
    uint64_t total = 0;
    for (int32_t i = 0; i < count; ++i)
        total += uint64_t(items[i].width) * uint64_t(items[i].height);
    // The first size is an estimate from the total area, without padding. Two 256 x 256 items
    // total 131072, whose root is about 362, so the width is 512 and the height 131072 / 512 =
    // 256. With padding 2 they do not fit there, and the loop grows the atlas to 512 x 512 and
    // then 512 x 1024 if maxSize allows.
    atlasWidth = int32_t(std::min<uint64_t>(uint64_t(maxSize), NextPowerOfTwo(uint64_t(std::sqrt(double(total))))));
    atlasHeight = int32_t(std::min<uint64_t>(uint64_t(maxSize), NextPowerOfTwo(total / uint64_t(atlasWidth))));

    root = nullptr;
    for (int32_t attempts = 0;;)
    {
        // Every round packs from scratch, so nodes handed out in the round before are gone; the
        // first round deletes null.
        AtlasNode::Delete(root);
        root = AtlasNode::Create(0.0f, 0.0f, float(atlasWidth) - kAtlasRootMargin,
                                 float(atlasHeight) - kAtlasRootMargin);
        bool all = true;
        for (int32_t k = 0; k < count; ++k)
        {
            AtlasPlacement& item = items[order[k]];
            item.node = root->Insert(float(item.width), float(item.height), float(padding), float(padding),
                                     copyMode != kAtlasPixelCopy);
            if (!item.node)
            {
                all = false;
                break;
            }
        }
        if (all)
            return true;
        // Doubling stops at the maximum, which need not be a power of two.
        if (atlasWidth != maxSize)
        {
            // The smaller side doubles, the height on a tie, until one side reaches the maximum
            // and only the other can grow.
            if (atlasHeight == maxSize)
                atlasWidth = std::min(atlasWidth * 2, maxSize);
            else if (atlasWidth >= atlasHeight)
                atlasHeight = std::min(atlasHeight * 2, maxSize);
            else
                atlasWidth = std::min(atlasWidth * 2, maxSize);
        }
        else if (atlasHeight != maxSize)
            atlasHeight = std::min(atlasHeight * 2, maxSize);
        else
        {
            for (int32_t i = 0; i < count; ++i)
            {
                // Sizes are overwritten, so rounds add up (100, 75, 56) and the caller reads the
                // final values. Items with a side below 5 keep their size.
                if (items[i].width >= 5 && items[i].height >= 5)
                {
                    items[i].width = items[i].width * 3 / 4;
                    items[i].height = items[i].height * 3 / 4;
                }
            }
            ++attempts;
            // Shrunk items no longer match their sources' blocks, so the caller's mode changes
            // too, and later rounds pack without block alignment.
            copyMode = kAtlasPixelCopy;
        }
        // Only shrink rounds are counted, so growing the atlas never uses up attempts. After a
        // false return the items' nodes belong to a deleted tree and must not be read.
        if (attempts >= kAtlasMaxShrinkAttempts)
        {
            AtlasNode::Delete(root);
            root = nullptr;
            return false;
        }
    }
}

bool FillTextureAtlas(Texture2D* atlas, int32_t maxSize, int32_t count, Texture2D* const* textures,
                      Rect* rectangles, int32_t padding, bool forceMipMaps)
{
    maxSize = std::max(maxSize, 8);
    int32_t mode = ChooseAtlasCopyMode(maxSize, count, textures);
    bool allTwoOrThirteen = true, anyMipMaps = false;
    std::vector<AtlasPlacement> placements(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
    {
        Texture2D& texture = *textures[i];
        int32_t w = texture.GetDataWidth(), h = texture.GetDataHeight();
        // Halves until the side fits: 3000 with a maximum of 1024 becomes 1500, then 750.
        while (w > maxSize && w > 4)
            w /= 2;
        while (h > maxSize && h > 4)
            h /= 2;
        const TextureFormat f = texture.GetTextureFormat();
        if (f != kTexFormatA4R4G4B4 && f != kTexFormatR4G4B4A4)
            allTwoOrThirteen = false;
        anyMipMaps = anyMipMaps || texture.HasMipMaps();
        placements[size_t(i)] = {std::max(w, 0), std::max(h, 0), nullptr};
    }
    std::vector<int32_t> order(static_cast<size_t>(count));
    int32_t atlasWidth = 0, atlasHeight = 0;
    AtlasNode* root = nullptr;
    if (!PackAtlasPlacements(maxSize, padding, mode, count, placements.data(), order.data(), atlasWidth, atlasHeight,
                             root))
        return false;

    for (int32_t i = 0; i < count; ++i)
    {
        const AtlasPlacement& item = placements[size_t(i)];
        const AtlasNode& n = *item.node;
        // The rectangle covers the item and not its leaf, so padding stays outside. An item 62
        // wide at x 64 in an atlas 256 wide gets x 0.25 and width 0.2421875.
        const float x = n.x / float(atlasWidth), y = n.y / float(atlasHeight);
        rectangles[i] = Rect(x, y, (n.x + float(item.width)) / float(atlasWidth) - x,
                             (n.y + float(item.height)) / float(atlasHeight) - y);
    }

    TextureFormat format = kTexFormatA8R8G8B8;
    if (mode == kAtlasDxt1Blocks)
        format = kTexFormatBC1;
    else if (mode == kAtlasDxt5Blocks)
        format = kTexFormatBC3;
    else if (allTwoOrThirteen)
    {
        // Sources that are all in 4-bit formats keep 4 bits per channel if the device supports
        // either layout; otherwise the 8-bit default stands.
        const GraphicsCaps& caps = GetGraphicsCaps();
        if (caps.textureFormatSupported[kTexFormatA4R4G4B4])
            format = kTexFormatA4R4G4B4;
        else if (caps.textureFormatSupported[kTexFormatR4G4B4A4])
            format = kTexFormatR4G4B4A4;
    }
    const uint32_t flags = (anyMipMaps || forceMipMaps) ? uint32_t(kTexture2DMipMaps) : 0u;
    // The order matters: storage is looked up after Reinitialize, and sharing is ended before the
    // clear and the copies write to it.
    if (!atlas->Reinitialize(atlasWidth, atlasHeight, format, flags, 1, -1, nullptr) || !atlas->GetPixelStorage() ||
        !atlas->UnsharePixelData())
    {
        LogMessage("The texture atlas's pixel storage could not be created", 0, __FILE__, __LINE__, 1);
        AtlasNode::Delete(root);
        return false;
    }
    TexturePixelStorage& storage = *atlas->GetPixelStorage();
    // Cleared first because padding, gaps between leaves and skipped sources are never written.
    if (storage.HasBytes())
        std::memset(storage.GetBytes(), 0, storage.bytes.size());

    Image scratch;
    for (int32_t index : order)
    {
        const AtlasItem item = {textures[index], placements[size_t(index)].width, placements[size_t(index)].height,
                                placements[size_t(index)].node};
        if (mode != kAtlasPixelCopy)
            CopyBlocks(*atlas, item, format, atlasWidth, atlasHeight);
        else
            CopyPixels(*atlas, item, padding, scratch);
    }
    AtlasNode::Delete(root);
    return true;
}

bool BuildTextureAtlas(Texture2D* atlas, int32_t maxSize, int32_t count, Texture2D* const* textures,
                       Rect* rectangles, int32_t padding, bool commit, bool dropReadable)
{
    // A count of 0 is valid even with null arrays.
    if (!atlas || count < 0 || (count > 0 && (!textures || !rectangles)))
        return false;
    maxSize = std::min(maxSize, GetGraphicsCaps().maxTextureSize);
    std::vector<Texture2D*> distinct;
    std::vector<int32_t> slot(static_cast<size_t>(count), -1);
    for (int32_t i = 0; i < count; ++i)
    {
        Texture2D* texture = textures[i];
        if (!texture)
        {
            rectangles[i] = Rect(0.0f, 0.0f, 0.0f, 0.0f);
            continue;
        }
        const auto it = std::find(distinct.begin(), distinct.end(), texture);
        // The index is taken before the push, so for a new texture it equals the position it is
        // about to get. Sources A, null, B, A give slots 0, -1, 1, 0, and both uses of A share one
        // place.
        slot[size_t(i)] = int32_t(it - distinct.begin());
        if (it == distinct.end())
            distinct.push_back(texture);
    }
    if (!distinct.empty())
    {
        std::vector<Rect> packed(distinct.size());
        // On failure only the rectangles of null sources have been written.
        if (!FillTextureAtlas(atlas, maxSize, int32_t(distinct.size()), distinct.data(), packed.data(), padding,
                              false))
            return false;
        for (int32_t i = 0; i < count; ++i)
        {
            if (slot[size_t(i)] >= 0)
                rectangles[i] = packed[size_t(slot[size_t(i)])];
        }
    }
    // This also runs when every source was null, in which case the atlas is committed with the
    // contents it already had.
    if (commit)
        atlas->CommitPixelChanges(dropReadable);
    return true;
}
