// What a linked program reads, as the shader system's parameter set, and the
// upload of one draw's packed values into loose uniforms and block copies.

#include "gfx/opengl/GLSLProgram.h"
#include "gfx/shaders/ParameterSheet.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/opengl/GLApi.h"
#include "gfx/opengl/GLBuffer.h"
#include "gfx/opengl/GLCapabilities.h"
#include "gfx/opengl/OpenGLDevice.h"
#include "gfx/shaders/ShaderPropertyName.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{

constexpr uint32_t kLogError = 1;
constexpr GLenum kActiveUniformBlocks = 0x8A36;
constexpr GLenum kUniformBlockDataSize = 0x8A40;
constexpr GLenum kActiveUniforms = 0x8B86;
constexpr GLenum kUniformOffset = 0x8A3B;
constexpr GLenum kUniformBlockIndex = 0x8A3A;
constexpr GLenum kUniformAtomicCounterBufferIndex = 0x92DA;
constexpr GLenum kAtomicCounterBuffer = 0x92C0;
constexpr GLenum kShaderStorageBlock = 0x92E6;
constexpr GLenum kActiveResources = 0x92F5;
constexpr GLenum kBufferBinding = 0x9302;
// Size given to GL for name queries. GL cuts longer names to fit with a terminator, so the
// terminator index below is clamped to 0..1023.
constexpr GLsizei kNameCapacity = 1024;
constexpr const char* kReservedPrefix = "gl_";
constexpr const char* kArraySuffix = "[0]";
// Uploads up to this size need no heap allocation: 500 scalars, 125 four-wide vectors or 55
// reduced 3x3 matrices (55 * 36 = 1980).
constexpr size_t kStackBytes = 2000;

// GL types.
constexpr GLenum kFloat = 0x1406, kFloatVec2 = 0x8B50, kFloatVec3 = 0x8B51, kFloatVec4 = 0x8B52;
constexpr GLenum kInt = 0x1404, kIntVec2 = 0x8B53, kIntVec3 = 0x8B54, kIntVec4 = 0x8B55;
constexpr GLenum kUnsigned = 0x1405, kUnsignedVec2 = 0x8DC6, kUnsignedVec3 = 0x8DC7, kUnsignedVec4 = 0x8DC8;
constexpr GLenum kBool = 0x8B56, kBoolVec2 = 0x8B57, kBoolVec3 = 0x8B58, kBoolVec4 = 0x8B59;
constexpr GLenum kMat2 = 0x8B5A, kMat3 = 0x8B5B, kMat4 = 0x8B5C;
constexpr GLenum kMat2x3 = 0x8B65, kMat2x4 = 0x8B66, kMat3x2 = 0x8B67, kMat3x4 = 0x8B68, kMat4x2 = 0x8B69,
                 kMat4x3 = 0x8B6A;
constexpr GLenum kUnsignedAtomicCounter = 0x92DB;

// The matrix type of columns x rows (2 to 4 each).
constexpr GLenum kMatrixTypes[3][3] = {
    {kMat2, kMat2x3, kMat2x4},
    {kMat3x2, kMat3, kMat3x4},
    {kMat4x2, kMat4x3, kMat4},
};

// One exact-match rename, applied to the whole uniform name and not to a prefix of it.
struct ReservedName
{
    const char* name;
    const char* replacement;
};
// Names GLSL keeps for itself, which the shader translation renamed.
constexpr ReservedName kReservedNames[5] = {
    {"gn_input", "input"},   {"gn_output", "output"},   {"gn_filter", "filter"},
    {"gn_sample", "sample"}, {"gn_texture", "texture"},
};

// Folds the sampler types into one code per shape, so shadow, integer, unsigned and multisample 2D
// samplers all give 2. The answer 0 means "not a listed sampler" and lets discovery go on to
// images and atomic counters.
int32_t TextureDimension(GLenum type)
{
    switch (type)
    {
    case 0x8B5E: // sampler 2D
    case 0x8B62: // 2D shadow
    case 0x9108: // 2D multisample
    case 0x8DCA: // integer 2D
    case 0x8DD2: // unsigned 2D
    case 0x9109: // integer 2D multisample
    case 0x910A: // unsigned 2D multisample
        return 2;
    case 0x8B60: // cube
    case 0x8DC5: // cube shadow
    case 0x8DCC: // integer cube
    case 0x8DD4: // unsigned cube
        return 4;
    case 0x8B5F: // 3D
    case 0x8DCB: // integer 3D
    case 0x8DD3: // unsigned 3D
        return 3;
    case 0x8DC1: // 2D array
        return 5;
    case 0x900C: // cube array
        return 6;
    default:
        return 0;
    }
}

// Asked after TextureDimension has answered 0. The two kinds are kept apart because a sampler gets
// a unit assigned during discovery, while an image keeps the one it has.
bool IsImageType(GLenum type)
{
    switch (type)
    {
    case 0x904D: case 0x904E: case 0x9050: case 0x9053: // float 2D, 3D, cube, 2D array
    case 0x9058: case 0x9059: case 0x905B: case 0x905E: // integer
    case 0x9063: case 0x9064: case 0x9066: case 0x9069: // unsigned
        return true;
    default:
        return false;
    }
}

