/*
 * Translates small integer indices (texture, render texture and depth formats, shader stages,
 * blend, stencil and sampler settings) into OpenGL enum values. Build fills the member tables from
 * the context's capabilities and level, so it has to run before the member lookups, which only
 * read them. A format is resolved in two steps: its index gives a row number, and the row holds
 * the internal format, upload format, type and flags. An sRGB request moves to the neighbouring
 * row between those steps. The free functions use constant tables and do not depend on Build; the
 * ones that take a table index check it first and have a fixed fallback.
 */
#include "gfx/opengl/GLEnumTables.h"

#include "gfx/opengl/GLCapabilities.h"

namespace
{

// Formats and types of the rows.
constexpr GLenum kRGB8 = 0x8051, kRGB = 0x1907, kSRGB8 = 0x8C41, kSRGB = 0x8C40, kRGBA8 = 0x8058,
                 kRGBA = 0x1908;
constexpr GLenum kSRGB8Alpha8 = 0x8C43, kSRGBAlpha = 0x8C42, kBGRA = 0x80E1, kBGRA8 = 0x93A1,
                 kRGB10A2 = 0x8059;
constexpr GLenum kUInt2101010Rev = 0x8368, kR8 = 0x8229, kRed = 0x1903, kAlpha = 0x1906, kR16 = 0x822A;
constexpr GLenum kRGB565 = 0x8D62, kUShort565 = 0x8363, kRGB5A1 = 0x8057, kUShort5551 = 0x8034,
                 kRGBA4 = 0x8056;
constexpr GLenum kUShort4444 = 0x8033, kR16F = 0x822D, kRG16F = 0x822F, kRG = 0x8227, kRGBA16F = 0x881A;
constexpr GLenum kR32F = 0x822E, kRG32F = 0x8230, kRGB32F = 0x8815, kRGBA32F = 0x8814, kR11G11B10F = 0x8C3A;
constexpr GLenum kUInt10F11F11FRev = 0x8C3B, kR32I = 0x8235, kRedInteger = 0x8D94, kRG32I = 0x823B;
constexpr GLenum kRGInteger = 0x8228, kRGBA32I = 0x8D82, kRGBAInteger = 0x8D99;
constexpr GLenum kDepth16 = 0x81A5, kDepth16NonLinear = 0x8E2C, kDepthComponent = 0x1902,
                 kDepth24Stencil8 = 0x88F0;
constexpr GLenum kDepthStencil = 0x84F9, kUInt248 = 0x84FA, kDepth24 = 0x81A6, kStencil8 = 0x8D48;
constexpr GLenum kCoverage4 = 0x8ED1;

// Despite the name, an index out of range is not moved to the nearest bound: it becomes -1, which
// the callers test for. With a count of 3, index 2 stays 2 while 3 and -5 both give -1.
int32_t Clamp(int32_t index, int32_t count)
{
    return index < 0 || index >= count ? -1 : index;
}

} // namespace

