/*
 * Interprets the tokens of a small shader program on the CPU, so that its outputs can be computed
 * from given inputs and buffers. The entry function builds a Runner, which decodes one instruction
 * at a time into operands, executes it and moves on by the instruction's length. Registers hold
 * raw 32-bit patterns, and the opcode decides whether they are taken as floats or integers.
 * Inputs, outputs and buffers belong to the caller, while temporaries live in the Runner. The
 * first malformed or unsupported instruction stops the run with an error text, and outputs written
 * before it stay written.
 */
#include "FakeVertexProgram.h"

#include <cstring>

namespace
{

// Values of the low 11 bits of an instruction's first token. Execute refuses an opcode without a
// case there.
enum : uint32_t
{
    kAdd = 0, kDp3 = 16, kDp4 = 17, kFtou = 28, kIadd = 30, kImad = 35, kIshl = 41, kLd = 45, kMad = 50,
    kMov = 54, kMul = 56, kRet = 62, kUtof = 86,
};

enum : uint32_t
{
    kTemp = 0, kInput = 1, kOutput = 2, kImmediate = 4, kResource = 7,
};

// Copies the bits rather than converting the number: 0x3F800000 gives 1.0f. B is the inverse.
float F(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

uint32_t B(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// The defaults write all four components and read them in order: 0xE4 holds the 2-bit fields 0, 1,
// 2, 3 from the lowest up.
struct Operand
{
    uint32_t type = 0;
    uint32_t index = 0;
    uint32_t mask = 0xF;
    uint32_t swizzle = 0xE4;
    bool negate = false;
    uint32_t immediate[4] = {};
};

class Runner
{
public:
    Runner(FakeRegisters& registers, const FakeBufferSlots& buffers) : m_Registers(registers), m_Buffers(buffers) {}

    bool Run(const uint32_t* tokens, size_t count, std::string& error)
    {
        // Version and length, then the declarations and instructions.
        size_t at = 2;
        // Running out of tokens without a kRet also counts as success.
        while (at < count)
        {
            const uint32_t head = tokens[at];
            const uint32_t opcode = head & 0x7FF;
            const uint32_t length = head >> 24 & 0x7F;
            // The length includes the first token, so zero would never advance. The upper bound
            // keeps operand reads inside the token array.
            if (length == 0 || at + length > count)
                return Fail(error, "bad instruction length");
            // Opcodes in this range are stepped over whole, without decoding their operands.
            if (opcode >= 88 && opcode <= 104)
            {
                at += length;
                continue;
            }
            std::vector<Operand> operands;
            size_t cursor = at + 1;
            while (cursor < at + length)
            {
                Operand operand;
                if (!Read(tokens, at + length, cursor, operand))
                    return Fail(error, "bad operand of opcode " + std::to_string(opcode));
                operands.push_back(operand);
            }
            if (!Execute(opcode, operands))
                return Fail(error, "opcode " + std::to_string(opcode) + " is not run here");
            if (opcode == kRet)
                return true;
            at += length;
        }
        return true;
    }

private:
    static bool Fail(std::string& error, const std::string& what)
    {
        error = what;
        return false;
    }

    // Decodes one operand and leaves cursor just past it. False means that it ran beyond the
    // instruction or named an index of 32 or more.
    static bool Read(const uint32_t* tokens, size_t end, size_t& cursor, Operand& out)
    {
        const uint32_t token = tokens[cursor++];
        const uint32_t components = token & 3;
        const uint32_t mode = token >> 2 & 3;
        out.type = token >> 12 & 0xFF;
        const uint32_t dimension = token >> 20 & 3;
        if (components == 2)
        {
            // Mode 0 carries a write mask, mode 1 a full swizzle, and the rest a single component.
            // Multiplying by 0x55 repeats that component in all four fields: component 2 gives
            // 0xAA, which reads as zzzz.
            if (mode == 0)
                out.mask = token >> 4 & 0xF;
            else if (mode == 1)
                out.swizzle = token >> 4 & 0xFF;
            else
                out.swizzle = (token >> 4 & 3) * 0x55;
        }
        // The top bit announces an extra token, which must be consumed before the immediate values
        // or the index.
        if (token >> 31)
        {
            if (cursor >= end)
                return false;
            out.negate = (tokens[cursor++] >> 6 & 0xFF) == 1;
        }
        if (out.type == kImmediate)
        {
            // A one-component immediate is copied to all four, so any swizzle of it reads the same
            // value.
            const uint32_t values = components == 1 ? 1 : 4;
            if (cursor + values > end)
                return false;
            for (uint32_t i = 0; i < 4; ++i)
                out.immediate[i] = tokens[cursor + (values == 1 ? 0 : i)];
            cursor += values;
            return true;
        }
        if (dimension >= 1)
        {
            if (cursor >= end)
                return false;
            out.index = tokens[cursor++];
        }
        // The second index is skipped, not kept; the check below catches a skip past the end.
        if (dimension == 2)
            ++cursor;
        return cursor <= end && out.index < 32;
    }

    // The four components of a source, swizzled (integers as they are).
    void Source(const Operand& operand, uint32_t out[4], bool integer) const
    {
        uint32_t raw[4] = {};
        if (operand.type == kImmediate)
            std::memcpy(raw, operand.immediate, sizeof raw);
        else if (operand.type == kTemp)
            std::memcpy(raw, m_Temps[operand.index], sizeof raw);
        else if (operand.type == kInput)
            std::memcpy(raw, m_Registers.v[operand.index], sizeof raw);
        for (int i = 0; i < 4; ++i)
        {
            // Component i comes from bits 2i and 2i+1 of the swizzle.
            out[i] = raw[operand.swizzle >> (2 * i) & 3];
            if (operand.negate)
                out[i] = integer ? uint32_t(-int32_t(out[i])) : out[i] ^ 0x80000000u;
        }
    }

    // Components outside the mask keep their earlier value.
    void Write(const Operand& operand, const uint32_t value[4])
    {
        uint32_t* target = operand.type == kTemp ? m_Temps[operand.index] : m_Registers.o[operand.index];
        for (int i = 0; i < 4; ++i)
            if (operand.mask & (1u << i))
                target[i] = value[i];
    }

    bool Execute(uint32_t opcode, const std::vector<Operand>& operands)
    {
        if (opcode == kRet)
            return true;
        if (operands.empty())
            return false;
        // Decides how a negated source is treated; opcodes not listed, kMov among them, flip the
        // float sign bit.
        const bool integer = opcode == kIadd || opcode == kImad || opcode == kIshl || opcode == kUtof;
        // Sources are copied here and the result is written last, so an instruction may overwrite
        // a register it reads. An absent source counts as zeros.
        uint32_t a[4] = {}, b[4] = {}, c[4] = {}, result[4] = {};
        if (operands.size() > 1)
            Source(operands[1], a, integer);
        if (operands.size() > 2 && opcode != kLd)
            Source(operands[2], b, integer);
        if (operands.size() > 3)
            Source(operands[3], c, integer);
        switch (opcode)
        {
        case kMov:
            std::memcpy(result, a, sizeof result);
            break;
        case kAdd: case kMul: case kMad:
            for (int i = 0; i < 4; ++i)
                result[i] = B(opcode == kAdd ? F(a[i]) + F(b[i])
                              : opcode == kMul ? F(a[i]) * F(b[i])
                                               : F(a[i]) * F(b[i]) + F(c[i]));
            break;
        case kDp3: case kDp4: {
            float sum = 0.0f;
            for (int i = 0; i < (opcode == kDp3 ? 3 : 4); ++i)
                sum += F(a[i]) * F(b[i]);
            for (uint32_t& value : result)
                value = B(sum);
            break;
        }
        case kIadd: case kImad: case kIshl:
            // The shift count uses its low 5 bits, so 33 shifts by 1; C++ leaves shifts of 32 or
            // more undefined.
            for (int i = 0; i < 4; ++i)
                result[i] = opcode == kIadd ? a[i] + b[i] : opcode == kImad ? a[i] * b[i] + c[i] : a[i] << (b[i] & 31);
            break;
        case kFtou:
            for (int i = 0; i < 4; ++i)
                result[i] = F(a[i]) <= 0.0f ? 0u : uint32_t(F(a[i]));
            break;
        case kUtof:
            for (int i = 0; i < 4; ++i)
                result[i] = B(float(a[i]));
            break;
        case kLd: {
            // The element at the address's first component; outside the
            // buffer reads zeros, as the runtime's bounds rule says.
            const Operand& resource = operands[2];
            if (resource.type != kResource || resource.index >= 8)
                return false;
            const std::vector<uint8_t>* buffer = m_Buffers[resource.index];
            uint32_t element[4] = {};
            // Elements are 16 bytes: address 3 needs 64 bytes and copies bytes 48 to 63. Widening
            // before adding 1 keeps address 0xFFFFFFFF from wrapping to 0 where size_t has 64
            // bits.
            if (buffer && (size_t(a[0]) + 1) * 16 <= buffer->size())
                std::memcpy(element, buffer->data() + size_t(a[0]) * 16, 16);
            for (int i = 0; i < 4; ++i)
                result[i] = element[resource.swizzle >> (2 * i) & 3];
            break;
        }
        default:
            return false;
        }
        Write(operands[0], result);
        return true;
    }

    FakeRegisters& m_Registers;
    const FakeBufferSlots& m_Buffers;
    // Zeroed for each Runner, so a temporary read before it is written gives 0.
    uint32_t m_Temps[32][4] = {};
};

} // namespace

// Each call starts with fresh temporaries. The error text is set only when the result is false.
bool RunFakeVertexProgram(const uint32_t* tokens, size_t count, FakeRegisters& registers,
                          const FakeBufferSlots& buffers, std::string& error)
{
    Runner runner(registers, buffers);
    return runner.Run(tokens, count, error);
}
