// GPU skinning through transform feedback: a generated vertex program blends
// up to four bone matrices per vertex and writes the skinned position,
// normal and tangent into the output buffer with rasterisation switched off.

#include "gfx/opengl/GLSkinning.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/opengl/GLBuffer.h"
#include "gfx/opengl/GLCapabilities.h"
#include "gfx/opengl/GLDeviceBuffer.h"
#include "gfx/opengl/GLEnumTables.h"
#include "gfx/opengl/OpenGLDevice.h"
#include "math/Matrix4x4.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

// Computes skinned vertices on the GPU from bone matrices, a source vertex buffer and a buffer of
// bone indices and weights. UploadBoneMatrices fills a holder's storage, QueueSkinningJob finds or
// builds the matching program and records a job, and FlushSkinningJobs draws what is queued. The
// upload has to come first, because a holder without storage is refused. Jobs keep pointers to the
// holder, the buffers and the cached program, so these must live until the flush. The generated
// shader, the rows from WriteBone and the vertex layout in the flush describe the same data and
// have to change together.
constexpr uint32_t kLogError = 1;
constexpr int32_t kStageVertex = 0;
constexpr int32_t kStageFragment = 4;
constexpr int32_t kUniformBufferType = 8;
constexpr GLbitfield kMapWriteInvalidate = 0x2 | 0x8;
constexpr int32_t kBoneTextureRow = 25;
constexpr GLenum kInterleaved = 0x8C8C;
constexpr int32_t kTopologyPoints = 5;
constexpr int32_t kVertexFloat = 0;
constexpr int32_t kVertexInteger = 4;

// ---- storages -----------------------------------------------------------------------------------

class UniformArrayStorage final : public BoneMatrixStorage
{
public:
    explicit UniformArrayStorage(GLApi& api) : m_Api(api) {}
    int32_t GetKind() const override { return kBoneStorageUniformArray; }
    bool Resize(int32_t count) override
    {
        // The limit itself is already refused, matching the strict comparison in
        // UploadBoneMatrices. A false here makes the caller drop this storage and choose another
        // kind.
        if (count >= GetUniformArrayBoneLimit(m_Api.GetCaps().vertexUniformComponents))
            return false;
        m_Rows.resize(size_t(count) * kBoneFloats);
        return true;
    }
    float* Map(int32_t count) override
    {
        // The vector only grows here; m_Count, not the vector's size, decides how much Bind sends.
        if (m_Rows.size() < size_t(count) * kBoneFloats)
            m_Rows.resize(size_t(count) * kBoneFloats);
        m_Count = count;
        return m_Rows.data();
    }
    void Unmap() override {}
    void Bind(GLint location) override
    {
        // Each bone is three vec4 uniforms, so 16 bones send 48. Uniform values belong to the
        // program in use, which is why the flush sets the program before it calls Bind.
        if (location >= 0 && m_Count > 0)
            m_Api.gl.glUniform4fv(location, m_Count * 3, m_Rows.data());
    }
    const float* GetRows() const override { return m_Rows.data(); }

private:
    GLApi& m_Api;
    std::vector<float> m_Rows;
    int32_t m_Count = 0;
};