// The index maps are the same for every context, while the rows, targets and component types
// depend on caps and level. Nothing is merged with earlier contents, so a second call with other
// caps overwrites the entries set by the first.
void GLEnumTables::Build(const GLCaps& caps, int32_t level)
{
    // Texture formats to rows; formats not listed have no GL format.
    static const int32_t kTextureMap[kGLTextureFormatMapSize] = {
        0,  13, 18, 1,  3,  9,  25, 15, 5,  14, 34, 36, 38, 17, 7,  19, 20, 21, 22, 23, 25,
        0,  0,  24, 42, 43, 40, 41, 0,  0,  45, 49, 47, 51, 55, 53, 54, 0,  0,  0,  0,  63,
        64, 65, 66, 57, 59, 61, 67, 69, 71, 73, 75, 77, 67, 69, 71, 73, 75, 77, 0,  0};
    // The map names only linear rows; the sRGB variant is found later by GetSrgbFormatRow. Several
    // formats may share a row: indices 48 to 53 and 54 to 59 both lead to rows 67, 69, 71, 73, 75
    // and 77.
    for (int i = 0; i < kGLTextureFormatMapSize; ++i)
        textureFormatRows[i] = kTextureMap[i];
    // 30 and 31 are the positions of depth and depthStencil in the table below, so they must
    // change if a row is inserted before them.
    depthFormatRows[0] = 0;
    depthFormatRows[1] = 30;
    depthFormatRows[2] = 31;
    // Depth-only formats and the two default formats map to 0 (callers replace
    // them first); format 21 has no row at all.
    static const int32_t kRenderTextureMap[kGLRenderTextureFormatMapSize] = {
        3, 0, 21, 0, 15, 17, 16, 0, 11, 0, 0, 25, 23, 20, 22, 19, 12, 29, 28, 27, 7, -1, 26};
    for (int i = 0; i < kGLRenderTextureFormatMapSize; ++i)
        renderTextureFormatRows[i] = kRenderTextureMap[i];

    // Only level 1 without texture storage uses unsized internal formats, because immutable
    // storage accepts sized ones only.
    const bool sized = level != 1 || caps.textureStorage;
    const bool srgb = caps.srgbTextures;
    const bool unsizedSrgb = srgb && !sized;
    // Zero without texture storage, so OR-ing it into a row's flags then changes nothing. The two
    // variants below let S3TC and ETC rows lose the flag on their own while the other rows keep
    // it.
    const uint32_t st = caps.textureStorage ? kGLFormatImmutableStorage : 0;
    const uint32_t stS3tc =
        caps.textureStorage && !caps.excludeS3TCFromStorage ? kGLFormatImmutableStorage : 0;
    const uint32_t stEtc = caps.textureStorage && !caps.excludeETCFromStorage ? kGLFormatImmutableStorage : 0;
    // The OES extension enum and the core half float enum have different values, so the level
    // decides which one the context understands.
    const GLenum half = level == 1 ? gl::kHalfFloatOes : gl::kHalfFloat;
    const GLenum ubyte = gl::kUnsignedByte;

    GLenum bgraInternal = sized ? kRGBA8 : kRGBA;
    GLenum bgraFormat = kRGBA;
    if (caps.channelOrderMode == 1)
    {
        // In mode 1 pixels are uploaded in BGRA order. Desktop GL still stores them as RGBA8,
        // whereas OpenGL ES wants a BGRA internal format: the sized one with texture storage,
        // otherwise the unsized one, which equals the upload format.
        bgraFormat = kBGRA;
        bgraInternal = IsDesktopContextLevel(level) ? kRGBA8 : caps.textureStorage ? kBGRA8 : kBGRA;
    }
    // On an unsized context with sRGB support the upload format must be the sRGB enum too, since
    // OpenGL ES 2.0 requires format and internal format to match. Without sRGB support the format
    // stays RGB or RGBA, and GetCreationInternalFormat then returns that linear format.
    const GLenum row2Internal = sized ? kSRGB8 : kSRGB;
    const GLenum row2Format = unsizedSrgb ? kSRGB : kRGB;
    const GLenum row4Internal = sized ? kSRGB8Alpha8 : kSRGBAlpha;
    const GLenum row4Format = unsizedSrgb ? kSRGBAlpha : kRGBA;
    const bool mode2 = caps.channelOrderMode == 2;
    const uint32_t row13Flags =
        level != 1 && caps.textureStorage && caps.channelOrderMode != 0 ? kGLFormatImmutableStorage : 0;

    GLFormatRow depth = {caps.nonLinearDepth ? kDepth16NonLinear : kDepth16,
                         kDepthComponent,
                         gl::kUnsignedShort,
                         kGLFormatDepth | st,
                         4,
                         2};
    // Starts as the plain 16-bit depth format and is replaced by the best one the context offers,
    // packed depth-stencil before 24-bit depth. The stencil flag is set in each case, even when
    // the chosen format is depth only, so the flag alone does not prove that the internal format
    // is packed.
    GLFormatRow depthStencil = {
        depth.internalFormat, depth.format, depth.type, kGLFormatDepth | kGLFormatStencil | st, 4, 3};
    if (caps.packedDepthStencil)
        depthStencil = {
            kDepth24Stencil8, kDepthStencil, kUInt248, kGLFormatDepth | kGLFormatStencil | st, 4, 3};
    else if (caps.depth24)
        depthStencil = {kDepth24, kDepthComponent, ubyte, kGLFormatDepth | kGLFormatStencil | st, 4, 3};

    const uint32_t c = kGLFormatCompressed;
    const uint32_t etc = kGLFormatCompressed | kGLFormatStopsAt4x4 | stEtc;
    // Without sRGB support a compressed sRGB row repeats its linear neighbour, so row 35 then
    // holds 0x83F0 just like row 34. The row still exists, which keeps the numbering the same on
    // every context.
    auto srgbOr = [srgb](GLenum linear, GLenum srgbName) { return srgb ? srgbName : linear; };
    // A row's position is its number, used by the three index maps and by the cases in
    // GetSrgbFormatRow. Inserting or removing a row in the middle shifts the later ones, and those
    // lists must follow. Row 0 is the empty row for unknown formats. Compressed rows have format
    // and type 0, because compressed uploads take only the internal format.
    const GLFormatRow table[kGLFormatRowCount] = {
        {0, 0, 0, 0, 0, 0},
        {kRGB8, kRGB, ubyte, st, 3, 3},
        {row2Internal, row2Format, ubyte, st, 3, 3},
        {kRGBA8, kRGBA, ubyte, st, 4, 4},
        {row4Internal, row4Format, ubyte, st, 4, 4},
        {kRGB8, kRGB, ubyte, st, 5, 3},
        {row2Internal, row2Format, ubyte, st, 5, 3},
        {bgraInternal, bgraFormat, ubyte, st, 6, 4},
        {row4Internal, bgraFormat, ubyte, st, 6, 4},
        {kRGBA8, kRGBA, ubyte, st, 8, 4},
        {row4Internal, kRGBA, ubyte, st, 8, 4},
        {kRGB10A2, kRGBA, kUInt2101010Rev, st, 4, 4},
        {kR8, kRed, ubyte, st, 1, 1},
        {mode2 ? kR8 : kAlpha, mode2 ? kRed : kAlpha, ubyte, row13Flags, 7, 1},
        {kR16, kRed, gl::kUnsignedShort, st, 7, 2},
        {kRGB565, kRGB, kUShort565, st, 3, 2},
        {kRGB5A1, kRGBA, kUShort5551, st, 4, 2},
        {kRGBA4, kRGBA, kUShort4444, st, 4, 2},
        {kRGBA4, kRGBA, kUShort4444, st, 6, 2},
        {kR16F, kRed, half, kGLFormatFloat16 | st, 1, 2},
        {kRG16F, kRG, half, kGLFormatFloat16 | st, 2, 4},
        {kRGBA16F, kRGBA, half, kGLFormatFloat16 | st, 4, 8},
        {kR32F, kRed, gl::kFloat, kGLFormatFloat32 | st, 1, 4},
        {kRG32F, kRG, gl::kFloat, kGLFormatFloat32 | st, 2, 8},
        {kRGB32F, kRGB, gl::kFloat, kGLFormatFloat32 | st, 3, 12},
        {kRGBA32F, kRGBA, gl::kFloat, kGLFormatFloat32 | st, 4, 16},
        {kR11G11B10F, kRGB, kUInt10F11F11FRev, st, 3, 4},
        {kR32I, kRedInteger, gl::kInt, kGLFormatInteger | st, 1, 4},
        {kRG32I, kRGInteger, gl::kInt, kGLFormatInteger | st, 2, 8},
        {kRGBA32I, kRGBAInteger, gl::kInt, kGLFormatInteger | st, 4, 16},
        depth,
        depthStencil,
        {kStencil8, 0, 0, kGLFormatStencil | st, 4, 1},
        {kCoverage4, 0, 0, st, 4, 0},
        {0x83F0, 0, 0, c | stS3tc, 3, 8},
        {srgbOr(0x83F0, 0x8C4C), 0, 0, c | stS3tc, 3, 8},
        {0x83F2, 0, 0, c | stS3tc, 4, 16},
        {srgbOr(0x83F2, 0x8C4E), 0, 0, c | stS3tc, 4, 16},
        {0x83F3, 0, 0, c | stS3tc, 4, 16},
        {srgbOr(0x83F3, 0x8C4F), 0, 0, c | stS3tc, 4, 16},
        {0x8DBB, 0, 0, c | st, 1, 8},
        {0x8DBD, 0, 0, c | st, 2, 16},
        {0x8E8F, 0, 0, c | st, 3, 16},
        {0x8E8C, 0, 0, c | st, 4, 16},
        {srgbOr(0x8E8C, 0x8E8D), 0, 0, c | st, 4, 16},
        {0x8C01, 0, 0, c | st, 3, 32},
        {srgbOr(0x8C01, 0x8A54), 0, 0, c | st, 3, 32},
        {0x8C00, 0, 0, c | st, 3, 32},
        {srgbOr(0x8C00, 0x8A55), 0, 0, c | st, 3, 32},
        {0x8C03, 0, 0, c | st, 4, 32},
        {srgbOr(0x8C03, 0x8A56), 0, 0, c | st, 4, 32},
        {0x8C02, 0, 0, c | st, 4, 32},
        {srgbOr(0x8C02, 0x8A57), 0, 0, c | st, 4, 32},
        {0x8C92, 0, 0, c | st, 3, 8},
        {0x87EE, 0, 0, c | st, 4, 16},
        {level == 1 ? 0x8D64u : 0x9274u, 0, 0, etc, 3, 8},
        {level == 1 ? 0x8D64u : 0x9275u, 0, 0, etc, 3, 8},
        {0x9274, 0, 0, etc, 3, 8},
        {0x9275, 0, 0, etc, 3, 8},
        {0x9276, 0, 0, etc, 4, 8},
        {0x9277, 0, 0, etc, 4, 8},
        {0x9278, 0, 0, etc, 4, 16},
        {0x9279, 0, 0, etc, 4, 16},
        {0x9270, 0, 0, etc, 1, 8},
        {0x9271, 0, 0, etc, 1, 8},
        {0x9272, 0, 0, etc, 2, 16},
        {0x9273, 0, 0, etc, 2, 16},
        {0x93B0, 0, 0, c | st, 4, 16},
        {0x93D0, 0, 0, c | st, 4, 16},
        {0x93B2, 0, 0, c | st, 4, 16},
        {0x93D2, 0, 0, c | st, 4, 16},
        {0x93B4, 0, 0, c | st, 4, 16},
        {0x93D4, 0, 0, c | st, 4, 16},
        {0x93B7, 0, 0, c | st, 4, 16},
        {0x93D7, 0, 0, c | st, 4, 16},
        {0x93BB, 0, 0, c | st, 4, 16},
        {0x93DB, 0, 0, c | st, 4, 16},
        {0x93BD, 0, 0, c | st, 4, 16},
        {0x93DD, 0, 0, c | st, 4, 16},
    };
    for (int i = 0; i < kGLFormatRowCount; ++i)
        rows[i] = table[i];
    // Remembered for GetCreationInternalFormat, which has no access to caps or level.
    unsized = !sized;

    // The position is the index GetTarget takes; 0 and 1, the framebuffer targets, are set at the
    // end. Kinds of texture the context lacks hold kNoGLTarget, so callers must compare with it
    // before passing the value to GL.
    targets[2] = gl::kTexture2D;
    targets[3] = caps.textures3D ? gl::kTexture3D : kNoGLTarget;
    targets[4] = gl::kTextureCubeMap;
    targets[5] = caps.textures2DArray ? gl::kTexture2DArray : kNoGLTarget;
    targets[6] = caps.texturesCubeArray ? gl::kTextureCubeMapArray : kNoGLTarget;

    vertexComponentTypes[0] = gl::kFloat;
    vertexComponentTypes[1] = half;
    vertexComponentTypes[2] = gl::kUnsignedByte;
    vertexComponentTypes[3] = gl::kByte;
    vertexComponentTypes[4] = gl::kUnsignedInt;

    static const GLenum kBufferTargets[10] = {gl::kElementArrayBuffer,     gl::kArrayBuffer,
                                              gl::kCopyWriteBuffer,        gl::kCopyReadBuffer,
                                              gl::kDispatchIndirectBuffer, gl::kDrawIndirectBuffer,
                                              gl::kUniformBuffer,          gl::kTransformFeedbackBuffer,
                                              gl::kShaderStorageBuffer,    gl::kAtomicCounterBuffer};
    for (int i = 0; i < 10; ++i)
        bufferTargets[i] = kBufferTargets[i];

    static const GLenum kLabels[10] = {0x9151, 0x8B48, 0x8B40, 0x9154, 0x9153,
                                       0x8E22, 0x82E6, 0x1702, 0x8D41, 0x8D40};
    for (int i = 0; i < 10; ++i)
        labelNamespaces[i] = kLabels[i];

    // Without separate bindings both entries are the same target, so binding a framebuffer through
    // one also replaces what was bound through the other.
    targets[0] = caps.separateReadDrawFramebuffers ? gl::kDrawFramebuffer : gl::kFramebuffer;
    targets[1] = caps.separateReadDrawFramebuffers ? gl::kReadFramebuffer : gl::kFramebuffer;
}

