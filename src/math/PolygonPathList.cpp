/*
 * Holds a growable array of point paths in one tagged block and fills it with simple shapes or a
 * sprite's outline. Paths between m_Begin and m_End are constructed; the space up to m_CapacityEnd
 * is raw, so growth uses placement new and shrinking runs destructors. Storage is obtained through
 * Reserve, either exactly or with the slack that Grow adds. The shape setters first bring the list
 * to one path, then rewrite that path, and give up quietly when memory runs out.
 */
#include "math/PolygonPathList.h"

#include "core/log/LogMessage.h"
#include "math/MathTolerances.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

namespace
{
constexpr uint32_t kPathListAlignment = 16;

bool IsFinite(float value)
{
    // Not finite exactly when every exponent bit is set.
    return (std::bit_cast<uint32_t>(value) & 0x7F800000u) != 0x7F800000u;
}

void CheckPathCount(uint32_t count)
{
    if (count > kPolygonPathListMaxCount)
        throw std::length_error("PolygonPathList: too many paths");
}
} // namespace

// Takes the other list's category too. If storage cannot be had, the new list is empty.
PolygonPathList::PolygonPathList(const PolygonPathList& other) : m_Category(other.m_Category)
{
    if (!Reserve(other.GetPathCount()))
        return;
    for (const PolygonPath& path : other)
        new (m_End++) PolygonPath(path);
}

// Keeps this list's own category. Storage is secured before any path changes, so a failure leaves
// the old contents. Copying 5 paths over 2 assigns 2 and constructs 3; copying 2 over 5 assigns 2
// and destroys 3.
PolygonPathList& PolygonPathList::operator=(const PolygonPathList& other)
{
    if (&other == this)
        return *this;
    const uint32_t count = other.GetPathCount();
    if (!Reserve(count))
        return *this;
    const uint32_t kept = count < GetPathCount() ? count : GetPathCount();
    for (uint32_t i = 0; i < kept; ++i)
        m_Begin[i].Assign(other.m_Begin[i]);
    DestroyFrom(m_Begin + kept);
    for (uint32_t i = kept; i < count; ++i)
        new (m_End++) PolygonPath(other.m_Begin[i]);
    return *this;
}

PolygonPathList::~PolygonPathList()
{
    Clear();
    if (m_Begin)
        FreeTagged(m_Begin, m_Category);
}

bool PolygonPathList::Reserve(uint32_t count)
{
    CheckPathCount(count);
    if (count <= capacity())
        return true;

    // Widened before multiplying, so that a large count cannot wrap to a small size.
    const uint64_t bytes = uint64_t(count) * sizeof(PolygonPath);
    // A size the allocator cannot take is asked for as the largest one, so that it fails.
    void* block = AllocateTaggedWithFlags(bytes > UINT32_MAX ? UINT32_MAX : uint32_t(bytes), kPathListAlignment,
                                          m_Category, 0, __FILE__, __LINE__);
    if (!block)
        return false;
    const uint32_t size = GetPathCount();
    // A path is a pointer and three words with no pointer into itself, so it
    // moves as bytes: its block and category go with it.
    if (size != 0)
        std::memcpy(block, static_cast<const void*>(m_Begin), size_t(size) * sizeof(PolygonPath));
    // Only the block is freed, with no destructors run: the paths now live in the new block and
    // still own their points.
    if (m_Begin)
        FreeTagged(m_Begin, m_Category);
    m_Begin = static_cast<PolygonPath*>(block);
    m_End = m_Begin + size;
    m_CapacityEnd = m_Begin + count;
    return true;
}

// Adds half the current capacity so that repeated small growth rarely reallocates. From capacity
// 8, a request for 9 reserves 12 and a request for 20 reserves 20.
bool PolygonPathList::Grow(uint32_t count)
{
    CheckPathCount(count);
    const uint32_t current = capacity();
    if (count <= current)
        return true;
    uint64_t grown = uint64_t(current) + current / 2;
    if (grown > kPolygonPathListMaxCount)
        grown = kPolygonPathListMaxCount;
    return Reserve(count > grown ? count : uint32_t(grown));
}

// Destroys the paths from first to the end; capacity stays for reuse.
void PolygonPathList::DestroyFrom(PolygonPath* first)
{
    DestroyDynamicArrayRange(first, m_End);
    m_End = first;
}

