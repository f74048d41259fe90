/*
 * Stores terrain as a counted grid of samples and turns it into collision geometry that Bullet can
 * query. Creation checks the description, copies the samples and gathers the heights into an array
 * of their own, which the shapes hand to Bullet. Each shape holds a reference to its field and
 * lays its own scales over the shared samples, so rewriting the field in place reaches every shape
 * over it. A query's box is turned into a range of grid cells, and their triangles are built on
 * the fly and passed to Bullet's callback with an index that leads back to the cell's material.
 */
#include "platform/physics/PhysicsHeightField.h"

#include "platform/physics/PhysicsLayerAccess.h"

#include <BulletCollision/BroadphaseCollision/btBroadphaseProxy.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <BulletCollision/CollisionShapes/btTriangleCallback.h>
#include <LinearMath/btAabbUtil2.h>
#include <LinearMath/btAlignedAllocator.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

// Fields live in blocks of Bullet's aligned allocator, which the live
// foundation routes to its own.

namespace
{

// Stored as the user index of the geometry, so that the shape lookups at the end can recognise a
// height field before they cast to its class.
constexpr int kHeightFieldGeometryTag = 0x4D480003;

// Zero must fail as well as infinity and NaN, because the cell lookup divides by the row and
// column scales.
bool IsPositiveFinite(float value)
{
    return std::isfinite(value) && value > 0.0f;
}

// Built by placement new in a block of the aligned allocator, hence destroyed by Release and not
// by delete. Samples and heights hold the same heights twice and must be written together: the
// triangle walk reads the samples, while Bullet's base class is given the heights.
class HeightFieldImpl final : public PhysicsHeightField
{
public:
    ~HeightFieldImpl()
    {
        btAlignedFree(m_Samples);
        btAlignedFree(m_Heights);
    }
    // Copies the description's samples; false when the blocks cannot be had.
    bool Fill(const PhysicsHeightFieldDesc& desc)
    {
        // Called once on a fresh object, after the creator has checked the description. If only
        // one of the two blocks is had, it stays in its member and the destructor frees it.
        m_Rows = desc.rows;
        m_Columns = desc.columns;
        m_HeightScale = desc.heightScale;
        m_RowScale = desc.rowScale;
        m_ColumnScale = desc.columnScale;
        const size_t count = size_t(m_Rows) * m_Columns;
        m_Samples = static_cast<PhysicsHeightFieldSample*>(btAlignedAlloc(count * sizeof(PhysicsHeightFieldSample), 16));
        m_Heights = static_cast<short*>(btAlignedAlloc(count * sizeof(short), 16));
        if (!m_Samples || !m_Heights)
            return false;
        const auto* source = reinterpret_cast<const uint8_t*>(desc.samples);
        // The range starts inside out, so the first sample sets both ends. Starting from 0 would
        // wrongly keep 0 in the range of a field whose heights run from 50 to 90.
        m_Lowest = INT16_MAX;
        m_Highest = INT16_MIN;
        for (size_t i = 0; i < count; ++i, source += desc.sampleStride)
        {
            // Copied bytewise because the stride may be any size from a sample's up, so a source
            // sample need not be aligned.
            std::memcpy(&m_Samples[i], source, sizeof(PhysicsHeightFieldSample));
            m_Heights[i] = m_Samples[i].height;
            m_Lowest = std::min(m_Lowest, m_Samples[i].height);
            m_Highest = std::max(m_Highest, m_Samples[i].height);
        }
        return true;
    }