// Never fails: a number out of range, including the -1 that GetRenderTextureFormatRow can return,
// gives the empty row 0. The reference points into this object and its contents change if Build
// runs again.
const GLFormatRow& GLEnumTables::GetFormatRow(int32_t row) const
{
    return rows[row >= 0 && row < kGLFormatRowCount ? row : 0];
}

// On an unsized context row 3 gives RGBA instead of RGBA8. Compressed rows, and rows without an
// upload format such as 32 and 33, keep their internal format because they have no unsized
// counterpart here.
GLenum GLEnumTables::GetCreationInternalFormat(int32_t row) const
{
    const GLFormatRow& r = GetFormatRow(row);
    // OpenGL ES 2.0 takes unsized internal formats: the format stands for itself.
    if (unsized && !(r.flags & kGLFormatCompressed) && r.format != 0)
        return r.format;
    return r.internalFormat;
}

// Format 4 maps to row 3, and to row 4 when srgb is set. Formats without an sRGB variant ignore
// the flag and return their linear row, so a caller cannot assume that the result is an sRGB row.
int32_t GLEnumTables::GetTextureFormatRow(int32_t textureFormat, bool srgb) const
{
    if (Clamp(textureFormat, kGLTextureFormatMapSize) < 0)
        return 0;
    const int32_t row = textureFormatRows[textureFormat];
    return srgb ? GetSrgbFormatRow(row) : row;
}