// Base type and component count of a plain value type; false for others.
bool ValueType(GLenum type, int32_t& base, int32_t& components)
{
    const GLenum floats[4] = {kFloat, kFloatVec2, kFloatVec3, kFloatVec4};
    const GLenum ints[4] = {kInt, kIntVec2, kIntVec3, kIntVec4};
    const GLenum unsigneds[4] = {kUnsigned, kUnsignedVec2, kUnsignedVec3, kUnsignedVec4};
    const GLenum bools[4] = {kBool, kBoolVec2, kBoolVec3, kBoolVec4};
    for (int32_t i = 0; i < 4; ++i)
    {
        // Written before the comparisons, so a match at i = 2, such as kIntVec3, leaves 3 here.
        // When nothing matches, components ends at 4 and base is untouched, so both mean something
        // only after a true result.
        components = i + 1;
        if (type == floats[i])
            return base = kValueTypeFloat, true;
        if (type == ints[i])
            return base = kValueTypeInt, true;
        if (type == unsigneds[i])
            return base = kValueTypeUnsignedInt, true;
        if (type == bools[i])
            return base = kValueTypeBool, true;
    }
    return false;
}

// Looks the type up backwards: its place in kMatrixTypes gives the shape, with index 0 standing
// for 2. kMat2x3 sits at [0][1], which gives 2 columns and 3 rows. Both outputs stay as they were
// when the answer is false.
bool MatrixShape(GLenum type, int32_t& rows, int32_t& columns)
{
    for (int32_t c = 0; c < 3; ++c)
        for (int32_t r = 0; r < 3; ++r)
            if (kMatrixTypes[c][r] == type)
            {
                columns = c + 2;
                rows = r + 2;
                return true;
            }
    return false;
}

// A remembered atomic counter that waits for its storage buffer.
struct PendingCounter
{
    int32_t nameId;
    // The uniform's name without the counter suffix; a storage block of the same name claims this
    // entry.
    String name;
    // Binding point of the atomic counter buffer, or -1 when its buffer index was not among those
    // listed.
    int32_t binding;
    // Comes from the uniform offset query, so it is a byte offset inside the counter buffer and
    // not a uniform location.
    int32_t offset;
};

// Scratch memory of one upload: the stack below the limit, the heap above.
class UploadScratch
{
public:
    // The memory is not cleared, so callers fill what they send. They also test As() for null
    // before they write.
    explicit UploadScratch(size_t bytes)
    {
        if (bytes <= sizeof(m_Local))
            m_Data = m_Local;
        else
            m_Data = AllocateTagged(bytes, MemoryCategory::Temporary, 16, __FILE__, __LINE__);
    }
    // Only a heap block is given back; the local array goes with the object.
    ~UploadScratch()
    {
        if (m_Data && m_Data != m_Local)
            FreeTagged(m_Data, MemoryCategory::Temporary);
    }
    // A copy would point into another object's local array or free the same heap block twice, so
    // copying is ruled out.
    UploadScratch(const UploadScratch&) = delete;
    UploadScratch& operator=(const UploadScratch&) = delete;
    template <class T> T* As() { return static_cast<T*>(m_Data); }

private:
    // Aligned to 16 like the heap request, so As() gives the same alignment on both paths.
    alignas(16) uint8_t m_Local[kStackBytes];
    void* m_Data = nullptr;
};

// Booleans count as integers because GL accepts integer uploads for them; everything else takes
// the float path.
bool IsIntegerType(int32_t base)
{
    return base == kValueTypeInt || base == kValueTypeBool || base == kValueTypeUnsignedInt;
}

} // namespace

// Null means the name needs no change. The result is either a static string or a pointer into the
// argument, so the argument has to outlive it. Discovery therefore builds a new String from the
// result before it replaces the string that was passed in.
const char* RenameReservedUniform(const char* name)
{
    for (const ReservedName& reserved : kReservedNames)
        if (std::strcmp(name, reserved.name) == 0)
            return reserved.replacement;
    // Any other renamed identifier carries the prefix, and the original name is simply the text
    // after it.
    if (std::strncmp(name, kGLSLRenamedPrefix, std::strlen(kGLSLRenamedPrefix)) == 0)
        return name + std::strlen(kGLSLRenamedPrefix);
    return nullptr;
}

// ---- discovery ----------------------------------------------------------------------------------

