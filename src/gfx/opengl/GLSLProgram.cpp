/*
 * Turns a pass's combined GLSL text into a linked GL program. The constructor drives the whole
 * build: the text is cut into stage texts, a cached binary is tried, and failing that the stages
 * are edited for the context, compiled, given attribute locations and linked. Only then are the
 * program's parameters discovered and its texture count checked against the context. The program
 * id is the state the steps share: a failed step leaves it at 0, and the program stays
 * unsupported. The device layer reaches this through a registered constructor, then copies the
 * parameters and the vertex channel mask to its caller.
 */
#include "gfx/opengl/GLSLProgram.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/opengl/GLApi.h"
#include "gfx/opengl/GLCapabilities.h"
#include "gfx/opengl/GLProgramBinaryCache.h"
#include "gfx/opengl/OpenGLDevice.h"
#include "gfx/shaders/ProgramSources.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{

constexpr uint32_t kLogError = 1;
// An error without a stack trace.
constexpr uint32_t kLogErrorNoStack = 0x11;
// These values go straight to glGetProgramiv, or are compared with what it returns, so they must
// stay equal to GL's own enum values.
constexpr GLenum kGeometryInputType = 0x8917;
constexpr GLenum kTessControlOutputVertices = 0x8E75;
constexpr GLenum kPoints = 0x0000;
constexpr GLenum kLines = 0x0001;
constexpr GLenum kLineStrip = 0x0003;
constexpr GLenum kTriangles = 0x0004;
constexpr GLenum kTriangleStrip = 0x0005;
constexpr const char kTrimmed[] = " \t\n";
// Texture sampling in a vertex text (9 and 5 characters).
constexpr const char* kVertexTextureTokens[2] = {"sampler2D", "tex2D"};
constexpr const char* kPrecisionTerminator = "\n";
// The extension rewrite: markers (17 and 18 characters), the directive
// keyword (11) and the vendor prefixes (6 and 7).
constexpr const char* kRewriteMarkers[2] = {"#extension GL_NV_", "#extension GL_EXT_"};
constexpr const char* kExtensionKeyword = "#extension ";
constexpr const char* kBlankedVendor = "GL_NV_";
constexpr const char* kRenamedVendor = "GL_EXT_";

bool Contains(std::string_view text, std::string_view token)
{
    return text.find(token) != std::string_view::npos;
}

// Levels 1 to 4 count as ES here. They decide whether a missing version line and a missing default
// float precision are added to the texts.
bool IsESLevel(int32_t level)
{
    return level >= 1 && level <= 4;
}

// Strips spaces, tabs and newlines from both ends, but not carriage returns. Text made only of
// those characters gives an empty string.
String Trim(const String& text)
{
    const std::string_view view(text);
    const size_t first = view.find_first_not_of(kTrimmed);
    if (first == std::string_view::npos)
        return String();
    const size_t last = view.find_last_not_of(kTrimmed);
    return String(view.substr(first, last - first + 1));
}

// GLSL wants the version directive ahead of other code, so the default goes at the very front. A
// "#version" anywhere in the text counts as present, even inside a comment.
void PrependVersionWhenMissing(String& text)
{
    if (Contains(text, "#version"))
        return;
    String result(kGLSLDefaultVersion);
    result.append(text);
    text = result;
}

// Skips both values that name no GL object: 0 for a slot never filled, and the failure marker for
// one whose compile failed.
void DeleteShaderSlot(GLApi& api, GLuint& shader)
{
    if (shader != 0 && shader != kGLSLFailedShader)
        api.DeleteShader(shader);
}

int32_t AttributeLimit(const GLCaps& caps)
{
    return std::min(caps.vertexAttributes, kGLVertexAttributes);
}

} // namespace

