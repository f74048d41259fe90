/*
 * Checks the solve entry points around the kernels: request checks, input matching, kernel choice,
 * float state, profiling hooks, timing and change accumulation. For radiosity and cube maps the
 * kernel table is filled with recorders that solve nothing and note their arguments and the state
 * they ran in, in one global record that the tests read back and reset. The probe tests run the
 * installed probe kernels over a small generated table instead. The table and the hooks are
 * process-wide, so whoever replaces them has to put them back.
 */
#include "KernelReports.h"
#include "ProbeTableWriter.h"

#include "lighting/kernels/KernelFloatScope.h"
#include "lighting/kernels/KernelProfiling.h"
#include "lighting/kernels/LightingBuffers.h"
#include "lighting/kernels/SolveEntryPoints.h"
#include "lighting/runtime/data/LightingDataObjects.h"
#include "lighting/runtime/data/LightingDataValidation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using probe_tables::ProbeAlignedBytes;
using probe_tables::ProbeTestBuffer;

// What the recording kernels and hooks saw.
struct SolveRecord
{
    // Stays -1 until a recorder runs, which is how the tests see that a refused request reached no
    // kernel.
    int kernel = -1;
    const void* table = nullptr;
    LightingBuffer* const* inputs = nullptr;
    void* work = nullptr;
    uint32_t mxcsr = 0;
    uint16_t controlWord = 0;
    std::vector<std::string> hooks;
    // Number of hook calls already made when the kernel ran: 1 means that begin had run and end
    // had not.
    size_t hooksAtKernel = 0;
};
// Global because the kernel and hook signatures carry no user pointer through which a test could
// pass its own record.
SolveRecord g_SolveSeen;

// Each Index gives a separate function, so the four table slots can be told apart by the number
// recorded. The result 100 + Index also shows that the kernel's stats reach the caller.
template <int Index>
bool RecordRadiosity(const RadiositySolveRequest&, const void* table, LightingBuffer* const* inputs, void* work,
                     int32_t* stats)
{
    g_SolveSeen.kernel = Index;
    g_SolveSeen.table = table, g_SolveSeen.inputs = inputs, g_SolveSeen.work = work;
    // Both control registers are read here, inside the kernel call, because the entry point
    // restores them before it returns.
    g_SolveSeen.mxcsr = _mm_getcsr(), g_SolveSeen.controlWord = ReadX87ControlWord();
    g_SolveSeen.hooksAtKernel = g_SolveSeen.hooks.size();
    // Callers may pass no stats pointer, so it is tested before the write.
    if (stats)
        *stats = 100 + Index;
    return true;
}

// Cube map counterpart of RecordRadiosity. Its parameters come in a different order, and it leaves
// the stats alone.
template <int Index>
bool RecordCubeMap(const void* table, const CubeMapSolveRequest&, void* work, LightingBuffer* const* inputs, int32_t*)
{
    g_SolveSeen.kernel = Index;
    g_SolveSeen.table = table, g_SolveSeen.inputs = inputs, g_SolveSeen.work = work;
    g_SolveSeen.mxcsr = _mm_getcsr(), g_SolveSeen.controlWord = ReadX87ControlWord();
    g_SolveSeen.hooksAtKernel = g_SolveSeen.hooks.size();
    return true;
}

// The address returned is the marker that the end hook should receive back.
void* RecordBegin(const char* descriptor)
{
    g_SolveSeen.hooks.push_back(std::string("begin ") + descriptor);
    return &g_SolveSeen;
}
void RecordEnd(void* marker)
{
    // A marker other than the one RecordBegin returned is logged as a different string, so the
    // comparison of the hook list fails.
    g_SolveSeen.hooks.push_back(marker == &g_SolveSeen ? "end" : "end ?");
}