// Keeps the matrices in a pooled uniform buffer and has no processor-side copy, so GetRows stays
// null. Map may swap the buffer for another one, so its name must be read again at each Bind.
class UniformBufferStorage final : public BoneMatrixStorage
{
public:
    explicit UniformBufferStorage(GLApi& api) : m_Api(api) {}
    ~UniformBufferStorage() override
    {
        if (m_Buffer)
            GetGLBufferPool().Release(m_Buffer);
    }
    int32_t GetKind() const override { return kBoneStorageUniformBuffer; }
    bool Resize(int32_t count) override
    {
        const GLCaps& caps = m_Api.GetCaps();
        // Nothing is allocated here; the buffer is acquired in Map. A block size of 16384 bytes
        // gives 16384 / 48 = 341, so 336 bones pass and 344 do not.
        return caps.uniformBuffers && caps.maxUniformBlockSize / kBoneBytes >= count;
    }
    float* Map(int32_t count) override
    {
        const GLsizeiptr bytes = GLsizeiptr(count) * kBoneBytes;
        // The held buffer is mapped again while the GPU is done with it; one
        // still in flight goes back to the pool, so that none is lost.
        if (m_Buffer && (m_Buffer->IsInFlight() || m_Buffer->GetSize() < bytes))
        {
            GetGLBufferPool().Release(m_Buffer);
            m_Buffer = nullptr;
        }
        if (!m_Buffer)
            m_Buffer = GetGLBufferPool().Acquire(bytes, kUniformBufferType, false);
        if (!m_Buffer)
            return nullptr;
        // The mapping discards the old contents, so matrices from an earlier upload cannot be
        // relied on to persist.
        return static_cast<float*>(m_Buffer->Map(0, bytes, kMapWriteInvalidate));
    }
    void Unmap() override
    {
        if (!m_Buffer)
            return;
        m_Buffer->Unmap();
        m_Buffer->MarkWritten();
    }
    void Bind(GLint) override
    {
        // The location is not needed: GetSkinningProgram has already tied the program's block to
        // binding point 0.
        if (m_Buffer)
            m_Api.BindUniformBufferBase(0, m_Buffer->GetName());
    }
    void AfterDraw() override
    {
        // Records the draw's use of the buffer, which a later Map has to take into account before
        // it writes to the same memory.
        if (m_Buffer)
            m_Buffer->MarkUsed();
    }
    const GLBuffer* GetBuffer() const { return m_Buffer; }

private:
    GLApi& m_Api;
    GLBuffer* m_Buffer = nullptr;
};

// Keeps the matrices in a ring of three textures, one line per bone and one texel per matrix row.
// Map hands out a processor-side copy, Unmap uploads it to the current texture, and AfterDraw
// moves on, so the next upload does not touch the textures of the last two draws.
class TextureStorage final : public BoneMatrixStorage
{
public:
    explicit TextureStorage(GLApi& api) : m_Api(api) {}
    ~TextureStorage() override
    {
        for (GLuint& name : m_Textures)
            m_Api.DeleteTexture(name);
    }
    int32_t GetKind() const override { return kBoneStorageTexture; }
    // Bones run along the height, so the count is what meets the texture limit; the width is fixed
    // at 3.
    bool Resize(int32_t count) override { return count <= GetGraphicsCaps().maxTextureSize; }
    float* Map(int32_t count) override
    {
        m_Copy.resize(size_t(count) * kBoneFloats);
        m_Count = count;
        return m_Copy.data();
    }
    void Unmap() override
    {
        GLuint& name = m_Textures[m_Current];
        // A texture is replaced only when it has too few lines; a larger one is kept and partly
        // overwritten. The test below relies on DeleteTexture resetting the name it gets by
        // reference.
        if (name != 0 && name != kDeletedGLName && m_Rows[m_Current] < m_Count)
            m_Api.DeleteTexture(name);
        if (name == 0 || name == kDeletedGLName)
        {
            name = m_Api.GenAndCreateTexture(kGLTextureKind2D, kBoneTextureRow, 1, 3, m_Count, 1);
            m_Rows[m_Current] = m_Count;
        }
        // The size is 48 bytes per line, three texels of four floats, so 16 bones upload 768
        // bytes.
        m_Api.UploadTextureLevel(name, kGLTextureKind2D, 0, kBoneTextureRow, 0, 3, m_Count, 1,
                                 m_Count * kBoneBytes, m_Copy.data());
    }
    void Bind(GLint) override { m_Api.BindTextureToUnit(0, m_Textures[m_Current], kGLTextureKind2D); }
    void AfterDraw() override
    {
        m_Api.BindTextureToUnit(0, 0, kGLTextureKind2D);
        // Advancing after the draw rather than after the upload means that repeated uploads before
        // one draw reuse the same texture.
        m_Current = (m_Current + 1) % 3;
    }
    const float* GetRows() const override { return m_Copy.data(); }

private:
    GLApi& m_Api;
    GLuint m_Textures[3] = {};
    int32_t m_Rows[3] = {};
    int32_t m_Current = 0;
    int32_t m_Count = 0;
    std::vector<float> m_Copy;
};

// The top three rows of a column-major matrix.
void WriteBone(float* out, const Matrix4x4& matrix)
{
    // The output is row by row, with the translation at indices 3, 7 and 11. The fourth row is
    // dropped, so matrices have to be affine, with 0 0 0 1 there.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column)
            out[row * 4 + column] = matrix.Get(row, column);
}

