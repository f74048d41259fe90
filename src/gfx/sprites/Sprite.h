#pragma once

#include <cstdint>

class PolygonPathList;

// The sprite asset as the geometry code sees it: the outline query that 2D
// polygon shapes are built from.
class Sprite
{
public:
    virtual ~Sprite() = default;

    // Fills outlines with the sprite's outline paths in world units (the custom
    // outline, or outlines traced from the texture), resizing the list as
    // needed. Paths already in the list are taken as given outlines. A negative
    // extrude means the sprite's own.
    virtual void GetOutline(float detail, uint8_t option1, bool option2, int32_t extrude,
                            PolygonPathList& outlines) = 0;
};