// Table order decides attribute indices: BindVertexAttributeLocations numbers the names it finds
// from top to bottom, so reordering rows moves locations. The channel is separate and may repeat,
// as in_POSITION0, _glesVertex and gn_Vertex all read channel 0.
const VertexInputName kVertexInputNames[kVertexInputNameCount] = {
    {"in_POSITION0", 0},        {"in_NORMAL0", 1},          {"in_COLOR0", 2},
    {"in_TEXCOORD0", 3},        {"in_TEXCOORD1", 4},        {"in_TEXCOORD2", 5},
    {"in_TEXCOORD3", 6},        {"in_TANGENT0", 7},         {"_glesVertex", 0},
    {"_glesNormal", 1},         {"_glesColor", 2},          {"_glesMultiTexCoord0", 3},
    {"_glesMultiTexCoord1", 4}, {"_glesMultiTexCoord2", 5}, {"_glesMultiTexCoord3", 6},
    {"_glesTANGENT", 7},        {"gn_Vertex", 0},           {"gn_Normal", 1},
};

// ---- text edits --------------------------------------------------------------------------------

void SplitShaderHeader(std::string_view text, String& header, String& body)
{
    size_t at = 0;
    const size_t size = text.size();
    for (;;)
    {
        while (at < size && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n'))
            ++at;
        if (at >= size)
            break;
        const std::string_view rest = text.substr(at);
        // Three letters after the '#' are enough to tell the directives apart. Any other
        // directive, such as #define, ends the header and belongs to the body.
        if (rest.size() >= 4 && rest[0] == '#' && (rest.substr(1, 3) == "ver" || rest.substr(1, 3) == "ext"))
        {
            while (at < size && text[at] != '\r' && text[at] != '\n')
                ++at;
            continue;
        }
        break;
    }
    if (at >= size)
    {
        // Only header lines: the text stays whole.
        header = String(text);
        body.clear();
        return;
    }
    header = String(text.substr(0, at));
    body = String(text.substr(at));
}

// The prefix is a #define, which may not come before #version, so it goes between header and body
// rather than at the front.
void InsertCommonShaderPrefix(const String& text, String& out)
{
    String header, body;
    SplitShaderHeader(text, header, body);
    out = header;
    out.append(kGLSLCommonPrefix);
    out.append(body);
}

void RewriteExtensionDirectives(String& text)
{
    // Only texts with a marker spelled with a single space get past this test. After that, the
    // loop visits all the extension directives and also accepts extra spaces or tabs before the
    // name.
    if (!Contains(text, kRewriteMarkers[0]) && !Contains(text, kRewriteMarkers[1]))
        return;
    LogFormat("The shader asks for vendor extensions this context does not offer;\n");
    LogFormat("its extension directives are rewritten to the ones the context has\n");
    LogFormat("and the shader is compiled again.\n");
    const std::string_view keyword(kExtensionKeyword);
    const std::string_view blanked(kBlankedVendor);
    const std::string_view renamed(kRenamedVendor);
    size_t at = 0;
    for (;;)
    {
        const std::string_view view(text);
        const size_t found = view.find(keyword, at);
        if (found == std::string_view::npos)
            return;
        size_t name = found + keyword.size();
        while (name < text.size() && (text[name] == ' ' || text[name] == '\t'))
            ++name;
        const std::string_view rest = std::string_view(text).substr(name);
        if (rest.starts_with(blanked))
        {
            text[name + 3] = ' ';
            text[name + 4] = ' ';
            text[name + 5] = ' ';
        }
        else if (rest.starts_with(renamed))
        {
            // Overwrites three letters in place, so the length and later positions do not change:
            // "GL_EXT_foo" becomes "GL_ARB_foo".
            text[name + 3] = 'A';
            text[name + 4] = 'R';
            text[name + 5] = 'B';
        }
        // Continuing just past the keyword means the same directive is not found again, which is
        // what ends the loop.
        at = found + keyword.size();
    }
}

// Applies up to three edits in a fixed order. Both insertions go directly after the header, so the
// one made last ends up first: header, common prefix, precision line, body. The rewrite comes last
// and works on the assembled text.
void PrepareFragmentShaderSource(const String& text, String& out, bool esLevel, bool highPrecision, bool rewrite,
                                 bool prefix)
{
    out = text;
    // A text that already holds either precision statement, spelled exactly so, keeps its own
    // choice. ES fragment shaders have no default float precision, so without one of these a plain
    // float declaration would not compile.
    if (esLevel && !Contains(text, kGLSLHighPrecision) && !Contains(text, kGLSLMediumPrecision))
    {
        String header, body;
        SplitShaderHeader(text, header, body);
        out = header;
        out.append(highPrecision ? kGLSLHighPrecision : kGLSLMediumPrecision);
        out.append(kPrecisionTerminator);
        out.append(body);
    }
    if (prefix)
    {
        String prefixed;
        InsertCommonShaderPrefix(out, prefixed);
        out = prefixed;
    }
    if (rewrite)
        RewriteExtensionDirectives(out);
}

// The sampling test is a plain substring search, so a token in a comment or an unused function
// also makes the text count as sampling.
GLuint CompileVertexShaderSource(GLApi& api, const String& text)
{
    const GLCaps& caps = api.GetCaps();
    if (!caps.vertexTextureFetch &&
        (Contains(text, kVertexTextureTokens[0]) || Contains(text, kVertexTextureTokens[1])))
    {
        LogMessage("The vertex shader samples textures, which this context cannot do in vertex shaders", 0,
                   __FILE__, __LINE__, kLogError);
        return 0;
    }
    if (caps.commonShaderPrefix)
    {
        String prefixed;
        InsertCommonShaderPrefix(text, prefixed);
        return api.CreateShader(kGLShaderKindVertex, prefixed.c_str());
    }
    return api.CreateShader(kGLShaderKindVertex, text.c_str());
}

// Build calls this first with rewrite off, and a second time with it on only if that compile
// failed and the context asks for the rewrite.
GLuint CompileFragmentShaderSource(GLApi& api, const String& text, bool rewrite)
{
    const GLCaps& caps = api.GetCaps();
    String prepared;
    PrepareFragmentShaderSource(text, prepared, IsESLevel(api.GetLevel()), caps.highFloatFragmentPrecision,
                                rewrite, caps.commonShaderPrefix);
    return api.CreateShader(kGLShaderKindFragment, prepared.c_str());
}

// Gives each name found in the text the next free index, not its channel number. A text naming
// in_POSITION0 and in_TEXCOORD0 gets locations 0 and 1, while the mask gets bits 0 and 3, which is
// 9. Names are matched as substrings. On failure the bits and bindings made so far remain, so the
// caller has to discard the program.
bool BindVertexAttributeLocations(GLApi& api, const String& vertex, uint32_t& mask, GLuint program)
{
    const int32_t limit = AttributeLimit(api.GetCaps());
    int32_t next = 0;
    for (const VertexInputName& input : kVertexInputNames)
    {
        if (!Contains(vertex, input.name))
            continue;
        // Tested only once another input is found, so a text that uses exactly the limit still
        // succeeds.
        if (next >= limit)
        {
            char text[160];
            std::snprintf(text, sizeof(text), "The vertex shader uses more inputs than the %d attributes of this context",
                          int(limit));
            LogMessage(text, 0, __FILE__, __LINE__, kLogError);
            return false;
        }
        api.gl.glBindAttribLocation(program, GLuint(next), input.name);
        mask |= 1u << input.channel;
        ++next;
    }
    return true;
}

// ---- the program --------------------------------------------------------------------------------

GLSLProgram::GLSLProgram(int32_t programCode, const char* source, size_t length, GLSLPassInfo& pass)
    : m_Code(programCode)
{
    stage = kProgramStageLinked;
    if (!source || length == 0)
        return;
    // Set before any work and cleared only after the last check, so each early return below leaves
    // the program unsupported.
    unsupported = true;
    uint32_t mask = 0;
    const bool built = BuildFromCombinedSource(std::string_view(source, length), mask);
    m_VertexInputMask = mask;
    // Written even when the build fails, so the caller's word always receives a value once there
    // is source text.
    if (pass.vertexInputMask)
        *pass.vertexInputMask = mask;
    const char* name = pass.shaderName ? pass.shaderName : "";
    if (!built)
    {
        LogFormat("The GLSL program of shader '%s' could not be built\n", name);
        return;
    }
    // Discovery needs a set to fill. Without one from the pass a local set stands in, and the
    // member copy below keeps the result either way.
    DeviceProgramParameters local;
    DeviceProgramParameters& set = pass.parameters ? *pass.parameters : local;
    PrepareParameters(m_Program, set, pass.passValue);
    m_Parameters.CopyFrom(set);
    SetUpShadow();
    GLApi* api = GetGLApi();
    const int32_t units = api ? std::min(api->GetCaps().textureUnits, kGLTextureUnits) : kGLTextureUnits;
    // Having more texture parameters than units leaves the program unsupported, although it linked
    // and its parameters are already filled in.
    if (int32_t(m_Parameters.GetTextureParameters().size()) <= units)
    {
        unsupported = false;
        return;
    }
    LogFormat("Shader '%s' uses more textures than the %d units of this context\n", name, int(units));
}

// Shader objects stay in their slots after linking and are released here together with the
// program. If the GL interface is already gone, nothing is deleted.
GLSLProgram::~GLSLProgram()
{
    GLApi* api = GetGLApi();
    if (!api)
        return;
    for (GLuint& shader : m_Shaders)
        DeleteShaderSlot(*api, shader);
    if (m_Program != 0)
        api->DeleteProgram(m_Program);
}

bool GLSLProgram::BuildFromCombinedSource(std::string_view source, uint32_t& mask)
{
    String common(source);
    String left;
    String sections[5];
    // Vertex, fragment, geometry, domain, hull: each cut from what the one
    // before left over, so the common text remains at the end.
    const char* names[5] = {kGLSLSectionVertex, kGLSLSectionFragment, kGLSLSectionGeometry, kGLSLSectionDomain,
                            kGLSLSectionHull};
    for (int i = 0; i < 5; ++i)
    {
        // The remainder goes to a second string and is copied back afterwards, so the text being
        // cut is not overwritten during the call.
        sections[i] = ExtractMarkedBlocks(names[i], common, &left);
        common = left;
    }
    auto withCommon = [&](const String& section, bool always) {
        // An optional section of two characters or fewer, such as a lone line break, counts as
        // absent. It must return empty before the common text is added, or Build would see a
        // non-empty text and take the stage as present.
        if (!always && section.size() <= 2)
            return String();
        String text(common);
        text.append(section);
        return Trim(text);
    };
    const String vertex = withCommon(sections[0], true);
    const String fragment = withCommon(sections[1], true);
    const String geometry = withCommon(sections[2], false);
    const String domain = withCommon(sections[3], false);
    const String hull = withCommon(sections[4], false);
    // Build takes hull before domain, while the sections were cut with domain first, so the order
    // here differs from the array on purpose.
    return Build(vertex, fragment, geometry, hull, domain, mask);
}

// Tries the binary cache first and compiles only on a miss. Both ways end with the stage flags and
// the facts read from the linked program. An empty geometry, hull or domain text means the program
// lacks that stage.
bool GLSLProgram::Build(const String& vertexText, const String& fragmentText, const String& geometry,
                        const String& hull, const String& domain, uint32_t& mask)
{
    GLApi* apiPointer = GetGLApi();
    if (!apiPointer)
        return false;
    GLApi& api = *apiPointer;
    const GLCaps& caps = api.GetCaps();
    String cachePath;
    bool fromCache = false;
    if (caps.programBinaries && !GetProgramCacheFolder().empty())
    {
        char key[33];
        // The key is computed from the texts as they came in, before a version line is added or
        // any stage is edited. Lookup and later write use the same path.
        ComputeProgramCacheKey(vertexText, fragmentText, geometry, hull, domain, key);
        cachePath = GetProgramCacheFolder();
        // The key is appended directly, so the folder string has to bring its own trailing
        // separator.
        cachePath.append(key);
        fromCache = LoadCachedProgram(vertexText, mask, cachePath.c_str());
    }
    if (!fromCache)
    {
        String vertex(vertexText);
        String fragment(fragmentText);
        if (IsESLevel(api.GetLevel()))
        {
            PrependVersionWhenMissing(vertex);
            PrependVersionWhenMissing(fragment);
        }
        // Optional stages the context cannot run are refused before anything is compiled, so no
        // shader objects exist yet on this exit.
        if ((!geometry.empty() && !caps.geometryShaders) ||
            ((!hull.empty() || !domain.empty()) && !caps.tessellation))
            return false;
        m_Shaders[kGLSLSlotVertex] = CompileVertexShaderSource(api, vertex);
        // A vertex text the context refused is never compiled: the build fails.
        if (m_Shaders[kGLSLSlotVertex] == 0)
            return false;
        m_Shaders[kGLSLSlotFragment] = CompileFragmentShaderSource(api, fragment, false);
        if (!geometry.empty())
            m_Shaders[kGLSLSlotGeometry] = api.CreateShader(kGLShaderKindGeometry, geometry.c_str());
        if (!hull.empty())
            m_Shaders[kGLSLSlotHull] = api.CreateShader(kGLShaderKindHull, hull.c_str());
        if (!domain.empty())
            m_Shaders[kGLSLSlotDomain] = api.CreateShader(kGLShaderKindDomain, domain.c_str());
        bool ok = true;
        // Slot 0 is never filled and is passed over like any absent stage. The loop stops at the
        // first stage that fails for good.
        for (int32_t slot = 0; slot < 6 && ok; ++slot)
        {
            GLuint& shader = m_Shaders[slot];
            if (shader == 0 || shader == kGLSLFailedShader)
                continue;
            if (api.CheckShaderCompile(shader))
                continue;
            // The marker replaces the id at once so that the destructor does not delete this
            // shader. A successful fragment retry puts a new id in the slot.
            shader = kGLSLFailedShader;
            if (slot == kGLSLSlotFragment && caps.extensionDirectiveRewrite)
            {
                shader = CompileFragmentShaderSource(api, fragment, true);
                if (shader != 0 && api.CheckShaderCompile(shader))
                    continue;
                shader = kGLSLFailedShader;
            }
            ok = false;
        }
        if (!ok)
            return false;
        m_Program = api.CreateProgramWithShaders(m_Shaders[kGLSLSlotVertex], m_Shaders[kGLSLSlotHull],
                                                 m_Shaders[kGLSLSlotDomain], m_Shaders[kGLSLSlotGeometry],
                                                 m_Shaders[kGLSLSlotFragment]);
        // Must come before the link, because GL applies bound attribute locations only when a
        // program is linked.
        if (!BindVertexAttributeLocations(api, vertexText, mask, m_Program))
        {
            api.DeleteProgram(m_Program);
            m_Program = 0;
            return false;
        }
        api.LinkProgram(m_Program);
        if (!api.CheckProgramLink(m_Program))
        {
            m_Program = 0;
            return false;
        }
        // The path is non-empty only when binaries are supported and a cache folder is set, so it
        // also serves as the switch for writing.
        if (!cachePath.empty())
            WriteProgramBinaryFile(api, m_Program, cachePath.c_str());
    }

    m_Built[0] = m_Built[1] = true;
    m_HasHull = !hull.empty();
    m_HasDomain = !domain.empty();
    m_HasGeometry = !geometry.empty();
    bool ok = true;
    // Runs for cached programs too, since patch size and geometry topology are queried from GL and
    // not taken from the cache. It can still fail the build.
    ReadStageFacts(api, ok);
    return ok;
}

// Requires a linked program. A program without a hull stage keeps patch size 0, and one without
// geometry keeps topology 0.
void GLSLProgram::ReadStageFacts(GLApi& api, bool& ok)
{
    if (m_HasHull)
    {
        GLint vertices = 0;
        api.gl.glGetProgramiv(m_Program, kTessControlOutputVertices, &vertices);
        m_PatchSize = vertices;
    }
    if (!m_HasGeometry)
        return;
    GLint type = 0;
    api.gl.glGetProgramiv(m_Program, kGeometryInputType, &type);
    switch (GLenum(type))
    {
    case kPoints:
        m_GeometryTopology = kPrimitivePoints;
        break;
    case kLines:
        m_GeometryTopology = kPrimitiveLines;
        break;
    case kLineStrip:
        m_GeometryTopology = kPrimitiveLineStrip;
        break;
    case kTriangles:
        m_GeometryTopology = kPrimitiveTriangles;
        break;
    case kTriangleStrip:
        m_GeometryTopology = kPrimitiveTriangleStrip;
        break;
    // Inputs with adjacency, which GL also allows, end up here. The program is deleted and its id
    // cleared so the destructor does not delete it again.
    default:
        LogMessage("The geometry shader's input primitive type is not supported", 0, __FILE__, __LINE__,
                   kLogErrorNoStack);
        api.DeleteProgram(m_Program);
        m_Program = 0;
        ok = false;
        break;
    }
}

// Needs a live GL interface, which Build has checked. On failure the caller's mask is untouched
// and m_Program is back to 0, so Build can go on to compile from text.
bool GLSLProgram::LoadCachedProgram(const String& vertex, uint32_t& mask, const char* path)
{
    ProgramBinaryImage image;
    if (!ReadProgramBinaryFile(path, image))
        return false;
    GLApi& api = *GetGLApi();
    m_Program = api.gl.glCreateProgram();
    if (m_Program == 0)
        return false;
    uint32_t loaded = 0;
    // The binding pass is needed here as well because it works out the channel mask. It fills a
    // local first, so a binary GL rejects leaves no stray bits in the caller's mask.
    if (BindVertexAttributeLocations(api, vertex, loaded, m_Program) && LoadProgramBinary(api, image, m_Program))
    {
        mask = loaded;
        return true;
    }
    api.DeleteProgram(m_Program);
    m_Program = 0;
    return false;
}

void GLSLProgram::MakeCurrent(GLApi& api) const
{
    const bool patches = m_HasHull || m_HasDomain;
    api.UseProgram(m_Program, patches);
    // With a domain stage but no hull stage the patch size is 0, and the patch setting is then
    // left as it was.
    if (patches && m_PatchSize > 0)
        api.SetPatchVertices(m_PatchSize);
}

// ---- creation through the device layer ---------------------------------------------------------

namespace
{

// A null args gives a program without outside outputs. A negative size becomes length 0, which
// makes the constructor return before building. The shader name and pass value keep their
// defaults.
DeviceProgram* ConstructGLSLProgram(int32_t kind, const uint8_t* bytes, int32_t size, GpuProgramCreateArgs* args)
{
    GLSLPassInfo pass;
    if (args)
    {
        pass.parameters = args->parameters;
        pass.vertexInputMask = reinterpret_cast<uint32_t*>(args->AllocateOutputWord());
    }
    // A program is returned even if its build failed, so callers have to look at its unsupported
    // state and not only for null.
    return NewTagged<GLSLProgram>(kGraphicsDeviceCategory, kind, reinterpret_cast<const char*>(bytes),
                                  size > 0 ? size_t(size) : 0, pass);
}

} // namespace

DeviceProgram* OpenGLDevice::CreateProgram(int32_t programType, const uint8_t* code, int32_t size,
                                           ProgramCreateOutput& output)
{
    GpuProgramCreateArgs args;
    args.callerData = nullptr;
    args.Clear();
    DeviceProgramParameters* parameters = args.CreateParameters();
    DeviceProgram* program = CreateDeviceProgram(programType, code, size, &args);
    // A stage without code of its own (the program of the pass's vertex
    // stage holds it) keeps the parameters its record declares.
    if (!program || !parameters || size <= 0 || !code)
    {
        args.Destroy();
        return program;
    }
    // The set moves to the output, which the caller frees.
    output.parameters = NewTagged<DeviceProgramParameters>(kGraphicsDeviceCategory);
    // The copy has to be made before args is destroyed below, as args created the source set. The
    // channel mask is read from args before that point for the same reason.
    output.parameters->CopyFrom(*parameters);
    if (args.outputWord)
    {
        output.channelMask = uint32_t(*args.outputWord);
        output.hasChannelMask = true;
    }
    args.Destroy();
    return program;
}

// Call this before creating GLSL programs through the device layer, which finds the constructor by
// program family.
void InstallGLSLProgramConstructor()
{
    SetDeviceProgramConstructor(kProgramFamilyOpenGL, ConstructGLSLProgram);
}