void LogSkinningFailure(const char* what)
{
    char text[160];
    // snprintf cuts longer messages to fit the array and still terminates them.
    std::snprintf(text, sizeof(text), "GPU skinning: %s", what);
    LogMessage(text, 0, __FILE__, __LINE__, kLogError);
}

} // namespace

// Packs flags from bit 0, influences from bit 16, storage kind from bit 19 and bone count from bit
// 25. Flags 0x83, 4 influences, kind 1 and 64 bones give 0x800C0083. The fields are added, not
// masked, so flags must stay below 0x10000, influences below 8 and the kind below 64 for keys to
// remain distinct.
uint64_t MakeSkinningProgramKey(uint32_t flags, int32_t influences, int32_t storageKind, int32_t boneCount)
{
    return uint64_t(flags) + uint64_t(uint32_t(influences)) * (uint64_t(1) << 16) +
           uint64_t(uint32_t(storageKind)) * (uint64_t(1) << 19) + uint64_t(uint32_t(boneCount)) * (uint64_t(1) << 25);
}

int32_t GetUniformArrayBoneLimit(int32_t vertexUniformComponents)
{
    // Four components make one vec4; ten vec4s are held back and each bone takes three. With 1024
    // components this is (256 - 10) / 3 = 82, so a rounded count of 80 still uses the array and 88
    // does not.
    return (vertexUniformComponents / 4 - 10) / 3;
}

void DestroyBoneMatrixHolder(GLBoneMatrixHolder& holder)
{
    // The storage is deleted through its base class, whose virtual destructor lets each kind give
    // back its buffer or textures. Clearing both fields makes a second call harmless and forces
    // the next upload to choose again.
    if (holder.storage)
        DeleteTagged(holder.storage, kGraphicsDeviceCategory);
    holder.storage = nullptr;
    holder.count = 0;
}

