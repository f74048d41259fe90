// GLSL programs: the combined-source split and its text edits, the build on
// llvmpipe with its refusals and retries, the vertex inputs, and the
// discovery and upload of what a program reads.

#include "GLMesaFixture.h"

#include "gfx/opengl/GLSLProgram.h"
#include "gfx/opengl/OpenGLDevice.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "support/OpenGLTestDevice.h"

#include <cstring>
#include <string>

namespace
{

// Checks how one combined source text becomes a usable GL program. The first group of tests calls
// the text edits directly and compares strings, so it needs no context. The tests built on the
// fixture start a context at a given level, publish its api, then construct programs and judge
// them by their state and by the GL calls a recording table counted. The last group feeds a
// hand-packed value stream through ApplyValues and compares the uploads of a first, a repeated and
// a changed pass. Capabilities are altered after the start and before the build, because the build
// reads them.
std::string Text(const String& s)
{
    return std::string(s.data(), s.size());
}

// ---- text edits -----------------------------------------------------------------------------------

TEST(GLSLText, HeaderSplitStopsAtTheFirstOtherLine)
{
    // The header runs over directive lines of #version and #extension and takes the whitespace
    // around them with it. Any other line ends it, so a leading #define leaves the header empty
    // even though a #version follows.
    struct Case
    {
        const char* text;
        const char* header;
        const char* body;
    } cases[] = {
        {"#version 330\n#extension GL_EXT_x : enable\r\nvoid main(){}", "#version 330\n#extension GL_EXT_x : enable\r\n",
         "void main(){}"},
        {"  \n#version 100\n  precision highp float;", "  \n#version 100\n  ", "precision highp float;"},
        {"#define A 1\n#version 330\n", "", "#define A 1\n#version 330\n"},
        // Only header lines: the text stays whole, the body is empty.
        {"#version 330\n#extension X : require\n", "#version 330\n#extension X : require\n", ""},
        {"", "", ""},
    };
    for (const Case& c : cases)
    {
        String header, body;
        // Header and body joined give the input back in each of these cases, so the split loses no
        // character, not even the \r before a line end.
        SplitShaderHeader(c.text, header, body);
        EXPECT_EQ(Text(header), c.header) << c.text;
        EXPECT_EQ(Text(body), c.body) << c.text;
    }
    String out;
    // GLSL wants #version ahead of everything but whitespace and comments, so the common prefix
    // has to go between header and body and not at the front.
    InsertCommonShaderPrefix(String("#version 330\nvoid main(){}"), out);
    EXPECT_EQ(Text(out), std::string("#version 330\n") + kGLSLCommonPrefix + "void main(){}");
}

TEST(GLSLText, ExtensionDirectivesAreRewrittenOnlyWithAMarker)
{
    PrintCapture lines;
    String plain("#extension GL_OES_standard_derivatives : enable\n");
    // The edit works in place. The text names only a GL_OES_ extension, so nothing is changed and
    // nothing is printed.
    RewriteExtensionDirectives(plain);
    EXPECT_EQ(Text(plain), "#extension GL_OES_standard_derivatives : enable\n");
    EXPECT_TRUE(PrintCapture::Lines().empty());

    String text("#extension GL_EXT_shadow_samplers : enable\n#extension GL_NV_shadow : enable\n"
                "#extension GL_OES_x : enable\n");
    RewriteExtensionDirectives(text);
    // Both replacements keep the length: EXT becomes ARB, and the three characters "NV_" become
    // three blanks. The GL_OES_ line stays as it was.
    EXPECT_EQ(Text(text), "#extension GL_ARB_shadow_samplers : enable\n#extension GL_   shadow : enable\n"
                          "#extension GL_OES_x : enable\n");
    // One line is printed for each of the three directives, including the OES one that did not
    // change. Compare the first text, where the same kind of directive printed nothing.
    EXPECT_EQ(PrintCapture::Lines().size(), 3u);
}

TEST(GLSLText, FragmentTextsGetAPrecisionOnEmbeddedLevels)
{
    String out;
    // The first flag selects an embedded level and the second chooses high over medium precision.
    // The statement lands after the #version line, with a line break of its own before the body.
    PrepareFragmentShaderSource(String("#version 100\nvoid main(){}"), out, true, true, false, false);
    EXPECT_EQ(Text(out), std::string("#version 100\n") + kGLSLHighPrecision + "\nvoid main(){}");
    PrepareFragmentShaderSource(String("#version 100\nvoid main(){}"), out, true, false, false, false);
    EXPECT_EQ(Text(out), std::string("#version 100\n") + kGLSLMediumPrecision + "\nvoid main(){}");
    // A stated precision stays alone; desktop levels get none.
    const String stated("precision mediump float;\nvoid main(){}");
    // The flags ask for high precision, yet the text keeps its own mediump statement and comes
    // back unchanged.
    PrepareFragmentShaderSource(stated, out, true, true, false, false);
    EXPECT_EQ(Text(out), Text(stated));
    PrepareFragmentShaderSource(String("void main(){}"), out, false, true, false, false);
    EXPECT_EQ(Text(out), "void main(){}");
}

TEST(GLSLText, ReservedUniformNames)
{
    // The prefix is cut off and the rest returned, so "gn_sample" gives "sample", a word that
    // newer GLSL versions reserve. The longer "gn_renamed_" has to be recognised as a whole, or
    // the second case would yield "renamed_Color".
    EXPECT_STREQ(RenameReservedUniform("gn_sample"), "sample");
    EXPECT_STREQ(RenameReservedUniform("gn_renamed_Color"), "Color");
    // A null result means that the name is not a reserved one, so callers must test for it before
    // using the text.
    EXPECT_EQ(RenameReservedUniform("_Color"), nullptr);
}

// ---- building on llvmpipe ---------------------------------------------------------------------------

constexpr const char* kTriangleSource = kVertexColorProgramSource;

// Adds to the fixture what a program build needs beyond a context: the property name table and a
// published api. Tests call StartWithApi first and adjust caps or install the table afterwards.
class GLSLProgramTest : public GLMesaFixture
{
protected:
    void SetUp() override
    {
        // A skip raised in the base SetUp only returns from that function, so the state has to be
        // asked for before going on here.
        GLMesaFixture::SetUp();
        if (IsSkipped())
            return;
        // The names may still exist from an earlier test in the same process, so they are created
        // only when absent.
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
    }
    // Returns false when the context does not start, and the tests assert on it before building
    // anything.
    bool StartWithApi(int32_t level)
    {
        if (!Start(level))
            return false;
        // The GLSLProgram constructor takes no api argument, so the fixture's one has to be
        // published before the first build.
        SetGLApi(&api);
        // No binary cache here: every build compiles.
        caps.programBinaries = false;
        return true;
    }
    // The caller owns the result and deletes it. A program is returned even when the build fails,
    // so tests read IsSupported and not the pointer.
    GLSLProgram* Make(const std::string& source, GLSLPassInfo& pass)
    {
        return new GLSLProgram(6, source.data(), source.size(), pass);
    }
    // Finds a value by its property id, because the order in which GL lists uniforms is not fixed
    // and tests cannot hard-code positions.
    int32_t ValueIndex(const GLSLProgram& program, const char* name)
    {
        const int32_t id = GetShaderPropertyId(name);
        const ValueParameterArray& values = program.GetParameters().GetValueParameters();
        for (uint32_t i = 0; i < values.size(); ++i)
            if (values[i].nameId == id)
                return int32_t(i);
        // ADD_FAILURE marks the test as failed without leaving the function, which must still
        // return an index.
        ADD_FAILURE() << "no value " << name;
        return 0;
    }
};

TEST_F(GLSLProgramTest, ASplitProgramBuildsAndBindsItsInputsDensely)
{
    ASSERT_TRUE(StartWithApi(12));
    table.Install(api);
    GLSLPassInfo pass;
    // Starts with a value no build would produce, so the later comparison proves that the build
    // replaced the mask and did not merely add bits to it.
    uint32_t mask = 0xDEAD;
    pass.vertexInputMask = &mask;
    pass.shaderName = "Triangle";
    GLSLProgram* program = Make(kTriangleSource, pass);
    EXPECT_TRUE(program->IsSupported());
    EXPECT_TRUE(program->IsBuilt());
    // Bits stand for entries in the table of known inputs, not for locations. Entries 0 and 2 are
    // used here, and the binds below give them locations 0 and 1 with no gap.
    EXPECT_EQ(mask, (1u << 0) | (1u << 2));
    EXPECT_EQ(program->stage, kProgramStageLinked);
    const auto binds = table.Named("glBindAttribLocation");
    ASSERT_EQ(binds.size(), 2u);
    // Argument 1 of glBindAttribLocation is the location. The table keeps arguments as doubles,
    // hence the 0.0.
    EXPECT_EQ(binds[0].arguments[1], 0.0);
    EXPECT_EQ(binds[1].arguments[1], 1.0);
    EXPECT_EQ(table.Count("glCreateShader"), 2);
    EXPECT_FALSE(program->HasGeometry());
    delete program;
    EXPECT_EQ(Error(), gl::kNoError);
}

TEST_F(GLSLProgramTest, SourcesWithoutStagesOrWithTinySectionsFail)
{
    ASSERT_TRUE(StartWithApi(12));
    PrintCapture lines;
    GLSLPassInfo pass;
    pass.shaderName = "Empty";
    {
        // The text has a main but no stage sections. The build fails with GL name 0, and the
        // printed message must quote the shader name from the pass.
        GLSLProgram* program = Make("void main() {}\n", pass);
        EXPECT_FALSE(program->IsSupported());
        EXPECT_EQ(program->GetGLProgram(), 0u);
        delete program;
        bool named = false;
        for (const std::string& line : PrintCapture::Lines())
            named = named || line.find("'Empty'") != std::string::npos;
        EXPECT_TRUE(named);
    }
    // A geometry section of two characters is absent: the program builds
    // without a geometry stage and the common text is not added to it.
    table.Install(api);
    GLSLProgram* program = Make(std::string(kTriangleSource) + "#ifdef GEOMETRY\n#endif\n#ifdef HULL x#endif\n#ifdef DOMAIN\n#endif\n", pass);
    EXPECT_TRUE(program->IsSupported());
    EXPECT_FALSE(program->HasGeometry());
    EXPECT_FALSE(program->HasHull());
    // Two shaders mean that only the vertex and fragment sections were compiled. The near-empty
    // sections appended above did not add a stage.
    EXPECT_EQ(table.Count("glCreateShader"), 2);
    delete program;
    // An empty source leaves the program as constructed, and supported.
    GLSLProgram empty(6, nullptr, 0, pass);
    // IsSupported alone does not show that a program exists: with nothing to build it stays true
    // while IsBuilt is false.
    EXPECT_TRUE(empty.IsSupported());
    EXPECT_FALSE(empty.IsBuilt());
}

TEST_F(GLSLProgramTest, VertexTextureSamplingIsRefusedBeforeCompiling)
{
    ASSERT_TRUE(StartWithApi(12));
    // Only the vertex stage of the source below samples a texture, so this capability alone
    // decides the outcome.
    caps.vertexTextureFetch = false;
    table.Install(api);
    LogCapture log;
    PrintCapture lines;
    GLSLPassInfo pass;
    const std::string source = "#version 330\n#ifdef VERTEX\nuniform sampler2D t;\nin vec4 in_POSITION0;\n"
                               "void main() { gl_Position = textureLod(t, in_POSITION0.xy, 0.0); }\n#endif\n"
                               "#ifdef FRAGMENT\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n#endif\n";
    GLSLProgram* program = Make(source, pass);
    EXPECT_FALSE(program->IsSupported());
    // No shader object was created, so the refusal rests on the source text and not on a compiler
    // error.
    EXPECT_EQ(table.Count("glCreateShader"), 0);
    EXPECT_FALSE(LogCapture::Records().empty());
    delete program;
}

TEST_F(GLSLProgramTest, AFailedFragmentIsRetriedWithTheRewrite)
{
    ASSERT_TRUE(StartWithApi(12));
    // This capability permits the second attempt. It is turned off again further down to compare
    // the call counts.
    caps.extensionDirectiveRewrite = true;
    table.Install(api);
    PrintCapture lines;
    GLSLPassInfo pass;
    // The unknown NV directive fails (it asks for "require"); rewritten it is
    // a blank name the compiler only warns about... so it still fails, and
    // both attempts show in the calls.
    const std::string source = "#version 330\n#ifdef VERTEX\nin vec4 in_POSITION0;\n"
                               "void main() { gl_Position = in_POSITION0; }\n#endif\n"
                               "#ifdef FRAGMENT\n#extension GL_EXT_not_real : require\nout vec4 c;\n"
                               "void main() { c = vec4(1.0); }\n#endif\n";
    // GLSL makes an unsupported extension under "require" a compile error, so the fragment stage
    // cannot succeed.
    GLSLProgram* program = Make(source, pass);
    // One call is for the vertex shader and two are for the fragment shader, first as written and
    // then rewritten.
    EXPECT_EQ(table.Count("glCreateShader"), 3);
    const auto sources = table.Named("glShaderSource");
    ASSERT_EQ(sources.size(), 3u);
    // The slot keeps a marker for the failed stage, which tells it apart from a stage that holds a
    // live shader.
    EXPECT_EQ(program->GetShader(kGLSLSlotFragment), kGLSLFailedShader);
    EXPECT_FALSE(program->IsSupported());
    delete program;
    // Without the capability there is no second try.
    caps.extensionDirectiveRewrite = false;
    // The table stays installed, so the calls of the first build must be dropped before the second
    // one is counted.
    table.Clear();
    program = Make(source, pass);
    EXPECT_EQ(table.Count("glCreateShader"), 2);
    delete program;
}

TEST_F(GLSLProgramTest, EmbeddedLevelsGetTheVersionAndPrecision)
{
    ASSERT_TRUE(StartWithApi(1));
    table.Install(api);
    GLSLPassInfo pass;
    // Neither a #version nor a precision is written in this source, and GLSL ES has no default
    // float precision in fragment shaders.
    const std::string source = "#ifdef VERTEX\nattribute vec4 _glesVertex;\nvoid main() { gl_Position = _glesVertex; }\n"
                               "#endif\n#ifdef FRAGMENT\nvoid main() { gl_FragColor = vec4(1.0); }\n#endif\n";
    GLSLProgram* program = Make(source, pass);
    EXPECT_TRUE(program->IsSupported());
    // The pass holds no pointer for the mask here; the program still keeps it, with bit 0 for
    // _glesVertex.
    EXPECT_EQ(program->GetVertexInputMask(), 1u);
    delete program;
}

TEST_F(GLSLProgramTest, TooManyInputsFailAtTheFirstBeyondTheLimit)
{
    ASSERT_TRUE(StartWithApi(12));
    // One below the 16 names used, so exactly the last input goes over the limit.
    caps.vertexAttributes = 15;
    table.Install(api);
    LogCapture log;
    std::string text;
    // Bare names without declarations are enough: the inputs are found by searching the text for
    // known names, not by parsing it.
    for (int i = 0; i < 16; ++i)
        text += std::string(kVertexInputNames[i].name) + "\n";
    uint32_t mask = 0;
    EXPECT_FALSE(BindVertexAttributeLocations(api, String(text), mask, 1));
    // Locations 0 to 14 are bound before the sixteenth name is refused. The earlier binds are not
    // held back, and the single message states the limit.
    EXPECT_EQ(table.Count("glBindAttribLocation"), 15);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_NE(LogCapture::Records()[0].message.find("15"), std::string::npos);
}

TEST_F(GLSLProgramTest, TooManyTexturesLeaveTheProgramUnsupported)
{
    ASSERT_TRUE(StartWithApi(12));
    // The fragment shader below reads three samplers, and all three contribute to the output so
    // that the compiler cannot drop one.
    caps.textureUnits = 2;
    PrintCapture lines;
    GLSLPassInfo pass;
    pass.shaderName = "Busy";
    const std::string source = "#version 330\n#ifdef VERTEX\nin vec4 in_POSITION0;\n"
                               "void main() { gl_Position = in_POSITION0; }\n#endif\n"
                               "#ifdef FRAGMENT\nuniform sampler2D a; uniform sampler2D b; uniform sampler2D c;\n"
                               "out vec4 o;\nvoid main() { o = texture(a, vec2(0.0)) + texture(b, vec2(0.0)) + "
                               "texture(c, vec2(0.0)); }\n#endif\n";
    GLSLProgram* program = Make(source, pass);
    // Built and supported are separate answers. The program links and its parameters are listed,
    // and the texture count then makes it unsupported.
    EXPECT_TRUE(program->IsBuilt());
    EXPECT_FALSE(program->IsSupported());
    bool named = false;
    for (const std::string& line : PrintCapture::Lines())
        named = named || line.find("'Busy'") != std::string::npos;
    EXPECT_TRUE(named);
    // The three samplers took units 0, 1 and 2 in GL's order.
    const auto& textures = program->GetParameters().GetTextureParameters();
    ASSERT_EQ(textures.size(), 3u);
    for (int32_t i = 0; i < 3; ++i)
    {
        // Units are handed out even beyond the limit: index 2 gets unit 2 although only two units
        // are allowed.
        EXPECT_EQ(textures[size_t(i)].textureUnit, i);
        EXPECT_EQ(textures[size_t(i)].dimension, 2);
        GLint unit = -1;
        char name[2] = {char('a' + i), 0};
        api.gl.glGetUniformiv(program->GetGLProgram(), api.gl.glGetUniformLocation(program->GetGLProgram(), name),
                              &unit);
        (void)unit;
    }
    delete program;
}

TEST_F(GLSLProgramTest, GeometryInputTypesMapToTopologies)
{
    ASSERT_TRUE(StartWithApi(12));
    // The level alone does not guarantee the stage, so the capability decides whether the test can
    // run.
    if (!caps.geometryShaders)
        GTEST_SKIP() << "no geometry shaders on this context";
    GLSLPassInfo pass;
    const std::string base = "#version 330\n#ifdef VERTEX\nin vec4 in_POSITION0;\n"
                             "void main() { gl_Position = in_POSITION0; }\n#endif\n"
                             "#ifdef FRAGMENT\nout vec4 o;\nvoid main() { o = vec4(1.0); }\n#endif\n";
    // Pairs the input layout word of a geometry shader with the device topology that the linked
    // program has to report.
    struct Case
    {
        const char* input;
        int32_t topology;
    } cases[] = {{"points", kPrimitivePoints}, {"lines", kPrimitiveLines}, {"triangles", kPrimitiveTriangles}};
    for (const Case& c : cases)
    {
        const std::string source = base + "#ifdef GEOMETRY\nlayout(" + c.input +
                                   ") in;\nlayout(points, max_vertices = 1) out;\n"
                                   "void main() { gl_Position = gl_in[0].gl_Position; EmitVertex(); }\n#endif\n";
        // Only the input layout differs between the rounds. The output stays at one point, so a
        // failure points at the input type.
        GLSLProgram* program = Make(source, pass);
        EXPECT_TRUE(program->IsSupported()) << c.input;
        EXPECT_TRUE(program->HasGeometry()) << c.input;
        EXPECT_EQ(program->GetGeometryTopology(), c.topology) << c.input;
        delete program;
    }
    // Adjacency input is no topology of the device: the build fails.
    LogCapture log;
    PrintCapture lines;
    GLSLProgram* program = Make(base + "#ifdef GEOMETRY\nlayout(triangles_adjacency) in;\n"
                                       "layout(points, max_vertices = 1) out;\n"
                                       "void main() { gl_Position = gl_in[0].gl_Position; EmitVertex(); }\n#endif\n",
                                pass);
    EXPECT_FALSE(program->IsSupported());
    // The sources are valid GLSL, so the refusal comes from the topology mapping. Afterwards no GL
    // program is left, as with a source without stages.
    EXPECT_EQ(program->GetGLProgram(), 0u);
    delete program;
}

// ---- discovery and upload ------------------------------------------------------------------------

constexpr const char* kValuesSource =
    "#version 430\n"
    "#ifdef VERTEX\n"
    "in vec4 in_POSITION0;\n"
    "uniform float floats65[65];\n"
    "uniform float floats64[64];\n"
    "uniform mat2x3 skew;\n"
    "uniform mat4 loose4;\n"
    "uniform mat3 loose3;\n"
    "uniform vec4 gn_emumat_4x4_Emu[4];\n"
    "uniform ivec2 counts;\n"
    "layout(std140) uniform Block { vec4 blockVec; mat4 blockMat; float blockFloat; };\n"
    "out vec4 v;\n"
    "void main() {\n"
    "  int i = int(in_POSITION0.x);\n"
    "  v = vec4(floats65[i] + floats64[i]) + vec4(skew[0], 1.0) + loose4 * in_POSITION0 +\n"
    "      vec4(loose3 * in_POSITION0.xyz, 0.0) + gn_emumat_4x4_Emu[i] + blockVec + blockMat * in_POSITION0 +\n"
    "      vec4(blockFloat) + vec4(counts, 0, 0);\n"
    "  gl_Position = in_POSITION0;\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "in vec4 v;\n"
    "layout(std430, binding = 3) buffer data { uint values[]; };\n"
    "layout(binding = 1, offset = 4) uniform atomic_uint data_counter;\n"
    "layout(binding = 2, offset = 0) uniform atomic_uint lone_counter;\n"
    "out vec4 o;\n"
    "void main() { values[0] = atomicCounterIncrement(data_counter) + atomicCounterIncrement(lone_counter);\n"
    "  o = v; }\n"
    "#endif\n";

// One packed record per entry, then the end words of the loose block, of
// each constant buffer, of the textures and of the buffers.
struct PackedStream
{
    // Headers and values share this one array of 32-bit words, so the reader must know from each
    // header how many words follow.
    std::vector<uint32_t> words;
    // Writes one header word and then the raw values. Index 2 with count 1 gives 0x00010002, and
    // 65 elements at index 0 give 0x00410000. The count is in elements, so a matrix is count 1
    // followed by 16 words.
    void Add(int32_t index, uint32_t count, const std::vector<float>& values)
    {
        words.push_back((count << 16) | uint32_t(index & 0xFFFF));
        for (float f : values)
        {
            uint32_t w;
            // Copies the bits of the float without converting them: 1.0f is stored as 0x3F800000.
            // Copying through memcpy also avoids breaking the aliasing rules.
            std::memcpy(&w, &f, 4);
            words.push_back(w);
        }
    }
    // An end word is a header with count 0 and index 0xFFFF, so 0xFFFF cannot serve as a parameter
    // index.
    void End() { words.push_back(0x0000FFFF); }
    // Closes the texture and buffer parts without entries. It belongs after the End of the loose
    // values and one End per constant buffer.
    void Finish()
    {
        words.push_back(0);
        words.push_back(0xFFFFFFFF);
    }
    // Points into the vector, so it holds only while the stream lives and nothing more is added.
    const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(words.data()); }
};

