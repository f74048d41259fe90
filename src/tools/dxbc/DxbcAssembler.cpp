/*
 * Turns shader text, one statement per line, into the bytes of a DXBC container. AssembleDxbc()
 * makes a fresh Assembler, whose Run() strips comments and passes what is left of each line to
 * Statement(). The program's kind and model come first; declarations then go as finished tokens
 * into m_Declarations and record which registers exist, and instructions go into m_Code once
 * Operand() has checked their operands against those records. After ret, Run() joins the tokens,
 * adds the two signature chunks and has the container built. The first error ends the work.
 */
#include "tools/dxbc/DxbcAssembler.h"

#include "gfx/d3d/DxbcContainer.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// Program kinds in the version token.
constexpr uint32_t kPixelProgram = 0;
constexpr uint32_t kVertexProgram = 1;
constexpr uint32_t kComputeProgram = 5;

// Opcodes.
enum : uint32_t
{
    // The values are fixed by the bytecode format and go into the low bits of an instruction's
    // first token, so they cannot be renumbered. Numbers left out belong to opcodes the assembler
    // does not accept.
    kOpAdd = 0,
    kOpAnd = 1,
    kOpDiscard = 13,
    kOpDiv = 14,
    kOpDp2 = 15,
    kOpDp3 = 16,
    kOpDp4 = 17,
    kOpExp = 25,
    kOpFtoi = 27,
    kOpFtou = 28,
    kOpGe = 29,
    kOpIadd = 30,
    kOpIeq = 32,
    kOpImad = 35,
    kOpIne = 39,
    kOpIshl = 41,
    kOpItof = 43,
    kOpLd = 45,
    kOpLog = 47,
    kOpLt = 49,
    kOpMad = 50,
    kOpMin = 51,
    kOpMax = 52,
    kOpMov = 54,
    kOpMovc = 55,
    kOpMul = 56,
    kOpOr = 60,
    kOpRet = 62,
    kOpRsq = 68,
    kOpSample = 69,
    kOpSampleC = 70,
    kOpSampleCLz = 71,
    kOpSampleL = 72,
    kOpSincos = 77,
    kOpUlt = 79,
    kOpUge = 80,
    kOpUmax = 83,
    kOpUmin = 84,
    kOpUshr = 85,
    kOpUtof = 86,
    kOpXor = 87,
    kOpDclResource = 88,
    kOpDclConstantBuffer = 89,
    kOpDclSampler = 90,
    kOpDclInput = 95,
    kOpDclInputSgv = 96,
    kOpDclInputPs = 98,
    kOpDclInputPsSiv = 100,
    kOpDclOutput = 101,
    kOpDclOutputSiv = 103,
    kOpDclTemps = 104,
    kOpDclThreadGroup = 155,
    kOpDclUavTyped = 156,
    kOpDclUavRaw = 157,
    kOpDclUavStructured = 158,
    kOpDclResourceRaw = 161,
    kOpDclResourceStructured = 162,
    kOpStoreUavTyped = 164,
    kOpLdRaw = 165,
    kOpStoreRaw = 166,
    kOpLdStructured = 167,
    kOpStoreStructured = 168,
};

// Operand types.
enum : uint32_t
{
    // An operand's type sits in bits 12 to 19 of its token, hence the many shifts by 12 below.
    kTemp = 0,
    kInput = 1,
    kOutput = 2,
    kImmediate = 4,
    kNull = 13,
    kSampler = 6,
    kResource = 7,
    kConstantBuffer = 8,
    kUav = 30,
    kThreadId = 32,
};

// System values, as declarations and signatures name them.
constexpr uint32_t kNamePosition = 1;
constexpr uint32_t kNameVertexId = 6;
constexpr uint32_t kNameInstanceId = 8;

// Interpolation modes go into a pixel input's declaration from bit 11 up, so each use shifts them
// left by 11.
constexpr uint32_t kInterpolationLinear = 2;
constexpr uint32_t kInterpolationNoPerspective = 4;
constexpr uint32_t kSaturateBit = 1u << 13;
// discard_nz: the test passes on a value other than zero.
constexpr uint32_t kTestNonZeroBit = 1u << 18;
// A sampler declared for comparisons (sample_c, sample_c_lz).
constexpr uint32_t kSamplerModeComparison = 1u << 11;
// Four fields of four bits, one per component, each naming float as the type a typed view returns.
constexpr uint32_t kFloatReturnTypes = 0x5555;
// The extended operand token of a source modifier, naming negation.
constexpr uint32_t kNegateModifier = 1 | 1u << 6;

constexpr uint32_t kComponentUint = 1;
constexpr uint32_t kComponentInt = 2;
constexpr uint32_t kComponentFloat = 3;

// One declared input or output register. Signature() fills it, Operand() consults it to check
// accesses, and WriteSignature() turns it into a 24-byte record.
struct SignatureElement
{
    std::string name;
    // Zero when the semantic has no digits at its end, so COLOR and COLOR0 mean the same.
    uint32_t semanticIndex;
    // Stays zero for ordinary semantics and for SV_Target; position, vertex id and instance id set
    // it.
    uint32_t systemValue;
    uint32_t componentType;
    uint32_t reg;
    // One bit per component, x being bit 0: .xy is 3 and .xyzw is 15.
    uint32_t mask;
};

// How one mnemonic is parsed and encoded. Statement() takes from it the operand count, which
// operands are destinations, how immediates are read and which control bits are added.
struct Instruction
{
    const char* name;
    uint32_t opcode;
    // Counts destinations as well as sources, so add has three.
    uint32_t operands;
    // Results that are bit masks or integers, or none at all: never clamped.
    bool saturates = true;
    // The first operand is read, not written.
    bool readsFirst = false;
    // Bits put into the opcode token whatever the text says, next to the saturate bit when _sat is
    // written.
    uint32_t controls = 0;
    // Whole decimal immediates are integers (the rest floats).
    bool integer = false;
    // The operands written, from the first (sincos writes two).
    uint32_t destinations = 1;
};