// Has two kinds of miss: 0 for an index out of range or a format mapped to the empty row, and -1
// for format 21. Callers that use the result as an array index themselves must handle the -1.
int32_t GLEnumTables::GetRenderTextureFormatRow(int32_t renderTextureFormat, bool srgb) const
{
    if (Clamp(renderTextureFormat, kGLRenderTextureFormatMapSize) < 0)
        return 0;
    const int32_t row = renderTextureFormatRows[renderTextureFormat];
    return srgb && row > 0 ? GetSrgbFormatRow(row) : row;
}

int32_t GLEnumTables::GetDepthFormatRow(int32_t depthFormat) const
{
    return Clamp(depthFormat, kGLDepthFormatMapSize) < 0 ? 0 : depthFormatRows[depthFormat];
}

uintptr_t GLEnumTables::GetTarget(int32_t index) const
{
    return index >= 0 && index < 7 ? targets[index] : kNoGLTarget;
}

bool GLEnumTables::FormatHasStencil(int32_t textureFormat) const
{
    const uint32_t flags = GetFormatRow(GetTextureFormatRow(textureFormat, false)).flags;
    return (flags & kGLFormatDepth) && (flags & kGLFormatStencil);
}

// Tests the flags of the linear row, since sRGB does not change whether a format is float.
// Compressed rows carry neither float flag, so they count as not float whatever they encode.
bool GLEnumTables::FormatIsFloat(int32_t textureFormat) const
{
    return GetFormatRow(GetTextureFormatRow(textureFormat, false)).flags &
           (kGLFormatFloat32 | kGLFormatFloat16);
}

