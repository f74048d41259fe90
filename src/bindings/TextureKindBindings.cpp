/*
 * Lets scripts create, read, write and upload cube maps, volume textures, 2D texture arrays,
 * cube-map arrays and sparse textures. A creation binding makes a native object, runs its Create,
 * and binds it to the managed instance only on success; otherwise it raises. The pixel and apply
 * bindings of the kinds other than sparse first fetch the native object and check that it is
 * readable, then size or unpack a managed colour array and hand it to the texture class. Sparse
 * tile updates skip that check and pass a null pointer on to mean unload. A single name and
 * function list at the end feeds the table that must be registered before scripts can reach these
 * bindings.
 */
#include "bindings/TextureKindBindings.h"

#include "gfx/textures/CubeMapArrayTexture.h"
#include "gfx/textures/CubeMapTexture.h"
#include "gfx/textures/SparseTexture.h"
#include "gfx/textures/TextureArray.h"
#include "gfx/textures/VolumeTexture.h"
#include "bindings/TextureBindings.h"
#include "object/types/TypeRegistry.h"

#include <algorithm>

namespace
{

// The largest signed 32-bit value, 2147483647. Counts are worked out in 64 bits and held to this
// limit, so the later casts to uint32_t and int32_t keep their value.
constexpr int64_t kLargestArray = 0x7FFFFFFF;

// Shared entry step of the pixel and apply bindings. The check raises instead of returning for an
// unreadable texture, so a caller that gets a pointer back may touch the pixels at once. It runs
// before any managed array is made or any output written.
template <class T> T* ReadableReceiver(ScriptObject* self)
{
    T* texture = GetNativeReceiver<T>(self);
    RequireReadableTexture(*texture);
    return texture;
}

// Length of one side at a mip level: halved per level, rounded down, never below 1. A side of 100
// gives 12 at mip 3; at mip 7 the shift gives 0 and the result is 1.
int32_t LevelSide(int32_t side, int32_t mip)
{
    // Shifting a 32-bit value by a negative amount or by 32 and more is undefined in C++, so the
    // mip is held to 0..31 first. A mip of -2 is therefore sized like mip 0, while the texture
    // call that follows still gets the caller's own mip.
    return std::max(side >> std::clamp(mip, 0, 31), 1);
}

// A new colour or packed-colour array of count elements and where its
// elements start; null for a count no array can hold.
template <class Element> ScriptObject* NewColorArray(int64_t count, Element*& elements)
{
    // Cleared first so that callers can test this pointer alone: it stays null for a refused
    // count, a failed allocation and an empty array.
    elements = nullptr;
    if (count < 0 || count > kLargestArray)
        return nullptr;
    // The element type is told apart by size: Color is four floats and PackedColor four bytes.
    // Another element type would need its own branch here, since whatever differs in size from
    // Color gets the packed class.
    ScriptClass* klass = sizeof(Element) == sizeof(Color) ? ColorElementClass() : PackedColorElementClass();
    ScriptObject* array = NewScriptArray(klass, sizeof(Element), uint32_t(count));
    // An empty array has no element 0 whose address could be taken, so it is returned with the
    // element pointer still null.
    if (array && count)
        elements = static_cast<Element*>(ScriptArrayElementAddress(array, 0, sizeof(Element)));
    return array;
}

// Changes only the two flags and frees nothing itself. Callers must do this after ReadableReceiver
// has passed, and they do it ahead of the mip rebuild and upload.
template <class T> void MakeUnreadable(T& texture)
{
    texture.SetReadable(false);
    texture.SetDataReleased(true);
}

// The creation bindings' failure: the object stays registered as it is.
[[noreturn]] void RaiseCreationFailure(const char* kind)
{
    // Does not return, so the creation bindings need no else branch: the FinishScriptTexture call
    // after a failed Create is not reached and the managed instance is not bound there.
    RaiseEngineException("The %s could not be made.", kind);
}

} // namespace