void DiscoverProgramInterface(GLApi& api, GLuint program, DeviceProgramParameters& parameters,
                              ShaderPropertyIdSet* passValue, DynamicArray<GLSLProgram::StorageBinding>* storageOut)
{
    // The order of steps matters: counter buffer bindings are collected before the uniforms that
    // look them up, and storage blocks come after the uniforms so that counters can be paired by
    // name. The program must be linked and in use, because glUniform1i below writes to the current
    // program.
    const GLCaps& caps = api.GetCaps();
    const GLFunctions& gl = api.gl;
    char name[kNameCapacity];

    // 1. Uniform blocks, bound at their own index: built-in, per-instance or ordinary.
    if (caps.uniformBuffers)
    {
        // Counts start at 0 so that a query that writes nothing leaves the loop with no work.
        GLint blocks = 0;
        gl.glGetProgramiv(program, kActiveUniformBlocks, &blocks);
        // Without the name table all ids are -1. The test id >= 0 further down keeps two missing
        // ids from passing as a match.
        const int32_t builtinId = ShaderPropertyNamesExist() ? GetShaderPropertyId(kGLSLBuiltinBlockName) : -1;
        for (GLint i = 0; i < blocks; ++i)
        {
            GLsizei length = 0;
            // Emptied before the call and terminated after it, so a query that writes nothing
            // yields an empty name and not the previous one.
            name[0] = '\0';
            gl.glGetActiveUniformBlockName(program, GLuint(i), kNameCapacity, &length, name);
            name[std::clamp<GLsizei>(length, 0, kNameCapacity - 1)] = '\0';
            GLint size = 0;
            gl.glGetActiveUniformBlockiv(program, GLuint(i), kUniformBlockDataSize, &size);
            const int32_t id = ShaderPropertyNamesExist() ? GetShaderPropertyId(name) : -1;
            const bool builtin = (id >= 0 && id == builtinId) ||
                                 std::strncmp(name, kGLSLBuiltinBlockPrefix, std::strlen(kGLSLBuiltinBlockPrefix)) == 0;
            // The per-instance block is known by its name, like the built-in one.
            const int32_t kind = builtin                                              ? kConstantBufferDeviceFilled
                                 : IsPerInstanceBufferName(name, std::strlen(name)) ? kConstantBufferPerInstance
                                                                                      : kConstantBufferOrdinary;
            parameters.AddConstantBuffer(name, size, i, kind);
            // Block i reads from binding point i, the same number recorded with AddConstantBuffer.
            // The two have to stay equal, or a buffer bound by its recorded index would feed
            // another block.
            gl.glUniformBlockBinding(program, GLuint(i), GLuint(i));
        }
    }

    // 2. Atomic counter buffers, in GL's order.
    DynamicArray<int32_t> counterBindings(MemoryCategory::Temporary);
    // Both the capability and the entry points are tested, since these queries are called through
    // pointers that may be null.
    if (caps.compute && gl.glGetProgramInterfaceiv && gl.glGetProgramResourceiv)
    {
        GLint count = 0;
        gl.glGetProgramInterfaceiv(program, kAtomicCounterBuffer, kActiveResources, &count);
        for (GLint i = 0; i < count; ++i)
        {
            const GLenum property = kBufferBinding;
            GLint binding = 0;
            gl.glGetProgramResourceiv(program, kAtomicCounterBuffer, GLuint(i), 1, &property, 1, nullptr, &binding);
            // Pushed in GL's own order without gaps, so that the buffer index reported for a
            // counter uniform can be used directly as a position in this array.
            counterBindings.PushBack(binding);
        }
    }

    // 3 to 6. Loose and block uniforms.
    std::vector<PendingCounter> counters;
    GLint uniforms = 0;
    gl.glGetProgramiv(program, kActiveUniforms, &uniforms);
    // Next free texture unit. Units are dealt out from 0 in the order GL lists the samplers.
    int32_t textures = 0;
    for (GLint i = 0; i < uniforms; ++i)
    {
        GLsizei length = 0;
        GLint arraySize = 0;
        GLenum type = 0;
        name[0] = '\0';
        gl.glGetActiveUniform(program, GLuint(i), kNameCapacity, &length, &arraySize, &type, name);
        length = std::clamp<GLsizei>(length, 0, kNameCapacity - 1);
        name[length] = '\0';
        // Names starting with "gl_" belong to GLSL itself and cannot be set by the application.
        if (std::strncmp(name, kReservedPrefix, 3) == 0)
            continue;
        GLint location = gl.glGetUniformLocation(program, name);
        GLint blockIndex = -1;
        // Block members and atomic counters have no location. For them the variable is reused for
        // the byte offset, and blockIndex tells the meanings apart: -1 for a real location,
        // otherwise an offset inside that block. The upload functions rely on the same split.
        if (location == -1 && caps.uniformBuffers)
        {
            const GLuint index = GLuint(i);
            gl.glGetActiveUniformsiv(program, 1, &index, kUniformOffset, &location);
            gl.glGetActiveUniformsiv(program, 1, &index, kUniformBlockIndex, &blockIndex);
            // A counter belongs to no uniform block, so its block index is negative. From here on
            // blockIndex may instead be a position in counterBindings, which the atomic counter
            // branch at the end of the loop expects.
            if (blockIndex < 0 && caps.compute)
                gl.glGetActiveUniformsiv(program, 1, &index, kUniformAtomicCounterBufferIndex, &blockIndex);
        }

        // Matrices passed as arrays of vectors.
        const char* plain = name;
        bool emulated = false;
        const size_t prefixLength = std::strlen(kGLSLEmulatedMatrixPrefix);
        // The row digit is at position 10, the column digit at 12 and the real name begins at 13.
        // The length test makes sure that both digits exist before they are read.
        if (size_t(length) > 12 && std::strncmp(name, kGLSLEmulatedMatrixPrefix, prefixLength) == 0)
        {
            const int32_t rows = name[10] - '0';
            const int32_t columns = name[12] - '0';
            // Digits outside 2 to 4 would index past kMatrixTypes; such a uniform stays an
            // ordinary vector array under its full name.
            if (rows >= 2 && rows <= 4 && columns >= 2 && columns <= 4)
            {
                type = kMatrixTypes[columns - 2][rows - 2];
                // GL counts column vectors here, while the parameter counts matrices. With 4
                // columns, an array of 8 vectors becomes 2 matrices, and a single matrix goes from
                // 4 to 1.
                arraySize /= columns;
                plain = name + 13;
                emulated = true;
            }
        }

        // Arrays lose the element suffix; others may be reserved names.
        String cleaned(plain);
        // GL reports an array under the name of its first element. An array of length one is
        // recognised by this suffix alone and keeps size 1, where a plain value gets 0.
        const bool suffixed = cleaned.ends_with(kArraySuffix);
        if (arraySize > 1 || suffixed)
        {
            if (!suffixed)
            {
                char text[kNameCapacity + 64];
                std::snprintf(text, sizeof(text), "The array uniform '%s' has no element suffix", name);
                LogMessage(text, 0, __FILE__, __LINE__, kLogError);
                // The uniform is left out of the parameter set, so no value will be uploaded to
                // it.
                continue;
            }
            cleaned.resize(cleaned.size() - 3);
        }
        else if (const char* renamed = RenameReservedUniform(cleaned.c_str()))
            cleaned = String(renamed);
        else if (cleaned.size() > 3 && cleaned.ends_with("_ST"))
        {
            // A texture's scale and offset: GLSL names cannot hold the
            // companion's own name, so "<sampler>_ST" stands for it.
            const String sampler(cleaned.c_str(), cleaned.size() - 3);
            // The ending alone proves nothing: the name changes only if the part before "_ST" is
            // itself an active uniform of this program. Otherwise "Foo_ST" remains an ordinary
            // vector of that name.
            if (gl.glGetUniformLocation(program, sampler.c_str()) != -1)
                cleaned = sampler + kScaleOffsetSuffix;
        }
        // Points into cleaned, so it must not be used after cleaned changes. The counter branch
        // below shortens cleaned and for that reason reads the string itself.
        const char* uniformName = cleaned.c_str();
        // Only arrays keep their size: a single value has size 0.
        const int32_t size = arraySize > 1 || suffixed ? arraySize : 0;

        int32_t base = 0, components = 0, rows = 0, columns = 0;
        // Plain values and matrices carry blockIndex along, so that block members are kept apart
        // from loose uniforms. The type tests exclude one another, and a type that none of them
        // knows is dropped.
        if (ValueType(type, base, components))
        {
            parameters.AddVectorParam(uniformName, location, size, base, components, blockIndex, passValue);
            continue;
        }
        if (MatrixShape(type, rows, columns))
        {
            // UploadMatrixUniform reads this flag to choose a vector array call, because GL
            // rejects a matrix call on a uniform declared as an array of vectors.
            const uint8_t flags = uint8_t(kValueParameterMatrix | (emulated ? kValueParameterBuiltinFlag : 0));
            parameters.AddMatrixParam(uniformName, location, size, kValueTypeFloat, rows, columns, blockIndex, flags,
                                      passValue);
            continue;
        }
        if (const int32_t dimension = TextureDimension(type))
        {
            // The recorded unit and the one written into the program by glUniform1i must be the
            // same, as textures are later bound by the recorded number.
            const int32_t unit = textures++;
            parameters.AddTextureParam(uniformName, unit, -1, dimension, passValue);
            gl.glUniform1i(location, unit);
            continue;
        }
        if (IsImageType(type))
        {
            GLint unit = 0;
            // The unit is read back from the program and not assigned, in contrast to the texture
            // case above.
            gl.glGetUniformiv(program, location, &unit);
            parameters.AddBoundResourceParam(uniformName, unit, 0, passValue);
            continue;
        }
        if (type == kUnsignedAtomicCounter && caps.compute)
        {
            const size_t suffixLength = std::strlen(kGLSLCounterSuffix);
            // At least one character must remain before the suffix, otherwise there would be no
            // buffer name to pair with. Counters without the suffix are not recorded.
            if (cleaned.size() >= suffixLength + 1 && cleaned.ends_with(kGLSLCounterSuffix))
            {
                cleaned.resize(cleaned.size() - suffixLength);
                // A counter whose buffer index is negative or beyond the collected list gets
                // binding -1.
                const int32_t binding = blockIndex >= 0 && uint32_t(blockIndex) < counterBindings.size()
                                            ? counterBindings[uint32_t(blockIndex)]
                                            : -1;
                const int32_t id = ShaderPropertyNamesExist() ? GetShaderPropertyId(cleaned.c_str()) : -1;
                // Kept aside because the storage block of the same name is read only in the next
                // step.
                counters.push_back({id, cleaned, binding, location});
            }
        }
    }

    // 7. Storage buffers, by binding; counters find their buffer by name.
    DynamicArray<GLSLProgram::StorageBinding> table(MemoryCategory(68));
    // Runs parallel to table, one name for each binding. An empty name marks a binding that no
    // block uses.
    std::vector<String> tableNames;
    if (caps.compute && gl.glGetProgramInterfaceiv && gl.glGetProgramResourceiv && gl.glGetProgramResourceName)
    {
        GLint count = 0;
        gl.glGetProgramInterfaceiv(program, kShaderStorageBlock, kActiveResources, &count);
        for (GLint i = 0; i < count; ++i)
        {
            GLsizei length = 0;
            name[0] = '\0';
            gl.glGetProgramResourceName(program, kShaderStorageBlock, GLuint(i), kNameCapacity, &length, name);
            name[std::clamp<GLsizei>(length, 0, kNameCapacity - 1)] = '\0';
            const GLenum property = kBufferBinding;
            GLint binding = 0;
            gl.glGetProgramResourceiv(program, kShaderStorageBlock, GLuint(i), 1, &property, 1, nullptr, &binding);
            // The table grows to the highest binding seen, so the limit bounds its size and keeps
            // a negative value from becoming a huge index.
            if (binding < 0 || binding >= 4096)
                continue;
            const int32_t id = ShaderPropertyNamesExist() ? GetShaderPropertyId(name) : -1;
            int32_t counterBinding = -1, counterOffset = -1;
            // A claimed counter is removed from the list, so what remains after all blocks are
            // read are the counters without a storage block. The loop stops right after the erase,
            // which shifts the later elements.
            for (size_t c = 0; c < counters.size(); ++c)
                if (counters[c].name == std::string_view(name))
                {
                    counterBinding = counters[c].binding;
                    counterOffset = counters[c].offset;
                    counters.erase(counters.begin() + std::ptrdiff_t(c));
                    break;
                }
            // Fills the gaps up to this binding. If the first block has binding 3, the table grows
            // to 4 entries and 0 to 2 stay as unnamed placeholders.
            while (table.size() <= uint32_t(binding))
            {
                table.PushBack({-1, 0, -1, -1});
                tableNames.emplace_back();
            }
            // The binding is the position, whatever order GL lists the blocks in. If two blocks
            // share a binding, the later one replaces the earlier.
            table[uint32_t(binding)] = {id, binding, counterBinding, counterOffset};
            tableNames[size_t(binding)] = String(name);
        }
    }
    // Walking the table registers the buffers in ascending binding order and leaves out the
    // placeholders.
    for (uint32_t b = 0; b < table.size(); ++b)
        if (!tableNames[b].empty())
            parameters.AddBufferParam(tableNames[b].c_str(), table[b].binding, passValue, table[b].counterBinding,
                                      table[b].counterOffset);
    // Counters that no block claimed still become parameters, with -1 as the buffer's own binding.
    for (const PendingCounter& counter : counters)
        parameters.AddBufferParam(counter.name.c_str(), -1, passValue, counter.binding, counter.offset);
    // The caller gets the table with its placeholders, so it can be indexed by binding.
    if (storageOut)
        *storageOut = table;

    // 8.
    parameters.Finalize();
}