std::string BuildSkinningVertexSource(uint32_t flags, int32_t influences, int32_t boneCount, int32_t storageKind,
                                      bool embedded)
{
    const bool normal = (flags & kSkinNormal) != 0;
    const bool tangent = (flags & kSkinTangent) != 0;
    std::string text = embedded ? "#version 300 es\nprecision highp float;\nprecision highp int;\n" : "#version 330\n";
    text += "#define BONE_COUNT " + std::to_string(std::max(1, boneCount)) + "\n";
    // Attribute locations follow the device's vertex input: position, normal,
    // bone indices, bone weights, tangent, numbered densely in that order.
    int location = 0;
    // Numbers are handed out in call order, so an absent input shifts the later ones down. With a
    // tangent, no normal and 4 influences, position is 0, indices 1, weights 2 and tangent 3. The
    // channel mask in FlushSkinningJobs lists the same inputs in the same ascending order.
    auto input = [&](const char* type, const char* name)
    {
        text += "layout(location = " + std::to_string(location++) + ") in " + type + " " + name + ";\n";
    };
    input("vec3", "inPosition");
    if (normal)
        input("vec3", "inNormal");
    // The indices are integer inputs, so the flush must describe them with the integer vertex
    // format and not as floats.
    const char* indexType = influences == 1 ? "uint" : influences == 2 ? "uvec2" : "uvec4";
    const char* weightType = influences == 2 ? "vec2" : "vec4";
    input(indexType, "inBoneIndices");
    // With one influence the bone counts fully, so neither the shader nor the skin buffer carries
    // a weight.
    if (influences > 1)
        input(weightType, "inBoneWeights");
    if (tangent)
        input("vec4", "inTangent");
    text += "out vec3 outPosition;\n";
    if (normal)
        text += "out vec3 outNormal;\n";
    if (tangent)
        text += "out vec4 outTangent;\n";
    switch (storageKind)
    {
    case kBoneStorageUniformBuffer:
        // In std140 an array of vec4 has a 16-byte step, so the tightly packed floats written
        // through Map line up without padding.
        text += "layout(std140) uniform BoneBlock { vec4 bones[BONE_COUNT * 3]; };\n"
                "vec4 BoneRow(uint bone, int row) { return bones[int(bone) * 3 + row]; }\n";
        break;
    case kBoneStorageTexture:
        text += "uniform highp sampler2D boneTexture;\n"
                "vec4 BoneRow(uint bone, int row) { return texelFetch(boneTexture, ivec2(row, int(bone)), 0); }\n";
        break;
    default:
        text += "uniform vec4 bones[BONE_COUNT * 3];\n"
                "vec4 BoneRow(uint bone, int row) { return bones[int(bone) * 3 + row]; }\n";
        break;
    }
    text += "void main() {\n";
    if (influences == 1)
        text += "  vec4 r0 = BoneRow(inBoneIndices, 0);\n"
                "  vec4 r1 = BoneRow(inBoneIndices, 1);\n"
                "  vec4 r2 = BoneRow(inBoneIndices, 2);\n";
    else
    {
        const int count = influences == 2 ? 2 : 4;
        const char* lanes = "xyzw";
        for (int row = 0; row < 3; ++row)
        {
            // For 2 influences, row 0 becomes inBoneWeights.x * BoneRow(inBoneIndices.x, 0) +
            // inBoneWeights.y * BoneRow(inBoneIndices.y, 0). The weights are not normalised here,
            // so they have to add up to 1 in the buffer.
            text += "  vec4 r" + std::to_string(row) + " = ";
            for (int i = 0; i < count; ++i)
            {
                if (i)
                    text += " + ";
                text += std::string("inBoneWeights.") + lanes[i] + " * BoneRow(inBoneIndices." + lanes[i] + ", " +
                        std::to_string(row) + ")";
            }
            text += ";\n";
        }
    }
    // The w of 1 brings in the translation held in each row's last element. Normals and tangents
    // use only the xyz part, so they are rotated and scaled but not moved, and they are not
    // renormalised.
    text += "  vec4 p = vec4(inPosition, 1.0);\n"
            "  outPosition = vec3(dot(r0, p), dot(r1, p), dot(r2, p));\n";
    if (normal)
        text += "  outNormal = vec3(dot(r0.xyz, inNormal), dot(r1.xyz, inNormal), dot(r2.xyz, inNormal));\n";
    if (tangent)
        text += "  outTangent = vec4(dot(r0.xyz, inTangent.xyz), dot(r1.xyz, inTangent.xyz), "
                "dot(r2.xyz, inTangent.xyz), inTangent.w);\n";
    // The position is a dummy, since rasterisation is off during the flush and only the captured
    // outputs matter.
    text += "  gl_Position = vec4(0.0);\n}\n";
    return text;
}

void GLSkinning::UploadBoneMatrices(GLBoneMatrixHolder& holder, const Matrix4x4* matrices, int32_t count)
{
    // An empty upload leaves the holder's storage, count and earlier matrices as they were.
    if (count <= 0 || !matrices)
        return;
    GLApi& api = m_Device.GetApi();
    const GLCaps& caps = api.GetCaps();
    // 1. Counts move in steps of 8, so that small changes keep the storage.
    const int32_t rounded = (count + 7) & ~7;
    // 13 bones round to 16 and 17 to 24. The rounded count is also part of the program key, so the
    // steps keep the number of generated programs down. A storage that can hold the new count
    // keeps its kind, even if a fresh choice would differ.
    if (rounded != holder.count && holder.storage && !holder.storage->Resize(rounded))
        DestroyBoneMatrixHolder(holder);
    // 2.
    if (!holder.storage)
    {
        // The kinds are tried in order: uniform array, uniform buffer, texture. With 4096 uniform
        // components the array limit is 338, so 336 bones use it; 344 need 16512 bytes, which go
        // to a buffer if the block size allows and to a texture otherwise.
        if (rounded < GetUniformArrayBoneLimit(caps.vertexUniformComponents))
            holder.storage = NewTagged<UniformArrayStorage>(kGraphicsDeviceCategory, api);
        else if (caps.uniformBuffers && caps.maxUniformBlockSize / kBoneBytes >= rounded)
            holder.storage = NewTagged<UniformBufferStorage>(kGraphicsDeviceCategory, api);
        else
            holder.storage = NewTagged<TextureStorage>(kGraphicsDeviceCategory, api);
        if (!holder.storage)
            return;
        holder.storage->Resize(rounded);
    }
    holder.count = rounded;
    // 3.
    float* out = holder.storage->Map(rounded);
    // A storage that gives no memory was not mapped, so Unmap is skipped as well.
    if (!out)
        return;
    // Slots between the given count and the rounded one are not written, so vertices must not
    // index bones beyond the given count.
    const int32_t written = std::min(rounded, count);
    int32_t bone = 0;
    // Bones go in groups of four and the loop below takes the rest: for 13 bones, three groups
    // cover 0 to 11 and the tail writes bone 12.
    for (; bone + 4 <= written; bone += 4)
    {
        WriteBone(out + (bone + 0) * kBoneFloats, matrices[bone + 0]);
        WriteBone(out + (bone + 1) * kBoneFloats, matrices[bone + 1]);
        WriteBone(out + (bone + 2) * kBoneFloats, matrices[bone + 2]);
        WriteBone(out + (bone + 3) * kBoneFloats, matrices[bone + 3]);
    }
    for (; bone < written; ++bone)
        WriteBone(out + bone * kBoneFloats, matrices[bone]);
    holder.storage->Unmap();
}