// ---- cube maps ----

void CubemapCreate(ScriptObject* self, int32_t size, int32_t format, uint8_t mipMaps)
{
    // The cast relies on the type info passed in naming the same class; the two must be changed
    // together.
    auto* texture = static_cast<CubeMapTexture*>(NewScriptTexture(CubeMapTexture::GetClassTypeInfo()));
    // Faces are square, so the one size serves as both width and height. The mip choice travels as
    // a flag word here, where the volume and array kinds take a bool.
    if (!texture->Create(size, size, format, ScriptBoolArgument(mipMaps) ? uint32_t(kTexture2DMipMaps) : 0u, -1,
                         nullptr))
        RaiseCreationFailure("cube map");
    // Cube maps offer scripts no linear choice; false gives the colour-space word 1.
    FinishScriptTexture(self, *texture, false);
}

// The colour goes back through the out pointer, which is written only once the readable check has
// passed.
void CubemapGetPixel(ScriptObject* self, int32_t face, int32_t x, int32_t y, Color* out)
{
    *out = ReadableReceiver<CubeMapTexture>(self)->GetPixel(face, x, y);
}

void CubemapSetPixel(ScriptObject* self, int32_t face, int32_t x, int32_t y, const Color* color)
{
    ReadableReceiver<CubeMapTexture>(self)->SetPixel(face, x, y, *color);
}

// Returns one face at one level as a new array of side * side colours: data width 256 at mip 3
// gives side 32 and 1024 elements. If no array could be made the result is null and the texture is
// not read.
ScriptObject* CubemapGetPixels(ScriptObject* self, int32_t face, int32_t mip)
{
    CubeMapTexture* texture = ReadableReceiver<CubeMapTexture>(self);
    const int32_t side = LevelSide(texture->GetDataWidth(), mip);
    Color* out = nullptr;
    // One factor is widened before multiplying, so a large side cannot overflow 32 bits before
    // NewColorArray tests the count.
    ScriptObject* array = NewColorArray(int64_t(side) * side, out);
    if (out)
        texture->GetPixelsFloat(0, 0, side, side, mip, out, face);
    return array;
}

// The expected block is the full face at the level, while the array's real length goes along as
// the count. The two are not compared here; SetPixelsFloat receives both.
void CubemapSetPixels(ScriptObject* self, ScriptObject* colors, int32_t face, int32_t mip)
{
    CubeMapTexture* texture = ReadableReceiver<CubeMapTexture>(self);
    const int32_t side = LevelSide(texture->GetDataWidth(), mip);
    uint32_t count = 0;
    const Color* values = ColorElements(colors, count);
    texture->SetPixelsFloat(0, 0, side, side, int32_t(count), values, mip, face);
}

// The order is readable check, flags, optional mip rebuild, upload. Flagging before the check
// would make the call refuse its own texture, and uploading before the rebuild would send the old
// smaller levels.
void CubemapApply(ScriptObject* self, uint8_t updateMipMaps, uint8_t makeUnreadable)
{
    CubeMapTexture* texture = ReadableReceiver<CubeMapTexture>(self);
    if (ScriptBoolArgument(makeUnreadable))
        MakeUnreadable(*texture);
    // Unlike the 2D apply, the format is not looked at: the rebuild itself
    // turns compressed faces down.
    if (ScriptBoolArgument(updateMipMaps))
        texture->UpdateMipMaps();
    // Runs whether or not the mips were rebuilt, so pixel edits are sent even when updateMipMaps
    // is false.
    texture->UploadData();
}

void CubemapSmoothEdges(ScriptObject* self, int32_t width)
{
    GetNativeReceiver<CubeMapTexture>(self)->SmoothEdges(width);
}

// ---- volume textures ----

