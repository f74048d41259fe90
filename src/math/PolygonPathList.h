#pragma once

#include "core/memory/Allocation.h"
#include "core/memory/DynamicArray.h"
#include "math/Vector2.h"

#include <cstdint>

class PolygonPathList;

using PolygonPath = DynamicArray<Vector2>;

// What a polygon shape asks of the sprite it is made from (the sprite asset
// answers it): the sprite's outline paths in world units, the custom outline or
// outlines traced from its texture, with the list resized as needed. Paths
// already in the list are taken as given outlines. A negative extrude means the
// sprite's own.
class SpriteOutlineSource
{
public:
    virtual void GetOutline(float detail, uint8_t option1, bool option2, int32_t extrude,
                            PolygonPathList& outlines) = 0;

protected:
    ~SpriteOutlineSource() = default;
};

// Paths that grow the list are empty and in this category.
constexpr MemoryCategory kPolygonPathCategory = MemoryCategory(68);
// The empty path with which SetSinglePath grows the list.
constexpr MemoryCategory kSinglePolygonPathCategory = MemoryCategory(35);
constexpr uint32_t kPolygonPathListMaxCount = 0x0FFFFFFFu;
// Source line reported for an out-of-range SetPath.
constexpr int kPolygonPathIndexErrorLine = 31;

// A 2D shape of one or more closed outlines, each a path of points listed once
// (the first point is not repeated at the end). The list's storage is in the
// category it is constructed with; the paths carry their own.
class PolygonPathList
{
public:
    explicit PolygonPathList(MemoryCategory category = kPolygonPathCategory) : m_Category(category) {}
    PolygonPathList(const PolygonPathList& other);
    PolygonPathList& operator=(const PolygonPathList& other);
    ~PolygonPathList();

    uint32_t GetPathCount() const { return uint32_t(m_End - m_Begin); }
    PolygonPath& operator[](uint32_t index) { return m_Begin[index]; }
    const PolygonPath& operator[](uint32_t index) const { return m_Begin[index]; }
    PolygonPath* begin() { return m_Begin; }
    PolygonPath* end() { return m_End; }
    const PolygonPath* begin() const { return m_Begin; }
    const PolygonPath* end() const { return m_End; }
    uint32_t capacity() const { return uint32_t(m_CapacityEnd - m_Begin); }
    MemoryCategory GetCategory() const { return m_Category; }

    // Counts above kPolygonPathListMaxCount throw std::length_error. False when
    // the storage could not be had (the list is then unchanged).
    bool Reserve(uint32_t count);
    // Shrinking destroys the surplus paths; growing appends empty paths
    // (category 68), or copies of fill.
    bool Resize(uint32_t count);
    bool Resize(uint32_t count, const PolygonPath& fill);
    void Clear();

    // Copies points into slot index. Index 0 on an empty list first makes the
    // list one path long; any other index outside the list is logged and ignored.
    void SetPath(int index, const PolygonPath& points);
    void SetSinglePath(const Vector2* points, uint32_t count);
    // count points on an ellipse, from the top, clockwise.
    void SetEllipse(int count, const Vector2& radii, const Vector2& centre);
    void SetDefaultSquare();
    void SetFromSpriteOutline(SpriteOutlineSource& sprite, const Vector2& offset, float detail, uint8_t option1, bool option2);
    // Points with a non-finite coordinate become (0, 0); no path changes length.
    void RemoveNonFinitePoints();

private:
    bool Grow(uint32_t count);
    void DestroyFrom(PolygonPath* first);

    PolygonPath* m_Begin = nullptr;
    PolygonPath* m_End = nullptr;
    PolygonPath* m_CapacityEnd = nullptr;
    MemoryCategory m_Category;
};