// Returns a cached program or builds one, and null on failure without caching it, so a later call
// tries again. The pointer stays valid while other programs are added, because map entries do not
// move, and ends with DestroySkinningPrograms. The embedded choice is not in the key, so it must
// be the same on each call for one device.
const GLSkinningProgram* GLSkinning::GetSkinningProgram(uint32_t flags, int32_t influences, int32_t boneCount,
                                                        int32_t storageKind, bool embedded)
{
    // 1.
    const uint64_t key = MakeSkinningProgramKey(flags, influences, storageKind, boneCount);
    if (const auto found = m_Programs.find(key); found != m_Programs.end())
        return &found->second;
    GLApi& api = m_Device.GetApi();
    // 2.
    if (m_FragmentShader == 0)
    {
        const char* fragment = embedded ? "#version 300 es\nprecision mediump float;\nout vec4 color;\n"
                                          "void main() { color = vec4(0.0); }\n"
                                        : "#version 330\nout vec4 color;\nvoid main() { color = vec4(0.0); }\n";
        GLuint shader = api.CreateShader(kStageFragment, fragment);
        if (shader == 0 || !api.CheckShaderCompile(shader))
        {
            LogSkinningFailure("the fragment program does not compile");
            return nullptr;
        }
        // One fragment shader is shared by all the programs and stored only once it has compiled,
        // so a failed attempt is repeated on the next build.
        m_FragmentShader = shader;
    }
    // 3.
    const std::string source = BuildSkinningVertexSource(flags, influences, boneCount, storageKind, embedded);
    GLuint vertex = api.CreateShader(kStageVertex, source.c_str());
    if (vertex == 0 || !api.CheckShaderCompile(vertex))
    {
        LogSkinningFailure("the vertex program does not compile");
        return nullptr;
    }
    // 4.
    GLuint program = api.CreateProgram();
    api.gl.glAttachShader(program, vertex);
    api.gl.glAttachShader(program, m_FragmentShader);
    // The order here is the order of the data in each output vertex: 12 bytes of position, 12 of
    // normal, 16 of tangent, 40 with all three. Leaving a flag out closes the gap.
    const char* outputs[3];
    GLsizei outputCount = 0;
    if (flags & kSkinPosition)
        outputs[outputCount++] = "outPosition";
    if (flags & kSkinNormal)
        outputs[outputCount++] = "outNormal";
    if (flags & kSkinTangent)
        outputs[outputCount++] = "outTangent";
    // The captured outputs take effect at the next link, so this call has to come before
    // LinkProgram.
    api.gl.glTransformFeedbackVaryings(program, outputCount, outputs, kInterleaved);
    api.LinkProgram(program);
    if (!api.CheckProgramLink(program))
    {
        LogSkinningFailure("the program does not link");
        api.DeleteShader(vertex);
        return nullptr;
    }
    // 5.
    GLSkinningProgram entry;
    entry.program = program;
    entry.vertexShader = vertex;
    if (storageKind == kBoneStorageUniformBuffer)
    {
        // A block that is not found yields the invalid index with all bits set, which turns into
        // -1 here and fails the test below.
        entry.location = GLint(api.gl.glGetUniformBlockIndex(program, "BoneBlock"));
        if (entry.location >= 0)
            api.gl.glUniformBlockBinding(program, GLuint(entry.location), 0);
    }
    else
    {
        entry.location = api.gl.glGetUniformLocation(program, storageKind == kBoneStorageTexture ? "boneTexture"
                                                                                                : "bones");
        if (storageKind == kBoneStorageTexture)
        {
            // glUniform1i acts on the program in use, so it is made current first. The sampler
            // reads unit 0, the one TextureStorage binds to.
            api.UseProgram(program, false);
            api.gl.glUniform1i(entry.location, 0);
        }
    }
    // 6.
    return &m_Programs.emplace(key, entry).first->second;
}