// A solve input table (32-byte header, A records of 32 bytes, B ids, B
// expected counts) whose records carry per-input change weights.
void WriteSolveTable(ProbeAlignedBytes& out, const std::vector<std::vector<uint16_t>>& recordWeights,
                     const std::vector<probe_tables::ProbeTestInput>& inputs)
{
    const uint32_t a = uint32_t(recordWeights.size()), b = uint32_t(inputs.size());
    // The records directly follow the header and start as zeros; only their two counts and the
    // offset are filled in further down.
    std::vector<uint8_t> bytes(32 + 32 * size_t(a), 0);
    const uint32_t header[4] = {0x31585158u, 1, a, b};
    std::memcpy(bytes.data(), header, 16);
    // Writing at bytes.size() appends. With two records and two inputs the ids end at 32 + 64 + 32
    // = 128, which is the 16 * (2 * 2 + 2 + 2) used for the counts.
    for (const auto& in : inputs)
        probe_tables::Put(bytes, bytes.size(), in.id, 16);
    // Expected counts at 16 (2A + B + 2).
    bytes.resize(16 * (2 * size_t(a) + b + 2), 0);
    for (const auto& in : inputs)
        probe_tables::Put(bytes, bytes.size(), &in.expectedEntries, 4);
    // Pads the counts to a multiple of 16 bytes: two counts take 8 bytes and get 4 * (4 - 2) = 8
    // more.
    bytes.resize(bytes.size() + 4 * ((b + 3) / 4 * 4 - b), 0);
    for (uint32_t r = 0; r < a; ++r)
    {
        // c1 = 3, c2 = 5: weights at align4(record + offset + 6) + 2 (5 + 6).
        const size_t record = 32 + 32 * size_t(r);
        probe_tables::AlignTo(bytes, 4);
        const uint16_t c1 = 3, c2 = 5;
        probe_tables::Put(bytes, record + 8, &c1, 2);
        probe_tables::Put(bytes, record + 12, &c2, 2);
        // The offset is relative to the record, not to the table. For record 0 of the two-by-two
        // table it is 144 + 2 - 32 = 114; the 6 bytes then end at 152 and the weights start at 152
        // + 22 = 174.
        const uint32_t offset = uint32_t(bytes.size() + 2 - record);
        probe_tables::Put(bytes, record + 16, &offset, 4);
        // The two fills are nonzero and differ from each other, so weights read from a wrong place
        // change the result instead of passing as zeros.
        bytes.resize(bytes.size() + 2 + 6, 0xAB);
        probe_tables::AlignTo(bytes, 4);
        bytes.resize(bytes.size() + 22, 0xCD);
        probe_tables::Put(bytes, bytes.size(), recordWeights[r].data(), 2 * recordWeights[r].size());
    }
    out.Resize(bytes.size());
    std::memcpy(out.data, bytes.data(), bytes.size());
}

// Fixture for the radiosity and cube map entry points: a table of two records and two inputs, the
// second of them the environment, with recorders in place of all eight kernels.
struct SolveEntryPoints : KernelReports
{
    // Copied while the fixture is constructed, before SetUp overwrites the table; TearDown writes
    // it back.
    SolveKernelTable saved = SolveKernels();
    std::vector<probe_tables::ProbeTestInput> ins;
    ProbeTestBuffer buffers[2];
    ProbeTestBuffer environment;
    LightingBuffer* candidates[2];
    ProbeAlignedBytes table, scratch;
    RadiosityCore core;
    // One accumulator for each record of the table.
    std::vector<float> change = std::vector<float>(2, 0.0f);
    uint8_t output[64] = {};
    uint8_t bounce[64] = {};
    RadiositySolveRequest request{};

