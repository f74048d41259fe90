#pragma once

#include "core/containers/EventCallbackLists.h"
#include "platform/common/Identifiers.h"
#include "core/memory/DynamicArray.h"
#include "math/Hash128.h"
#include "math/ProbeTetrahedra.h"
#include "math/SphericalHarmonics9.h"
#include "object/Asset.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>
#include <utility>

constexpr int32_t kLightProbeDataClassId = 258;
constexpr int32_t kLightProbeDataVersion = 1;
// The event list every change of probe data is announced on.
constexpr int kLightProbeDataChangedEvent = 49;
constexpr MemoryCategory kProbeCellCategory = MemoryCategory(68);
constexpr MemoryCategory kProbeGroupCategory = MemoryCategory(79);
constexpr MemoryCategory kProbeLookupCategory = MemoryCategory(8);
// Source line of the error about probe data whose indices do not hold.
constexpr int kBadProbeDataLine = 418;

struct ProbeGroupRecord
{
    Hash128 key;
    int32_t firstProbe;
    int32_t probeCount;
};

struct alignas(16) ProbeObjectEntry
{
    Hash128 key;
    int32_t groupIndex;
    uint8_t unused[4];
};

struct ProbeGroupLookupEntry
{
    Hash128 key;
    ProbeGroupRecord record;
};

struct ProbeOcclusion
{
    int32_t lightIndex = -2;
    float occlusion = 1.0f;
};


// Stored field names, shared with the sample-project generator.
inline constexpr const char* kProbeCellsField = "m_Data";
inline constexpr const char* kProbeTetrahedraField = "m_Tetrahedra";
inline constexpr const char* kProbeCellVectorsField = "m_HullRays";
inline constexpr const char* kProbeGroupsField = "m_ProbeSets";
inline constexpr const char* kProbePositionsField = "m_Positions";
inline constexpr const char* kProbeObjectEntriesField = "m_NonTetrahedralProbeSets";
inline constexpr const char* kProbeCoefficientsField = "m_BakedCoefficients";
inline constexpr const char* kProbeOcclusionField = "m_BakedLightOcclusion";

// The search structure over the probes, stored as one field.
struct ProbeCellData
{
    ProbeCellData();

    // tetrahedra, cellVectors (its hull normals) and positions.
    ProbeTetrahedralMesh mesh;
    DynamicArray<ProbeGroupRecord> groups{kProbeGroupCategory};
    DynamicArray<ProbeObjectEntry, 16> objectEntries{kProbeGroupCategory};

    template <class Pass> void Transfer(Pass& pass, const char* name);
};

// A scene's baked light probes: positions, lighting per probe, occlusion per
// probe, the tetrahedral cells over them and the tables from groups and
// objects to runs of probes. Data whose indices do not hold answers as if it
// had no probes, so that no look-up reads outside its arrays.
class LightProbeData : public Asset
{
    GANNET_CLASS(LightProbeData, Asset)
    GANNET_TRANSFER_ENTRIES()
public:
    using CoefficientArray = DynamicArray<SphericalHarmonics9>;

    LightProbeData(MemoryCategory category, int32_t creationMode);

    void BuildGroupLookup();
    // -1 when absent (and always before BuildGroupLookup).
    int32_t FindGroupFirstProbe(const Hash128& key) const;
    // (firstProbe, probeCount), or (-1, 0) when absent.
    std::pair<int32_t, int32_t> FindObjectProbeRange(const Hash128& key) const;
    void SetCoefficients(const SphericalHarmonics9* sets, uint32_t count);
    // A non-null array must hold one set per probe; null always detaches.
    void SetLiveCoefficients(const CoefficientArray* array);
    // How much of the live sets the sampling adds; comes with them.
    void SetLiveFactor(float factor) { m_LiveFactor = factor; }
    float GetLiveFactor() const { return m_LiveFactor; }

    // The cells the sampler walks; null when there are none or the data is bad.
    const ProbeTetrahedralMesh* GetSearchMesh() const;
    // Walks the cells to the one holding position; false without usable cells.
    bool FindProbeCell(const Vector3& position, int32_t& cellIndex, float weights[4], float& t) const;