void Texture3DCreate(ScriptObject* self, int32_t width, int32_t height, int32_t depth, int32_t format, uint8_t mipMaps)
{
    auto* texture = static_cast<VolumeTexture*>(NewScriptTexture(VolumeTexture::GetClassTypeInfo()));
    if (!texture->Create(width, height, depth, format, ScriptBoolArgument(mipMaps)))
        RaiseCreationFailure("volume texture");
    // As with cube maps there is no linear argument, so the colour-space word becomes 1.
    FinishScriptTexture(self, *texture, false);
}

namespace
{

// Number of texels in one level, with depth halving along with width and height. A 64 x 32 x 8
// volume at mip 4 has 4 * 2 * 1 = 8. The leading cast makes the whole product 64-bit: 2048 x 2048
// x 1024 gives 4294967296, which NewColorArray then refuses instead of seeing a wrapped 0.
int64_t VolumeLevelCount(const VolumeTexture& texture, int32_t mip)
{
    return int64_t(LevelSide(texture.GetDataWidth(), mip)) * LevelSide(texture.GetDataHeight(), mip) *
           LevelSide(texture.GetDepth(), mip);
}

} // namespace

// Copies the whole level, all depth layers in one array. The array is sized from the same mip that
// the read is given, so the two must stay in step.
ScriptObject* Texture3DGetPixels(ScriptObject* self, int32_t mip)
{
    VolumeTexture* texture = ReadableReceiver<VolumeTexture>(self);
    Color* out = nullptr;
    ScriptObject* array = NewColorArray(VolumeLevelCount(*texture, mip), out);
    if (out)
        texture->GetPixelsFloat(out, mip);
    return array;
}

// The type of the out pointer selects the packed element class and the four-byte element size
// inside NewColorArray.
ScriptObject* Texture3DGetPixels32(ScriptObject* self, int32_t mip)
{
    VolumeTexture* texture = ReadableReceiver<VolumeTexture>(self);
    PackedColor* out = nullptr;
    ScriptObject* array = NewColorArray(VolumeLevelCount(*texture, mip), out);
    if (out)
        texture->GetPixels32(out, mip);
    return array;
}

// No level size is worked out here: the array length, its elements and the mip go to the texture
// as they are.
void Texture3DSetPixels(ScriptObject* self, ScriptObject* colors, int32_t mip)
{
    VolumeTexture* texture = ReadableReceiver<VolumeTexture>(self);
    uint32_t count = 0;
    const Color* values = ColorElements(colors, count);
    texture->SetPixelsFloat(int32_t(count), values, mip);
}

void Texture3DSetPixels32(ScriptObject* self, ScriptObject* colors, int32_t mip)
{
    VolumeTexture* texture = ReadableReceiver<VolumeTexture>(self);
    uint32_t count = 0;
    const PackedColor* values = PackedColorElements(colors, count);
    texture->SetPixels32(int32_t(count), values, mip);
}

// Unlike the cube map, the rebuild choice is handed to the texture's own Apply in one call, so the
// readable flags must already be set by then.
void Texture3DApply(ScriptObject* self, uint8_t updateMipMaps, uint8_t makeUnreadable)
{
    VolumeTexture* texture = ReadableReceiver<VolumeTexture>(self);
    if (ScriptBoolArgument(makeUnreadable))
        MakeUnreadable(*texture);
    texture->Apply(ScriptBoolArgument(updateMipMaps));
}

// Format and depth are not pixel data, so these getters use the plain receiver and also answer for
// a texture that has been made unreadable.
int32_t Texture3DGetFormat(ScriptObject* self)
{
    return GetNativeReceiver<VolumeTexture>(self)->GetTextureFormat();
}

int32_t Texture3DGetDepth(ScriptObject* self)
{
    return GetNativeReceiver<VolumeTexture>(self)->GetDepth();
}

// ---- 2D texture arrays ----