    uint32_t GetRowCount() const override { return m_Rows; }
    uint32_t GetColumnCount() const override { return m_Columns; }
    float GetHeightScale() const override { return m_HeightScale; }
    float GetRowScale() const override { return m_RowScale; }
    float GetColumnScale() const override { return m_ColumnScale; }
    PhysicsHeightFieldSample GetSample(uint32_t row, uint32_t column) const override
    {
        // Both are checked on their own: a column past the end would otherwise land in the next
        // row. Outside the grid the answer is a default sample, with height and material bytes 0.
        return row < m_Rows && column < m_Columns ? m_Samples[size_t(row) * m_Columns + column]
                                                  : PhysicsHeightFieldSample();
    }
    uint8_t GetTriangleMaterial(uint32_t triangleIndex) const override
    {
        // Undoes the numbering of the triangle walk. With 4 columns there are 3 cells to a row, so
        // triangle 11 is in cell 5, which is row 1, column 2; its sample is number 1 * 4 + 2 = 6,
        // and the odd index picks materialIndex1.
        const uint32_t cell = triangleIndex / 2;
        const uint32_t cellsPerRow = m_Columns - 1;
        if (cell >= (m_Rows - 1) * cellsPerRow)
            return kPhysicsHeightFieldHoleMaterial;
        const PhysicsHeightFieldSample& s = m_Samples[size_t(cell / cellsPerRow) * m_Columns + cell % cellsPerRow];
        // The mask drops the tessellation flag, which shares the byte with the first triangle's
        // material.
        return uint8_t((triangleIndex & 1 ? s.materialIndex1 : s.materialIndex0) & kPhysicsHeightFieldMaterialMask);
    }
    // Writes into the existing blocks and never reallocates them, since the shapes' Bullet base
    // keeps the pointer to the heights. The scales in the description are not looked at.
    bool ModifySamples(uint32_t startRow, uint32_t startColumn, const PhysicsHeightFieldDesc& desc,
                       bool shrinkBounds) override
    {
        if (!desc.samples || desc.sampleStride < sizeof(PhysicsHeightFieldSample) || startRow >= m_Rows ||
            startColumn >= m_Columns)
            return false;
        // The start was checked to lie inside the grid, so the subtractions cannot wrap below
        // zero.
        const uint32_t rows = std::min(desc.rows, m_Rows - startRow);
        const uint32_t columns = std::min(desc.columns, m_Columns - startColumn);
        const auto* source = reinterpret_cast<const uint8_t*>(desc.samples);
        for (uint32_t r = 0; r < rows; ++r)
        {
            for (uint32_t c = 0; c < columns; ++c)
            {
                const size_t at = size_t(startRow + r) * m_Columns + startColumn + c;
                // Source rows are stepped by the description's full column count, not the clipped
                // one. A patch 5 columns wide of which 2 fit still skips 5 samples to reach its
                // next row.
                std::memcpy(&m_Samples[at], source + (size_t(r) * desc.columns + c) * desc.sampleStride,
                            sizeof(PhysicsHeightFieldSample));
                m_Heights[at] = m_Samples[at].height;
                m_Lowest = std::min(m_Lowest, m_Samples[at].height);
                m_Highest = std::max(m_Highest, m_Samples[at].height);
            }
        }
        // Overwriting the only peak of 100 with 10 leaves the highest at 100, which makes the
        // bounds larger than needed but still covering. Finding the true range takes a pass over
        // the whole grid, so it is done only on request.
        if (shrinkBounds)
        {
            m_Lowest = INT16_MAX;
            m_Highest = INT16_MIN;
            for (size_t i = 0, n = size_t(m_Rows) * m_Columns; i < n; ++i)
            {
                m_Lowest = std::min(m_Lowest, m_Samples[i].height);
                m_Highest = std::max(m_Highest, m_Samples[i].height);
            }
        }
        return rows != 0 && columns != 0;
    }
    uint32_t GetReferenceCount() const override { return m_References; }
    void AddReference() override { ++m_References; }
    void Release() override
    {
        // A field with two shapes has a count of 3; after the creator lets go it lives on until
        // the second shape is destroyed.
        if (--m_References == 0)
        {
            this->~HeightFieldImpl();
            btAlignedFree(this);
        }
    }