bool GLSkinning::QueueSkinningJob(DeviceBuffer* source, int32_t stride, DeviceBuffer* skin, GLBoneMatrixHolder& holder,
                                  DeviceBuffer* output, int32_t vertexCount, int32_t influences, uint32_t flags,
                                  bool flush)
{
    // Three influences are refused because the shader inputs and the skin buffer layouts exist for
    // 1, 2 and 4.
    if (!source || !skin || !output || !holder.storage || vertexCount <= 0 ||
        (influences != 1 && influences != 2 && influences != 4))
        return false;
    const int32_t level = m_Device.GetApi().GetCaps().level;
    // The program is built for the holder's rounded count and storage kind at this moment, while
    // the flush binds whatever storage the holder has then. Levels 1 to 4 get the embedded shader
    // text.
    const GLSkinningProgram* program =
        GetSkinningProgram(flags, influences, holder.count, holder.storage->GetKind(), level >= 1 && level <= 4);
    if (!program)
    {
        // The output keeps what it last held; the failure is said once.
        if (!m_FailureLogged)
            LogSkinningFailure("a mesh keeps its last skinned vertices");
        m_FailureLogged = true;
        return false;
    }
    // Sorting by program name puts jobs that share a program next to each other, at the price of
    // running them out of queue order across programs. A job must therefore not depend on the
    // output of another one in the same flush.
    m_Jobs.emplace(program->program, Job{source, stride, skin, output, vertexCount, flags, influences, &holder, program});
    if (flush)
        FlushSkinningJobs();
    return true;
}

void GLSkinning::FlushSkinningJobs()
{
    if (m_Jobs.empty())
        return;
    GLApi& api = m_Device.GetApi();
    // 1.
    api.Enable(kGLCapRasterizerDiscard);
    // 2.
    for (auto& entry : m_Jobs)
    {
        Job& job = entry.second;
        auto* output = static_cast<GLDeviceBuffer*>(job.output);
        // The size is raised to at least 1, so an empty output buffer does not ask for zero bytes.
        output->EnsureGLBuffer(std::max(1, job.output->size));
        GLBuffer* target = output->GetGLBuffer();
        // Without a target the job is dropped, and the queue is still cleared at the end.
        if (!target)
            continue;
        api.BindTransformFeedbackBufferBase(0, target->GetName());
        m_Device.GetStateCache().SetProgram(job.program->program, false, 0);
        job.holder->storage->Bind(job.program->location);

        VertexChannelLayout layout{};
        const bool normal = (job.flags & kSkinNormal) != 0;
        const bool tangent = (job.flags & kSkinTangent) != 0;
        // Position and bone indices, bits 0 and 4, are there in every job; the other bits follow
        // the flags and the influences. Each bit matches the channel of the same number in the
        // layout.
        uint32_t mask = 1u | (1u << 4);
        layout.channels[0] = {0, 0, uint8_t(kVertexFloat), 3};
        if (normal)
        {
            layout.channels[1] = {0, 12, uint8_t(kVertexFloat), 3};
            mask |= 1u << 1;
        }
        if (tangent)
        {
            // The source vertex has to start with position, then normal, then tangent, tightly
            // packed: the tangent sits at byte 24 after a normal and at byte 12 without one.
            // Anything after that is skipped by the stride.
            layout.channels[7] = {0, uint8_t(normal ? 24 : 12), uint8_t(kVertexFloat), 4};
            mask |= 1u << 7;
        }
        // Weights come first in the skin buffer and the indices follow, so the offset equals the
        // size of the weights: 2 floats make 8 bytes and 4 make 16.
        const uint8_t indexOffset = job.influences == 1 ? 0 : job.influences == 2 ? 8 : 16;
        layout.channels[4] = {1, indexOffset, uint8_t(kVertexInteger), uint8_t(job.influences)};
        if (job.influences > 1)
        {
            layout.channels[5] = {1, 0, uint8_t(kVertexFloat), uint8_t(job.influences)};
            mask |= 1u << 5;
        }
        // Weights and indices take 4 bytes per influence each: 8 + 8 = 16 for two, 16 + 16 = 32
        // for four, and just the 4-byte index for one.
        const int32_t skinStride = job.influences == 1 ? 4 : job.influences == 2 ? 16 : 32;
        const GLDrawStream streams[2] = {{job.source, job.stride, 0}, {job.skin, skinStride, 0}};
        m_Device.SetUpVertexArrays(mask, layout, streams, 0, 2, 0);
        // Points give one captured vertex per input vertex, in the same order, so the output can
        // go on using the mesh's index buffer.
        api.DrawTransformFeedback(kTopologyPoints, job.vertexCount);
        job.holder->storage->AfterDraw();
        target->MarkWritten();
    }
    // 3.
    m_Jobs.clear();
    // Rasterisation has to come back on, or later ordinary draws would produce no pixels. The
    // binding points are cleared too, so the last job's buffers do not stay attached.
    api.Disable(kGLCapRasterizerDiscard);
    if (api.GetCaps().uniformBufferBindings > 0)
        api.BindUniformBufferBase(0, 0);
    api.BindTransformFeedbackBufferBase(0, 0);
}