void Texture2DArrayCreate(ScriptObject* self, int32_t width, int32_t height, int32_t slices, int32_t format,
                          uint8_t mipMaps, uint8_t linear)
{
    auto* texture = static_cast<TextureArray*>(NewScriptTexture(TextureArray::GetClassTypeInfo()));
    if (!texture->Create(width, height, slices, format, ScriptBoolArgument(mipMaps)))
        RaiseCreationFailure("texture array");
    // A non-zero linear argument gives the colour-space word 0, zero gives 1.
    FinishScriptTexture(self, *texture, ScriptBoolArgument(linear));
}

namespace
{

// Texels in one slice, or one cube face, at a level; the number of slices or cubes plays no part.
// A 128 x 64 slice at mip 2 has 32 * 16 = 512. It takes the base Texture so that both array kinds
// can share it.
int64_t SliceLevelCount(const Texture& texture, int32_t mip)
{
    return int64_t(LevelSide(texture.GetDataWidth(), mip)) * LevelSide(texture.GetDataHeight(), mip);
}

} // namespace

// Reads a single slice. The slice index is not looked at here; it goes to the texture together
// with the size of the buffer.
ScriptObject* Texture2DArrayGetPixels(ScriptObject* self, int32_t slice, int32_t mip)
{
    TextureArray* texture = ReadableReceiver<TextureArray>(self);
    Color* out = nullptr;
    const int64_t count = SliceLevelCount(*texture, mip);
    ScriptObject* array = NewColorArray(count, out);
    // A non-null pointer also proves that the count lies between 1 and kLargestArray, which is
    // what makes the int32_t cast below exact.
    if (out)
        texture->GetPixelsFloat(int32_t(count), out, slice, mip);
    return array;
}

ScriptObject* Texture2DArrayGetPixels32(ScriptObject* self, int32_t slice, int32_t mip)
{
    TextureArray* texture = ReadableReceiver<TextureArray>(self);
    PackedColor* out = nullptr;
    const int64_t count = SliceLevelCount(*texture, mip);
    ScriptObject* array = NewColorArray(count, out);
    if (out)
        texture->GetPixels32(int32_t(count), out, slice, mip);
    return array;
}

// The slice comes before the mip in both the binding and the texture call; as both are int32_t,
// the compiler would not notice a swap.
void Texture2DArraySetPixels(ScriptObject* self, ScriptObject* colors, int32_t slice, int32_t mip)
{
    TextureArray* texture = ReadableReceiver<TextureArray>(self);
    uint32_t count = 0;
    const Color* values = ColorElements(colors, count);
    texture->SetPixelsFloat(int32_t(count), values, slice, mip);
}

void Texture2DArraySetPixels32(ScriptObject* self, ScriptObject* colors, int32_t slice, int32_t mip)
{
    TextureArray* texture = ReadableReceiver<TextureArray>(self);
    uint32_t count = 0;
    const PackedColor* values = PackedColorElements(colors, count);
    texture->SetPixels32(int32_t(count), values, slice, mip);
}

// Works on the whole array, with no slice argument, so several slices can be written first and
// applied once.
void Texture2DArrayApply(ScriptObject* self, uint8_t updateMipMaps, uint8_t makeUnreadable)
{
    TextureArray* texture = ReadableReceiver<TextureArray>(self);
    if (ScriptBoolArgument(makeUnreadable))
        MakeUnreadable(*texture);
    texture->Apply(ScriptBoolArgument(updateMipMaps));
}

// What scripts call depth is the number of slices for this kind.
int32_t Texture2DArrayGetDepth(ScriptObject* self)
{
    return GetNativeReceiver<TextureArray>(self)->GetImageCount();
}

// ---- cube-map arrays ----

void CubemapArrayCreate(ScriptObject* self, int32_t faceSize, int32_t cubeCount, int32_t format, uint8_t mipMaps,
                        uint8_t linear)
{
    auto* texture = static_cast<CubeMapArrayTexture*>(NewScriptTexture(CubeMapArrayTexture::GetClassTypeInfo()));
    // The face size is passed as width and height, and the count is in whole cubes, not faces.
    if (!texture->Create(faceSize, faceSize, cubeCount, format, ScriptBoolArgument(mipMaps)))
        RaiseCreationFailure("cube map array");
    FinishScriptTexture(self, *texture, ScriptBoolArgument(linear));
}