// The trailing values of a row follow the order of the struct: saturates, readsFirst, controls,
// integer, destinations. A row that needs a late one must spell out those before it, as sincos
// does to reach its two destinations. Names stand here without _sat, which Statement() removes
// before the search.
constexpr Instruction kInstructions[] = {
    {"mov", kOpMov, 2},
    {"add", kOpAdd, 3},
    {"mul", kOpMul, 3},
    {"div", kOpDiv, 3},
    {"mad", kOpMad, 4},
    {"dp2", kOpDp2, 3},
    {"dp3", kOpDp3, 3},
    {"dp4", kOpDp4, 3},
    {"min", kOpMin, 3},
    {"max", kOpMax, 3},
    {"rsq", kOpRsq, 2},
    {"log", kOpLog, 2},
    {"exp", kOpExp, 2},
    {"lt", kOpLt, 3, false},
    {"ge", kOpGe, 3, false},
    {"and", kOpAnd, 3, false, false, 0, true},
    {"ld", kOpLd, 3, false, false, 0, true},
    {"movc", kOpMovc, 4},
    {"discard_nz", kOpDiscard, 1, false, true, kTestNonZeroBit},
    {"sample", kOpSample, 4},
    {"sample_c", kOpSampleC, 5},
    {"sample_c_lz", kOpSampleCLz, 5},
    {"sample_l", kOpSampleL, 5},
    {"sincos", kOpSincos, 3, true, false, 0, false, 2},
    {"store_uav_typed", kOpStoreUavTyped, 3, false},
    {"iadd", kOpIadd, 3, false, false, 0, true},
    {"imad", kOpImad, 4, false, false, 0, true},
    {"ishl", kOpIshl, 3, false, false, 0, true},
    {"ushr", kOpUshr, 3, false, false, 0, true},
    {"or", kOpOr, 3, false, false, 0, true},
    {"xor", kOpXor, 3, false, false, 0, true},
    {"ieq", kOpIeq, 3, false, false, 0, true},
    {"ine", kOpIne, 3, false, false, 0, true},
    {"ult", kOpUlt, 3, false, false, 0, true},
    {"uge", kOpUge, 3, false, false, 0, true},
    {"umin", kOpUmin, 3, false, false, 0, true},
    {"umax", kOpUmax, 3, false, false, 0, true},
    {"utof", kOpUtof, 2, true, false, 0, true},
    {"itof", kOpItof, 2, true, false, 0, true},
    {"ftou", kOpFtou, 2, false},
    {"ftoi", kOpFtoi, 2, false},
    {"ld_raw", kOpLdRaw, 3, false, false, 0, true},
    {"ld_structured", kOpLdStructured, 4, false, false, 0, true},
    {"store_raw", kOpStoreRaw, 3, false, false, 0, true},
    {"store_structured", kOpStoreStructured, 4, false, false, 0, true},
    {"ret", kOpRet, 0, false},
};

struct TextureKind
{
    const char* name;
    // Goes into the resource declaration's first token from bit 11 up.
    uint32_t dimension;
};

constexpr TextureKind kTextureKinds[] = {
    {"buffer", 1}, {"texture1d", 2}, {"texture2d", 3}, {"texture3d", 5}, {"texturecube", 6}, {"texture2darray", 8},
};

// What a t<n> or u<n> register holds: a typed texture, a buffer of bytes or
// a buffer of structures.
enum ResourceShape : uint8_t
{
    // Must stay zero: the shape arrays start zeroed, and Resource() relies on that by recording no
    // shape for the typed textures it declares.
    kShapeTyped = 0,
    kShapeRaw = 1,
    kShapeStructured = 2,
};
struct BufferKind
{
    const char* name;
    // True for views in u<n> registers, false for those in t<n>.
    bool unordered;
    ResourceShape shape;
};
constexpr BufferKind kBufferKinds[] = {
    {"byteaddressbuffer", false, kShapeRaw},
    {"structuredbuffer", false, kShapeStructured},
    {"rwbyteaddressbuffer", true, kShapeRaw},
    {"rwstructuredbuffer", true, kShapeStructured},
};

// Matches the whole name exactly and gives null for anything else, so the typed "buffer" is not
// found here and falls through to Resource().
const BufferKind* FindBufferKind(std::string_view name)
{
    for (const BufferKind& kind : kBufferKinds)
        if (name == kind.name)
            return &kind;
    return nullptr;
}

// Builds the first token of a declaration or instruction. The length counts tokens, this one
// included: "mov r0, r1" has an opcode token and two tokens for each operand, so it gives 54 | 5
// << 24 = 0x05000036.
uint32_t Opcode(uint32_t opcode, uint32_t length, uint32_t controls = 0)
{
    return opcode | controls | length << 24;
}

std::string_view Trim(std::string_view s)
{
    // The cast matters: isspace() is undefined for negative values, which a plain char can hold
    // for bytes above 127. Carriage returns count as space, so lines ending in CR LF work too.
    while (!s.empty() && std::isspace(uint8_t(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(uint8_t(s.back())))
        s.remove_suffix(1);
    return s;
}

std::vector<std::string_view> SplitWords(std::string_view s)
{
    // The words are views into the caller's text and are valid only as long as it is. Runs of
    // spaces give no empty words.
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < s.size())
    {
        while (i < s.size() && std::isspace(uint8_t(s[i])))
            ++i;
        const size_t start = i;
        while (i < s.size() && !std::isspace(uint8_t(s[i])))
            ++i;
        if (i > start)
            words.push_back(s.substr(start, i - start));
    }
    return words;
}

// Splits at the commas outside parentheses.
std::vector<std::string_view> SplitOperands(std::string_view s)
{
    // The commas inside l(1, 0, 0, 1) are at depth 1, so "r0, l(1, 0, 0, 1)" gives two parts, not
    // five.
    std::vector<std::string_view> parts;
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i)
    {
        if (s[i] == '(')
            ++depth;
        else if (s[i] == ')')
            --depth;
        else if (s[i] == ',' && depth == 0)
        {
            parts.push_back(Trim(s.substr(start, i - start)));
            start = i + 1;
        }
    }
    // Blank text gives no parts at all, which is how ret comes to have zero operands. After a
    // comma the last part is kept even when empty, so "r0," gives two parts and the empty one is
    // turned down by Operand().
    if (!Trim(s.substr(start)).empty() || !parts.empty())
        parts.push_back(Trim(s.substr(start)));
    return parts;
}

// Used for system-value semantics, which may be written in any case; mnemonics and register names
// are compared exactly.
bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i])))
            return false;
    return true;
}

// A decimal number of at most nine digits, all of the text.
bool ParseIndex(std::string_view s, uint32_t& value)
{
    // Nine digits reach 999999999 at most, which fits in 32 bits, so the sum below cannot
    // overflow. On failure the value may already have been changed.
    if (s.empty() || s.size() > 9)
        return false;
    value = 0;
    for (char c : s)
    {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + uint32_t(c - '0');
    }
    return true;
}

