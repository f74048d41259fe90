#pragma once

#include "platform/physics/PhysicsLayer.h"

#include <cstdint>

// Height fields of the layer: a grid of samples that shapes turn into terrain.
//
// A description holds rows x columns samples, row by row (sampleStride bytes
// apart). In the shape's frame sample (r, c) stands at
// (r * rowScale, height * heightScale, c * columnScale): rows run along x,
// columns along z, heights up y. Each sample also describes the cell it
// opens towards r + 1 and c + 1: the material index of the cell's two
// triangles in bits 0..6 of materialIndex0 and materialIndex1, and, in bit 7
// of materialIndex0, the tessellation flag, set when the cell's diagonal runs
// from (r, c) to (r + 1, c + 1) (else from (r + 1, c) to (r, c + 1)). A
// triangle of the hole material is not there: nothing touches it, rays and
// sweeps pass through it. The last row's and column's material bytes open no
// cell and are kept as given.
struct PhysicsHeightFieldSample
{
    int16_t height = 0;
    uint8_t materialIndex0 = 0;
    uint8_t materialIndex1 = 0;
};
static_assert(sizeof(PhysicsHeightFieldSample) == 4, "a sample is a 16-bit height and two material bytes");

constexpr uint8_t kPhysicsHeightFieldMaterialMask = 0x7F;
constexpr uint8_t kPhysicsHeightFieldTessellationFlag = 0x80;
constexpr uint8_t kPhysicsHeightFieldHoleMaterial = 127;
// The most samples one field holds.
constexpr uint64_t kPhysicsHeightFieldMaxSamples = uint64_t(1) << 25;

struct PhysicsHeightFieldDesc
{
    uint32_t rows = 0;
    uint32_t columns = 0;
    const PhysicsHeightFieldSample* samples = nullptr;
    uint32_t sampleStride = sizeof(PhysicsHeightFieldSample);
    float heightScale = 1.0f;
    float rowScale = 1.0f;
    float columnScale = 1.0f;
};

// A field made from a description: the layer keeps its own copy of the
// samples. Counted like meshes: every shape holds a reference, and Release
// drops the caller's.
class PhysicsHeightField : public PhysicsLayerObject
{
public:
    virtual uint32_t GetRowCount() const = 0;
    virtual uint32_t GetColumnCount() const = 0;
    virtual float GetHeightScale() const = 0;
    virtual float GetRowScale() const = 0;
    virtual float GetColumnScale() const = 0;
    // Row and column inside the grid.
    virtual PhysicsHeightFieldSample GetSample(uint32_t row, uint32_t column) const = 0;
    // The material of a triangle by the index contacts, rays and sweeps report
    // for it: 2 x (row x (columns - 1) + column) for the cell's first
    // triangle, one more for its second. The hole material for a hole, and
    // for an index past the grid.
    virtual uint8_t GetTriangleMaterial(uint32_t triangleIndex) const = 0;
    // Rewrites desc.rows x desc.columns samples of the field's own copy from
    // (startRow, startColumn) on; the shapes over the field see the new
    // heights at once. Rows and columns past the grid are left out. The
    // height range only grows unless shrinkBounds asks for it to be measured
    // anew. False when nothing of the grid was given.
    virtual bool ModifySamples(uint32_t startRow, uint32_t startColumn, const PhysicsHeightFieldDesc& desc,
                               bool shrinkBounds) = 0;
    virtual uint32_t GetReferenceCount() const = 0;
    virtual void AddReference() = 0;
    void Release() override = 0;

protected:
    ~PhysicsHeightField() = default;
};

// Null, with a report through the SDK's foundation, when the description
// makes no field: fewer than 2 rows or columns, more than the most samples,
// no samples, a stride below a sample's size, or a scale that is not a
// finite positive number (a report of its own when the copy cannot be had).
PhysicsHeightField* CreatePhysicsHeightField(PhysicsSdk& sdk, const PhysicsHeightFieldDesc& desc);
// A height-field shape on the actor, holding a reference to the field; null
// when the block could not be had.
PhysicsShape* CreateHeightFieldShape(PhysicsActor& actor, PhysicsHeightField& field, PhysicsMaterial& material);
// The scales a shape lays over its field's samples in place of the field's own:
// sample (r, c) of height h stands at (r * rowScale, h * heightScale, c * columnScale).
struct PhysicsHeightFieldScales
{
    float heightScale = 1.0f;
    float rowScale = 1.0f;
    float columnScale = 1.0f;
};
// The same with scales of the shape's own (several shapes may share one field
// at different scales); null as well when a scale is not finite and positive.
PhysicsShape* CreateHeightFieldShape(PhysicsActor& actor, PhysicsHeightField& field, PhysicsMaterial& material,
                                     const PhysicsHeightFieldScales& scales);
// The scales of a height-field shape; false for any other shape.
bool GetHeightFieldShapeScales(const PhysicsShape& shape, PhysicsHeightFieldScales& out);
// The field under a height-field shape; null for any other shape.
PhysicsHeightField* GetShapeHeightField(const PhysicsShape& shape);