// Reads one face of one cube, so the buffer holds face side squared elements however many cubes
// there are: a 128 face at mip 2 gives 32 * 32 = 1024.
ScriptObject* CubemapArrayGetPixels(ScriptObject* self, int32_t face, int32_t cube, int32_t mip)
{
    CubeMapArrayTexture* texture = ReadableReceiver<CubeMapArrayTexture>(self);
    Color* out = nullptr;
    const int64_t count = SliceLevelCount(*texture, mip);
    ScriptObject* array = NewColorArray(count, out);
    if (out)
        texture->GetPixels(int32_t(count), out, face, cube, mip);
    return array;
}

ScriptObject* CubemapArrayGetPixels32(ScriptObject* self, int32_t face, int32_t cube, int32_t mip)
{
    CubeMapArrayTexture* texture = ReadableReceiver<CubeMapArrayTexture>(self);
    PackedColor* out = nullptr;
    const int64_t count = SliceLevelCount(*texture, mip);
    ScriptObject* array = NewColorArray(count, out);
    if (out)
        texture->GetPixels32(int32_t(count), out, face, cube, mip);
    return array;
}

// Face, cube and mip are three int32_t values in a row, and this order has to match the script
// declaration, the binding and the texture call alike.
void CubemapArraySetPixels(ScriptObject* self, ScriptObject* colors, int32_t face, int32_t cube, int32_t mip)
{
    CubeMapArrayTexture* texture = ReadableReceiver<CubeMapArrayTexture>(self);
    uint32_t count = 0;
    const Color* values = ColorElements(colors, count);
    texture->SetPixels(int32_t(count), values, face, cube, mip);
}

void CubemapArraySetPixels32(ScriptObject* self, ScriptObject* colors, int32_t face, int32_t cube, int32_t mip)
{
    CubeMapArrayTexture* texture = ReadableReceiver<CubeMapArrayTexture>(self);
    uint32_t count = 0;
    const PackedColor* values = PackedColorElements(colors, count);
    texture->SetPixels32(int32_t(count), values, face, cube, mip);
}

// Covers all cubes in one call, with the flags set after the readable check and before the upload,
// as in the other array kind.
void CubemapArrayApply(ScriptObject* self, uint8_t updateMipMaps, uint8_t makeUnreadable)
{
    CubeMapArrayTexture* texture = ReadableReceiver<CubeMapArrayTexture>(self);
    if (ScriptBoolArgument(makeUnreadable))
        MakeUnreadable(*texture);
    texture->Apply(ScriptBoolArgument(updateMipMaps));
}

int32_t CubemapArrayGetCubeCount(ScriptObject* self)
{
    return GetNativeReceiver<CubeMapArrayTexture>(self)->GetCubeCount();
}

// ---- sparse textures ----

void SparseTextureCreate(ScriptObject* self, int32_t width, int32_t height, int32_t format, int32_t mipCount,
                         uint8_t linear)
{
    auto* texture = static_cast<SparseTexture*>(NewScriptTexture(SparseTexture::GetClassTypeInfo()));
    // The linear choice is needed twice for this kind: by Create here and for the colour-space
    // word when finishing. The mip argument is a level count, not a yes or no.
    if (!texture->Create(width, height, format, mipCount, ScriptBoolArgument(linear)))
    {
        // A sparse texture that failed is woken and destroyed before the raise.
        texture->WakeAfterLoad(4);
        // The raise does not return, so waking and destroying have to come before it. The managed
        // instance has not been bound yet and is not left pointing at the destroyed object.
        DestroySceneObject(texture);
        RaiseCreationFailure("sparse texture");
    }
    FinishScriptTexture(self, *texture, ScriptBoolArgument(linear));
}

