/*
 * Two ways of packing a program's parameters into a byte stream are timed on the same sheets: the
 * engine's own methods and a peer that finds values through hash maps. The stream has three blocks
 * in order: values up to an end marker, a texture count with its entries, and buffers up to
 * another end marker. The plain form reads the local sheet alone and leaves out what it lacks; the
 * form with bindings writes every parameter and records those the local sheet did not supply. Each
 * benchmark empties its output per iteration, so one iteration packs one draw.
 */
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/ShaderPropertyName.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

// Packing a 30-parameter program (10 floats, 12 vectors, 4 matrices, 3
// textures, 1 buffer) from a 100-property material sheet and a global sheet,
// once per draw. Ours searches the sheets' kind groups; the peer packs the same
// stream through std::unordered_map indexes of the same sheets, made once up
// front, in the same local-then-global-then-built-in order.

namespace {

// Owns the device, both sheets and the program. The hashed sheets keep pointers to these sheets,
// so the fixture has to outlive them and its sheets must stay unchanged after setup.
struct Fixture
{
    NullGraphicsDevice device;
    ParameterSheet local{MemoryCategory(20)};
    ParameterSheet global{MemoryCategory(20)};
    DeviceProgramParameters parameters;

    Fixture()
    {
        // Property names must be ready before the first Id call below turns a string into an id.
        InitShaderPropertyNames();
        SetMainGraphicsDevice(&device);
        char name[32];
        // The material sheet: 40 floats, 40 vectors, 10 matrices, 8 textures, 2 buffers.
        for (int i = 0; i < 40; ++i)
        {
            std::snprintf(name, sizeof(name), "_Float%d", i);
            local.SetFloat(Id(name), float(i));
            std::snprintf(name, sizeof(name), "_Vector%d", i);
            local.SetVector(Id(name), Vector4(float(i), 1, 2, 3));
        }
        for (int i = 0; i < 10; ++i)
        {
            std::snprintf(name, sizeof(name), "_Matrix%d", i);
            Matrix4x4 m;
            m.SetIdentity();
            local.SetMatrix(Id(name), m);
        }
        for (int i = 0; i < 8; ++i)
        {
            std::snprintf(name, sizeof(name), "_Texture%d", i);
            // Texture ids start at 10 because an id of 0 counts as no texture when packing. The
            // dimension 2 matches the one the program declares, otherwise the peer would leave the
            // texture out.
            local.SetTexture(Id(name), 10 + i, 2, 0);
        }
        for (int i = 0; i < 2; ++i)
        {
            std::snprintf(name, sizeof(name), "_Buffer%d", i);
            local.SetHandle(Id(name), 0x100u + uint32_t(i));
        }
        // Values the material leaves to the global sheet.
        for (int i = 0; i < 20; ++i)
        {
            std::snprintf(name, sizeof(name), "_GlobalVector%d", i);
            global.SetVector(Id(name), Vector4(float(i), 0, 0, 1));
        }

        // The program: spread over the sheet, with two global vectors, one
        // built-in vector and one value no sheet has.
        for (int i = 0; i < 10; ++i)
        {
            // Picks floats 1, 5, 9 up to 37, all of which the material sheet has. The vectors,
            // matrices and textures below are spread out in the same way.
            std::snprintf(name, sizeof(name), "_Float%d", i * 4 + 1);
            parameters.AddVectorParam(name, i, 0, kValueTypeFloat, 1, -1, nullptr);
        }
        for (int i = 0; i < 8; ++i)
        {
            std::snprintf(name, sizeof(name), "_Vector%d", i * 5 + 2);
            parameters.AddVectorParam(name, 10 + i, 0, kValueTypeFloat, 4, -1, nullptr);
        }
        // These four complete the twelve vectors, and each takes a different route from the eight
        // above: two come from the global sheet, one from the built-in values and one from
        // nowhere, which packs as zeros in the form with bindings.
        parameters.AddVectorParam("_GlobalVector3", 18, 0, kValueTypeFloat, 4, -1, nullptr);
        parameters.AddVectorParam("_GlobalVector17", 19, 0, kValueTypeFloat, 4, -1, nullptr);
        parameters.AddVectorParam(GetBuiltinVectorName(0), 20, 0, kValueTypeFloat, 4, -1, nullptr);
        parameters.AddVectorParam("_NotInAnySheet", 21, 0, kValueTypeFloat, 4, -1, nullptr);
        for (int i = 0; i < 4; ++i)
        {
            std::snprintf(name, sizeof(name), "_Matrix%d", i * 2 + 1);
            // A matrix takes four registers, so the four start at 22, 26, 30 and 34, directly
            // after the last vector at 21.
            parameters.AddMatrixParam(name, 22 + i * 4, 0, kValueTypeFloat, 4, 4, -1, kValueParameterMatrix, nullptr);
        }
        for (int i = 0; i < 3; ++i)
        {
            std::snprintf(name, sizeof(name), "_Texture%d", i * 3);
            parameters.AddTextureParam(name, i, i, 2, nullptr);
        }
        parameters.AddBufferParam("_Buffer1", 0, nullptr, -1, -1);
        // Has to follow the last Add call and precede the first packing.
        parameters.Finalize();
    }
    // The device is a member and dies right after this body, so the global pointer to it is
    // cleared first.
    ~Fixture() { SetMainGraphicsDevice(nullptr); }

