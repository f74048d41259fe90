/*
 * Assembles small shader programs from text and checks the bytes that come out, or the error when
 * they cannot be assembled. The valid programs go through Assemble, then through checks of the
 * container's header, checksum and chunks, and last through vkd3d-shader and the external
 * spirv-val, so the result is also judged by tools that do not share the assembler's code. Smaller
 * tests pin exact signature fields and instruction words. Faulty programs call AssembleDxbc
 * directly, because Assemble expects success. No test runs a shader, so the values a program
 * computes are not checked.
 */
#include "tools/dxbc/DxbcAssembler.h"

#include "gfx/d3d/DxbcContainer.h"

#include <gtest/gtest.h>
#include <vkd3d_shader.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{
// Reads 32 bits by memcpy because p points into a byte buffer, where a cast to uint32_t* could
// break the alignment and aliasing rules. The bytes are taken in the host's order, so comparisons
// with DXBC fields, which are little-endian, hold on a little-endian host.
uint32_t Word(const uint8_t* p)
{
    uint32_t value;
    std::memcpy(&value, p, 4);
    return value;
}

const char kVertexProgram[] = R"(vs_5_0
// The position by the rows of the matrix in cb0; the coordinates scaled.
input v0.xyzw POSITION
input v1.xy TEXCOORD0
output o0.xyzw SV_Position
output o1.xy TEXCOORD0
cbuffer cb0[5]
dp4 o0.x, v0, cb0[0]
dp4 o0.y, v0, cb0[1]
dp4 o0.z, v0, cb0[2]
dp4 o0.w, v0, cb0[3]
max r0.xy, v1.xy, l(0.0)
min o1.xy, r0.xy, cb0[4].xy
ret
)";

// Hexadecimal in an immediate gives the raw bits, so 0x3f800000 is 1.0 and the mad adds 1 to red
// alone. r1.x is one minus the alpha and r1.y the mean of the four components. For an r0 of (0.4,
// 0.8, 0.2, 0.6) after the mul, r1.xy is (0.4, 0.5); the mad gives (1.16, 0.32, 0.08, 0.3), and
// the saturation brings red down to 1.
const char kPixelProgram[] = R"(ps_5_0
input v0.xyzw SV_Position
input v1.xy TEXCOORD0
output o0.xyzw SV_Target0
cbuffer cb0[1]
texture2d t0
sampler s0
sample r0, v1.xyxx, t0, s0
mul r0, r0, cb0[0]
add r1.x, -r0.w, l(1.0)
dp4 r1.y, r0, l(0.25, 0.25, 0.25, 0.25)
mad_sat o0, r0, r1.xxxy, l(0x3f800000, 0, 0, 0)
ret
)";

// A shadow-map look-up: the comparison samplers, the masks of lt and ge and
// the pixel dropped outside the map.
const char kShadowPixelProgram[] = R"(ps_5_0
input v0.xyzw SV_Position
input v1.xyzw TEXCOORD0
output o0.xyzw SV_Target0
texture2d t0
sampler s0 comparison
div r0.xyz, v1.xyzx, v1.wwww
lt r1.xy, r0.xyxx, l(0.0, 0.0, 0.0, 0.0)
ge r1.zw, r0.xxxy, l(1.0, 1.0, 1.0, 1.0)
and r1.x, r1.x, r1.y
discard_nz r1.x
sample_c r2.x, r0.xyxx, t0, s0, r0.z
sample_c_lz r2.y, r0.xyxx, t0, s0, r0.z
rsq r2.z, v1.w
movc o0, r1.zzzz, r2.xxxx, r2.yyzz
ret
)";

// Sines, cosines and a texture read at a given mip level, which vertex
// programs may take too.
const char kSineLodProgram[] = R"(vs_5_0
input v0.xyzw POSITION
input v1.xy TEXCOORD0
output o0.xyzw SV_Position
output o1.xy TEXCOORD0
texture2d t0
sampler s0
sincos r0.x, null, v0.x
sincos null, r2.x, v0.y
sincos r3.xy, r3.zw, v0.xyxy
sample_l r1, v1.xyxx, t0, s0, l(0.0)
mov o0, v0
add r0.yz, r2.xxxx, r3.xxzx
add o1.xy, r0.xyxx, r1.xyxx
ret
)";