// The colour letters are aliases of the coordinate letters. The -1 for any other character is
// relied on by both parsers below.
int ComponentIndex(char c)
{
    switch (c)
    {
    case 'x': case 'r': return 0;
    case 'y': case 'g': return 1;
    case 'z': case 'b': return 2;
    case 'w': case 'a': return 3;
    default: return -1;
    }
}

// A write mask (components in order, each once).
bool ParseMask(std::string_view s, uint32_t& mask)
{
    mask = 0;
    int last = -1;
    for (char c : s)
    {
        const int index = ComponentIndex(c);
        // Rejects three things at once: a repeated component, one out of order and an unknown
        // letter, whose -1 is never above last. "xz" gives 1 | 4 = 5, while "zx" fails because 0
        // is not above 2.
        if (index <= last)
            return false;
        mask |= 1u << index;
        last = index;
    }
    // An empty text would leave the mask at zero, which counts as an error rather than as a full
    // mask.
    return mask != 0;
}

// One to four components; the last repeats up to four.
bool ParseSwizzle(std::string_view s, uint32_t& swizzle)
{
    if (s.empty() || s.size() > 4)
        return false;
    swizzle = 0;
    int index = 0;
    for (size_t i = 0; i < 4; ++i)
    {
        // Past the end of the text the index keeps its last value, which does the repeating: "xy"
        // is read as x, y, y, y and packs to 0 | 1 << 2 | 1 << 4 | 1 << 6 = 0x54.
        if (i < s.size())
        {
            index = ComponentIndex(s[i]);
            if (index < 0)
                return false;
        }
        swizzle |= uint32_t(index) << (2 * i);
    }
    return true;
}

// Gives the 32 bits that go into the token stream. The same text can mean different bits: "1" is 1
// for an integer instruction but 0x3F800000, the float 1.0, for the others.
bool ParseImmediate(std::string_view s, bool integer, uint32_t& bits)
{
    // A view need not end in a zero byte, which the strto functions need, so the text is copied
    // first.
    const std::string text(s);
    char* end = nullptr;
    // Only signs and digits take this path, so "1.5" in an integer instruction is still read as a
    // float.
    if (integer && !text.empty() && text.find_first_not_of("-0123456789") == std::string::npos)
    {
        const long long value = std::strtoll(text.c_str(), &end, 10);
        // The range covers both signed and unsigned 32-bit numbers: -1 and 4294967295 give the
        // same bits, 0xFFFFFFFF. The test of end turns down text such as "1-2", where the
        // conversion stops at the second sign.
        if (*end != '\0' || value < -2147483648LL || value > 0xFFFFFFFFLL)
            return false;
        bits = uint32_t(value);
        return true;
    }
    // Hexadecimal gives raw bits in every instruction, so 0x3F800000 is 1.0 to one that works on
    // floats.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    {
        const unsigned long long value = std::strtoull(text.c_str() + 2, &end, 16);
        if (*end != '\0' || value > 0xFFFFFFFFull)
            return false;
        bits = uint32_t(value);
        return true;
    }
    const float value = std::strtof(text.c_str(), &end);
    if (text.empty() || *end != '\0')
        return false;
    // Copies the bit pattern; a cast would convert the number to an integer.
    std::memcpy(&bits, &value, 4);
    return true;
}

// Holds the state of one assembly. Nothing resets the members, so an object serves for a single
// Run().
class Assembler
{
public:
    bool Run(std::string_view text, DynamicArray<uint8_t>& out, std::string& error);

private:
    // Returns false so that callers can write "return Fail(...)" and pass the error up through
    // Statement() to Run().
    bool Fail(const std::string& what)
    {
        m_Error = "line " + std::to_string(m_Line) + ": " + what;
        return false;
    }
    bool Version(std::string_view word);
    bool Statement(std::string_view line);
    bool Signature(bool output, const std::vector<std::string_view>& words);
    bool Resource(std::string_view kind, const std::vector<std::string_view>& words);
    bool Buffer(const BufferKind& kind, const std::vector<std::string_view>& words);
    // The shape of the t<n> or u<n> an operand text names, or -1.
    int ShapeOf(std::string_view operand) const;
    bool Operand(std::string_view text, bool destination, std::vector<uint32_t>& tokens);
    const SignatureElement* Declared(const std::vector<SignatureElement>& signature, uint32_t reg) const;
    static void WriteSignature(uint32_t tag, bool output, const std::vector<SignatureElement>& signature,
                               std::vector<uint8_t>& chunk);

    // Counts from 1 and includes blank and comment lines, so it matches the line shown in an
    // editor.
    uint32_t m_Line = 0;
    std::string m_Error;
    bool m_HaveVersion = false;
    uint32_t m_Kind = 0;
    uint32_t m_Major = 0;
    uint32_t m_Minor = 0;
    std::vector<SignatureElement> m_Inputs;
    std::vector<SignatureElement> m_Outputs;
    // Tokens are already encoded here, in the order of the text. Thread id, temporaries and
    // thread-group size are missing, since Run() adds them at the end.
    std::vector<uint32_t> m_Declarations;
    // As soon as this holds anything, Statement() refuses further register declarations.
    std::vector<uint32_t> m_Code;
    // Declared sizes of constant buffers (0: none), and which texture,
    // sampler and UAV slots are declared.
    uint32_t m_ConstantBuffers[14] = {};
    // One bit per slot, bit n for register n. Typed textures and read-only buffers share this
    // mask, so t0 cannot be declared as both.
    uint32_t m_Textures = 0;
    uint32_t m_Samplers = 0;
    // A subset of m_Samplers.
    uint32_t m_ComparisonSamplers = 0;
    uint32_t m_Uavs = 0;
    // Meaningful only for slots whose bit is set in the matching mask; ShapeOf() checks the bit
    // first.
    ResourceShape m_TextureShapes[32] = {};
    ResourceShape m_UavShapes[32] = {};
    // Set while the operands of an integer instruction are read.
    bool m_IntegerImmediates = false;
    // One more than the highest r<n> named so far: a program using r0 and r5 gets 6.
    uint32_t m_Temps = 0;
    uint32_t m_ThreadGroup[3] = {};
    bool m_UsesThreadId = false;
    bool m_Returned = false;
};

bool Assembler::Version(std::string_view word)
{
    struct Model
    {
        const char* name;
        uint32_t kind, major, minor;
    };
    static constexpr Model kModels[] = {
        {"vs_4_0", kVertexProgram, 4, 0}, {"vs_5_0", kVertexProgram, 5, 0}, {"ps_4_0", kPixelProgram, 4, 0},
        {"ps_5_0", kPixelProgram, 5, 0},  {"cs_5_0", kComputeProgram, 5, 0},
    };
    // The name must match exactly, in lower case. Statement() calls this until it succeeds, and
    // until then nothing else is accepted.
    for (const Model& model : kModels)
    {
        if (word == model.name)
        {
            m_Kind = model.kind;
            m_Major = model.major;
            m_Minor = model.minor;
            m_HaveVersion = true;
            return true;
        }
    }
    return Fail("the program must start with its kind and model (vs_5_0, ps_5_0, cs_5_0...), not \"" +
                std::string(word) + "\"");
}