bool GLEnumTables::FormatIsInteger(int32_t textureFormat) const
{
    return GetFormatRow(GetTextureFormatRow(textureFormat, false)).flags & kGLFormatInteger;
}

// Rows not listed return themselves, which makes a second call harmless: 3 gives 4, and 4 stays 4.
// The list is explicit because many neighbours are not sRGB pairs; row 64, for instance, is a
// different format from row 63. A new pair needs its linear row added here.
int32_t GetSrgbFormatRow(int32_t row)
{
    // Each sRGB row directly follows its linear row.
    switch (row)
    {
    case 1:
    case 3:
    case 5:
    case 7:
    case 9:
    case 34:
    case 36:
    case 38:
    case 43:
    case 45:
    case 47:
    case 49:
    case 51:
    case 55:
    case 57:
    case 59:
    case 61:
    case 67:
    case 69:
    case 71:
    case 73:
    case 75:
    case 77:
        return row + 1;
    default:
        return row;
    }
}

// Gives four values in the order red, green, blue, alpha, each naming the source channel or a
// constant 0 or 1. Code 7 reads alpha from the red channel and zeroes the colour, for alpha kept
// in a one-channel texture. Codes out of range give the identity pattern. The array is static, so
// callers must not free it.
const GLint* GetSwizzlePattern(uint32_t code)
{
    constexpr GLint R = 0x1903, G = 0x1904, B = 0x1905, A = 0x1906, Z = 0, O = 1;
    static const GLint kPatterns[9][4] = {
        {R, G, B, A}, {R, Z, Z, O}, {R, G, Z, O}, {R, G, B, O}, {R, G, B, A},
        {B, G, R, O}, {B, G, R, A}, {Z, Z, Z, R}, {G, B, A, R},
    };
    return kPatterns[code < 9 ? code : 0];
}

