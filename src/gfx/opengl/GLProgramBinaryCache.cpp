#include "gfx/opengl/GLProgramBinaryCache.h"

#include "gfx/opengl/GLApi.h"

namespace
{

constexpr GLenum kNumProgramBinaryFormats = 0x87FE;
constexpr GLenum kProgramBinaryFormats = 0x87FF;

bool s_Ready = false;
std::vector<int32_t> s_Formats;

} // namespace

void InitProgramBinaryCache(GLApi& api)
{
    s_Formats.clear();
    const GLint count = api.GetInteger(kNumProgramBinaryFormats);
    if (count > 0 && api.gl.glGetIntegerv)
    {
        std::vector<GLint> formats(size_t(count), 0);
        api.gl.glGetIntegerv(kProgramBinaryFormats, formats.data());
        s_Formats.assign(formats.begin(), formats.end());
    }
    s_Ready = !s_Formats.empty();
}

bool IsProgramBinaryCacheReady()
{
    return s_Ready;
}

const std::vector<int32_t>& GetProgramBinaryFormats()
{
    return s_Formats;
}

void ShutdownProgramBinaryCache()
{
    s_Ready = false;
    std::vector<int32_t>().swap(s_Formats);
}
