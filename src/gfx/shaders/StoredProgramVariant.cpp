/*
 * Appends named records to the lists of a program variant and keeps its vertex channel bindings.
 * The append methods share one helper that copies the name and marks its table index as unset; the
 * caller then fills in the rest. Order matters for vector and matrix parameters: they go to the
 * variant's own lists until the first constant buffer is added, and to the newest buffer from then
 * on.
 */
#include "gfx/shaders/StoredProgramVariant.h"

#include "gfx/shaders/ShaderErrorList.h"

#include <cstdio>

StoredProgramVariant::StoredProgramVariant()
{
    // Room for a typical program's parameters.
    vectorParams.reserve(8);
    matrixParams.reserve(4);
    textureParams.reserve(4);
}

namespace
{
template <class Param> Param& AppendNamed(ShaderArrayVector<Param>& list, const char* name)
{
    // The reference holds only until the list next grows, so callers fill the record before
    // appending again.
    Param& param = list.emplace_back();
    param.name.assign(name);
    param.nameIndex = -1;
    return param;
}
} // namespace

void StoredProgramVariant::AddVectorParameter(const char* name, int32_t index, int32_t arraySize, int32_t type,
                                              int8_t dimension)
{
    // Both arms are lists of the same type, so the conditional yields the list itself and not a
    // copy.
    StoredVectorParam& param =
        AppendNamed(constantBuffers.empty() ? vectorParams : constantBuffers.back().vectorParams, name);
    param.index = index;
    param.arraySize = arraySize;
    param.type = type;
    param.dimension = dimension;
}

void StoredProgramVariant::AddMatrixParameter(const char* name, int32_t index, int32_t arraySize, int32_t type,
                                              int8_t rowCount)
{
    StoredMatrixParam& param =
        AppendNamed(constantBuffers.empty() ? matrixParams : constantBuffers.back().matrixParams, name);
    param.index = index;
    param.arraySize = arraySize;
    param.type = type;
    param.rowCount = rowCount;
}

void StoredProgramVariant::AddTexture(const char* name, int32_t index, int32_t samplerIndex, int32_t dimension)
{
    StoredTextureParam& param = AppendNamed(textureParams, name);
    param.index = index;
    param.samplerIndex = samplerIndex;
    param.dimension = dimension;
}

void StoredProgramVariant::AddRandomWriteTarget(const char* name, int32_t index, int32_t extraValue)
{
    StoredBufferParam& param = AppendNamed(bufferParams, name);
    param.index = index;
    param.bufferValue = extraValue;
}

void StoredProgramVariant::AddConstantBufferBinding(const char* name, int32_t bindIndex)
{
    AppendNamed(constantBufferBindings, name).index = bindIndex;
}

void StoredProgramVariant::AddIndexedParameter(const char* name, int32_t index)
{
    AppendNamed(indexedParams, name).index = index;
}

void StoredProgramVariant::AddConstantBuffer(const char* name, int32_t size)
{
    AppendNamed(constantBuffers, name).size = size;
}

bool IsValidChannelBinding(int32_t source, int32_t target, ShaderErrorList* errors)
{
    if (target == -1 || (target >= 12 && target <= 27))
        return true;
    // Channels 1 and 2 cross over, and 3 to 7 may each feed any target from 3 to 11: (1, 2) and
    // (5, 9) pass, (1, 1) and (0, 3) do not.
    if ((source == 0 && target == 0) || (source == 1 && target == 2) || (source == 2 && target == 1) ||
        (source >= 3 && source <= 7 && target >= 3 && target <= 11))
        return true;
    if (errors)
    {
        char message[96];
        std::snprintf(message, sizeof(message), "Vertex channel %d cannot be bound to program input %d", source,
                      target);
        errors->Add(message, 0, 0);
    }
    return false;
}

bool StoredProgramVariant::AddChannelBinding(int32_t source, int32_t target, bool validate, ShaderErrorList* errors)
{
    // Tested even without validate, because the shift below is undefined for a negative source.
    // This refusal adds no error.
    if (source < 0 || source > 7)
        return false;
    if (validate && !IsValidChannelBinding(source, target, errors))
        return false;
    if (target != -1)
    {
        StoredChannelBinding* bound = nullptr;
        for (StoredChannelBinding& binding : channelBindings.bindings)
        {
            if (binding.target == target)
            {
                bound = &binding;
                break;
            }
        }
        if (bound)
            bound->source = source;
        else
            channelBindings.bindings.PushBack(StoredChannelBinding{source, target});
    }
    // Bits are only ever added here: binding 0 to 12 and then 3 to 12 leaves one binding, from
    // source 3, and a mask of 9.
    channelBindings.channelFlags |= 1u << source;
    return true;
}