// Skinning by two bones: unsigned inputs, integer arithmetic and loads of
// float4 rows from a buffer.
const char kSkinningProgram[] = R"(vs_4_0
input v0.xyz POSITION
input v3.xy BLENDWEIGHT
input v4.xy BLENDINDICES uint
output o0.xyz POSITION
buffer t0
imad r0.xy, v4.xyyy, l(0x3, 0x3, 0x3, 0x3), l(0x0, 0x0, 0x0, 0x0)
iadd r5.xy, r0.xyyy, l(0x1, 0x1, 0x1, 0x1)
ishl r6.x, r0.x, l(0x1)
ld r4, r0.xxxx, t0
mul r1, r4, v3.xxxx
ld r4, r5.yyyy, t0
mad r1, r4, v3.yyyy, r1
ftou r2.x, r1.x
utof r2.y, r2.x
mov r7.xyz, v0.xyzx
mov r7.w, l(1.0)
dp4 o0.x, r1, r7
mov o0.yz, r2.yyxy
ret
)";

// Writes opaque red at each thread's own position. mov does not compute on integers, so the whole
// numbers of l(1, 0, 0, 1) become floats. The program declares no input and no output, which makes
// it a case for empty signatures.
const char kComputeProgram[] = R"(cs_5_0
threads 8 8 1
rwtexture2d u0
mov r0, l(1, 0, 0, 1)
store_uav_typed u0, vThreadID.xyyy, r0
ret
)";

// Buffers of structures and bytes with the integer instructions: each thread
// reads a structure and a word, and writes what it made of them.
const char kBufferComputeProgram[] = R"(cs_5_0
threads 4 1 1
structuredbuffer t0 16
byteaddressbuffer t1
rwstructuredbuffer u0 8
rwbyteaddressbuffer u1
ld_structured r0, vThreadID.x, l(4), t0.xyzw
ishl r1.x, vThreadID.x, l(2)
ld_raw r1.y, r1.x, t1.x
iadd r2.x, r0.x, r1.y
imad r2.y, r0.y, l(3), l(1)
ushr r2.z, r2.x, l(1)
or r2.w, r2.z, l(0x100)
xor r2.z, r2.w, l(0x1)
umin r3.x, r2.x, r2.y
umax r3.y, r2.x, r2.y
ieq r3.z, r3.x, r3.y
ine r3.w, r3.x, r3.y
ult r4.x, r3.x, r3.y
uge r4.y, r3.x, r3.y
utof r4.z, r3.x
itof r4.w, r3.y
ftou r5.x, r4.z
ftoi r5.y, r4.w
store_structured u0.xy, vThreadID.x, l(0), r5.xyxx
store_raw u1.xy, r1.x, r2.xzxx
ret
)";

// A vertex program that writes its own structure through an unordered view.
const char kVertexWriterProgram[] = R"(vs_5_0
input v0.xyz POSITION
input v1.xy BLENDINDICES0 uint
input v2.x SV_VertexID
output o0.xyzw SV_Position
rwstructuredbuffer u0 12
utof r0.xy, v1.xyxx
add r0.xyz, v0.xyzx, r0.xyyx
store_structured u0.xyz, v2.x, l(0), r0.xyzx
mov o0, l(2.0, 2.0, 2.0, 1.0)
ret
)";

// A failure is recorded with EXPECT_TRUE, not ASSERT_TRUE, because the ASSERT macros return
// without a value and cannot stand in a function that returns one. The test therefore goes on with
// whatever out holds, and callers assert on the size or on a chunk before they read words. The
// bytes are copied to a std::vector, since out ends with this function.
std::vector<uint8_t> Assemble(const char* text)
{
    DynamicArray<uint8_t> out(MemoryCategory::Temporary);
    std::string error;
    EXPECT_TRUE(AssembleDxbc(text, out, error)) << error;
    return std::vector<uint8_t>(out.begin(), out.begin() + out.size());
}