    void SetUp() override
    {
        KernelReports::SetUp();
        g_SolveSeen = {};
        // The position in each row is the kernel number the tests expect: bit 1 comes from the
        // request and bit 0 from the block's variant.
        SolveKernels() = {{RecordRadiosity<0>, RecordRadiosity<1>, RecordRadiosity<2>, RecordRadiosity<3>},
                          {RecordCubeMap<0>, RecordCubeMap<1>, RecordCubeMap<2>, RecordCubeMap<3>}};
        g_KernelProfileBegin = RecordBegin;
        g_KernelProfileEnd = RecordEnd;
        // Input 0 a system, input 1 the environment.
        ins.resize(2);
        probe_tables::MakeId(ins[0].id, 1);
        std::memcpy(ins[1].id, &EnvironmentSystemId, 16);
        ins[0].expectedEntries = 6;
        ins[1].expectedEntries = 8;
        buffers[0].Make(ins[0].id, 6, 0);
        environment.Make(ins[1].id, 8, 1);
        candidates[0] = buffers[0].Get();
        // No candidate is given for input 1, so the environment can be matched only through
        // request.environmentBuffer.
        candidates[1] = nullptr;
        // One weight per input in each record, with 65535 standing for 1: record 0 follows input 0
        // alone, record 1 takes about half of input 0 and all of input 1.
        WriteSolveTable(table, {{65535, 0}, {32768, 65535}}, ins);
        core.radiosityBlock.data = table.data;
        core.radiosityBlock.byteSize = int32_t(table.size);
        // A request with a bounce output is refused when this is 0.
        core.bounceFlag = 1;
        // The entry points put the matched input pointers at the front of the scratch and give the
        // kernel the rest as work memory.
        scratch.Resize(4096);
        request.radiosityCore = &core;
        request.inputBuffers = candidates;
        request.environmentBuffer = environment.Get();
        request.outputFormat = 2;
        request.byteOrderFlag = 1;
        request.output = output;
        request.changeAccumulators = change.data();
    }
    void TearDown() override
    {
        // Without this, later tests in the same process would run the recorders instead of real
        // kernels.
        SolveKernels() = saved;
        g_KernelProfileBegin = nullptr;
        g_KernelProfileEnd = nullptr;
        KernelReports::TearDown();
    }
};

// Runs all four pairings of bounce output and variant, then one request that fails only after the
// float state has been changed. In both situations the caller's control registers must come back
// unchanged.
TEST_F(SolveEntryPoints, RadiosityPicksOneOfFourKernelsInsideTheFloatState)
{
    const uint32_t mxcsr = _mm_getcsr();
    const uint16_t cw = ReadX87ControlWord();
    for (int bounceOn : {0, 1})
        for (uint16_t variant : {0, 3})
        {
            g_SolveSeen = {};
            core.radiosityBlock.variant = variant;
            request.bounceOutput = bounceOn ? bounce : nullptr;
            // Starts at a value no measurement gives, so a result of 0 or more shows that the time
            // was written.
            int32_t time = -7, stats = 0;
            ASSERT_TRUE(SolveRadiosity(&request, scratch.data, &time, &stats));
            // Any nonzero variant selects the odd kernel: with bounce and variant 3 this is 2 * 1
            // + 1 = 3, without bounce and with variant 0 it is 0.
            const int expected = 2 * bounceOn + (variant != 0);
            EXPECT_EQ(g_SolveSeen.kernel, expected);
            EXPECT_EQ(stats, 100 + expected);
            EXPECT_GE(time, 0);
            EXPECT_EQ(g_SolveSeen.table, table.data);
            EXPECT_EQ(g_SolveSeen.inputs, reinterpret_cast<LightingBuffer* const*>(scratch.data));
            // The work memory starts behind the slots for two input pointers, so a kernel does not
            // overwrite its own input list.
            EXPECT_EQ(g_SolveSeen.work, scratch.data + solve_entry::InputSlotBytes(2));
            EXPECT_EQ(g_SolveSeen.mxcsr & KernelFloatScope::kMxcsrFlushToZero, KernelFloatScope::kMxcsrFlushToZero);
            // Precision bits of 0 select single precision on the x87 unit.
            EXPECT_EQ(g_SolveSeen.controlWord & KernelFloatScope::kX87PrecisionMask, 0);
            // The kernel ran between the begin and the end hook.
            EXPECT_EQ(g_SolveSeen.hooks, (std::vector<std::string>{"begin SolveRadiosity", "end"}));
            EXPECT_EQ(g_SolveSeen.hooksAtKernel, 1u);
            EXPECT_EQ(_mm_getcsr(), mxcsr);
            EXPECT_EQ(ReadX87ControlWord(), cw);
            // Matched: the system input, and the environment buffer for the environment's id.
            LightingBuffer* const* matched = reinterpret_cast<LightingBuffer* const*>(scratch.data);
            // The pointer list is still in the scratch after the call, so it can be read from
            // there.
            EXPECT_EQ(matched[0], buffers[0].Get());
            EXPECT_EQ(matched[1], environment.Get());
        }
    EXPECT_EQ(ErrorCount(), 0);

    // A bounce output without bounce data: reported after the state was set,
    // so the end hook runs and the state comes back.
    g_SolveSeen = {};
    core.bounceFlag = 0;
    request.bounceOutput = bounce;
    int32_t time = -7;
    EXPECT_FALSE(SolveRadiosity(&request, scratch.data, &time, nullptr));
    EXPECT_EQ(g_SolveSeen.kernel, -1);
    // On this failure the time is left as the caller set it.
    EXPECT_EQ(time, -7);
    EXPECT_EQ(g_SolveSeen.hooks, (std::vector<std::string>{"begin SolveRadiosity", "end"}));
    EXPECT_EQ(_mm_getcsr(), mxcsr);
    EXPECT_EQ(ReadX87ControlWord(), cw);
    EXPECT_EQ(ErrorCount(), 1);
}