    static ShaderPropertyName Id(const char* name) { return ShaderPropertyName(GetShaderPropertyId(name)); }
};

Fixture& GetFixture()
{
    static Fixture fixture;
    return fixture;
}

// The peer: per kind an unordered_map from id to sheet position.
struct HashedSheet
{
    const ParameterSheet* sheet;
    std::unordered_map<int32_t, int32_t> positions[kPropertyKindCount];

    explicit HashedSheet(const ParameterSheet& source) : sheet(&source)
    {
        // The sheet stores its properties grouped by kind, with the group of a kind running from
        // its own bound up to that of the next. Should an id occur twice in a group, emplace keeps
        // the first.
        for (int32_t kind = 0; kind < kPropertyKindCount; ++kind)
            for (int32_t p = source.GetBound(kind); p < source.GetBound(kind + 1); ++p)
                positions[kind].emplace(source.GetId(p), p);
    }

    // Returns -1 when the sheet has no such property; callers test for a negative position. The
    // kind must be below kPropertyKindCount, as it is not checked.
    int32_t Find(int32_t kind, int32_t id) const
    {
        const auto found = positions[kind].find(id);
        return found == positions[kind].end() ? -1 : found->second;
    }
    const uint8_t* Value(int32_t position, uint32_t& count) const
    {
        // The descriptor packs the byte offset of the value and its element count into one word. A
        // stored count of 0 is read as 1, so a plain value and an array of one look alike to
        // callers.
        const uint32_t descriptor = sheet->GetDescriptor(position);
        count = std::max<uint32_t>((descriptor >> kDescriptorCountShift) & kDescriptorCountMask, 1);
        return sheet->GetValueBytes() + (descriptor & kDescriptorOffsetMask);
    }
};

// Bytes per element, indexed by property kind: 4 for a float, 16 for a vector of four and 64 for a
// 4x4 matrix. It relies on those three kinds being numbered 0, 1 and 2.
constexpr uint32_t kBytes[3] = {4, 16, 64};

void PeerWord(std::vector<uint8_t>& out, uint32_t word)
{
    const size_t at = out.size();
    // Growing may move the storage, so callers that return to an earlier spot remember an offset
    // and not a pointer.
    out.resize(at + 4);
    std::memcpy(out.data() + at, &word, 4);
}

// The value array is taken to hold floats first, then vectors, then matrices, so the position
// alone tells the kind. With 10 floats and 12 vectors, 0 to 9 are floats, 10 to 21 vectors and the
// rest matrices.
int32_t PeerKind(uint32_t p, const DeviceProgramParameters& parameters)
{
    return p < parameters.GetFloatCount()                                   ? kPropertyFloat
           : p < parameters.GetFloatCount() + parameters.GetVectorCount() ? kPropertyVector
                                                                            : kPropertyMatrix;
}

// Of the fixture's 26 values it writes 22, since the two global vectors, the built-in one and the
// unknown one are not in the local sheet.
void PeerPrepare(const DeviceProgramParameters& parameters, const HashedSheet& sheet, std::vector<uint8_t>& out)
{
    const ValueParameterArray& values = parameters.GetValueParameters();
    for (uint32_t p = 0; p < values.size(); ++p)
    {
        const int32_t kind = PeerKind(p, parameters);
        const int32_t position = sheet.Find(kind, values[p].nameId);
        if (position < 0)
            continue;
        uint32_t count = 0;
        const uint8_t* data = sheet.Value(position, count);
        // Never writes more elements than the program declares, even if the sheet holds a longer
        // array.
        count = std::min(count, uint32_t(values[p].GetElementCount()));
        // The header has the element count in the upper 16 bits and the parameter's position in
        // the lower 16, so one element for parameter 10 gives 0x1000A. Both must fit in 16 bits.
        PeerWord(out, (count << 16) | p);
        out.insert(out.end(), data, data + count * kBytes[kind]);
    }
    PeerWord(out, kValueBlockEnd);
    // How many textures pass the tests is known only after the loop, so a zero holds the place and
    // is overwritten through its offset afterwards.
    const size_t countAt = out.size();
    PeerWord(out, 0);
    uint32_t bound = 0;
    for (const TextureParameter& texture : parameters.GetTextureParameters())
    {
        const int32_t position = sheet.Find(kPropertyTexture, texture.nameId);
        if (position < 0)
            continue;
        int32_t words[2];
        std::memcpy(words, sheet.sheet->GetValueBytes() + sheet.sheet->GetValueOffset(position), 8);
        // The first word is the texture id and the second its dimension. An id of 0 is dropped,
        // and so is a differing dimension, unless the program declares 1, which accepts whatever
        // the sheet has.
        if (words[0] == 0 || (words[1] != texture.dimension && texture.dimension != 1))
            continue;
        PeerWord(out, uint32_t(texture.textureUnit));
        PeerWord(out, uint32_t(texture.samplerUnit));
        PeerWord(out, uint32_t(words[0]));
        ++bound;
    }
    std::memcpy(out.data() + countAt, &bound, 4);
    const DynamicArray<BufferParameter>& buffers = parameters.GetBufferParameters();
    for (uint32_t p = 0; p < buffers.size(); ++p)
    {
        const int32_t position = sheet.Find(kPropertyHandle, buffers[p].nameId);
        if (position < 0)
            continue;
        uint32_t count = 0;
        const uint8_t* data = sheet.Value(position, count);
        PeerWord(out, p);
        // A handle is a single 4-byte word, so the count from Value is not used.
        out.insert(out.end(), data, data + 4);
    }
    PeerWord(out, kBufferBlockEnd);
}

// Unlike PeerPrepare it leaves no gaps: each value takes its full declared size, and missing data
// becomes zeros. Each value is looked for among the built-ins if its id is marked so, otherwise in
// the local and then the global sheet.
void PeerPrepareWithBindings(const DeviceProgramParameters& parameters, const HashedSheet& local,
                             const HashedSheet& global, const BuiltinShaderValues& builtins, std::vector<uint8_t>& out,
                             std::vector<ParameterBinding>& bindings)
{
    // The bindings keep raw pointers into out, and a reallocation would leave them dangling, so
    // room is reserved before the first pointer is taken.
    out.reserve(out.size() + uint32_t(parameters.GetValuesByteSize()));
    const ValueParameterArray& values = parameters.GetValueParameters();
    for (uint32_t p = 0; p < values.size(); ++p)
    {
        const int32_t kind = PeerKind(p, parameters);
        const int32_t id = values[p].nameId;
        const uint32_t declared = uint32_t(values[p].GetElementCount());
        const uint8_t* data = nullptr;
        uint32_t count = 0;
        int32_t index = -1;
        // Stays true for built-in, global and missing values; only a hit in the local sheet turns
        // it off. The fixture therefore yields four bindings.
        bool record = true;
        if (ShaderPropertyName::IsBuiltin(id))
        {
            // The id itself carries the slot of a built-in value, so no sheet is searched.
            index = int32_t(uint32_t(id) & ShaderPropertyName::kBuiltinIndexMask);
            data = kind == kPropertyMatrix ? reinterpret_cast<const uint8_t*>(&builtins.matrices[index])
                                           : reinterpret_cast<const uint8_t*>(&builtins.vectors[index]);
            count = 1;
        }
        else if (int32_t position = local.Find(kind, id); position >= 0)
        {
            data = local.Value(position, count);
            record = false;
        }
        else if ((position = global.Find(kind, id)) >= 0)
        {
            data = global.Value(position, count);
            // Stored relative to the start of the kind's group. A value found nowhere keeps the
            // index -1.
            index = position - global.sheet->GetBound(kind);
        }
        PeerWord(out, (declared << 16) | p);
        const size_t at = out.size();
        out.resize(at + declared * kBytes[kind]);
        // For a value found nowhere the count is 0, so nothing is copied and the null data pointer
        // never reaches memcpy. If three vectors are declared and two found, 32 bytes are copied
        // and the last 16 zeroed.
        const uint32_t copied = std::min(count, declared) * kBytes[kind];
        if (copied)
            std::memcpy(out.data() + at, data, copied);
        std::memset(out.data() + at + copied, 0, declared * kBytes[kind] - copied);
        if (record)
            bindings.push_back({index, id, out.data() + at, 0, uint16_t(declared), 0});
    }
    PeerWord(out, kValueBlockEnd);
    // Every texture gets an entry here, so the count is known in advance and needs no patching.
    PeerWord(out, uint32_t(parameters.GetTextureParameters().size()));
    for (const TextureParameter& texture : parameters.GetTextureParameters())
    {
        int32_t textureId = 0;
        // The first usable texture wins. A local entry with id 0 or the wrong dimension does not
        // end the search, so the global sheet can still supply one; if neither does, the id
        // written is 0.
        for (const HashedSheet* sheet : {&local, &global})
        {
            const int32_t position = sheet->Find(kPropertyTexture, texture.nameId);
            if (position < 0)
                continue;
            int32_t words[2];
            std::memcpy(words, sheet->sheet->GetValueBytes() + sheet->sheet->GetValueOffset(position), 8);
            if (words[0] != 0 && (words[1] == texture.dimension || texture.dimension == 1))
            {
                textureId = words[0];
                break;
            }
        }
        PeerWord(out, uint32_t(texture.textureUnit));
        PeerWord(out, uint32_t(texture.samplerUnit));
        PeerWord(out, uint32_t(textureId));
    }
    const DynamicArray<BufferParameter>& buffers = parameters.GetBufferParameters();
    for (uint32_t p = 0; p < buffers.size(); ++p)
    {
        // Stays 0 if neither sheet has the buffer, and the entry is written all the same.
        uint32_t handle = 0;
        int32_t position = local.Find(kPropertyHandle, buffers[p].nameId);
        const HashedSheet* from = &local;
        if (position < 0)
        {
            position = global.Find(kPropertyHandle, buffers[p].nameId);
            from = &global;
        }
        if (position >= 0)
        {
            uint32_t count = 0;
            std::memcpy(&handle, from->Value(position, count), 4);
        }
        PeerWord(out, p);
        PeerWord(out, handle);
    }
    PeerWord(out, kBufferBlockEnd);
}

} // namespace