// vkd3d-shader's translation of the container to SPIR-V, checked by spirv-val.
void ExpectValidSpirv(const std::vector<uint8_t>& container, const char* what)
{
    // Zeroing the struct leaves the chained options, the entry point and the source name null. The
    // source type stands for the whole DXBC container, not for the bare code chunk.
    vkd3d_shader_compile_info info = {};
    info.type = VKD3D_SHADER_STRUCTURE_TYPE_COMPILE_INFO;
    info.source = {container.data(), container.size()};
    info.source_type = VKD3D_SHADER_SOURCE_DXBC_TPF;
    info.target_type = VKD3D_SHADER_TARGET_SPIRV_BINARY;
    info.log_level = VKD3D_SHADER_LOG_WARNING;
    vkd3d_shader_code spirv = {};
    char* messages = nullptr;
    const int result = vkd3d_shader_compile(&info, &spirv, &messages);
    // Stops only this function, not the calling test, so the loop over the programs goes on. The
    // messages may be null, and a null char* must not be streamed, hence the empty string.
    ASSERT_EQ(result, 0) << what << ": " << (messages ? messages : "");
    vkd3d_shader_free_messages(messages);

    // what becomes part of a file name and, unquoted, of a shell command, so it has to be a plain
    // word such as "sincos".
    const std::string path = ::testing::TempDir() + "dxbc-assembler-" + what + ".spv";
    {
        // The inner block closes the file, and so flushes it, before spirv-val opens it.
        std::ofstream file(path, std::ios::binary);
        file.write(static_cast<const char*>(spirv.code), std::streamsize(spirv.size));
    }
    // vkd3d allocated the code, so vkd3d frees it, and only after the write has taken its bytes.
    vkd3d_shader_free_shader_code(&spirv);
    // The target environment decides which SPIR-V version and rules apply. spirv-val must be found
    // through the PATH; when it is not, the shell returns a non-zero status and the check fails
    // instead of being passed over.
    const std::string command = "spirv-val --target-env vulkan1.0 " + path + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << what;
    std::remove(path.c_str());
}
} // namespace

TEST(DxbcAssembler, ProgramsBecomeCheckedContainersThatVkd3dTranslates)
{
    const struct
    {
        const char* name;
        const char* text;
        // The program kind is in the upper 16 bits, then the model as major and minor in four bits
        // each: 0x10050 is kind 1, a vertex program, of model 5.0. Pixel programs are kind 0 and
        // compute programs kind 5.
        uint32_t version;
        // Code of model 5 is expected in a SHEX chunk and code of model 4 in SHDR, so a vs_4_0
        // program written as SHEX would not be found below.
        uint32_t codeTag;
    } cases[] = {
        {"vertex", kVertexProgram, 0x10050, MakeDxbcTag('S', 'H', 'E', 'X')},
        {"pixel", kPixelProgram, 0x00050, MakeDxbcTag('S', 'H', 'E', 'X')},
        {"shadow", kShadowPixelProgram, 0x00050, MakeDxbcTag('S', 'H', 'E', 'X')},
        {"compute", kComputeProgram, 0x50050, MakeDxbcTag('S', 'H', 'E', 'X')},
        {"buffers", kBufferComputeProgram, 0x50050, MakeDxbcTag('S', 'H', 'E', 'X')},
        {"writer", kVertexWriterProgram, 0x10050, MakeDxbcTag('S', 'H', 'E', 'X')},
        {"skinning", kSkinningProgram, 0x10040, MakeDxbcTag('S', 'H', 'D', 'R')},
        {"sincos", kSineLodProgram, 0x10050, MakeDxbcTag('S', 'H', 'E', 'X')},
        {"vertex4", "vs_4_0\ninput v0 POSITION\noutput o0 SV_Position\nmov o0, v0\nret\n", 0x10040,
         MakeDxbcTag('S', 'H', 'D', 'R')},
        {"log", "ps_5_0\ninput v0.xyzw SV_Position\noutput o0.xyzw SV_Target0\nlog o0, v0\nret\n", 0x00050,
         MakeDxbcTag('S', 'H', 'E', 'X')},
        {"exp", "ps_5_0\ninput v0.xyzw SV_Position\noutput o0.xyzw SV_Target0\nexp o0, -v0\nret\n", 0x00050,
         MakeDxbcTag('S', 'H', 'E', 'X')},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> container = Assemble(c.text);
        // Leaves the test when assembly gave nothing, because the header fields below are read at
        // fixed offsets.
        ASSERT_GT(container.size(), kDxbcHeaderSize);
        EXPECT_EQ(Word(container.data()), kDxbcMagic);
        // The field at offset 24 holds the size of the whole container, header included.
        EXPECT_EQ(Word(container.data() + 24), container.size());
        uint8_t checksum[16];
        // The checksum sits in bytes 4 to 19 and covers everything from byte 20 to the end. It
        // must be worked out after the last change to those bytes, the total size at 24 among
        // them.
        ComputeDxbcChecksum(container.data() + 20, container.size() - 20, checksum);
        EXPECT_EQ(std::memcmp(checksum, container.data() + 4, 16), 0);
        // Both signatures must be present even when they have nothing to list, as in the compute
        // programs, which declare neither inputs nor outputs.
        for (uint32_t tag : {MakeDxbcTag('I', 'S', 'G', 'N'), MakeDxbcTag('O', 'S', 'G', 'N')})
            EXPECT_NE(FindDxbcChunk(container.data(), container.size(), tag), nullptr);
        // A chunk starts with its tag and its size in bytes, and the data follows at offset 8. For
        // code, that data begins with the version word and then the length word.
        const uint8_t* code = FindDxbcChunk(container.data(), container.size(), c.codeTag);
        ASSERT_NE(code, nullptr);
        EXPECT_EQ(Word(code + 8), c.version);
        // The length counts the version word and itself too: a stream of 17 words needs a chunk
        // size of 17 * 4 = 68 bytes.
        EXPECT_EQ(Word(code + 12) * 4, Word(code + 4)) << "the stream's length in words fills the chunk";
        ExpectValidSpirv(container, c.name);
    }
}