    int32_t GetProbeCount() const { return int32_t(m_Cells.mesh.positions.size()); }
    bool IsValid() const { return m_Valid; }
    // Checks every stored index against the arrays it points into; bad data
    // is logged once and then answers "no probes". Run after every read.
    bool Validate();

    ProbeCellData& GetCells() { return m_Cells; }
    const ProbeCellData& GetCells() const { return m_Cells; }
    CoefficientArray& GetCoefficients() { return m_Coefficients; }
    const CoefficientArray& GetCoefficients() const { return m_Coefficients; }
    DynamicArray<ProbeOcclusion>& GetOcclusion() { return m_Occlusion; }
    const DynamicArray<ProbeOcclusion>& GetOcclusion() const { return m_Occlusion; }
    const CoefficientArray* GetLiveCoefficients() const { return m_LiveCoefficients; }

    template <class Pass> void Transfer(Pass& pass);

private:
    template <class Pass> void TransferOcclusion(Pass& pass);
    template <class Pass, class T> void TransferOneElement(Pass& pass, T& value, const char* name);

    ProbeCellData m_Cells;
    DynamicArray<ProbeGroupLookupEntry> m_GroupLookup{kProbeLookupCategory};
    CoefficientArray m_Coefficients{kProbeCellCategory};
    DynamicArray<ProbeOcclusion> m_Occlusion{kProbeCellCategory};
    const CoefficientArray* m_LiveCoefficients = nullptr;
    float m_LiveFactor = 1.0f;
    bool m_Valid = true;
    // A fixed-size field held a count other than 0 or 1 during this read.
    bool m_Malformed = false;
    bool m_Reported = false;
};

void RegisterLightProbeDataClass();

// ---- stored form ----------------------------------------------------------------------------------

// The stored order of the matrix: row by row of the column-major memory.
inline constexpr int kProbeMatrixStoredOrder[12] = {0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11};
inline constexpr const char* kProbeMatrixFieldNames[12] = {"e00", "e01", "e02", "e03", "e10", "e11",
                                                           "e12", "e13", "e20", "e21", "e22", "e23"};

template <class Pass> void TransferProbeTetrahedron(Pass& pass, ProbeTetrahedron& cell)
{
    if (!pass.BeginComposite(kArrayElementFieldName, "Tetrahedron", &cell, 0))
        return;
    static const char* const kIndexNames[4] = {"indices[0]", "indices[1]", "indices[2]", "indices[3]"};
    static const char* const kNeighbourNames[4] = {"neighbors[0]", "neighbors[1]", "neighbors[2]",
                                                   "neighbors[3]"};
    for (int i = 0; i < 4; ++i)
        TransferField(pass, cell.vertices[i], kIndexNames[i]);
    for (int i = 0; i < 4; ++i)
        TransferField(pass, cell.neighbours[i], kNeighbourNames[i]);
    if (pass.BeginComposite("matrix", "Matrix3x4f", cell.matrix, 0))
    {
        for (int i = 0; i < 12; ++i)
            TransferField(pass, cell.matrix[kProbeMatrixStoredOrder[i]], kProbeMatrixFieldNames[i]);
        pass.EndComposite();
    }
    pass.EndComposite();
}

template <class Pass> void ProbeCellData::Transfer(Pass& pass, const char* name)
{
    if (!pass.BeginComposite(name, "LightProbeData", this, 0))
        return;
    TransferArray(pass, mesh.tetrahedra, kProbeTetrahedraField, 80, 0,
                  [](Pass& p, ProbeTetrahedron& cell) { TransferProbeTetrahedron(p, cell); });
    TransferArray(pass, mesh.hullNormals, kProbeCellVectorsField, 12, 0,
                  [](Pass& p, Vector3& v) { TransferVector3(p, v, kArrayElementFieldName); });
    TransferArray(pass, groups, kProbeGroupsField, 24, 0,
                  [](Pass& p, ProbeGroupRecord& record)
                  {
                      if (!p.BeginComposite(kArrayElementFieldName, "ProbeSetIndex", &record, 0))
                          return;
                      TransferHash128(p, record.key, "m_Hash");
                      TransferField(p, record.firstProbe, "m_Offset");
                      TransferField(p, record.probeCount, "m_Size");
                      p.EndComposite();
                  });
    TransferArray(pass, mesh.positions, kProbePositionsField, 12, 0,
                  [](Pass& p, Vector3& v) { TransferVector3(p, v, kArrayElementFieldName); });
    TransferArray(pass, objectEntries, kProbeObjectEntriesField, 20, 0,
                  [](Pass& p, ProbeObjectEntry& entry)
                  {
                      if (!p.BeginComposite(kArrayElementFieldName, "pair", &entry, 0))
                          return;
                      TransferHash128(p, entry.key, kPairFirstFieldName);
                      TransferField(p, entry.groupIndex, kPairSecondFieldName);
                      p.EndComposite();
                  });
    pass.EndComposite();
}