// Index 0, index 8 and values out of range all give 0x0207, so an unset function lets everything
// pass.
GLenum GetGLCompareFunction(int32_t function)
{
    static const GLenum kTable[9] = {0x0207, 0x0200, 0x0201, 0x0202, 0x0203, 0x0204, 0x0205, 0x0206, 0x0207};
    return kTable[function >= 0 && function < 9 ? function : 8];
}

// The 0 at index 1 is the real operation GL_ZERO, not an error mark. Values out of range fall back
// to the first entry, which keeps the stored stencil value.
GLenum GetGLStencilOperation(int32_t operation)
{
    static const GLenum kTable[8] = {0x1E00, 0, 0x1E01, 0x1E02, 0x1E03, 0x150A, 0x8507, 0x8508};
    return kTable[operation >= 0 && operation < 8 ? operation : 0];
}

// GL's zero and one factors are the plain numbers 0 and 1. A factor out of range becomes one, so
// that term is blended unscaled.
GLenum GetGLBlendFactor(int32_t factor)
{
    static const GLenum kTable[11] = {0,      1,      0x0306, 0x0300, 0x0307, 0x0302,
                                      0x0301, 0x0304, 0x0305, 0x0308, 0x0303};
    return kTable[factor >= 0 && factor < 11 ? factor : 1];
}

