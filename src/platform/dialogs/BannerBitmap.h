#pragma once

#include "platform/dialogs/ConfigDialogSurface.h"

// The configuration dialog's banner: a bitmap file of the data folder.

// False (the image left empty) when the file is missing or is no bitmap.
bool LoadBannerBitmap(const char* path, BannerImage& out);
// The image scaled to the height, its aspect ratio kept: width =
// round(height / image height x image width). Empty for an empty image or a
// height below 1.
BannerImage ScaleBannerToHeight(const BannerImage& image, int32_t height);