// Tile sizes are read from the native texture on each call; nothing is cached on this side.
int32_t SparseTextureGetTileWidth(ScriptObject* self)
{
    return GetNativeReceiver<SparseTexture>(self)->GetTileWidth();
}

int32_t SparseTextureGetTileHeight(ScriptObject* self)
{
    return GetNativeReceiver<SparseTexture>(self)->GetTileHeight();
}

uint8_t SparseTextureIsCreated(ScriptObject* self)
{
    return ScriptBoolResult(GetNativeReceiver<SparseTexture>(self)->IsCreated());
}

// Three inputs reach the texture differently: a null array as a null pointer with count 0, an
// empty array as a non-null pointer with count 0, and a filled array as its elements and length.
// The readable check is not part of this path.
void SparseTextureUpdateTile(ScriptObject* self, int32_t tileX, int32_t tileY, int32_t mip, ScriptObject* colors)
{
    SparseTexture* texture = GetNativeReceiver<SparseTexture>(self);
    uint32_t count = 0;
    const PackedColor* values = colors ? PackedColorElements(colors, count) : nullptr;
    // A null array unloads the tile; an empty one is a short array, not a null.
    static const PackedColor kNone{};
    // The inner choice keeps an empty array from looking like a null one and so unloading the
    // tile. The length is unsigned, so it is capped before the cast: 3000000000 would turn
    // negative, but is passed as 2147483647.
    texture->UpdateTile(tileX, tileY, mip, colors ? (values ? values : &kNone) : nullptr,
                        int32_t(std::min<uint32_t>(count, uint32_t(kLargestArray))));
}

// Same three cases as the colour version, but with elements of one byte, so the count is a number
// of bytes rather than of texels.
void SparseTextureUpdateTileRaw(ScriptObject* self, int32_t tileX, int32_t tileY, int32_t mip, ScriptObject* bytes)
{
    SparseTexture* texture = GetNativeReceiver<SparseTexture>(self);
    const uint32_t count = GetScriptArrayLength(bytes);
    static const uint8_t kNone = 0;
    // Element 0 is asked for only when the length is non-zero. For an empty array the address of
    // kNone merely marks the data as not null; the count of 0 goes with it.
    const uint8_t* data =
        bytes ? (count ? static_cast<const uint8_t*>(ScriptArrayElementAddress(bytes, 0, 1)) : &kNone) : nullptr;
    texture->UpdateTileRaw(tileX, tileY, mip, data, int32_t(std::min<uint32_t>(count, uint32_t(kLargestArray))));
}

// Takes the same null-data route that a null array takes in the update bindings, so there is a
// single meaning of unload for the texture to handle.
void SparseTextureUnloadTile(ScriptObject* self, int32_t tileX, int32_t tileY, int32_t mip)
{
    GetNativeReceiver<SparseTexture>(self)->UpdateTileRaw(tileX, tileY, mip, nullptr, 0);
}