    const PhysicsHeightFieldSample* Samples() const { return m_Samples; }
    const short* Heights() const { return m_Heights; }
    int16_t Lowest() const { return m_Lowest; }
    int16_t Highest() const { return m_Highest; }

private:
    uint32_t m_Rows = 0;
    uint32_t m_Columns = 0;
    float m_HeightScale = 1.0f;
    float m_RowScale = 1.0f;
    float m_ColumnScale = 1.0f;
    PhysicsHeightFieldSample* m_Samples = nullptr;
    short* m_Heights = nullptr;
    int16_t m_Lowest = 0;
    int16_t m_Highest = 0;
    // The first reference belongs to whoever created the field.
    uint32_t m_References = 1;
};

// Bullet's height-field shape over the field's heights, with the field's own
// frame (sample (0, 0) at the origin, not Bullet's centred one) and its own
// triangle walk, which honours the tessellation flag and leaves out holes.
// Bullet walks a terrain-typed shape's rays with its own code, which knows no
// holes; as the one concave type Bullet gives no special path, every ray,
// sweep and contact comes through the walk below.
class LayerHeightFieldShape final : public btHeightfieldTerrainShape
{
public:
    // Bullet's width is the column count and its length the row count, with y (axis 1) up. The
    // base keeps a pointer to the heights instead of a copy, so the reference taken here must last
    // as long as the shape.
    LayerHeightFieldShape(HeightFieldImpl& field, const PhysicsHeightFieldScales& scales)
        : btHeightfieldTerrainShape(int(field.GetColumnCount()), int(field.GetRowCount()), field.Heights(),
                                    btScalar(scales.heightScale), btScalar(field.Lowest() * scales.heightScale),
                                    btScalar(field.Highest() * scales.heightScale), 1, false),
          m_Field(field), m_Scales(scales)
    {
        m_Field.AddReference();
        m_shapeType = FAST_CONCAVE_MESH_PROXYTYPE;
        setUserIndex(kHeightFieldGeometryTag);
        MeasureBounds();
    }
    ~LayerHeightFieldShape() override { m_Field.Release(); }

    void getAabb(const btTransform& t, btVector3& aabbMin, btVector3& aabbMax) const override
    {
        // The samples may have been rewritten since the last query.
        MeasureBounds();
        btTransformAabb(m_Low, m_High, getMargin(), t, aabbMin, aabbMax);
    }
    void processAllTriangles(btTriangleCallback* callback, const btVector3& aabbMin,
                             const btVector3& aabbMax) const override;
    // Bullet turns a zero inertia into a zero inverse inertia, so contacts give the terrain no
    // spin.
    void calculateLocalInertia(btScalar, btVector3& inertia) const override { inertia.setValue(0, 0, 0); }
    const char* getName() const override { return "LayerHeightField"; }

    HeightFieldImpl& GetField() const { return m_Field; }
    const PhysicsHeightFieldScales& GetScales() const { return m_Scales; }

private:
    btVector3 Vertex(uint32_t row, uint32_t column) const
    {
        const PhysicsHeightFieldSample& s = m_Field.Samples()[size_t(row) * m_Field.GetColumnCount() + column];
        return btVector3(btScalar(row) * btScalar(m_Scales.rowScale),
                         btScalar(s.height) * btScalar(m_Scales.heightScale),
                         btScalar(column) * btScalar(m_Scales.columnScale));
    }
    // The cells whose footprint meets [low, high] along one grid axis.
    static bool CellRange(btScalar low, btScalar high, btScalar scale, uint32_t samples, uint32_t& first,
                          uint32_t& last)
    {
        // With 5 samples at scale 2, a box from 3 to 5 gives cells 1 to 2. The tests run on floats
        // before any conversion, as a negative or huge value has no defined unsigned result, and
        // they are negated so that NaN fails too.
        const btScalar end = btScalar(samples - 1);
        const btScalar a = std::floor(low / scale);
        const btScalar b = std::floor(high / scale);
        if (!(b >= btScalar(0)) || !(a <= end) || !(a <= b))
            return false;
        first = a < btScalar(0) ? 0u : uint32_t(a);
        // The last sample opens no cell, so the last cell is samples - 2. A box touching just the
        // far edge, at 8 in the same grid, gives a = 4 and is pulled back to cell 3.
        last = b >= end ? samples - 2 : uint32_t(b);
        if (first > samples - 2)
            first = samples - 2;
        return true;
    }

