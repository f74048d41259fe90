#pragma once

#include "math/Rect.h"

#include <cstdint>

class Texture2D;

// Packing of several textures into one power-of-two atlas by a binary split
// tree. The compressed blocks are copied as they are when every source is DXT1
// (atlas DXT1) or DXT1/DXT5 (atlas DXT5) with one mip setting; otherwise the
// pixels are converted.

// Packer constants: the root's inset from the atlas size, how much a leaf may
// be larger than its item and still be taken (the larger of the fit slack and
// padding x slack factor), and the smallest leftover a block-aligned leaf is
// split for (the same value as the outline tracer's smallest contour area).
constexpr float kAtlasRootMargin = 0.0f;
constexpr float kAtlasFitSlack = 0.5f;
constexpr float kAtlasSlackFactor = 1.0f;
extern const float kAtlasMinSplitSize;
// Shrink rounds at the maximum size before the packing gives up.
constexpr int32_t kAtlasMaxShrinkAttempts = 100;

// Atlas copy modes.
constexpr int32_t kAtlasPixelCopy = 0;
constexpr int32_t kAtlasDxt1Blocks = 1;
constexpr int32_t kAtlasDxt5Blocks = 2;

// One node of the packing tree; a leaf has no children.
struct AtlasNode
{
    AtlasNode* child0 = nullptr;
    AtlasNode* child1 = nullptr;
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
    bool used = false;
    // The largest width and height of the free leaves below (or of this free
    // leaf); -1 without any. Searches skip subtrees these rule out.
    float freeWidth = 0.0f, freeHeight = 0.0f;

    static AtlasNode* Create(float x, float y, float width, float height);
    void DestroyChildren();
    static void Delete(AtlasNode* node);

    // The leaf that now holds a width x height item, or null when none fits.
    AtlasNode* Insert(float itemWidth, float itemHeight, float paddingX, float paddingY, bool alignTo4);

private:
    void MarkUsed();
    void UpdateFreeSizes();
};

// One item of the packing: its size (shrunk by the packing when it must be) and
// the leaf it was given.
struct AtlasPlacement
{
    int32_t width = 0, height = 0;
    AtlasNode* node = nullptr;
};

// The packing step of FillTextureAtlas: places the items, largest area first
// (order receives that order), in the smallest atlas the growth rule reaches
// up to maxSize (at least 8), shrinking them at the maximum (which makes the
// copy mode a pixel copy). False after the last shrink round; otherwise root
// owns the tree the items' nodes belong to (AtlasNode::Delete frees it).
bool PackAtlasPlacements(int32_t maxSize, int32_t padding, int32_t& copyMode, int32_t count, AtlasPlacement* items,
                         int32_t* order, int32_t& atlasWidth, int32_t& atlasHeight, AtlasNode*& root);

// Places every distinct non-null texture in atlas (maxSize limited to the
// device's largest texture) and writes one rectangle per source, normalised to
// the atlas size; a null source gets {0, 0, 0, 0}. With commit the atlas is
// committed (Texture2D::CommitPixelChanges). False when the textures did not
// fit or the atlas storage could not be made.
bool BuildTextureAtlas(Texture2D* atlas, int32_t maxSize, int32_t count, Texture2D* const* textures,
                       Rect* rectangles, int32_t padding, bool commit, bool dropReadable);
// The packer proper, for distinct non-null textures.
bool FillTextureAtlas(Texture2D* atlas, int32_t maxSize, int32_t count, Texture2D* const* textures,
                      Rect* rectangles, int32_t padding, bool forceMipMaps);
// The copy mode the sources ask for before packing (sizes above maxSize force
// a pixel copy).
int32_t ChooseAtlasCopyMode(int32_t maxSize, int32_t count, Texture2D* const* textures);