// Searches by register number, not by semantic. The pointer goes into the vector, so it must not
// be kept across a new declaration.
const SignatureElement* Assembler::Declared(const std::vector<SignatureElement>& signature, uint32_t reg) const
{
    for (const SignatureElement& element : signature)
        if (element.reg == reg)
            return &element;
    return nullptr;
}

bool Assembler::Signature(bool output, const std::vector<std::string_view>& words)
{
    if (m_Kind == kComputeProgram)
        return Fail("compute programs have no " + std::string(words[0]) + " registers");
    const char prefix = output ? 'o' : 'v';
    // An input may name the type of its components after the semantic.
    uint32_t componentType = kComponentFloat;
    if (!output && words.size() == 4)
    {
        if (words[3] == "uint")
            componentType = kComponentUint;
        else if (words[3] == "int")
            componentType = kComponentInt;
        else if (words[3] != "float")
            return Fail("an input's components are float, int or uint, not \"" + std::string(words[3]) + "\"");
    }
    else if (words.size() != 3)
        return Fail(std::string(words[0]) + " takes a register " + prefix + "<n>.<mask> and a semantic" +
                    (output ? "" : ", then float, int or uint"));
    if (words[1].size() < 2 || words[1][0] != prefix)
        return Fail(std::string(words[0]) + " takes a register " + prefix + "<n>.<mask> and a semantic");
    const std::string_view reg = words[1].substr(1);
    const size_t dot = reg.find('.');
    SignatureElement element = {};
    element.mask = 0xF;
    // Without a dot the position is npos and substr() takes the whole text, so "v2" is register 2
    // with the full mask set above.
    if (!ParseIndex(reg.substr(0, dot), element.reg) || element.reg >= 32)
        return Fail("bad register \"" + std::string(words[1]) + "\"");
    if (dot != std::string_view::npos && !ParseMask(reg.substr(dot + 1), element.mask))
        return Fail("bad mask in \"" + std::string(words[1]) + "\"");
    std::vector<SignatureElement>& signature = output ? m_Outputs : m_Inputs;
    if (Declared(signature, element.reg))
        return Fail("register \"" + std::string(words[1].substr(0, dot)) + "\" is declared twice");

    std::string_view semantic = words[2];
    size_t digits = semantic.size();
    // Splits the semantic from the right: TEXCOORD3 becomes the name TEXCOORD and the index 3.
    // Digits earlier in the name stay part of it.
    while (digits > 0 && std::isdigit(uint8_t(semantic[digits - 1])))
        --digits;
    if (digits == 0 || !std::isalpha(uint8_t(semantic[0])))
        return Fail("bad semantic \"" + std::string(semantic) + "\"");
    if (digits < semantic.size() && !ParseIndex(semantic.substr(digits), element.semanticIndex))
        return Fail("bad semantic index in \"" + std::string(semantic) + "\"");
    element.name = std::string(semantic.substr(0, digits));
    element.componentType = componentType;

    // The operand token of a declared register: four components, a write mask from bit 4, the type
    // from bit 12 and one index. For v1.xy this is 2 | 3 << 4 | 1 << 12 | 1 << 20 = 0x00101032.
    const uint32_t operand = 2 | (element.mask << 4) | (output ? kOutput : kInput) << 12 | 1u << 20;
    // A view into element.name, so the element must not be moved until the comparisons below are
    // done.
    const std::string_view name = element.name;
    if (EqualsNoCase(name, "SV_Position"))
    {
        // The condition is true for the wrong direction. Compute programs were turned away above,
        // so whatever is not a vertex program here is a pixel program.
        if (m_Kind == kVertexProgram ? !output : output)
            return Fail("SV_Position is an output of vertex programs and an input of pixel programs");
        element.systemValue = kNamePosition;
        if (output)
            m_Declarations.insert(m_Declarations.end(), {Opcode(kOpDclOutputSiv, 4), operand, element.reg, kNamePosition});
        else
            m_Declarations.insert(m_Declarations.end(), {Opcode(kOpDclInputPsSiv, 4, kInterpolationNoPerspective << 11),
                                                         operand, element.reg, kNamePosition});
    }
    else if (EqualsNoCase(name, "SV_VertexID") || EqualsNoCase(name, "SV_InstanceID"))
    {
        if (m_Kind != kVertexProgram || output)
            return Fail(element.name + " is an input of vertex programs");
        element.systemValue = EqualsNoCase(name, "SV_VertexID") ? kNameVertexId : kNameInstanceId;
        // These values are unsigned integers whatever type the line names, so the written type is
        // overridden.
        element.componentType = kComponentUint;
        m_Declarations.insert(m_Declarations.end(), {Opcode(kOpDclInputSgv, 4), operand, element.reg, element.systemValue});
    }
    else if (EqualsNoCase(name, "SV_Target"))
    {
        if (m_Kind != kPixelProgram || !output)
            return Fail("SV_Target is an output of pixel programs");
        // The semantic's index must equal the register's number: SV_Target1 goes with o1, and
        // SV_Target without digits with o0.
        if (element.semanticIndex != element.reg)
            return Fail("SV_Target" + std::to_string(element.semanticIndex) + " must be written to o" +
                        std::to_string(element.semanticIndex));
        m_Declarations.insert(m_Declarations.end(), {Opcode(kOpDclOutput, 3), operand, element.reg});
    }
    else if (name.size() > 3 && EqualsNoCase(name.substr(0, 3), "SV_"))
        return Fail("the system value \"" + element.name + "\" is not known here");
    else if (output)
        m_Declarations.insert(m_Declarations.end(), {Opcode(kOpDclOutput, 3), operand, element.reg});
    else if (m_Kind == kPixelProgram)
        m_Declarations.insert(m_Declarations.end(),
                              {Opcode(kOpDclInputPs, 3, kInterpolationLinear << 11), operand, element.reg});
    else
        m_Declarations.insert(m_Declarations.end(), {Opcode(kOpDclInput, 3), operand, element.reg});
    signature.push_back(std::move(element));
    return true;
}