TEST(DxbcAssembler, SignaturesNameRegistersSemanticsAndSystemValues)
{
    const std::vector<uint8_t> container = Assemble(kVertexProgram);
    const uint8_t* chunk = FindDxbcChunk(container.data(), container.size(), MakeDxbcTag('O', 'S', 'G', 'N'));
    ASSERT_NE(chunk, nullptr);
    // Offsets within the signature count from here, past the chunk's tag and size, not from the
    // start of the container.
    const uint8_t* data = chunk + 8;
    ASSERT_EQ(Word(data), 2u);
    // The count and this offset take eight bytes, so the first element follows them directly.
    EXPECT_EQ(Word(data + 4), 8u);
    const struct
    {
        const char* name;
        // The digits at the end of a semantic become the index, so TEXCOORD0 is stored as TEXCOORD
        // with index 0. The system value is 1 for the position and 0 for an ordinary semantic. The
        // mask has one bit for each component from x up: .xy is 1 + 2 = 0x3.
        uint32_t index, systemValue, reg, mask;
    } expected[] = {{"SV_Position", 0, 1, 0, 0xF}, {"TEXCOORD", 0, 0, 1, 0x3}};
    for (int i = 0; i < 2; ++i)
    {
        const uint8_t* element = data + 8 + 24 * i;
        EXPECT_STREQ(reinterpret_cast<const char*>(data + Word(element)), expected[i].name);
        EXPECT_EQ(Word(element + 4), expected[i].index);
        EXPECT_EQ(Word(element + 8), expected[i].systemValue);
        EXPECT_EQ(Word(element + 12), 3u) << "float";
        EXPECT_EQ(Word(element + 16), expected[i].reg);
        // The mask is a single byte, so it is compared alone; a whole word would take in its
        // neighbours as well.
        EXPECT_EQ(element[20], expected[i].mask);
    }
    // The names make this matter: "TEXCOORD" takes 9 bytes with its closing zero, so the data
    // needs filling up to a multiple of four.
    EXPECT_EQ(Word(chunk + 4) % 4, 0u);
}

// Pins the exact words, so a change of encoding shows up here even if the program stays valid. The
// top byte of an instruction's first word is its length in words: 0x07002036 takes 7, and 2 + 3 +
// 4 + 7 + 1 gives the 17 in the second word of the stream. The bit 0x2000 in the same word is the
// saturation.
TEST(DxbcAssembler, TokensOfADeclarationAndAnInstruction)
{
    const std::vector<uint8_t> container =
        Assemble("ps_4_0\noutput o0 SV_Target0\ncbuffer cb1[2]\nmov_sat o0.xy, -cb1[1].zw\nret\n");
    const uint8_t* code = FindDxbcChunk(container.data(), container.size(), MakeDxbcTag('S', 'H', 'D', 'R'));
    ASSERT_NE(code, nullptr);
    std::vector<uint32_t> words(Word(code + 4) / 4);
    std::memcpy(words.data(), code + 8, words.size() * 4);
    // A swizzle with fewer than four letters repeats its last one, so .zw becomes zwww: 2, 3, 3, 3
    // in two bits each, lowest first, is 0xFE, seen in 0x80208FE6. The top bit of that word
    // announces one more word, 0x41, which holds the negation.
    const std::vector<uint32_t> expected = {
        0x00000040, 17,
        0x03000065, 0x001020F2, 0,              // dcl_output o0.xyzw
        0x04000059, 0x00208E46, 1, 2,           // dcl_constantbuffer cb1[2]
        0x07002036, 0x00102032, 0,              // mov_sat o0.xy,
        0x80208FE6, 0x00000041, 1, 1,           //   -cb1[1].zwww
        0x0100003E,                             // ret
    };
    EXPECT_EQ(words, expected);
}