static void BM_DeviceProgramParameters_PrepareValues(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    DynamicArray<uint8_t> out(kProgramParameterCategory);
    for (auto _ : state)
    {
        // Emptied but not recreated, so the array object carries over from one iteration to the
        // next.
        out.ResizeUninitialized(0);
        fixture.parameters.PrepareValues(fixture.local, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_DeviceProgramParameters_PrepareValues);

static void BM_UnorderedMapSheet_PrepareValues(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    // The hash maps are built before the loop, so their construction is not timed.
    const HashedSheet local(fixture.local);
    std::vector<uint8_t> out;
    for (auto _ : state)
    {
        out.clear();
        PeerPrepare(fixture.parameters, local, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_UnorderedMapSheet_PrepareValues);

static void BM_DeviceProgramParameters_PrepareValuesWithBindings(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    DynamicArray<uint8_t> out(kProgramParameterCategory);
    ParameterBindings bindings;
    for (auto _ : state)
    {
        out.ResizeUninitialized(0);
        // Bindings from the previous iteration describe a stream that is about to be rewritten, so
        // they are cleared along with it.
        bindings.Clear();
        int32_t fellBack = 0;
        fixture.parameters.PrepareValuesWithBindings(&fixture.local, fixture.global, out, out.data(), &bindings,
                                                     &fellBack);
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(fellBack);
    }
}
BENCHMARK(BM_DeviceProgramParameters_PrepareValuesWithBindings);

static void BM_UnorderedMapSheet_PrepareValuesWithBindings(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    const HashedSheet local(fixture.local);
    const HashedSheet global(fixture.global);
    std::vector<uint8_t> out;
    std::vector<ParameterBinding> bindings;
    for (auto _ : state)
    {
        out.clear();
        bindings.clear();
        // The built-in values come from the fixture's own device, which is also the main graphics
        // device.
        PeerPrepareWithBindings(fixture.parameters, local, global, fixture.device.GetBuiltinValues(), out, bindings);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_UnorderedMapSheet_PrepareValuesWithBindings);