// Declares constant buffers, samplers, the typed read-write texture and typed textures.
// Statement() has already checked that the kind is one of these.
bool Assembler::Resource(std::string_view kind, const std::vector<std::string_view>& words)
{
    const bool comparison = kind == "sampler" && words.size() == 3 && words[2] == "comparison";
    if (words.size() != 2 && !comparison)
        return Fail(std::string(kind) + (kind == "sampler" ? " takes one register, then \"comparison\" or nothing"
                                                           : " takes one register"));
    const std::string_view reg = words[1];
    uint32_t index = 0;
    if (kind == "cbuffer")
    {
        const size_t open = reg.find('[');
        uint32_t size = 0;
        // The order of the tests matters: the prefix and both brackets are confirmed before
        // substr() uses their positions. In "cb2[16]" the bracket is at 3, so the index is the one
        // character from 2 and the size the two characters from 4.
        if (reg.substr(0, 2) != "cb" || open == std::string_view::npos || reg.back() != ']' ||
            !ParseIndex(reg.substr(2, open - 2), index) || !ParseIndex(reg.substr(open + 1, reg.size() - open - 2), size))
            return Fail("cbuffer takes cb<n>[<vectors>], not \"" + std::string(reg) + "\"");
        // Zero must be refused as a size because a zero in m_ConstantBuffers means that the slot
        // is not declared.
        if (index >= 14 || size == 0 || size > 4096)
            return Fail("constant buffer \"" + std::string(reg) + "\" is out of range (cb0..cb13, 1..4096 vectors)");
        if (m_ConstantBuffers[index] != 0)
            return Fail("cb" + std::to_string(index) + " is declared twice");
        m_ConstantBuffers[index] = size;
        // The operand has two indices, the slot and the size in vectors. 0xE4 is the swizzle xyzw,
        // 0 | 1 << 2 | 2 << 4 | 3 << 6.
        m_Declarations.insert(m_Declarations.end(),
                              {Opcode(kOpDclConstantBuffer, 4), 2 | 1u << 2 | 0xE4u << 4 | kConstantBuffer << 12 | 2u << 20,
                               index, size});
        return true;
    }
    const char prefix = kind == "sampler" ? 's' : kind == "rwtexture2d" ? 'u' : 't';
    // The limit of 32 keeps the shifts below within the 32-bit masks.
    if (reg.size() < 2 || reg[0] != prefix || !ParseIndex(reg.substr(1), index) || index >= 32)
        return Fail(std::string(kind) + " takes a register " + prefix + "<n> (0..31), not \"" + std::string(reg) + "\"");
    // A reference to the mask for the register's letter, so the duplicate test and the update
    // serve all three.
    uint32_t& declared = prefix == 's' ? m_Samplers : prefix == 'u' ? m_Uavs : m_Textures;
    if (declared & (1u << index))
        return Fail(std::string(reg) + " is declared twice");
    declared |= 1u << index;
    if (comparison)
        m_ComparisonSamplers |= 1u << index;
    if (prefix == 's')
        m_Declarations.insert(m_Declarations.end(), {Opcode(kOpDclSampler, 3, comparison ? kSamplerModeComparison : 0),
                                                     kSampler << 12 | 1u << 20, index});
    else if (prefix == 'u')
    {
        if (m_Kind != kComputeProgram)
            return Fail("unordered-access textures are for compute programs");
        // The dimension 3 is the one kTextureKinds gives for texture2d.
        m_Declarations.insert(m_Declarations.end(),
                              {Opcode(kOpDclUavTyped, 4, 3u << 11), kUav << 12 | 1u << 20, index, kFloatReturnTypes});
    }
    else
    {
        // Exactly one entry matches, since Statement() lets no other kind through to this branch.
        for (const TextureKind& texture : kTextureKinds)
            if (kind == texture.name)
                m_Declarations.insert(m_Declarations.end(), {Opcode(kOpDclResource, 4, texture.dimension << 11),
                                                             kResource << 12 | 1u << 20, index, kFloatReturnTypes});
    }
    return true;
}

// Declares raw and structured buffers. Besides the slot's bit it records the shape, which
// Statement() compares later with the load or store that names the slot.
bool Assembler::Buffer(const BufferKind& kind, const std::vector<std::string_view>& words)
{
    const bool structured = kind.shape == kShapeStructured;
    if (words.size() != (structured ? 3u : 2u))
        return Fail(std::string(kind.name) + (structured ? " takes one register and the structure's bytes"
                                                         : " takes one register"));
    const char prefix = kind.unordered ? 'u' : 't';
    const std::string_view reg = words[1];
    uint32_t index = 0;
    if (reg.size() < 2 || reg[0] != prefix || !ParseIndex(reg.substr(1), index) || index >= 32)
        return Fail(std::string(kind.name) + " takes a register " + prefix + "<n> (0..31), not \"" + std::string(reg) +
                    "\"");
    uint32_t stride = 0;
    // The stride is in bytes and becomes the last token of the declaration: 12 suits a structure
    // of three floats, while 10 is refused.
    if (structured && (!ParseIndex(words[2], stride) || stride == 0 || stride % 4 != 0 || stride > 2048))
        return Fail("a structure has a multiple of 4 bytes from 4 to 2048, not \"" + std::string(words[2]) + "\"");
    uint32_t& declared = kind.unordered ? m_Uavs : m_Textures;
    if (declared & (1u << index))
        return Fail(std::string(reg) + " is declared twice");
    declared |= 1u << index;
    (kind.unordered ? m_UavShapes : m_TextureShapes)[index] = kind.shape;
    const uint32_t opcode = kind.unordered ? (structured ? kOpDclUavStructured : kOpDclUavRaw)
                                           : (structured ? kOpDclResourceStructured : kOpDclResourceRaw);
    const uint32_t operand = (kind.unordered ? kUav : kResource) << 12 | 1u << 20;
    if (structured)
        m_Declarations.insert(m_Declarations.end(), {Opcode(opcode, 4), operand, index, stride});
    else
        m_Declarations.insert(m_Declarations.end(), {Opcode(opcode, 3), operand, index});
    return true;
}

// Works on the operand's text and ignores its components, so "t1.xyzw" and "t1" give the same
// result. The -1 for anything undeclared or malformed equals no ResourceShape, so callers can
// compare the result directly.
int Assembler::ShapeOf(std::string_view operand) const
{
    const std::string_view reg = operand.substr(0, operand.find('.'));
    uint32_t index = 0;
    if (reg.size() < 2 || !ParseIndex(reg.substr(1), index) || index >= 32)
        return -1;
    if (reg[0] == 't' && (m_Textures >> index & 1u))
        return m_TextureShapes[index];
    if (reg[0] == 'u' && (m_Uavs >> index & 1u))
        return m_UavShapes[index];
    return -1;
}