// A whole number is an integer where the instruction computes on integers
// (or addresses buffers), a float elsewhere.
TEST(DxbcAssembler, WholeImmediatesOfIntegerInstructionsAreIntegers)
{
    // As floats, 0x40000000 is 2.0 and 0x40400000 is 3.0. The type that the instruction reads
    // decides, not the one it writes: utof reads an integer, so l(3) stays 3, while ftou reads a
    // float. A decimal point makes a float even in iadd.
    const struct
    {
        const char* instruction;
        uint32_t word;
    } cases[] = {
        {"iadd r0.x, r0.x, l(2)", 2},          {"ishl r0.x, r0.x, l(-1)", 0xFFFFFFFFu},
        {"iadd r0.x, r0.x, l(2.0)", 0x40000000}, {"mov r0.x, l(2)", 0x40000000},
        {"utof r0.x, l(3)", 3},                {"ftou r0.x, l(3)", 0x40400000},
    };
    for (const auto& c : cases)
    {
        const std::string text = std::string("vs_5_0\n") + c.instruction + "\nret\n";
        const std::vector<uint8_t> container = Assemble(text.c_str());
        const uint8_t* code = FindDxbcChunk(container.data(), container.size(), MakeDxbcTag('S', 'H', 'E', 'X'));
        ASSERT_NE(code, nullptr);
        // The immediate is the word before ret.
        const uint32_t words = Word(code + 4) / 4;
        // ret is one word at index words - 1, which puts the immediate at words - 2. This works
        // only while the immediate is the last operand and has a single value.
        EXPECT_EQ(Word(code + 8 + (words - 2) * 4), c.word) << c.instruction;
    }
}

