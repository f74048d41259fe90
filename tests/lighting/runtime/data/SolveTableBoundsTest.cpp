#include "DataBlockFixtures.h"

#include "lighting/runtime/data/LightingDataChecks.h"

#include <gtest/gtest.h>

#include <cstring>

namespace DataBlockFixtures
{
namespace
{
// The fixture's group 0: three entries of input 0 (expected count Word(16)),
// their source indices at byte 96 (after the header, two records, two ids,
// two counts and three weights padded to four bytes).
TEST(SolveTableBounds, SourceIndicesStayBelowTheirInputsExpectedCount)
{
    const struct
    {
        uint32_t source;
        bool refused;
    } cases[] = {{Word(0), false}, {Word(15), false}, {Word(16), true}, {0xFFFFFFFFu, true}};
    for (const auto& c : cases)
    {
        BlockWriter table = SolveTableBlock();
        table.Patch32(96 + 4, c.source);
        AlignedBlock block(table.Bytes());
        ProbeSetCore probes;
        probes.probeCount = 2;
        probes.solveTable.data = block.Data();
        probes.solveTable.byteSize = block.size;
        probes.solveTable.blockType = 24;
        const LightingStructureFault fault = CheckProbeSetStructure(probes);
        EXPECT_EQ(bool(fault), c.refused) << std::hex << c.source;
        if (fault)
        {
            EXPECT_STREQ(fault.what, "source index");
        }
    }
}
} // namespace
} // namespace DataBlockFixtures