// Operations 5 to 20 have no equation and return 0, as do values out of range, so callers must
// check before setting it. Advanced operations start at 21: 21 takes the first entry and 35 the
// last.
GLenum GetGLBlendEquation(int32_t operation)
{
    static const GLenum kBasic[5] = {0x8006, 0x800A, 0x800B, 0x8007, 0x8008};
    // Multiply, screen, overlay, darken, lighten, colour dodge and burn, hard
    // and soft light, difference, exclusion, then the HSL equations.
    static const GLenum kAdvanced[15] = {0x9294, 0x9295, 0x9296, 0x9297, 0x9298, 0x9299, 0x929A, 0x929B,
                                         0x929C, 0x929E, 0x92A0, 0x92AD, 0x92AE, 0x92AF, 0x92B0};
    if (operation >= 0 && operation < 5)
        return kBasic[operation];
    if (operation >= 21 && operation <= 35)
        return kAdvanced[operation - 21];
    return 0;
}

GLenum GetGLShaderStageType(int32_t stage)
{
    // Vertex, hull (tessellation control), domain (evaluation), geometry, fragment, compute.
    static const GLenum kTable[kGLShaderStageCount] = {0x8B31, 0x8E88, 0x8E87, 0x8DD9, 0x8B30, 0x91B9};
    return stage >= 0 && stage < kGLShaderStageCount ? kTable[stage] : 0;
}

// Inverse of GetGLShaderStageType, found by searching its table. Failure is kNoGLTarget rather
// than 0, because 0 is the valid index of the vertex stage.
uintptr_t GetGLShaderStageIndex(GLenum type)
{
    for (int32_t stage = 0; stage < kGLShaderStageCount; ++stage)
        if (GetGLShaderStageType(stage) == type)
            return uintptr_t(stage);
    return kNoGLTarget;
}

const char* GetGLShaderStageName(int32_t stage)
{
    static const char* const kNames[kGLShaderStageCount] = {"vertex",   "hull",     "domain",
                                                            "geometry", "fragment", "compute"};
    return stage >= 0 && stage < kGLShaderStageCount ? kNames[stage] : "unknown";
}

GLenum GetGLTopology(int32_t topology)
{
    // Triangles, triangle strip, quads (drawn as triangles), lines, line strip, points.
    static const GLenum kTable[6] = {0x0004, 0x0005, 0x0004, 0x0001, 0x0003, 0x0000};
    return kTable[topology >= 0 && topology < 6 ? topology : 0];
}

// Transform feedback accepts only points, lines and triangles, so strips are reduced to their base
// primitive: topology 1 becomes triangles and 4 becomes lines.
GLenum GetGLFeedbackPrimitive(int32_t topology)
{
    static const GLenum kTable[6] = {0x0004, 0x0004, 0x0004, 0x0001, 0x0001, 0x0000};
    return kTable[topology >= 0 && topology < 6 ? topology : 0];
}

GLenum GetGLReadBuffer(int32_t index)
{
    // None, the back buffer, then colour attachments 0..7.
    if (index == 0)
        return 0;
    if (index == 1)
        return gl::kBack;
    // Index 2 gives 0x8CE0 and index 9 gives 0x8CE7; anything beyond reads from no buffer.
    return index >= 2 && index < 10 ? GLenum(0x8CE0 + index - 2) : 0;
}