// Reflects a linked program into the parameter set and then announces its constant buffers to the
// device. With no GL API or with program 0 it returns early and leaves the parameters untouched.
void GLSLProgram::PrepareParameters(GLuint program, DeviceProgramParameters& parameters, ShaderPropertyIdSet* passValue)
{
    GLApi* api = GetGLApi();
    if (!api || program == 0)
        return;
    // Has to come before discovery, which assigns texture units with glUniform1i.
    MakeCurrent(*api);
    DiscoverProgramInterface(*api, program, parameters, passValue, &m_Storage);
    GraphicsDevice* device = GetActiveGraphicsDevice();
    // Discovery is complete at this point; without a device only the registration of the blocks is
    // left out.
    if (!device)
        return;
    for (const ConstantBufferInfo& block : parameters.GetConstantBuffers())
        device->RegisterConstantBuffer(block.nameId, block.byteSize, block.kind);
}

// ---- uploads ------------------------------------------------------------------------------------

namespace
{

// Values of one packed element.
uint32_t ElementValues(const ValueParameter& value)
{
    // Matrices travel as 16 floats whatever their shape, and vectors as 4 whatever their width. An
    // array of three two-component vectors therefore takes 12 values. The shadow layout and the
    // step through the packed stream both depend on this count.
    if (value.IsMatrix())
        return 16;
    return value.columnCount == 1 ? 1 : 4;
}

// What the upload functions share while one list is walked. It holds references only, so it must
// not outlive the ApplyValues call that builds it.
struct UploadContext
{
    GLApi& api;
    GLSLProgram& program;
    ConstantBufferSet& buffers;
    // -1 for loose uniforms.
    int32_t bufferIndex;
    // The block's record in the constant-buffer set.
    int32_t record;
};

// Fractions are cut towards zero. Negative input becomes 0 for unsigned targets, since converting
// a negative float of -1 or below to unsigned is undefined in C++: -1.5 gives -1 signed and 0
// unsigned.
void ConvertToIntegers(const float* from, int32_t* to, uint32_t count, int32_t base)
{
    if (base == kValueTypeUnsignedInt)
        for (uint32_t i = 0; i < count; ++i)
            reinterpret_cast<uint32_t*>(to)[i] = from[i] > 0.0f ? uint32_t(from[i]) : 0u;
    else
        for (uint32_t i = 0; i < count; ++i)
            to[i] = int32_t(from[i]);
}

// The count is in array elements, not in words: 2 elements of 3 components read 6 values. Booleans
// go through the signed calls. The unsigned entry points may be null, in which case the uniform is
// left as it is.
void SendIntegers(GLApi& api, GLint location, int32_t components, GLsizei count, const int32_t* values, int32_t base)
{
    const GLFunctions& gl = api.gl;
    if (base == kValueTypeUnsignedInt)
    {
        const GLuint* v = reinterpret_cast<const GLuint*>(values);
        switch (components)
        {
        case 1: if (gl.glUniform1uiv) gl.glUniform1uiv(location, count, v); return;
        case 2: if (gl.glUniform2uiv) gl.glUniform2uiv(location, count, v); return;
        case 3: if (gl.glUniform3uiv) gl.glUniform3uiv(location, count, v); return;
        default: if (gl.glUniform4uiv) gl.glUniform4uiv(location, count, v); return;
        }
    }
    switch (components)
    {
    case 1: gl.glUniform1iv(location, count, values); return;
    case 2: gl.glUniform2iv(location, count, values); return;
    case 3: gl.glUniform3iv(location, count, values); return;
    default: gl.glUniform4iv(location, count, values); return;
    }
}

// value.index is a byte offset when the context names a block and a GL location when it does not.
// Block values go to the constant-buffer set, and only loose values pass through the shadow and on
// to GL.
void UploadScalarUniform(UploadContext& context, int32_t index, const ValueParameter& value, const float* data,
                         uint32_t count)
{
    const bool integer = IsIntegerType(value.dataType);
    if (context.bufferIndex >= 0)
    {
        // No record means there is nowhere to store the block's values. They are dropped here,
        // while ApplyValueList still steps over them.
        if (context.record < 0)
            return;
        // A single value writes just its own 4 bytes, because neighbouring members may occupy the
        // rest of the same 16-byte slot.
        if (value.arraySize <= 0 || count == 1)
        {
            uint32_t word;
            if (integer)
            {
                int32_t converted;
                ConvertToIntegers(data, &converted, 1, value.dataType);
                std::memcpy(&word, &converted, 4);
            }
            else
                std::memcpy(&word, data, 4);
            context.buffers.SetValue(context.record, uint32_t(value.index), &word, 4);
            return;
        }
        // Arrays in a block: one value per 16 bytes, the rest zero.
        for (uint32_t e = 0; e < count; ++e)
        {
            uint32_t slot[4] = {0, 0, 0, 0};
            if (integer)
            {
                int32_t converted;
                ConvertToIntegers(data + e, &converted, 1, value.dataType);
                std::memcpy(&slot[0], &converted, 4);
            }
            else
                std::memcpy(&slot[0], data + e, 4);
            // With a start offset of 32, element 2 lands at 32 + 16 * 2 = 64.
            context.buffers.SetValue(context.record, uint32_t(value.index) + 16 * e, slot, 16);
        }
        return;
    }
    // The comparison uses the packed floats, so an unchanged integer uniform skips the conversion
    // as well as the GL call.
    if (!context.program.UpdateUniformShadow(index, data, count))
        return;
    if (!integer)
    {
        context.api.gl.glUniform1fv(value.index, GLsizei(count), data);
        return;
    }
    UploadScratch scratch(size_t(count) * 4);
    if (!scratch.As<int32_t>())
        return;
    ConvertToIntegers(data, scratch.As<int32_t>(), count, value.dataType);
    SendIntegers(context.api, value.index, 1, GLsizei(count), scratch.As<int32_t>(), value.dataType);
}

void UploadVectorUniform(UploadContext& context, int32_t index, const ValueParameter& value, const float* data,
                         uint32_t count)
{
    // The width chooses the GL call and sizes the scratch memory, so it is held to 1 to 4.
    const int32_t components = std::clamp<int32_t>(value.columnCount, 1, 4);
    const bool integer = IsIntegerType(value.dataType);
    if (context.bufferIndex >= 0)
    {
        if (context.record < 0)
            return;
        for (uint32_t e = 0; e < count; ++e)
        {
            uint32_t words[4];
            if (integer)
                ConvertToIntegers(data + 4 * e, reinterpret_cast<int32_t*>(words), uint32_t(components), value.dataType);
            else
                std::memcpy(words, data + 4 * e, size_t(components) * 4);
            // Elements lie 16 bytes apart, but only the real components are written. A
            // three-component vector at offset 16 fills bytes 16 to 27 and leaves 28 to 31 to
            // whichever member is placed there.
            context.buffers.SetValue(context.record, uint32_t(value.index) + 16 * e, words, uint32_t(components) * 4);
        }
        return;
    }
    // The shadow keeps the four-wide packed form, hence count * 4 and not count * components.
    if (!context.program.UpdateUniformShadow(index, data, count * 4))
        return;
    // Packed elements are four wide; GL wants them at the uniform's own width.
    UploadScratch scratch(size_t(count) * size_t(components) * 4);
    float* packed = scratch.As<float>();
    if (!packed)
        return;
    // Closes the gaps between elements: for two components, element 1 moves from float 4 of the
    // source to float 2 of the scratch.
    for (uint32_t e = 0; e < count; ++e)
        std::memcpy(packed + size_t(e) * components, data + 4 * e, size_t(components) * 4);
    const GLFunctions& gl = context.api.gl;
    if (!integer)
    {
        switch (components)
        {
        case 1: gl.glUniform1fv(value.index, GLsizei(count), packed); return;
        case 2: gl.glUniform2fv(value.index, GLsizei(count), packed); return;
        case 3: gl.glUniform3fv(value.index, GLsizei(count), packed); return;
        default: gl.glUniform4fv(value.index, GLsizei(count), packed); return;
        }
    }
    // Converted in place: both types take 4 bytes, and each value is read before its slot is
    // written.
    int32_t* integers = reinterpret_cast<int32_t*>(packed);
    ConvertToIntegers(packed, integers, count * uint32_t(components), value.dataType);
    SendIntegers(context.api, value.index, components, GLsizei(count), integers, value.dataType);
}

void UploadMatrixUniform(UploadContext& context, int32_t index, const ValueParameter& value, const float* data,
                         uint32_t count)
{
    const bool emulated = (value.flags & kValueParameterBuiltinFlag) != 0;
    const GLFunctions& gl = context.api.gl;
    if (value.rowCount == 4 && value.columnCount == 4)
    {
        if (context.bufferIndex >= 0)
        {
            if (context.record >= 0)
                for (uint32_t e = 0; e < count; ++e)
                    context.buffers.SetValue(context.record, uint32_t(value.index) + 64 * e, data + 16 * e, 64);
            return;
        }
        if (!context.program.UpdateUniformShadow(index, data, count * 16))
            return;
        // An emulated matrix is declared as four vectors, so 2 matrices are sent as 8 vectors. The
        // true matrix call passes 0 for transpose, which means the data is already column by
        // column.
        if (emulated)
            gl.glUniform4fv(value.index, GLsizei(count * 4), data);
        else
            gl.glUniformMatrix4fv(value.index, GLsizei(count), 0, data);
        return;
    }
    if (value.rowCount != 3 || value.columnCount != 3)
        return;
    UploadScratch scratch(size_t(count) * 36);
    float* reduced = scratch.As<float>();
    if (!reduced)
        return;
    // Drops the fourth value of each column and the whole fourth column. Column 1, row 2 of the
    // first matrix moves from data[6] to reduced[5].
    for (uint32_t e = 0; e < count; ++e)
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r)
                reduced[e * 9 + uint32_t(c * 3 + r)] = data[e * 16 + uint32_t(c * 4 + r)];
    if (context.bufferIndex >= 0)
    {
        if (context.record >= 0)
            for (uint32_t e = 0; e < count; ++e)
                context.buffers.SetValue(context.record, uint32_t(value.index) + 36 * e, reduced + 9 * e, 36);
        return;
    }
    // Compares the 16 packed floats of each matrix and not the 9 reduced ones, matching the room
    // that SetUpShadow reserves.
    if (!context.program.UpdateUniformShadow(index, data, count * 16))
        return;
    if (emulated)
        gl.glUniform3fv(value.index, GLsizei(count * 3), reduced);
    else if (gl.glUniformMatrix3fv)
        gl.glUniformMatrix3fv(value.index, GLsizei(count), 0, reduced);
}

} // namespace