// Each case damages a copy of the valid request in one way. The validator must report it exactly
// once, and SolveRadiosity must turn it down before any hook or kernel runs.
TEST_F(SolveEntryPoints, RadiosityRequestChecksReportEach)
{
    // The first buffer has an id that is not in the table. The second has the environment's id but
    // 7 entries where the table expects 8.
    ProbeTestBuffer stranger, smallEnvironment;
    uint8_t otherId[16];
    probe_tables::MakeId(otherId, 9);
    stranger.Make(otherId, 6, 0);
    smallEnvironment.Make(ins[1].id, 7, 0);
    const struct
    {
        const char* what;
        // Receives the request copy, its candidate list, the buffer with the unknown id and the
        // environment of the wrong size. Lambdas without captures convert to this plain pointer.
        void (*breakIt)(RadiositySolveRequest&, LightingBuffer**, LightingBuffer*, LightingBuffer*);
    } cases[] = {
        {"no output", [](RadiositySolveRequest& r, LightingBuffer**, LightingBuffer*, LightingBuffer*) { r.output = nullptr; }},
        {"no accumulators", [](RadiositySolveRequest& r, LightingBuffer**, LightingBuffer*, LightingBuffer*) { r.changeAccumulators = nullptr; }},
        {"no core", [](RadiositySolveRequest& r, LightingBuffer**, LightingBuffer*, LightingBuffer*) { r.radiosityCore = nullptr; }},
        {"format 3", [](RadiositySolveRequest& r, LightingBuffer**, LightingBuffer*, LightingBuffer*) { r.outputFormat = 3; }},
        {"format 7", [](RadiositySolveRequest& r, LightingBuffer**, LightingBuffer*, LightingBuffer*) { r.outputFormat = 7; }},
        {"byte order 2", [](RadiositySolveRequest& r, LightingBuffer**, LightingBuffer*, LightingBuffer*) { r.byteOrderFlag = 2; }},
        {"byte order with bounce", [](RadiositySolveRequest& r, LightingBuffer**, LightingBuffer*, LightingBuffer*) {
             // The bounce output is what makes the flag matter here: at the end of the test,
             // format 4 with flag 9 passes without one.
             r.outputFormat = 4, r.byteOrderFlag = 5, r.bounceOutput = r.output;
         }},
        {"wrong input", [](RadiositySolveRequest&, LightingBuffer** c, LightingBuffer* s, LightingBuffer*) { c[0] = s; }},
        {"environment size", [](RadiositySolveRequest& r, LightingBuffer**, LightingBuffer*, LightingBuffer* e) {
             r.environmentBuffer = e;
         }},
    };
    LightingBuffer* matched[2];
    for (const auto& c : cases)
    {
        // The request and the candidate list are both copied, since a case may write to either and
        // the next one needs them intact.
        RadiositySolveRequest broken = request;
        LightingBuffer* list[2] = {candidates[0], candidates[1]};
        broken.inputBuffers = list;
        c.breakIt(broken, list, stranger.Get(), smallEnvironment.Get());
        Kinds().clear();
        EXPECT_FALSE(ValidateRadiositySolveRequest(&broken, matched, "Test")) << c.what;
        EXPECT_EQ(ErrorCount(), 1) << c.what;
        Kinds().clear();
        g_SolveSeen = {};
        EXPECT_FALSE(SolveRadiosity(&broken, scratch.data, nullptr, nullptr)) << c.what;
        EXPECT_EQ(g_SolveSeen.kernel, -1);
        // An empty list means the refusal came before the begin hook, unlike the absent bounce
        // data in the test above, which is found after it.
        EXPECT_TRUE(g_SolveSeen.hooks.empty()) << c.what;
    }
    // Format 4 takes any byte-order flag without a bounce output.
    request.outputFormat = 4, request.byteOrderFlag = 9;
    EXPECT_TRUE(ValidateRadiositySolveRequest(&request, matched, "Test"));
}