TEST(DxbcAssembler, FaultsNameTheirLineAndLeaveTheOutputAlone)
{
    const struct
    {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "the program is empty"},
        {"gs_5_0\nret\n", "line 1: the program must start with its kind and model"},
        {"vs_5_0\nmov r0, r1\n", "the program does not end with ret"},
        {"vs_5_0\nret\nret\n", "line 3: nothing may follow ret"},
        {"ps_5_0\n\n  frob r0, r1 // what\nret\n", "line 3: unknown instruction \"frob\""},
        {"ps_5_0\nadd r0, r1\nret\n", "line 2: add takes 3 operands, not 2"},
        {"ps_5_0\nmov r0, v2\nret\n", "line 2: input \"v2\" is not declared"},
        {"ps_5_0\ncbuffer cb0[2]\nmov r0, cb0[2]\nret\n", "line 3: \"cb0[2]\" is past the end of cb0"},
        {"ps_5_0\nsampler s0\nsampler s0\nret\n", "line 3: s0 is declared twice"},
        {"ps_5_0\nmov r0.yx, r1\nret\n", "line 2: bad write mask in \"r0.yx\""},
        {"ps_5_0\nmov r0, r1.xq\nret\n", "line 2: bad swizzle in \"r1.xq\""},
        {"ps_5_0\nmov r0, l(1, 2)\nret\n", "line 2: an immediate has one or four values"},
        {"ps_5_0\nmov r0, l(one)\nret\n", "line 2: bad immediate value \"one\""},
        {"ps_5_0\noutput o1 SV_Target0\nret\n", "line 2: SV_Target0 must be written to o0"},
        {"vs_5_0\noutput o0 SV_Depth\nret\n", "line 2: the system value \"SV_Depth\" is not known here"},
        {"vs_5_0\nmov r0, r1\ninput v0 POSITION\nret\n", "line 3: declarations come before instructions"},
        {"vs_5_0\ntexture2d t0\nsampler s0\nsample r0, r1, t0, s0\nret\n", "line 4: sample works out derivatives"},
        {"cs_5_0\nret\n", "a compute program needs its thread-group size"},
        {"cs_5_0\nthreads 32 32 2\nret\n", "line 2: a thread group has at most 1024 threads"},
        {"ps_5_0\nrwtexture2d u0\nret\n", "line 2: unordered-access textures are for compute programs"},
        {"cs_5_0\nthreads 1 1 1\nrwtexture2d u0\nstore_uav_typed r0, vThreadID, r1\nret\n",
         "line 4: store_uav_typed writes to an unordered-access texture"},
        {"ps_5_0\ntexture2d t0\nmov t0, r0\nret\n", "line 3: \"t0\" cannot be written here"},
        {"vs_5_0\noutput o1.xy TEXCOORD0\nmov o1, r0\nret\n",
         "line 3: \"o1\" writes components its output does not declare"},
        {"ps_5_0\noutput o0 SV_Position\nret\n", "line 2: SV_Position is an output of vertex programs"},
        {"vs_4_0\noutput o0 POSITION uint\nret\n", "line 2: output takes a register o<n>.<mask> and a semantic"},
        {"vs_4_0\nld r0, r1.xxxx, r2\nret\n", "line 2: ld reads a texture or buffer t<n>"},
        {"ps_5_0\nsampler s0 linear\nret\n", "line 2: sampler takes one register, then \"comparison\" or nothing"},
        {"ps_5_0\ntexture2d t0\nsampler s0\nsample_c r0, r1, t0, s0, r1.z\nret\n",
         "line 4: sample_c needs a sampler declared with \"comparison\""},
        {"ps_5_0\ntexture2d t0\nsampler s0 comparison\nsample r0, r1, t0, s0\nret\n",
         "line 4: sample cannot use a comparison sampler"},
        {"vs_5_0\ntexture2d t0\nsampler s0 comparison\nsample_c r0, r1, t0, s0, r1.z\nret\n",
         "line 4: sample_c works out derivatives"},
        {"vs_5_0\ndiscard_nz r0.x\nret\n", "line 2: discard_nz ends a pixel, which only pixel programs have"},
        {"ps_5_0\nlt_sat r0, r1, r2\nret\n", "line 2: lt cannot saturate"},
        {"ps_5_0\nmovc r0, r1, r2\nret\n", "line 2: movc takes 4 operands, not 3"},
        {"vs_5_0\ninput v0 BLENDINDICES half\nret\n", "line 2: an input's components are float, int or uint"},
        {"cs_5_0\nstructuredbuffer t0 6\nret\n", "line 2: a structure has a multiple of 4 bytes from 4 to 2048"},
        {"cs_5_0\nstructuredbuffer t0\nret\n", "line 2: structuredbuffer takes one register and the structure's bytes"},
        {"cs_5_0\nrwbyteaddressbuffer t0\nret\n", "line 2: rwbyteaddressbuffer takes a register u<n>"},
        {"cs_5_0\nthreads 1 1 1\nbyteaddressbuffer t0\nld_structured r0, r1.x, l(0), t0\nret\n",
         "line 4: ld_structured reads from a structuredbuffer"},
        {"cs_5_0\nthreads 1 1 1\nrwstructuredbuffer u0 4\nstore_raw u0.x, r1.x, r0\nret\n",
         "line 4: store_raw writes to an rwbyteaddressbuffer"},
        {"cs_5_0\nthreads 1 1 1\nrwstructuredbuffer u0 4\nstore_uav_typed u0, vThreadID, r1\nret\n",
         "line 4: store_uav_typed writes to an unordered-access texture"},
        {"cs_5_0\nthreads 1 1 1\nrwbyteaddressbuffer u0\nrwstructuredbuffer u0 4\nret\n",
         "line 4: u0 is declared twice"},
        {"cs_5_0\nthreads 1 1 1\nftou_sat r0, r1\nret\n", "line 3: ftou cannot saturate"},
        {"vs_5_0\nsincos null, null, r0.x\nret\n", "line 2: sincos keeps at least one of its results"},
        {"vs_5_0\nmov r0, null\nret\n", "line 2: null only stands for a result that is not kept"},
        {"vs_5_0\ntexture2d t0\nsampler s0 comparison\nsample_l r0, r1, t0, s0, l(0.0)\nret\n",
         "line 4: sample_l cannot use a comparison sampler"},
    };
    for (const auto& c : cases)
    {
        DynamicArray<uint8_t> out(MemoryCategory::Temporary);
        // One byte is put in beforehand, so that a failed call that cleared the output or added to
        // it would change the size. An empty array could not show a clearing.
        out.PushBack(7);
        std::string error;
        EXPECT_FALSE(AssembleDxbc(c.text, out, error)) << c.text;
        // A search with rfind from position 0 can match only at the start, so this is a test of
        // the prefix.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << "\n gave: " << error;
        EXPECT_EQ(out.size(), 1u);
    }
}