TEST_F(GLSLProgramTest, DiscoveryDescribesEveryKindOfParameter)
{
    ASSERT_TRUE(StartWithApi(12));
    // The source needs both a storage buffer and a uniform block, and a context without either
    // could not build it.
    if (!caps.compute || !caps.uniformBuffers)
        GTEST_SKIP() << "needs storage buffers and uniform blocks";
    GLSLPassInfo pass;
    GLSLProgram* program = Make(kValuesSource, pass);
    ASSERT_TRUE(program->IsSupported());
    const DeviceProgramParameters& set = program->GetParameters();
    const ValueParameterArray& values = set.GetValueParameters();

    const ValueParameter& f65 = values[uint32_t(ValueIndex(*program, "floats65"))];
    EXPECT_EQ(f65.arraySize, 65);
    EXPECT_EQ(f65.columnCount, 1);
    const ValueParameter& skew = values[uint32_t(ValueIndex(*program, "skew"))];
    EXPECT_TRUE(skew.IsMatrix());
    // GLSL names matrices by columns and then rows, so mat2x3 has 2 columns of 3 rows.
    EXPECT_EQ(skew.rowCount, 3);
    EXPECT_EQ(skew.columnCount, 2);
    // Declared as gn_emumat_4x4_Emu[4], an array of four vec4. Discovery strips the front of the
    // name, files it under "_Emu" and describes it as a matrix with 4 rows, so callers need not
    // know how it is stored.
    const ValueParameter& emulated = values[uint32_t(ValueIndex(*program, "_Emu"))];
    EXPECT_TRUE(emulated.IsMatrix());
    EXPECT_EQ(emulated.flags & kValueParameterBuiltinFlag, kValueParameterBuiltinFlag);
    EXPECT_EQ(emulated.rowCount, 4);
    const ValueParameter& counts = values[uint32_t(ValueIndex(*program, "counts"))];
    EXPECT_EQ(counts.dataType, kValueTypeInt);
    EXPECT_EQ(counts.columnCount, 2);

    // The block, bound at its index, with members at their offsets.
    ASSERT_EQ(set.GetConstantBuffers().size(), 1u);
    const ConstantBufferInfo& block = set.GetConstantBuffers()[0];
    EXPECT_EQ(block.nameId, GetShaderPropertyId("Block"));
    EXPECT_EQ(block.bindPoint, 0);
    EXPECT_EQ(block.values.size(), 3u);
    GLint binding = -1;
    // Asks GL itself for the binding, so the check covers the state of the program and not only
    // the record.
    api.gl.glGetActiveUniformBlockiv(program->GetGLProgram(), 0, 0x8A3F, &binding);
    EXPECT_EQ(binding, 0);

    // The counter named after the storage buffer belongs to it; the other stands alone.
    const DynamicArray<BufferParameter>& buffers = set.GetBufferParameters();
    // One storage buffer and two atomic counters give two entries, because data_counter is folded
    // into "data".
    ASSERT_EQ(buffers.size(), 2u);
    EXPECT_EQ(buffers[0].nameId, GetShaderPropertyId("data"));
    EXPECT_EQ(buffers[0].bindIndex, 3);
    // The extra pair holds the binding and offset of the counter: binding 1 and offset 4 for
    // data_counter, next to the buffer's own bind index 3.
    EXPECT_EQ(buffers[0].extra[0], 1);
    EXPECT_EQ(buffers[0].extra[1], 4);
    EXPECT_EQ(buffers[1].nameId, GetShaderPropertyId("lone"));
    // The suffix "_counter" is cut from the name, and -1 says that no storage buffer goes with
    // this counter.
    EXPECT_EQ(buffers[1].bindIndex, -1);
    EXPECT_EQ(buffers[1].extra[0], 2);
    EXPECT_EQ(buffers[1].extra[1], 0);
    delete program;
}

