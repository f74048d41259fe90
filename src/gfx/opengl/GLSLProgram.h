#pragma once

#include "core/containers/String.h"
#include "core/memory/DynamicArray.h"
#include "gfx/device/DeviceProgram.h"
#include "gfx/opengl/GLTypes.h"
#include "gfx/shaders/DeviceProgramParameters.h"

#include <cstdint>
#include <string_view>

class ConstantBufferSet;
class GLApi;
class GraphicsDevice;
class OpenGLDevice;
class ShaderPropertyIdSet;
struct GLCaps;

// Stage slots of a program's shaders.
constexpr int32_t kGLSLSlotVertex = 1;
constexpr int32_t kGLSLSlotFragment = 2;
constexpr int32_t kGLSLSlotGeometry = 3;
constexpr int32_t kGLSLSlotHull = 4;
constexpr int32_t kGLSLSlotDomain = 5;
// A slot whose shader failed to compile and was deleted.
constexpr GLuint kGLSLFailedShader = 0xFFFFFFFF;

// Stage kinds of the shader-creation helper.
constexpr int32_t kGLShaderKindVertex = 0;
constexpr int32_t kGLShaderKindHull = 1;
constexpr int32_t kGLShaderKindDomain = 2;
constexpr int32_t kGLShaderKindGeometry = 3;
constexpr int32_t kGLShaderKindFragment = 4;

// The texts a program build uses.
constexpr const char* kGLSLSectionVertex = "VERTEX";
constexpr const char* kGLSLSectionFragment = "FRAGMENT";
constexpr const char* kGLSLSectionGeometry = "GEOMETRY";
constexpr const char* kGLSLSectionHull = "HULL";
constexpr const char* kGLSLSectionDomain = "DOMAIN";
constexpr const char* kGLSLDefaultVersion = "#version 100\n";
constexpr const char* kGLSLHighPrecision = "precision highp float;";
constexpr const char* kGLSLMediumPrecision = "precision mediump float;";
constexpr const char* kGLSLCommonPrefix = "#define GN_SHADER_WORKAROUND 1\n";
// Prefixes and suffixes of uniform names.
constexpr const char* kGLSLBuiltinBlockPrefix = "GannetBuiltins_";
constexpr const char* kGLSLBuiltinBlockName = "GannetPerDraw";
constexpr const char* kGLSLEmulatedMatrixPrefix = "gn_emumat_";
constexpr const char* kGLSLRenamedPrefix = "gn_renamed_";
constexpr const char* kGLSLCounterSuffix = "_counter";

// One built-in vertex input: its name in vertex texts and the channel it reads.
struct VertexInputName
{
    const char* name;
    int32_t channel;
};
constexpr int32_t kVertexInputNameCount = 18;
extern const VertexInputName kVertexInputNames[kVertexInputNameCount];

// What the shader code hands to a program it creates for one pass.
struct GLSLPassInfo
{
    const char* shaderName = "";
    // Where the channels the program reads are stored (may be null).
    uint32_t* vertexInputMask = nullptr;
    // The pass's parameter set, filled from the program (may be null).
    DeviceProgramParameters* parameters = nullptr;
    // Handed to every parameter the discovery adds.
    ShaderPropertyIdSet* passValue = nullptr;
};

// A GPU program of GLSL text for one pass: built once, in its constructor,
// from the pass's combined source or from the binary cache. A program that
// cannot be built stays not supported.
class GLSLProgram : public DeviceProgram
{
public:
    GLSLProgram(int32_t programCode, const char* source, size_t length, GLSLPassInfo& pass);
    ~GLSLProgram() override;

    bool BuildFromCombinedSource(std::string_view source, uint32_t& mask);
    bool Build(const String& vertex, const String& fragment, const String& geometry, const String& hull,
               const String& domain, uint32_t& mask);
    bool LoadCachedProgram(const String& vertex, uint32_t& mask, const char* path);