// Walks one block of packed values; answers the position after its end word.
const uint8_t* ApplyValueList(UploadContext& context, const ValueParameterArray& list, const uint8_t* packed)
{
    for (;;)
    {
        // Each entry starts with one word: the parameter index in the low half and the element
        // count in the high half. 0x00020005 means 2 elements for parameter 5; if that is a
        // vector, 8 floats follow.
        uint32_t header;
        std::memcpy(&header, packed, 4);
        packed += 4;
        // The signed 16-bit view turns a low half of 0xFFFF into -1, the end word, whatever the
        // high half holds.
        const int16_t index = int16_t(header & 0xFFFF);
        if (index == -1)
            return packed;
        const uint32_t count = header >> 16;
        if (index < 0 || uint32_t(index) >= list.size())
            return packed;
        const ValueParameter& value = list[uint32_t(index)];
        const uint32_t values = count * ElementValues(value);
        // Packed values are 4-byte aligned; copy when the float view would not be.
        const float* data = reinterpret_cast<const float*>(packed);
        if (value.IsMatrix())
            UploadMatrixUniform(context, index, value, data, count);
        else if (value.columnCount == 1)
            UploadScalarUniform(context, index, value, data, count);
        else
            UploadVectorUniform(context, index, value, data, count);
        // Advances by the packed size even if the upload was skipped or dropped, so that the next
        // header is read from the right place.
        packed += size_t(values) * 4;
    }
}