namespace
{

// The one list of script names and their functions. A new binding is added here only; the name is
// the text scripts are matched by, so it must agree with the managed declaration exactly.
#define TEXTURE_KIND(X)                                                                                          \
    X("GannetCore.Cubemap::Internal_Create", CubemapCreate)                                                     \
    X("GannetCore.Cubemap::GetPixel_ByRef", CubemapGetPixel)                                                 \
    X("GannetCore.Cubemap::SetPixel_ByRef", CubemapSetPixel)                                                 \
    X("GannetCore.Cubemap::GetPixels", CubemapGetPixels)                                                        \
    X("GannetCore.Cubemap::SetPixels", CubemapSetPixels)                                                        \
    X("GannetCore.Cubemap::Apply", CubemapApply)                                                                \
    X("GannetCore.Cubemap::SmoothEdges", CubemapSmoothEdges)                                                    \
    X("GannetCore.Texture3D::Internal_Create", Texture3DCreate)                                                 \
    X("GannetCore.Texture3D::GetPixels", Texture3DGetPixels)                                                    \
    X("GannetCore.Texture3D::GetPixels32", Texture3DGetPixels32)                                                \
    X("GannetCore.Texture3D::SetPixels", Texture3DSetPixels)                                                    \
    X("GannetCore.Texture3D::SetPixels32", Texture3DSetPixels32)                                                \
    X("GannetCore.Texture3D::Apply", Texture3DApply)                                                            \
    X("GannetCore.Texture3D::get_format", Texture3DGetFormat)                                                   \
    X("GannetCore.Texture3D::get_depth", Texture3DGetDepth)                                                     \
    X("GannetCore.Texture2DArray::Internal_Create", Texture2DArrayCreate)                                       \
    X("GannetCore.Texture2DArray::GetPixels", Texture2DArrayGetPixels)                                          \
    X("GannetCore.Texture2DArray::GetPixels32", Texture2DArrayGetPixels32)                                      \
    X("GannetCore.Texture2DArray::SetPixels", Texture2DArraySetPixels)                                          \
    X("GannetCore.Texture2DArray::SetPixels32", Texture2DArraySetPixels32)                                      \
    X("GannetCore.Texture2DArray::Apply", Texture2DArrayApply)                                                  \
    X("GannetCore.Texture2DArray::get_depth", Texture2DArrayGetDepth)                                           \
    X("GannetCore.CubemapArray::Internal_Create", CubemapArrayCreate)                                           \
    X("GannetCore.CubemapArray::GetPixels", CubemapArrayGetPixels)                                              \
    X("GannetCore.CubemapArray::GetPixels32", CubemapArrayGetPixels32)                                          \
    X("GannetCore.CubemapArray::SetPixels", CubemapArraySetPixels)                                              \
    X("GannetCore.CubemapArray::SetPixels32", CubemapArraySetPixels32)                                          \
    X("GannetCore.CubemapArray::Apply", CubemapArrayApply)                                                      \
    X("GannetCore.CubemapArray::get_cubemapCount", CubemapArrayGetCubeCount)                                    \
    X("GannetCore.SparseTexture::Internal_Create", SparseTextureCreate)                                         \
    X("GannetCore.SparseTexture::get_tileWidth", SparseTextureGetTileWidth)                                     \
    X("GannetCore.SparseTexture::get_tileHeight", SparseTextureGetTileHeight)                                   \
    X("GannetCore.SparseTexture::get_isCreated", SparseTextureIsCreated)                                        \
    X("GannetCore.SparseTexture::UpdateTile", SparseTextureUpdateTile)                                          \
    X("GannetCore.SparseTexture::UpdateTileRaw", SparseTextureUpdateTileRaw)                                    \
    X("GannetCore.SparseTexture::UnloadTile", SparseTextureUnloadTile)

// The two pickers expand the same list, one keeping the name and the other the function, so entry
// i of both arrays belongs to the same binding. Two lists kept by hand could drift apart and call
// the wrong function.
#define BINDING_NAME(name, function) name,
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
// Every expanded entry brings its own comma, so the final nullptr becomes one extra element that
// closes the array.
const char* const kTextureKindNames[] = {TEXTURE_KIND(BINDING_NAME) nullptr};
const void* const kTextureKindFunctions[] = {TEXTURE_KIND(BINDING_FUNCTION) nullptr};

} // namespace

// Holds only pointers to the two arrays, which have static storage and so stay valid for as long
// as the program runs.
const ScriptBindingTable kTextureKindBindings = {kTextureKindNames, kTextureKindFunctions};

// Hands over this family's table alone; the 2D family has its own register function.
void RegisterTextureKindBindings()
{
    RegisterScriptBindingTable(kTextureKindBindings);
}