// Adds each input's change, weighted per record, to the accumulators. No kernel or hook takes
// part.
TEST_F(SolveEntryPoints, InputChangeReadsRootEntriesAndRecordWeights)
{
    // Root entries (the one before the spare) carry the change.
    const float root0[4] = {0, 0, 0, 0.5f};
    // With 6 entries the root is entry 5, and its fourth lane is the change that gets read.
    buffers[0].Set(5, root0);
    const float root1[4] = {0, 0, 0, 0.25f};
    environment.Set(7, root1);
    // Nonzero starting values show that the change is added to the accumulators and does not
    // replace them.
    change = {1.0f, 2.0f};
    // Assigning to a vector may move its storage, so the request takes the pointer again.
    request.changeAccumulators = change.data();
    int32_t time = -1, stats = -1;
    ASSERT_TRUE(AccumulateRadiosityInputChange(&request, scratch.data, &time, &stats));
    EXPECT_EQ(stats, 0);
    EXPECT_GE(time, 0);
    EXPECT_TRUE(g_SolveSeen.hooks.empty());
    // Record 0 has weights 65535 and 0, so it gains all of 0.5 and nothing of the environment's
    // 0.25.
    EXPECT_FLOAT_EQ(change[0], 1.0f + 0.5f);
    // Record 1 gains (16384 + 16383.75) / 65535, just over 0.5.
    EXPECT_FLOAT_EQ(change[1], 2.0f + (32768.0f * 0.5f + 65535.0f * 0.25f) / 65535.0f);
    // A stale input and an absent one contribute nothing.
    environment.Get()->excludeChangeLane = 1;
    candidates[0] = nullptr;
    change = {1.0f, 2.0f};
    request.changeAccumulators = change.data();
    ASSERT_TRUE(AccumulateRadiosityInputChange(&request, scratch.data, &time, &stats));
    // Compared exactly, because with both inputs out nothing at all may be added.
    EXPECT_EQ(change, (std::vector<float>{1.0f, 2.0f}));
    EXPECT_EQ(ErrorCount(), 0);
}