// Without mips trilinear equals bilinear, as there is no second level to blend. The mips flag
// matters because a mipmap filter on a texture lacking its mip levels makes it incomplete for
// sampling. Bilinear with mips still picks the nearest level.
GLenum GetGLMinificationFilter(int32_t filter, bool mips)
{
    // Point, bilinear, trilinear.
    static const GLenum kPlain[3] = {0x2600, 0x2601, 0x2601};
    static const GLenum kMips[3] = {0x2700, 0x2701, 0x2703};
    const int32_t i = filter >= 0 && filter < 3 ? filter : 0;
    return mips ? kMips[i] : kPlain[i];
}

// Magnification never uses mip levels, so bilinear and trilinear both become linear.
GLenum GetGLMagnificationFilter(int32_t filter)
{
    return filter <= 0 ? 0x2600 : 0x2601;
}

GLenum GetGLWrapMode(int32_t mode)
{
    // Repeat, clamp, mirror, mirror once.
    static const GLenum kTable[4] = {0x2901, 0x812F, 0x8370, 0x8743};
    return kTable[mode >= 0 && mode < 4 ? mode : 0];
}

// The three kinds are independent bits: 5 selects colour and stencil. Higher bits are ignored, and
// 0 gives an empty mask.
GLbitfield GetGLBlitMask(int32_t kinds)
{
    GLbitfield mask = 0;
    if (kinds & 1)
        mask |= gl::kColorBufferBit;
    if (kinds & 2)
        mask |= gl::kDepthBufferBit;
    if (kinds & 4)
        mask |= gl::kStencilBufferBit;
    return mask;
}

GLenum GetGLCapability(int32_t index)
{
    // The order defines the indices callers pass, so entries must not be reordered alone. If
    // kGLCapabilityCount grows without a new entry, the extra slot is silently 0.
    static const GLenum kTable[kGLCapabilityCount] = {
        0x0BE2, // blending
        0x0B44, // face culling
        0x8C89, // rasterizer discard
        0x8D69, // primitive restart with the fixed index
        0x0B71, // depth test
        0x0BD0, // dithering, on at every reset
        0x8DB9, // framebuffer sRGB conversion
        0x8642, // program point size
        0x809D, // multisampling
        0x8037, // polygon offset for filled polygons
        0x2A02, // polygon offset for lines
        0x80A0, // sample coverage
        0x809E, // alpha to coverage
        0x0C11, // scissor test
        0x0B90, // stencil test
        0x884F, // seamless cube maps
    };
    return index >= 0 && index < kGLCapabilityCount ? kTable[index] : 0;
}

// This code and the next two occupy separate bits, 0 to 1, 2 to 3 and 4 to 6, so they can be OR-ed
// into one byte. Kind 1 with 4 components and type index 2 gives 1 | 12 | 32 = 45.
uint8_t GetGLAttributeKindCode(int32_t kind)
{
    return uint8_t(kind & 3);
}

// Stores the count minus one, so that 1 to 4 fit in two bits. Other counts wrap: 5 gives the same
// code as 1, and 0 the same as 4.
uint8_t GetGLAttributeComponentCode(int32_t components)
{
    return uint8_t(((components - 1) & 3) << 2);
}

uint8_t GetGLAttributeTypeCode(int32_t typeIndex)
{
    return uint8_t((typeIndex & 7) << 4);
}

// GL's barrier bits are not contiguous, so each kind is looked up instead of shifted. Kinds 0x81,
// the first and last, give 0x1 | 0x2000 = 0x2001; bits above the eighth are ignored.
GLbitfield GetGLBarrierBits(uint32_t kinds)
{
    // Vertex attributes, element arrays, uniforms, texture fetches, image
    // accesses, commands, buffer updates, storage buffers.
    static const GLbitfield kBits[8] = {0x1, 0x2, 0x4, 0x8, 0x20, 0x40, 0x200, 0x2000};
    GLbitfield bits = 0;
    for (int i = 0; i < 8; ++i)
        if (kinds & (1u << i))
            bits |= kBits[i];
    return bits;
}