    void MeasureBounds() const
    {
        // The near corner is the origin in x and z. Three rows at scale 2 reach x = 4, as there is
        // one cell fewer than samples.
        m_Low = btVector3(0, btScalar(m_Field.Lowest()) * btScalar(m_Scales.heightScale), 0);
        m_High = btVector3(btScalar(m_Field.GetRowCount() - 1) * btScalar(m_Scales.rowScale),
                           btScalar(m_Field.Highest()) * btScalar(m_Scales.heightScale),
                           btScalar(m_Field.GetColumnCount() - 1) * btScalar(m_Scales.columnScale));
    }

    HeightFieldImpl& m_Field;
    PhysicsHeightFieldScales m_Scales;
    // Mutable because getAabb is const in Bullet and yet measures them anew.
    mutable btVector3 m_Low;
    mutable btVector3 m_High;
};

void LayerHeightFieldShape::processAllTriangles(btTriangleCallback* callback, const btVector3& aabbMin,
                                                const btVector3& aabbMax) const
{
    // A box wholly above or below the terrain is turned away before any cell is visited.
    if (aabbMax.y() < m_Low.y() || aabbMin.y() > m_High.y())
        return;
    uint32_t r0, r1, c0, c1;
    if (!CellRange(aabbMin.x(), aabbMax.x(), btScalar(m_Scales.rowScale), m_Field.GetRowCount(), r0, r1) ||
        !CellRange(aabbMin.z(), aabbMax.z(), btScalar(m_Scales.columnScale), m_Field.GetColumnCount(), c0, c1))
        return;
    const uint32_t columns = m_Field.GetColumnCount();
    for (uint32_t r = r0; r <= r1; ++r)
    {
        for (uint32_t c = c0; c <= c1; ++c)
        {
            const PhysicsHeightFieldSample& s = m_Field.Samples()[size_t(r) * columns + c];
            // Row r + 1 and column c + 1 are always inside the grid, because CellRange stops at
            // the last cell.
            const btVector3 v00 = Vertex(r, c), v01 = Vertex(r, c + 1), v10 = Vertex(r + 1, c),
                            v11 = Vertex(r + 1, c + 1);
            // Both triangles wound so that their normals point up.
            btVector3 first[3], second[3];
            if (s.materialIndex0 & kPhysicsHeightFieldTessellationFlag)
            {
                first[0] = v00, first[1] = v01, first[2] = v11;
                second[0] = v00, second[1] = v11, second[2] = v10;
            }
            else
            {
                first[0] = v00, first[1] = v01, first[2] = v10;
                second[0] = v01, second[1] = v11, second[2] = v10;
            }
            // Numbers cells, not samples, in the form GetTriangleMaterial takes apart. Holes keep
            // their numbers, so opening one does not shift the others. The limit on samples keeps
            // the result within an int.
            const int index = int(2 * (r * (columns - 1) + c));
            // Each triangle is tested alone, so a cell can be half open. The mask matters here:
            // 0xFF is a hole with the tessellation flag set.
            if ((s.materialIndex0 & kPhysicsHeightFieldMaterialMask) != kPhysicsHeightFieldHoleMaterial)
                callback->processTriangle(first, 0, index);
            if ((s.materialIndex1 & kPhysicsHeightFieldMaterialMask) != kPhysicsHeightFieldHoleMaterial)
                callback->processTriangle(second, 0, index + 1);
        }
    }
}

} // namespace