// Checks one operand and appends its tokens in a fixed order: the operand token, the negation
// token if there is one, then the indices or immediate values. For example, the source "-r1.x"
// becomes 0x80100006, 0x41, 1. On failure an error is set and the assembly is over.
bool Assembler::Operand(std::string_view text, bool destination, std::vector<uint32_t>& tokens)
{
    bool negate = false;
    if (!text.empty() && text[0] == '-')
    {
        if (destination)
            return Fail("a destination cannot be negated");
        negate = true;
        // A minus before the operand becomes a modifier token; a minus inside l(...) belongs to
        // the number and is left to ParseImmediate().
        text = Trim(text.substr(1));
    }
    // A result that is not kept (one of sincos's two).
    if (text == "null")
    {
        if (!destination)
            return Fail("null only stands for a result that is not kept");
        // This operand has neither components nor an index, so a single token is enough.
        tokens.push_back(kNull << 12);
        return true;
    }
    if (text.substr(0, 2) == "l(")
    {
        if (destination || text.back() != ')')
            return Fail("bad immediate \"" + std::string(text) + "\"");
        // The length leaves out "l(" and the closing bracket. Splitting "l()" gives no values,
        // which the next test refuses.
        const std::vector<std::string_view> values = SplitOperands(text.substr(2, text.size() - 3));
        if (values.size() != 1 && values.size() != 4)
            return Fail("an immediate has one or four values");
        uint32_t bits[4];
        for (size_t i = 0; i < values.size(); ++i)
            if (!ParseImmediate(values[i], m_IntegerImmediates, bits[i]))
                return Fail("bad immediate value \"" + std::string(values[i]) + "\"");
        // The low two bits encode the number of components: 1 stands for one and 2 for four. Thus
        // l(1.0) is 0x00004001 followed by 0x3F800000.
        tokens.push_back((values.size() == 1 ? 1u : 2u) | kImmediate << 12 | (negate ? 1u << 31 : 0));
        if (negate)
            tokens.push_back(kNegateModifier);
        tokens.insert(tokens.end(), bits, bits + values.size());
        return true;
    }

    const size_t dot = text.find('.');
    const std::string_view reg = text.substr(0, dot);
    const std::string_view components = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    uint32_t type = 0;
    uint32_t index = 0;
    uint32_t element = 0;
    // The number of index tokens after the operand: none for vThreadID, one for plain registers,
    // two for constant buffers (slot, then vector).
    uint32_t dimension = 1;
    // Stays full except for outputs, which narrow it to the components they declare.
    uint32_t outputMask = 0xF;
    bool vector = true;
    const std::string name(reg);
    if (reg == "vThreadID")
    {
        if (m_Kind != kComputeProgram || destination)
            return Fail("vThreadID is a source of compute programs");
        type = kThreadId;
        dimension = 0;
        // The matching declaration is emitted by Run() only if this was set.
        m_UsesThreadId = true;
    }
    else if (reg.substr(0, 2) == "cb")
    {
        const size_t open = reg.find('[');
        if (open == std::string_view::npos || reg.back() != ']' || !ParseIndex(reg.substr(2, open - 2), index) ||
            !ParseIndex(reg.substr(open + 1, reg.size() - open - 2), element))
            return Fail("bad constant-buffer operand \"" + name + "\"");
        // The range test has to come first, as it guards the array access.
        if (index >= 14 || m_ConstantBuffers[index] == 0)
            return Fail("cb" + std::to_string(index) + " is not declared");
        // The size is a count, so a buffer declared as cb0[4] has the vectors 0 to 3.
        if (element >= m_ConstantBuffers[index])
            return Fail("\"" + name + "\" is past the end of cb" + std::to_string(index));
        if (destination)
            return Fail("a constant buffer cannot be written");
        type = kConstantBuffer;
        dimension = 2;
    }
    else
    {
        if (reg.size() < 2 || !ParseIndex(reg.substr(1), index))
            return Fail("bad operand \"" + std::string(text) + "\"");
        switch (reg[0])
        {
        case 'r':
            if (index >= 4096)
                return Fail("temporary register \"" + name + "\" is out of range");
            type = kTemp;
            // Temporaries need no declaration in the text; naming one is enough to reserve it and
            // all those below it.
            if (index + 1 > m_Temps)
                m_Temps = index + 1;
            break;
        case 'v':
            if (!Declared(m_Inputs, index))
                return Fail("input \"" + name + "\" is not declared");
            if (destination)
                return Fail("an input cannot be written");
            type = kInput;
            break;
        case 'o':
            if (!Declared(m_Outputs, index))
                return Fail("output \"" + name + "\" is not declared");
            outputMask = Declared(m_Outputs, index)->mask;
            if (!destination)
                return Fail("an output cannot be read");
            type = kOutput;
            break;
        case 't':
            if (index >= 32 || !(m_Textures & (1u << index)))
                return Fail("texture \"" + name + "\" is not declared");
            type = kResource;
            break;
        case 's':
            if (index >= 32 || !(m_Samplers & (1u << index)))
                return Fail("sampler \"" + name + "\" is not declared");
            type = kSampler;
            // Samplers have no components, so their token carries neither mask nor swizzle.
            vector = false;
            break;
        case 'u':
            if (index >= 32 || !(m_Uavs & (1u << index)))
                return Fail("unordered-access view \"" + name + "\" is not declared");
            type = kUav;
            break;
        default:
            return Fail("bad operand \"" + std::string(text) + "\"");
        }
        // Views in u<n> must be destinations, while textures and samplers must be sources. One
        // comparison covers both: destination has to equal "is a UAV".
        if ((type == kResource || type == kSampler || type == kUav) && destination != (type == kUav))
            return Fail("\"" + name + "\" cannot be " + (destination ? "written" : "read") + " here");
    }

    uint32_t token = type << 12 | dimension << 20;
    if (vector)
    {
        token |= 2;
        if (destination)
        {
            uint32_t mask = 0xF;
            if (!components.empty() && !ParseMask(components, mask))
                return Fail("bad write mask in \"" + std::string(text) + "\"");
            // A bare register counts as all four components, so with o0.xy declared, "mov o0, r0"
            // fails (15 & ~3 = 12) and must be written with o0.xy.
            if (mask & ~outputMask)
                return Fail("\"" + std::string(text) + "\" writes components its output does not declare");
            token |= mask << 4;
        }
        else
        {
            // No swizzle means xyzw. Bit 2, set below, marks the components as a swizzle; with it
            // clear they are a write mask.
            uint32_t swizzle = 0xE4;
            if (!components.empty() && !ParseSwizzle(components, swizzle))
                return Fail("bad swizzle in \"" + std::string(text) + "\"");
            token |= 1u << 2 | swizzle << 4;
        }
    }
    else if (!components.empty())
        return Fail("\"" + name + "\" has no components");
    if (negate)
        token |= 1u << 31;
    tokens.push_back(token);
    if (negate)
        tokens.push_back(kNegateModifier);
    if (dimension >= 1)
        tokens.push_back(index);
    if (dimension == 2)
        tokens.push_back(element);
    return true;
}