void GLSkinning::DestroySkinningPrograms()
{
    GLApi& api = m_Device.GetApi();
    // Jobs hold pointers into m_Programs, so they go before the entries do. Queued work is
    // dropped, not drawn.
    m_Jobs.clear();
    if (m_FragmentShader != 0)
        api.DeleteShader(m_FragmentShader);
    // Zero makes the next GetSkinningProgram call compile the fragment shader again, so skinning
    // can be used after this.
    m_FragmentShader = 0;
    for (auto& entry : m_Programs)
    {
        api.DeleteProgram(entry.second.program);
        api.DeleteShader(entry.second.vertexShader);
    }
    m_Programs.clear();
}

// ---- the device's skin objects ------------------------------------------------------------------

DeviceSkinObject* OpenGLDevice::CreateSkinObject()
{
    // The handle is an opaque cast of the holder, and the other skin methods cast it back. It
    // starts without storage, so jobs with it are refused until matrices have been set.
    return reinterpret_cast<DeviceSkinObject*>(NewTagged<GLBoneMatrixHolder>(kGraphicsDeviceCategory));
}

void OpenGLDevice::DeleteSkinObject(DeviceSkinObject* skin)
{
    auto* holder = reinterpret_cast<GLBoneMatrixHolder*>(skin);
    if (!holder)
        return;
    // The holder has no destructor that frees its storage, so the storage must go first. No queued
    // job may still refer to the holder at this point.
    DestroyBoneMatrixHolder(*holder);
    DeleteTagged(holder, kGraphicsDeviceCategory);
}

void OpenGLDevice::SetSkinBoneMatrices(DeviceSkinObject* skin, const Matrix4x4* matrices, int32_t count)
{
    if (auto* holder = reinterpret_cast<GLBoneMatrixHolder*>(skin))
        m_Skinning.UploadBoneMatrices(*holder, matrices, count);
}

void OpenGLDevice::SkinOnGpu(const void* skinBuffer, DeviceBuffer* source, DeviceSkinObject* skin, DeviceBuffer* destination,
                             int32_t vertexCount, int32_t stride, int32_t influences, int32_t flags, uint8_t flush)
{
    auto* holder = reinterpret_cast<GLBoneMatrixHolder*>(skin);
    // Without transform feedback the call does nothing and the destination keeps its contents. The
    // result of queueing is not passed on either.
    if (!holder || !m_Api.GetCaps().transformFeedback)
        return;
    // The skin buffer arrives as an untyped pointer but has to be a DeviceBuffer; constness is
    // removed because Job stores plain pointers.
    auto* weights = const_cast<DeviceBuffer*>(static_cast<const DeviceBuffer*>(skinBuffer));
    m_Skinning.QueueSkinningJob(source, stride, weights, *holder, destination, vertexCount,
                                influences, uint32_t(flags), flush != 0);
}