// Covers the four cube map kernels, then a request that lacks one of its six face outputs.
TEST_F(SolveEntryPoints, CubeMapChecksFacesAndTakesBothPaths)
{
    CubeMapCore cube;
    cube.cubeBlock.data = table.data;
    cube.cubeBlock.byteSize = int32_t(table.size);
    uint8_t faces[6][16];
    CubeMapSolveRequest cr{};
    cr.cubeMap = &cube;
    cr.inputBuffers = candidates;
    cr.environmentBuffer = environment.Get();
    cr.outputFormat = 0;
    for (int f = 0; f < 6; ++f)
        cr.faceOutputs[f] = faces[f];
    for (uint32_t byCount : {1u, 0u})
        for (uint16_t variant : {0, 1})
        {
            g_SolveSeen = {};
            cube.cubeBlock.variant = variant;
            cr.gatherByCount = byCount;
            int32_t time = -5;
            ASSERT_TRUE(SolveCubeMap(&cr, scratch.data, &time));
            // Gathering by count uses kernels 0 and 1, the other path 2 and 3; with byCount 0 and
            // variant 1 the result is 3.
            EXPECT_EQ(g_SolveSeen.kernel, (byCount ? 0 : 2) + variant);
            EXPECT_GE(time, 0);
            EXPECT_EQ(g_SolveSeen.hooks, (std::vector<std::string>{"begin SolveCubeMap", "end"}));
            EXPECT_EQ(g_SolveSeen.hooksAtKernel, 1u);
            LightingBuffer* const* matched = reinterpret_cast<LightingBuffer* const*>(scratch.data);
            // Gathering by count leaves the environment input out.
            EXPECT_EQ(matched[1], byCount ? nullptr : environment.Get());
        }
    EXPECT_EQ(ErrorCount(), 0);
    g_SolveSeen = {};
    // One absent face refuses the whole request, before the begin hook and with a single report.
    cr.faceOutputs[4] = nullptr;
    EXPECT_FALSE(SolveCubeMap(&cr, scratch.data, nullptr));
    EXPECT_EQ(g_SolveSeen.kernel, -1);
    EXPECT_TRUE(g_SolveSeen.hooks.empty());
    EXPECT_EQ(ErrorCount(), 1);
}

// The arguments are start ticks, end ticks and ticks per second, and the result is in
// microseconds. 2000 s gives 2000000000, which fits a signed 32-bit value; 3000 s would give
// 3000000000, which does not.
TEST(SolveTiming, ScaledRoundedOrMinusOne)
{
    EXPECT_EQ(solve_entry::ElapsedTime(100, 100, 1000), 0);
    EXPECT_EQ(solve_entry::ElapsedTime(0, 15, 10000000), 2);  // 1.5 us rounds up
    EXPECT_EQ(solve_entry::ElapsedTime(0, 14, 10000000), 1);
    EXPECT_EQ(solve_entry::ElapsedTime(0, 3000, 1), -1);      // 3000 s is beyond the limit
    EXPECT_EQ(solve_entry::ElapsedTime(0, 2000, 1), 2000000000);
}