    // Discovers what the linked program reads into the set and registers a
    // constant buffer for every uniform block.
    void PrepareParameters(GLuint program, DeviceProgramParameters& parameters, ShaderPropertyIdSet* passValue);
    // Makes the program current, with its patch size when it tessellates.
    void MakeCurrent(GLApi& api) const;
    // Uploads one draw's packed values (and binds the storage buffers).
    void ApplyValues(OpenGLDevice& device, ConstantBufferSet& constantBuffers, const uint8_t* packed);
    // Whether GL must be told of a loose value (and the shadow now holds it).
    bool UpdateUniformShadow(int32_t parameterIndex, const void* values, uint32_t count);

    int32_t GetProgramCode() const { return m_Code; }
    GLuint GetGLProgram() const { return m_Program; }
    GLuint GetShader(int32_t slot) const { return m_Shaders[slot]; }
    const DeviceProgramParameters& GetParameters() const { return m_Parameters; }
    bool HasGeometry() const { return m_HasGeometry; }
    bool HasHull() const { return m_HasHull; }
    bool HasDomain() const { return m_HasDomain; }
    bool IsBuilt() const { return m_Built[0] && m_Built[1]; }
    int32_t GetGeometryTopology() const { return m_GeometryTopology; }
    int32_t GetPatchSize() const { return m_PatchSize; }
    uint32_t GetVertexInputMask() const { return m_VertexInputMask; }
    // Storage buffers by binding: the counter binding and offset of each.
    struct StorageBinding
    {
        int32_t nameId;
        int32_t binding;
        int32_t counterBinding;
        int32_t counterOffset;
    };
    const DynamicArray<StorageBinding>& GetStorageBindings() const { return m_Storage; }

private:
    void ReadStageFacts(GLApi& api, bool& ok);
    void SetUpShadow();

    int32_t m_Code = 0;
    DeviceProgramParameters m_Parameters;
    GLuint m_Shaders[6] = {};
    bool m_Built[2] = {};
    bool m_HasGeometry = false;
    bool m_HasHull = false;
    bool m_HasDomain = false;
    GLuint m_Program = 0;
    int32_t m_GeometryTopology = 0;
    int32_t m_PatchSize = 0;
    uint32_t m_VertexInputMask = 0;
    DynamicArray<StorageBinding> m_Storage{MemoryCategory(68)};
    // The last values sent of each loose parameter: an offset into the store
    // (in 32-bit values) and whether anything was sent yet.
    DynamicArray<uint32_t> m_ShadowOffsets{MemoryCategory(68)};
    DynamicArray<uint8_t> m_ShadowKnown{MemoryCategory(68)};
    DynamicArray<uint32_t> m_Shadow{MemoryCategory(68)};
};

// The shader of a vertex text, or 0 when it samples textures on a context
// that cannot (nothing is compiled then).
GLuint CompileVertexShaderSource(GLApi& api, const String& text);
GLuint CompileFragmentShaderSource(GLApi& api, const String& text, bool rewrite);
void PrepareFragmentShaderSource(const String& text, String& out, bool esLevel, bool highPrecision, bool rewrite,
                                 bool prefix);
// Cuts the version and extension lines at the start from the rest.
void SplitShaderHeader(std::string_view text, String& header, String& body);
void InsertCommonShaderPrefix(const String& text, String& out);
// Turns extension directives of vendors the context lacks into ones it has.
void RewriteExtensionDirectives(String& text);
// Binds every built-in input the text names to the next attribute index.
bool BindVertexAttributeLocations(GLApi& api, const String& vertex, uint32_t& mask, GLuint program);
// The replacement of a reserved uniform name, or null.
const char* RenameReservedUniform(const char* name);

// What the linked program reads, into the parameter set (finalised); the
// program must be current. storageOut (may be null) receives the storage
// buffers by binding.
void DiscoverProgramInterface(GLApi& api, GLuint program, DeviceProgramParameters& parameters,
                              ShaderPropertyIdSet* passValue, DynamicArray<GLSLProgram::StorageBinding>* storageOut);

// Installs the constructor of GLSL programs for the OpenGL program kinds.
void InstallGLSLProgramConstructor();