// Lays out one shared array with a range for each loose parameter. Element counts of 1, 3 and 1
// for a scalar, a vector and a matrix give the offsets 0, 1, 13 and the end 29. The ranges follow
// the parameter order, so the list must not change afterwards.
void GLSLProgram::SetUpShadow()
{
    const ValueParameterArray& values = m_Parameters.GetValueParameters();
    // One offset more than parameters: each parameter's room ends where the next starts.
    m_ShadowOffsets.ResizeUninitialized(values.size() + 1);
    // One flag for each parameter, set once a value has been stored; until then a comparison would
    // be against something never sent.
    m_ShadowKnown.ResizeInitialized(values.size());
    uint32_t total = 0;
    for (uint32_t i = 0; i < values.size(); ++i)
    {
        m_ShadowOffsets[i] = total;
        const ValueParameter& value = values[i];
        total += uint32_t(value.GetElementCount()) * ElementValues(value);
    }
    m_ShadowOffsets[values.size()] = total;
    m_Shadow.ResizeInitialized(total);
}

// Answers whether the values have to be sent to GL, and remembers them if so. A caller that gets
// true must go on to upload, or the shadow would no longer match the program.
bool GLSLProgram::UpdateUniformShadow(int32_t parameterIndex, const void* values, uint32_t count)
{
    const uint32_t index = uint32_t(parameterIndex);
    // A parameter without room in the shadow cannot be compared, so it is always sent.
    if (parameterIndex < 0 || index >= m_ShadowKnown.size())
        return true;
    const uint32_t offset = m_ShadowOffsets[index];
    // Cuts the copy at the parameter's own room, which keeps a larger count from running into the
    // next parameter's words.
    const uint32_t stored = std::min(count, m_ShadowOffsets[index + 1] - offset);
    uint32_t* shadow = m_Shadow.data() + offset;
    const size_t bytes = size_t(stored) * 4;
    // Up to 64 words, the size of four 4x4 matrices, are compared bit by bit; larger uploads are
    // sent without comparing. Because bits decide, 0.0 and -0.0 count as different.
    if (count <= 64 && m_ShadowKnown[index] && std::memcmp(shadow, values, bytes) == 0)
        return false;
    std::memcpy(shadow, values, bytes);
    m_ShadowKnown[index] = 1;
    return true;
}