TEST_F(GLSLProgramTest, LooseValuesUploadThroughTheShadow)
{
    ASSERT_TRUE(StartWithApi(12));
    if (!caps.compute || !caps.uniformBuffers)
        GTEST_SKIP() << "needs storage buffers and uniform blocks";
    GLSLPassInfo pass;
    GLSLProgram* program = Make(kValuesSource, pass);
    ASSERT_TRUE(program->IsSupported());
    OpenGLDevice device;
    ConstantBufferSet blocks;
    const ConstantBufferInfo& block = program->GetParameters().GetConstantBuffers()[0];
    // The copy must exist under the block's name and size before ApplyValues, which writes the
    // block members into it.
    blocks.Create(uint32_t(block.nameId), uint32_t(block.byteSize), nullptr);

    // Builds a stream in which the two arrays share one value and the matrices another, so a later
    // pass can change the arrays alone. Indices come from ValueIndex, so the order in which GL
    // lists uniforms does not matter.
    auto stream = [&](float first, float matrixValue) {
        PackedStream s;
        s.Add(ValueIndex(*program, "floats65"), 65, std::vector<float>(65, first));
        s.Add(ValueIndex(*program, "floats64"), 64, std::vector<float>(64, first));
        // Matrices travel as 16 floats whatever their declared size: the mat2x3 here and the mat3
        // below take as many words as a mat4.
        s.Add(ValueIndex(*program, "skew"), 1, std::vector<float>(16, 1.0f));
        s.Add(ValueIndex(*program, "loose4"), 1, std::vector<float>(16, matrixValue));
        s.Add(ValueIndex(*program, "loose3"), 1, std::vector<float>(16, matrixValue));
        s.Add(ValueIndex(*program, "_Emu"), 1, std::vector<float>(16, matrixValue));
        // The ivec2 is sent as four floats. The upload below goes through glUniform2iv, so the
        // conversion to integers happens on the way.
        s.Add(ValueIndex(*program, "counts"), 1, {2.0f, 3.0f, 0.0f, 0.0f});
        s.End();
        // The block's members: blockMat is the matrix (after the float and the vector).
        s.Add(2, 1, std::vector<float>(16, 5.0f));
        s.End();
        s.Finish();
        return s;
    };
    // Installed only after the build, so that the counts below hold nothing but the calls of
    // ApplyValues.
    table.Install(api);
    const PackedStream first = stream(1.0f, 2.0f);
    program->ApplyValues(device, blocks, first.Data());
    EXPECT_EQ(table.Count("glUniform1fv"), 2);
    // Only loose4 arrives this way. blockMat is a mat4 too, but it belongs to the block and is
    // written to its copy.
    EXPECT_EQ(table.Count("glUniformMatrix4fv"), 1);
    EXPECT_EQ(table.Count("glUniformMatrix3fv"), 1);
    EXPECT_EQ(table.Count("glUniform2iv"), 1);
    EXPECT_EQ(table.Count("glUniformMatrix2x3fv"), 0);
    ASSERT_EQ(table.Count("glUniform4fv"), 1);
    // The emulated matrix goes out as a single call with four vectors.
    EXPECT_EQ(table.Named("glUniform4fv")[0].arguments[1], 4.0);
    // The block copy holds the matrix at its offset.
    const ValueParameter& member = block.values[2];
    ASSERT_TRUE(member.IsMatrix());
    float stored[16];
    // The member's index is its offset within the block copy, and 64 bytes are the 16 floats.
    // Testing the last element shows that the whole matrix arrived.
    std::memcpy(stored, blocks.GetRecord(0).data + member.index, 64);
    EXPECT_EQ(stored[15], 5.0f);

    // Unchanged: only the 65-element array goes again.
    table.Clear();
    program->ApplyValues(device, blocks, first.Data());
    EXPECT_EQ(table.Count("glUniform1fv"), 1);
    // Of the two arrays, the one with 64 elements is compared with the shadow and skipped, while
    // the one with 65 is sent without regard to its old value.
    EXPECT_EQ(table.Named("glUniform1fv")[0].arguments[1], 65.0);
    EXPECT_EQ(table.Count("glUniformMatrix4fv"), 0);
    EXPECT_EQ(table.Count("glUniform2iv"), 0);
    // A changed value goes out.
    table.Clear();
    // The temporary stream lives until the end of this statement, so its data stays valid during
    // the call. Only the arrays differ from the last pass.
    program->ApplyValues(device, blocks, stream(7.0f, 2.0f).Data());
    EXPECT_EQ(table.Count("glUniform1fv"), 2);
    EXPECT_EQ(Error(), gl::kNoError);
    table.Uninstall();
    delete program;
}

