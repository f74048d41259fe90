// Reading stored packed float, integer and quaternion arrays and compressed
// rotation curves with every reading pass, then unpacking every array and
// decoding the curve. Whatever the stored bit sizes and counts say, no read
// leaves the packed bytes (the address sanitizer sees their exact size), and an
// array the check refused unpacks to nothing.
#include "FuzzSupport.h"
#include "MeshRecordFuzzSupport.h"

#include "gfx/mesh/CompressedRotationCurve.h"
#include "gfx/mesh/PackedArrays.h"

#include <vector>

namespace
{

// Counts whose unpacked values would need more memory than this are skipped:
// a bit size of 0 carries any count without bytes.
constexpr uint64_t kMaxFuzzItems = 1u << 20;

struct PackedRecords
{
    PackedFloatArray floats;
    PackedIntArray ints;
    PackedQuatArray quats;
    CompressedRotationCurve curve;
};

void Check(PackedRecords& records)
{
    FUZZ_CHECK(records.floats.IsConsistent() && records.ints.IsConsistent() && records.quats.IsConsistent());
    if (records.floats.itemCount <= kMaxFuzzItems)
    {
        std::vector<float> out(records.floats.itemCount + 3);
        records.floats.Unpack(out.data(), 1, 4);
        records.floats.Unpack(out.data(), 3, 12, 1);
        records.floats.Unpack(out.data(), 2, 8, records.floats.itemCount / 2, 7);
    }
    if (records.ints.itemCount <= kMaxFuzzItems)
    {
        std::vector<uint32_t> out(records.ints.itemCount);
        records.ints.UnpackUInt32(out.data());
        std::vector<uint16_t> small(records.ints.itemCount);
        records.ints.UnpackUInt16(small.data());
    }
    if (records.quats.itemCount <= kMaxFuzzItems)
    {
        std::vector<float> out(size_t(records.quats.itemCount) * 4);
        records.quats.Unpack(out.data());
        for (float f : out)
            FUZZ_CHECK(f == f);
    }
    const CompressedRotationCurve& c = records.curve;
    if (c.times.itemCount <= kMaxFuzzItems && c.slopes.itemCount <= 8 * kMaxFuzzItems)
    {
        NamedQuaternionCurve out;
        if (c.Decompress(out))
        {
            FUZZ_CHECK(out.curve.GetKeyCount() <= c.times.itemCount);
            Quaternion value;
            for (float t : {-1.0f, 0.0f, 0.5f, 3.0f})
                out.curve.EvaluateClamped(t, nullptr, value);
        }
        else
            FUZZ_CHECK(out.curve.GetKeyCount() == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    const std::vector<uint8_t> bytes(data, data + size);
    ReadRecordEveryWay<PackedRecords>(
        bytes,
        [](auto& pass, PackedRecords& r)
        {
            r.floats.Transfer(pass, "m_Floats");
            r.ints.Transfer(pass, "m_Ints");
            r.quats.Transfer(pass, "m_Quats");
            r.curve.Transfer(pass, "m_Curve");
        },
        Check);
    return 0;
}