// Decides by the first word what a line is, and either records a declaration or encodes one
// instruction. Run() passes trimmed lines that are not empty, so there is a first word.
bool Assembler::Statement(std::string_view line)
{
    const std::vector<std::string_view> words = SplitWords(line);
    const std::string_view head = words[0];
    // A line of several words is passed whole: it matches no model, and the error then quotes all
    // of it.
    if (!m_HaveVersion)
        return words.size() == 1 ? Version(head) : Version(line);
    if (m_Returned)
        return Fail("nothing may follow ret");
    if (head == "input" || head == "output")
    {
        if (!m_Code.empty())
            return Fail("declarations come before instructions");
        return Signature(head == "output", words);
    }
    if (const BufferKind* buffer = FindBufferKind(head))
    {
        if (!m_Code.empty())
            return Fail("declarations come before instructions");
        return Buffer(*buffer, words);
    }
    if (head == "cbuffer" || head == "sampler" || head == "rwtexture2d" || head == "buffer" ||
        head.substr(0, 7) == "texture")
    {
        if (!m_Code.empty())
            return Fail("declarations come before instructions");
        // This check is needed because Resource() would mark the slot of an unknown texture kind
        // as declared without emitting any token for it.
        bool known = head == "cbuffer" || head == "sampler" || head == "rwtexture2d";
        for (const TextureKind& texture : kTextureKinds)
            known = known || head == texture.name;
        if (!known)
            return Fail("unknown declaration \"" + std::string(head) + "\"");
        return Resource(head, words);
    }
    if (head == "threads")
    {
        if (m_Kind != kComputeProgram)
            return Fail("only compute programs have a thread-group size");
        if (words.size() != 4)
            return Fail("threads takes three sizes");
        for (int i = 0; i < 3; ++i)
            if (!ParseIndex(words[i + 1], m_ThreadGroup[i]) || m_ThreadGroup[i] == 0 || m_ThreadGroup[i] > 1024)
                return Fail("bad thread-group size \"" + std::string(words[i + 1]) + "\"");
        // Each size is at most 1024, but the product can reach 1024 * 1024 * 1024, so it is
        // limited separately: 32 x 32 x 1 just fits.
        if (uint64_t(m_ThreadGroup[0]) * m_ThreadGroup[1] * m_ThreadGroup[2] > 1024)
            return Fail("a thread group has at most 1024 threads");
        return true;
    }

    std::string_view name = head;
    uint32_t controls = 0;
    if (name.size() > 4 && name.substr(name.size() - 4) == "_sat")
    {
        controls = kSaturateBit;
        name.remove_suffix(4);
    }
    const Instruction* instruction = nullptr;
    for (const Instruction& candidate : kInstructions)
        if (name == candidate.name)
            instruction = &candidate;
    if (!instruction)
        return Fail("unknown instruction \"" + std::string(head) + "\"");
    if (controls && !instruction->saturates)
        return Fail(std::string(name) + " cannot saturate");
    controls |= instruction->controls;
    // Operands are cut from the line itself, not from the words, because an immediate may contain
    // spaces.
    const std::vector<std::string_view> operands = SplitOperands(Trim(line.substr(head.size())));
    if (operands.size() != instruction->operands)
        return Fail(std::string(name) + " takes " + std::to_string(instruction->operands) + " operands, not " +
                    std::to_string(operands.size()));
    // The zero holds the place of the opcode token, which needs the final length. The first
    // operand's token is therefore tokens[1].
    std::vector<uint32_t> tokens = {0};
    // Must be set before the loop, since Operand() reads it for every immediate.
    m_IntegerImmediates = instruction->integer;
    for (size_t i = 0; i < operands.size(); ++i)
    {
        // Sources and destinations are told apart by position alone. discard_nz sets readsFirst,
        // so its single operand is a source.
        if (!Operand(operands[i], i < instruction->destinations && !instruction->readsFirst, tokens))
            return false;
    }
    const uint32_t op = instruction->opcode;
    if ((op == kOpSample || op == kOpSampleC || op == kOpDiscard) && m_Kind != kPixelProgram)
        return Fail(std::string(name) + (op == kOpDiscard ? " ends a pixel, which only pixel programs have"
                                                          : " works out derivatives, which only pixel programs have"));
    if (op == kOpSincos && operands[0] == "null" && operands[1] == "null")
        return Fail("sincos keeps at least one of its results");
    if (op == kOpSample || op == kOpSampleC || op == kOpSampleCLz || op == kOpSampleL)
    {
        // The sampler is the operand after the texture: its mode must fit the instruction.
        const bool compares = op == kOpSampleC || op == kOpSampleCLz;
        // All four sampling instructions have at least four operands, so this index is valid.
        // Operand() has already accepted the slot as declared and below 32, which keeps the shift
        // below in range.
        const std::string_view sampler = operands[3];
        uint32_t slot = 0;
        if (sampler.size() < 2 || sampler[0] != 's' || !ParseIndex(sampler.substr(1), slot) ||
            operands[2].empty() || operands[2][0] != 't')
            return Fail(std::string(name) + " takes a texture t<n> and a sampler s<n> after its coordinates");
        if (compares != ((m_ComparisonSamplers >> slot & 1u) != 0))
            return Fail(std::string(name) + (compares ? " needs a sampler declared with \"comparison\""
                                                      : " cannot use a comparison sampler"));
    }
    if (op == kOpLd && (operands[2].empty() || operands[2][0] != 't'))
        return Fail("ld reads a texture or buffer t<n>");
    // The type is read back from bits 12 to 19 of the token. A shape alone would not do, as a t<n>
    // texture is typed as well.
    if (op == kOpStoreUavTyped && ((tokens[1] >> 12 & 0xFF) != kUav || ShapeOf(operands[0]) != kShapeTyped))
        return Fail("store_uav_typed writes to an unordered-access texture");
    // Buffer loads and stores name the view of their own shape.
    if (op == kOpLdRaw || op == kOpLdStructured || op == kOpStoreRaw || op == kOpStoreStructured)
    {
        const bool store = op == kOpStoreRaw || op == kOpStoreStructured;
        const int shape = (op == kOpLdRaw || op == kOpStoreRaw) ? kShapeRaw : kShapeStructured;
        // Stores name their view first, as the destination; loads name it last, after the address.
        const std::string_view view = store ? operands[0] : operands.back();
        if (view.empty() || view[0] != (store ? 'u' : 't') || ShapeOf(view) != shape)
            return Fail(std::string(name) + (store ? " writes to " : " reads from ") +
                        (shape == kShapeRaw ? (store ? "an rwbyteaddressbuffer" : "a byteaddressbuffer")
                                            : (store ? "an rwstructuredbuffer" : "a structuredbuffer")));
    }
    // The length has seven bits in the opcode token. The table stays far below that: five operands
    // of at most six tokens each, plus the opcode, make 31.
    if (tokens.size() > 127)
        return Fail("the instruction is too long");
    tokens[0] = Opcode(instruction->opcode, uint32_t(tokens.size()), controls);
    m_Code.insert(m_Code.end(), tokens.begin(), tokens.end());
    m_Returned = op == kOpRet;
    return true;
}