bool PolygonPathList::Resize(uint32_t count)
{
    return Resize(count, PolygonPath(kPolygonPathCategory));
}

bool PolygonPathList::Resize(uint32_t count, const PolygonPath& fill)
{
    const uint32_t size = GetPathCount();
    if (count <= size)
    {
        DestroyFrom(m_Begin + count);
        return true;
    }
    // The fill may be one of our own paths, which growing would move.
    if (&fill >= m_Begin && &fill < m_End)
    {
        // The copy lies outside the array, so the nested call goes straight on to grow.
        PolygonPath copy(fill);
        return Resize(count, copy);
    }
    if (!Grow(count))
        return false;
    while (m_End != m_Begin + count)
        new (m_End++) PolygonPath(fill);
    return true;
}

void PolygonPathList::Clear()
{
    DestroyFrom(m_Begin);
}

void PolygonPathList::SetPath(int index, const PolygonPath& points)
{
    if (index == 0 && GetPathCount() == 0)
        Resize(1);
    // Also catches index 0 when the Resize above failed. The sign is tested before the cast, which
    // would turn -1 into a huge index.
    if (index < 0 || uint32_t(index) >= GetPathCount())
    {
        LogMessage("SetPath: path index is out of range; the paths are unchanged", 0, __FILE__,
                   kPolygonPathIndexErrorLine, 1);
        return;
    }
    m_Begin[index].Assign(points);
}

// The old paths are released before the copy, so points must not refer to storage owned by this
// list. With a count of 0 the list still has one path.
void PolygonPathList::SetSinglePath(const Vector2* points, uint32_t count)
{
    if (!Resize(1, PolygonPath(kSinglePolygonPathCategory)))
        return;
    PolygonPath& path = m_Begin[0];
    path.Free();
    if (count == 0 || !path.ResizeUninitialized(count))
        return;
    std::memcpy(path.data(), points, size_t(count) * sizeof(Vector2));
}

void PolygonPathList::SetEllipse(int count, const Vector2& radii, const Vector2& centre)
{
    if (!Resize(1))
        return;
    PolygonPath& path = m_Begin[0];
    // A negative count is treated as 0, and the test below returns before the division by n.
    const uint32_t n = count > 0 ? uint32_t(count) : 0;
    if (!path.ResizeUninitialized(n) || n == 0)
        return;
    const float step = 2.0f * kPi / float(n);
    float theta = 0.0f;
    for (uint32_t i = 0; i < n; ++i)
    {
        // Sine drives x and cosine y, which starts at the top. Four points with radii (2, 1) about
        // the origin are (0, 1), (2, 0), (0, -1) and (-2, 0), up to rounding.
        path[i] = Vector2(std::sin(theta) * radii.x + centre.x, std::cos(theta) * radii.y + centre.y);
        theta += step;
    }
}

void PolygonPathList::SetDefaultSquare()
{
    if (!Resize(1))
        return;
    PolygonPath& path = m_Begin[0];
    // Drops the old points first, since PushBack appends. The corners then run clockwise from the
    // lower left.
    path.ResizeUninitialized(0);
    if (!path.Reserve(4))
        return;
    path.PushBack(Vector2(-1.0f, -1.0f));
    path.PushBack(Vector2(-1.0f, 1.0f));
    path.PushBack(Vector2(1.0f, 1.0f));
    path.PushBack(Vector2(1.0f, -1.0f));
}

void PolygonPathList::SetFromSpriteOutline(SpriteOutlineSource& sprite, const Vector2& offset, float detail,
                                           uint8_t option1, bool option2)
{
    Clear();
    // An empty list makes the sprite trace its outline instead of taking given paths.
    sprite.GetOutline(detail, option1, option2, -1, *this);
    if (offset == Vector2(0.0f, 0.0f))
        return;
    for (PolygonPath& path : *this)
        for (Vector2& point : path)
            point += offset;
}

// One bad coordinate resets the whole point: (NaN, 3) becomes (0, 0).
void PolygonPathList::RemoveNonFinitePoints()
{
    for (PolygonPath& path : *this)
        for (Vector2& point : path)
            if (!IsFinite(point.x) || !IsFinite(point.y))
                point = Vector2(0.0f, 0.0f);
}