// Reads one packed stream in a fixed order: loose values, one list for each constant buffer,
// textures, then storage buffers. Each part starts where the previous one ended, so whoever writes
// the stream must keep the same order and the same parameter lists.
void GLSLProgram::ApplyValues(OpenGLDevice& device, ConstantBufferSet& constantBuffers, const uint8_t* packed)
{
    GLApi* api = GetGLApi();
    if (m_Program == 0 || !api || !packed)
        return;
    // The glUniform calls act on the program in use, so this must come before the first value.
    MakeCurrent(*api);
    constantBuffers.ClearBindings();
    UploadContext loose{*api, *this, constantBuffers, -1, -1};
    packed = ApplyValueList(loose, m_Parameters.GetValueParameters(), packed);
    const auto& blocks = m_Parameters.GetConstantBuffers();
    for (uint32_t b = 0; b < blocks.size(); ++b)
    {
        const ConstantBufferInfo& block = blocks[b];
        const int32_t record = constantBuffers.Find(uint32_t(block.nameId), int32_t(b), uint32_t(block.byteSize));
        UploadContext context{*api, *this, constantBuffers, int32_t(b), record};
        // Walked even if no record was found, because the position of the next list is known only
        // from this one's end.
        packed = ApplyValueList(context, block.values, packed);
    }
    packed = DeviceProgram::ApplyTextures(packed, device, stage);
    const DynamicArray<BufferParameter>& buffers = m_Parameters.GetBufferParameters();
    for (;;)
    {
        uint32_t parameter, handle;
        std::memcpy(&parameter, packed, 4);
        // The list ends with this single word, while a real entry has two. The handle is therefore
        // read only after the test.
        if (parameter == kBufferBlockEnd)
            break;
        std::memcpy(&handle, packed + 4, 4);
        packed += 8;
        // The entry is already consumed here, so skipping an empty handle or an unknown parameter
        // keeps the stream in step.
        if (handle == 0 || parameter >= buffers.size())
            continue;
        const BufferParameter& buffer = buffers[parameter];
        device.SetComputeBuffer(int32_t(handle), buffer.bindIndex, buffer.extra[0], buffer.extra[1], false, true);
    }
}