TEST_F(GLSLProgramTest, DirectUniformsSendTheNeededPartOrNothing)
{
    ASSERT_TRUE(StartWithApi(12));
    OpenGLDevice device;
    table.Install(device.GetApi());
    table.answers["glUniform4fv"] = 0;
    table.answers["glUniformMatrix4fv"] = 0;
    LogCapture log;
    const float data[40] = {};
    // An array of two four-component floats needs 2 * 4 * 4 = 32 bytes.
    ValueParameter vector{0, 3, 2, kValueTypeFloat, 1, 4, 0};
    // 40 bytes are offered where 32 are needed: the two elements are sent, the rest is ignored,
    // and one message records the surplus.
    device.SetUniformDirect(data, 3, vector, 40);
    ASSERT_EQ(table.Count("glUniform4fv"), 1);
    EXPECT_EQ(table.Named("glUniform4fv")[0].arguments[1], 2.0);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].mode, 0x200u);
    // Emptied so that the next size check counts only the message of the matrix call.
    LogCapture::Records().clear();
    ValueParameter matrix{0, 5, 0, kValueTypeFloat, 4, 4, kValueParameterMatrix};
    // A 4 x 4 float matrix needs 64 bytes. With 60 nothing is sent, since a partial matrix would
    // make GL read past the data given, and an error is logged.
    device.SetUniformDirect(data, 5, matrix, 60);
    EXPECT_EQ(table.Count("glUniformMatrix4fv"), 0);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
    // Exactly 64 bytes are enough, so the limit is inclusive.
    device.SetUniformDirect(data, 5, matrix, 64);
    EXPECT_EQ(table.Count("glUniformMatrix4fv"), 1);
    table.Uninstall();
}

} // namespace