PhysicsHeightField* CreatePhysicsHeightField(PhysicsSdk& sdk, const PhysicsHeightFieldDesc& desc)
{
    // The first fault found is the one reported. The sample count is multiplied in 64 bits, as
    // 65536 by 65536 would wrap to 0 in 32 and pass the limit.
    const char* fault = nullptr;
    if (desc.rows < 2 || desc.columns < 2)
        fault = "height field needs at least 2 rows and 2 columns";
    else if (uint64_t(desc.rows) * desc.columns > kPhysicsHeightFieldMaxSamples)
        fault = "height field has too many samples";
    else if (!desc.samples)
        fault = "height field has no samples";
    else if (desc.sampleStride < sizeof(PhysicsHeightFieldSample))
        fault = "height field sample stride is smaller than a sample";
    else if (!IsPositiveFinite(desc.heightScale) || !IsPositiveFinite(desc.rowScale) ||
             !IsPositiveFinite(desc.columnScale))
        fault = "height field scales must be finite and positive";
    if (fault)
    {
        sdk.GetFoundation().ReportError(kPhysicsReportInvalidParameter, fault, __FILE__, __LINE__);
        return nullptr;
    }
    void* block = btAlignedAlloc(sizeof(HeightFieldImpl), 16);
    auto* field = block ? new (block) HeightFieldImpl() : nullptr;
    if (!field || !field->Fill(desc))
    {
        // Dropping the first reference runs the destructor, which frees whatever Fill obtained
        // along with the object's own block.
        if (field)
            field->Release();
        sdk.GetFoundation().ReportError(kPhysicsReportOutOfMemory, "height field could not be created", __FILE__,
                                        __LINE__);
        return nullptr;
    }
    return field;
}

PhysicsShape* CreateHeightFieldShape(PhysicsActor& actor, PhysicsHeightField& field, PhysicsMaterial& material)
{
    PhysicsHeightFieldScales scales;
    // Creation has already checked these scales, so the test in the overload called here passes
    // for them.
    scales.heightScale = field.GetHeightScale();
    scales.rowScale = field.GetRowScale();
    scales.columnScale = field.GetColumnScale();
    return CreateHeightFieldShape(actor, field, material, scales);
}

PhysicsShape* CreateHeightFieldShape(PhysicsActor& actor, PhysicsHeightField& field, PhysicsMaterial& material,
                                     const PhysicsHeightFieldScales& scales)
{
    if (!IsPositiveFinite(scales.heightScale) || !IsPositiveFinite(scales.rowScale) ||
        !IsPositiveFinite(scales.columnScale))
        return nullptr;
    void* block = btAlignedAlloc(sizeof(LayerHeightFieldShape), 16);
    if (!block)
        return nullptr;
    // The cast requires a field made by CreatePhysicsHeightField; another implementation of the
    // interface must not be passed in. The geometry takes its own reference, so the caller may
    // release the field afterwards.
    auto* geometry = new (block) LayerHeightFieldShape(static_cast<HeightFieldImpl&>(field), scales);
    return AttachLayerShape(actor, geometry, PhysicsGeometryType::HeightField, material);
}

bool GetHeightFieldShapeScales(const PhysicsShape& shape, PhysicsHeightFieldScales& out)
{
    const btCollisionShape* geometry = GetLayerShapeGeometry(shape);
    // The tag must be checked before the cast, since the geometry may be of another class. On
    // failure the output is left untouched.
    if (!geometry || geometry->getUserIndex() != kHeightFieldGeometryTag)
        return false;
    out = static_cast<const LayerHeightFieldShape*>(geometry)->GetScales();
    return true;
}

PhysicsHeightField* GetShapeHeightField(const PhysicsShape& shape)
{
    const btCollisionShape* geometry = GetLayerShapeGeometry(shape);
    if (!geometry || geometry->getUserIndex() != kHeightFieldGeometryTag)
        return nullptr;
    // No reference is added for the caller: the pointer is good while the shape or another holder
    // keeps the field, and needs AddReference to be kept longer.
    return &static_cast<const LayerHeightFieldShape*>(geometry)->GetField();
}