// Builds a whole chunk: tag, size, element count, offset of the records, the records, then the
// names. Without elements it is still written, with a body of just the two header words.
void Assembler::WriteSignature(uint32_t tag, bool output, const std::vector<SignatureElement>& signature,
                               std::vector<uint8_t>& chunk)
{
    std::vector<uint32_t> words = {uint32_t(signature.size()), 8};
    std::string names;
    // Name offsets count from the start of the chunk's body, after tag and size. With one element
    // the names begin at 8 + 24 = 32.
    const uint32_t namesStart = uint32_t(8 + 24 * signature.size());
    for (const SignatureElement& element : signature)
    {
        // Inputs carry the components the program reads; outputs the ones it
        // never writes (none: a declared output is written whole).
        const uint32_t used = output ? 0 : element.mask;
        words.insert(words.end(), {namesStart + uint32_t(names.size()), element.semanticIndex, element.systemValue,
                                   element.componentType, element.reg, element.mask | used << 8});
        names += element.name;
        names += '\0';
    }
    // The chunk has to end on a four-byte boundary. A single TEXCOORD takes 9 bytes with its zero
    // and is padded to 12, so the body has 32 + 12 = 44 bytes.
    while (names.size() % 4)
        names += '\0';
    const uint32_t size = uint32_t(words.size() * 4 + names.size());
    chunk.resize(8 + size);
    std::memcpy(chunk.data(), &tag, 4);
    std::memcpy(chunk.data() + 4, &size, 4);
    std::memcpy(chunk.data() + 8, words.data(), words.size() * 4);
    std::memcpy(chunk.data() + 8 + words.size() * 4, names.data(), names.size());
}

// Writes to out only after all checks have passed and to error only on failure.
bool Assembler::Run(std::string_view text, DynamicArray<uint8_t>& out, std::string& error)
{
    size_t start = 0;
    // Equality is allowed so that empty text and text ending in a newline get one last, blank
    // line. When no newline is left, start becomes one past the size and the loop ends.
    while (start <= text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++m_Line;
        const size_t comment = line.find("//");
        if (comment != std::string_view::npos)
            line = line.substr(0, comment);
        line = Trim(line);
        if (!line.empty() && !Statement(line))
        {
            error = m_Error;
            return false;
        }
    }
    // The errors from here on concern the whole program, so they carry no line number.
    if (!m_HaveVersion)
    {
        error = "the program is empty";
        return false;
    }
    if (!m_Returned)
    {
        error = "the program does not end with ret";
        return false;
    }
    // An accepted threads line has no zero sizes, so looking at the first is enough.
    if (m_Kind == kComputeProgram && m_ThreadGroup[0] == 0)
    {
        error = "a compute program needs its thread-group size (threads x y z)";
        return false;
    }

    // The version token followed by room for the length. For vs_5_0 the token is 5 << 4 | 1 << 16
    // = 0x00010050.
    std::vector<uint32_t> stream = {m_Minor | m_Major << 4 | m_Kind << 16, 0};
    stream.insert(stream.end(), m_Declarations.begin(), m_Declarations.end());
    // These declarations depend on the whole text, so they are added only now, but still ahead of
    // the instructions. vThreadID is declared with the mask xyz and no index.
    if (m_UsesThreadId)
        stream.insert(stream.end(), {Opcode(kOpDclInput, 2), 2 | 0x7u << 4 | kThreadId << 12});
    if (m_Temps)
        stream.insert(stream.end(), {Opcode(kOpDclTemps, 2), m_Temps});
    if (m_Kind == kComputeProgram)
        stream.insert(stream.end(), {Opcode(kOpDclThreadGroup, 4), m_ThreadGroup[0], m_ThreadGroup[1], m_ThreadGroup[2]});
    stream.insert(stream.end(), m_Code.begin(), m_Code.end());
    // Counts the whole stream in tokens, including the version and this length, so it must be set
    // after the last insertion.
    stream[1] = uint32_t(stream.size());

    std::vector<uint8_t> inputs, outputs, code(8 + stream.size() * 4);
    WriteSignature(MakeDxbcTag('I', 'S', 'G', 'N'), false, m_Inputs, inputs);
    WriteSignature(MakeDxbcTag('O', 'S', 'G', 'N'), true, m_Outputs, outputs);
    // Model 5 programs go into a chunk with a different tag from model 4 ones; the layout written
    // here is the same.
    const uint32_t codeTag = m_Major >= 5 ? MakeDxbcTag('S', 'H', 'E', 'X') : MakeDxbcTag('S', 'H', 'D', 'R');
    // The size in a chunk's header leaves out the eight bytes of the header itself.
    const uint32_t codeSize = uint32_t(stream.size() * 4);
    std::memcpy(code.data(), &codeTag, 4);
    std::memcpy(code.data() + 4, &codeSize, 4);
    std::memcpy(code.data() + 8, stream.data(), codeSize);
    // No lengths are passed beside the pointers; each chunk carries its own in its second word.
    // The three vectors must outlive the call below.
    const uint8_t* chunks[] = {inputs.data(), outputs.data(), code.data()};
    BuildDxbcContainer(chunks, 3, out);
    return true;
}
} // namespace

bool AssembleDxbc(std::string_view text, DynamicArray<uint8_t>& out, std::string& error)
{
    // A new object for each call, so no declarations or line count carry over between programs.
    Assembler assembler;
    return assembler.Run(text, out, error);
}