// SolveProbes over a one-group table with two inputs.
struct SolveProbesTest : KernelReports
{
    ProbeAlignedBytes table, scratch, shOut, packed;
    ProbeSetCore probeSet;
    ProbeTestBuffer inputs[2];
    LightingBuffer* candidates[2];
    // Two floats for the one group: the first holds the accumulated change, the second holds the
    // bits of a 32-bit input hash.
    std::vector<float> accumulators;
    ProbeSolveRequest request{};
    void SetUp() override
    {
        KernelReports::SetUp();
        std::vector<probe_tables::ProbeTestInput> ins(2);
        for (int j = 0; j < 2; ++j)
        {
            probe_tables::MakeId(ins[j].id, uint8_t(j + 3));
            ins[j].expectedEntries = 10;
            inputs[j].Make(ins[j].id, 10, 0);
            const float v[4] = {0.5f, 0.5f, 0.5f, 0.5f};
            // The bound is inclusive, so the spare entry behind the 10 counted ones is filled too.
            for (uint32_t e = 0; e <= 10; ++e)
                inputs[j].Set(e, v);
            candidates[j] = inputs[j].Get();
        }
        // A fixed seed gives the same table on every run.
        std::mt19937 rng(2);
        probe_tables::ProbeTestGroup group = probe_tables::RandomGroup(rng, 3, {16, 16}, 10, 0);
        // One weight for each of the 16 + 16 entries of the two inputs.
        group.weights.assign(32, 7); // per-input change weights follow the entry counts
        probe_tables::WriteTable(table, {group}, ins);
        probeSet.solveTable.data = table.data;
        probeSet.solveTable.byteSize = int32_t(table.size);
        // WorkSize reads the table, so the table has to be written before this line.
        scratch.Resize(16 + probe_update::WorkSize(table.data) + 64);
        // Room for three probes of 27 floats, which is nine coefficients in three channels,
        // although the request asks for four. The extra 16 bytes leave room for a shifted pointer.
        shOut.Resize(3 * 27 * 4 + 16);
        packed.Resize(3 * 12 + 4);
        accumulators = {1.0f, 0.0f};
        request.probeSet = &probeSet;
        request.inputBuffers = candidates;
        request.shOutput = reinterpret_cast<float*>(shOut.data);
        request.coefficientCount = 4;
        request.groupAccumulators = accumulators.data();
        request.outputScale = 1.0f;
        request.updateThreshold = 0.0f;
    }
    uint32_t StoredHash() const
    {
        // Copied as bytes because the slot holds a bit pattern and not a number; as a float it
        // might even be a NaN.
        uint32_t h;
        std::memcpy(&h, &accumulators[1], 4);
        return h;
    }
};

TEST_F(SolveProbesTest, RefusedRequestsTouchNothing)
{
    const struct
    {
        const char* what;
        void (*breakIt)(ProbeSolveRequest&, ProbeSetCore&, uint8_t*, uint8_t*);
    } cases[] = {
        {"both null", [](ProbeSolveRequest& r, ProbeSetCore&, uint8_t*, uint8_t*) { r.shOutput = nullptr; }},
        {"both set", [](ProbeSolveRequest& r, ProbeSetCore&, uint8_t*, uint8_t* p) { r.packedOutput = p; }},
        {"packed second order", [](ProbeSolveRequest& r, ProbeSetCore&, uint8_t*, uint8_t* p) {
             r.shOutput = nullptr, r.packedOutput = p, r.coefficientCount = 9;
         }},
        {"five coefficients", [](ProbeSolveRequest& r, ProbeSetCore&, uint8_t*, uint8_t*) { r.coefficientCount = 5; }},
        {"version", [](ProbeSolveRequest&, ProbeSetCore&, uint8_t* t, uint8_t*) { t[4] = 31; }},
        {"misaligned floats", [](ProbeSolveRequest& r, ProbeSetCore& s, uint8_t*, uint8_t*) {
             s.solveTable.variant = 1, r.shOutput += 1;
         }},
        {"misaligned bytes", [](ProbeSolveRequest& r, ProbeSetCore& s, uint8_t*, uint8_t* p) {
             s.solveTable.variant = 5, r.shOutput = nullptr, r.packedOutput = p + 1;
         }},
        {"unknown layout", [](ProbeSolveRequest&, ProbeSetCore& s, uint8_t*, uint8_t*) { s.solveTable.variant = 2; }},
        {"no probe set", [](ProbeSolveRequest& r, ProbeSetCore&, uint8_t*, uint8_t*) { r.probeSet = nullptr; }},
    };
    const uint32_t mxcsr = _mm_getcsr();
    for (const auto& c : cases)
    {
        SetUp();
        request.updateThreshold = 0.5f; // would hash and update the accumulators
        c.breakIt(request, probeSet, table.data, packed.data);
        std::fill(reinterpret_cast<float*>(shOut.data), reinterpret_cast<float*>(shOut.data) + 81, 9.0f);
        int32_t time = 5, stats = 5;
        EXPECT_FALSE(SolveProbes(&request, scratch.data, &time, &stats)) << c.what;
        EXPECT_EQ(ErrorCount(), 1) << c.what;
        // Both start at 5, so a refused probe request sets them to 0. SolveRadiosity differs: it
        // leaves the time alone when it fails.
        EXPECT_EQ(time, 0);
        EXPECT_EQ(stats, 0);
        EXPECT_EQ(accumulators, (std::vector<float>{1.0f, 0.0f})) << c.what;
        EXPECT_EQ(reinterpret_cast<float*>(shOut.data)[1], 9.0f) << c.what;
        EXPECT_EQ(_mm_getcsr(), mxcsr);
        TearDown();
    }
}

