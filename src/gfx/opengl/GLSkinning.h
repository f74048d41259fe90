#pragma once

#include "gfx/opengl/GLTypes.h"

#include <cstdint>
#include <map>
#include <string>

class GLApi;
class GLBuffer;
class OpenGLDevice;
struct Matrix4x4;
struct DeviceBuffer;

// Input flags of a skinning job: position, normal and tangent.
constexpr uint32_t kSkinPosition = 0x1;
constexpr uint32_t kSkinNormal = 0x2;
constexpr uint32_t kSkinTangent = 0x80;

// Where the bone matrices live.
constexpr int32_t kBoneStorageUniformArray = 0;
constexpr int32_t kBoneStorageUniformBuffer = 1;
constexpr int32_t kBoneStorageTexture = 2;

// One bone is the top three rows of its matrix: 12 floats.
constexpr int32_t kBoneFloats = 12;
constexpr int32_t kBoneBytes = kBoneFloats * 4;

// The key of a generated program, in 64 bits so the bone count never reaches the other fields.
uint64_t MakeSkinningProgramKey(uint32_t flags, int32_t influences, int32_t storageKind, int32_t boneCount);
// The vertex program of a combination of inputs.
std::string BuildSkinningVertexSource(uint32_t flags, int32_t influences, int32_t boneCount, int32_t storageKind,
                                      bool embedded);
// The most bones a plain uniform array holds on the context (the array is used below it).
int32_t GetUniformArrayBoneLimit(int32_t vertexUniformComponents);

// The bone matrices of one skinned mesh on the GPU.
class BoneMatrixStorage
{
public:
    virtual ~BoneMatrixStorage() = default;
    virtual int32_t GetKind() const = 0;
    // False when the storage cannot hold the count.
    virtual bool Resize(int32_t count) = 0;
    // Space for count x 12 floats.
    virtual float* Map(int32_t count) = 0;
    virtual void Unmap() = 0;
    virtual void Bind(GLint location) = 0;
    virtual void AfterDraw() {}
    // The processor-side copy of the rows, where the storage keeps one.
    virtual const float* GetRows() const { return nullptr; }
};

// What a skinned mesh holds: its storage and the bone count it was sized for.
struct GLBoneMatrixHolder
{
    BoneMatrixStorage* storage = nullptr;
    int32_t count = 0;
};
void DestroyBoneMatrixHolder(GLBoneMatrixHolder& holder);

struct GLSkinningProgram
{
    GLuint program = 0;
    GLuint vertexShader = 0;
    // The bone uniform's location or the bone block's index.
    GLint location = -1;
};

// The device's GPU skinning: generated programs per input combination, the
// queue of jobs and its flush through transform feedback.
class GLSkinning
{
public:
    explicit GLSkinning(OpenGLDevice& device) : m_Device(device) {}
    GLSkinning(const GLSkinning&) = delete;
    GLSkinning& operator=(const GLSkinning&) = delete;

    void UploadBoneMatrices(GLBoneMatrixHolder& holder, const Matrix4x4* matrices, int32_t count);
    const GLSkinningProgram* GetSkinningProgram(uint32_t flags, int32_t influences, int32_t boneCount,
                                                int32_t storageKind, bool embedded);
    // False (nothing queued) when the job's program cannot be built.
    bool QueueSkinningJob(DeviceBuffer* source, int32_t stride, DeviceBuffer* skin, GLBoneMatrixHolder& holder,
                          DeviceBuffer* output, int32_t vertexCount, int32_t influences, uint32_t flags, bool flush);
    void FlushSkinningJobs();
    void DestroySkinningPrograms();

    size_t GetProgramCount() const { return m_Programs.size(); }
    size_t GetQueuedJobCount() const { return m_Jobs.size(); }

private:
    struct Job
    {
        DeviceBuffer* source;
        int32_t stride;
        DeviceBuffer* skin;
        DeviceBuffer* output;
        int32_t vertexCount;
        uint32_t flags;
        int32_t influences;
        GLBoneMatrixHolder* holder;
        const GLSkinningProgram* program;
    };

    OpenGLDevice& m_Device;
    std::map<uint64_t, GLSkinningProgram> m_Programs;
    // Ordered by program, in queue order within one program.
    std::multimap<GLuint, Job> m_Jobs;
    GLuint m_FragmentShader = 0;
    bool m_FailureLogged = false;
};