template <class Pass, class T> void LightProbeData::TransferOneElement(Pass& pass, T& value, const char* name)
{
    DynamicArray<T> one(MemoryCategory::Temporary);
    if constexpr (!PassTraits<Pass>::kReads)
        one.PushBack(value);
    TransferPlainArray(pass, one, name);
    if constexpr (PassTraits<Pass>::kReads)
    {
        if (!FieldWasRead(pass))
            return;
        if (one.size() == 1)
            value = one[0];
        else if (one.size() != 0)
            m_Malformed = true;
    }
}

template <class Pass> void LightProbeData::TransferOcclusion(Pass& pass)
{
    auto element = [this](Pass& p, ProbeOcclusion& record)
    {
        if (!p.BeginComposite(kArrayElementFieldName, "LightProbeOcclusion", &record, 0))
            return;
        TransferOneElement(p, record.lightIndex, "m_BakedLightIndex");
        TransferOneElement(p, record.occlusion, "m_Occlusion");
        p.EndComposite();
    };
    uint32_t count = m_Occlusion.size();
    // Each record: two one-element arrays of a count and a value.
    if (!pass.BeginArrayField(kProbeOcclusionField, kVectorTypeName, count, &m_Occlusion, 16, 0))
        return;
    if constexpr (PassTraits<Pass>::kDescribesLayout)
    {
        ProbeOcclusion templateElement;
        element(pass, templateElement);
    }
    else
    {
        if constexpr (PassTraits<Pass>::kReads)
        {
            // New records match no light and do not darken.
            const uint32_t old = m_Occlusion.size();
            if (m_Occlusion.ResizeUninitialized(count))
            {
                for (uint32_t i = old; i < count; ++i)
                    m_Occlusion[i] = ProbeOcclusion();
            }
            count = m_Occlusion.size();
        }
        for (uint32_t i = 0; i < count; ++i)
            element(pass, m_Occlusion[i]);
    }
    pass.EndArrayField();
}

template <class Pass> void LightProbeData::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    pass.SetVersion(kLightProbeDataVersion);
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
    {
        if constexpr (PassTraits<Pass>::kReads)
            m_Malformed = m_Reported = false;
        m_Cells.Transfer(pass, kProbeCellsField);
        TransferArray(pass, m_Coefficients, kProbeCoefficientsField, 108, 0,
                      [](Pass& p, SphericalHarmonics9& sh)
                      {
                          if (!p.BeginComposite(kArrayElementFieldName, "SphericalHarmonicsL2", &sh, 0))
                              return;
                          static const char* const kNames[27] = {
                              "sh[ 0]", "sh[ 1]", "sh[ 2]", "sh[ 3]", "sh[ 4]", "sh[ 5]", "sh[ 6]",
                              "sh[ 7]", "sh[ 8]", "sh[ 9]", "sh[10]", "sh[11]", "sh[12]", "sh[13]",
                              "sh[14]", "sh[15]", "sh[16]", "sh[17]", "sh[18]", "sh[19]", "sh[20]",
                              "sh[21]", "sh[22]", "sh[23]", "sh[24]", "sh[25]", "sh[26]"};
                          float* values = sh.m_Coefficients;
                          for (int i = 0; i < 27; ++i)
                              TransferField(p, values[i], kNames[i]);
                          p.EndComposite();
                      });
        TransferOcclusion(pass);
        if constexpr (PassTraits<Pass>::kReads)
            Validate();
    }
    GetEventCallbackLists().lists[kLightProbeDataChangedEvent].Invoke();
}