TEST_F(SolveProbesTest, RunsTheKernelOfTheLayoutAndHashesOnlyWithAThreshold)
{
    // The probe entry points call no profiling hook.
    g_SolveSeen = {};
    // The recorders are installed so that a hook call would leave a trace; the list is expected to
    // be empty at the end.
    g_KernelProfileBegin = RecordBegin;
    g_KernelProfileEnd = RecordEnd;
    for (uint16_t variant : {0, 1, 5})
    {
        probeSet.solveTable.variant = variant;
        int32_t time = -1, stats = -1;
        ASSERT_TRUE(SolveProbes(&request, scratch.data, &time, &stats));
        // Counts the solved probes: the single group has three.
        EXPECT_EQ(stats, 3);
        EXPECT_GE(time, 0);
        // Threshold 0: the stored hash slot is never computed or written.
        EXPECT_EQ(StoredHash(), 0u);
        EXPECT_EQ(accumulators[0], 1.0f);
    }
    // Three probes of four coefficients in three channels make 36 floats. They come from the last
    // pass of the loop, variant 5, which is also the layout used from here on.
    std::vector<float> scalar(reinterpret_cast<float*>(shOut.data), reinterpret_cast<float*>(shOut.data) + 36);
    // A threshold: the changed inputs force every group, and the hash is stored.
    request.updateThreshold = 1e6f;
    int32_t time, stats;
    ASSERT_TRUE(SolveProbes(&request, scratch.data, &time, &stats));
    EXPECT_EQ(stats, 3);
    const uint32_t hash = StoredHash();
    EXPECT_NE(hash, 0u);
    // The same inputs again: the threshold holds and the group is skipped.
    ASSERT_TRUE(SolveProbes(&request, scratch.data, &time, &stats));
    // The stored hash now matches and the change is below the threshold, so no probe is solved and
    // the earlier output has to remain.
    EXPECT_EQ(stats, 0);
    EXPECT_EQ(StoredHash(), hash);
    EXPECT_EQ(std::vector<float>(reinterpret_cast<float*>(shOut.data), reinterpret_cast<float*>(shOut.data) + 36), scalar);
    EXPECT_TRUE(AccumulateProbeInputChange(&request, scratch.data, &time, &stats));
    EXPECT_TRUE(g_SolveSeen.hooks.empty());
    // Cleared here because this fixture has no TearDown of its own that does it.
    g_KernelProfileBegin = nullptr;
    g_KernelProfileEnd = nullptr;
    EXPECT_EQ(ErrorCount(), 0);
}

TEST_F(SolveProbesTest, ProbeInputChangeUsesTheGroupWeights)
{
    const float root[4] = {0, 0, 0, 0.5f};
    // The root is entry 9 of 10. SetUp gave all lanes 0.5, so the change lane keeps its value and
    // only the colour lanes become 0.
    inputs[0].Set(9, root);
    inputs[1].Get()->excludeChangeLane = 1;
    accumulators = {1.0f, 0.0f};
    request.groupAccumulators = accumulators.data();
    int32_t time = -1, stats = -1;
    ASSERT_TRUE(AccumulateProbeInputChange(&request, scratch.data, &time, &stats));
    // The group's second per-input array is 0xEEEE per input (the table writer's filler).
    EXPECT_FLOAT_EQ(accumulators[0], 1.0f + 0xEEEE * 0.5f / 65535.0f);
    EXPECT_EQ(stats, 0);
    EXPECT_EQ(ErrorCount(), 0);
}
} // namespace
