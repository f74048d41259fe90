#pragma once

#include "core/containers/String.h"
#include "core/containers/StringArray.h"
#include "core/memory/DynamicArray.h"
#include "gfx/shaders/InternedTextMap.h"
#include "gfx/shaders/KeywordSet.h"
#include "gfx/shaders/StoredShaderNames.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>
#include <vector>

// The stored description of one GPU program variant. Parameter and keyword
// names are held as texts in memory and as indices into the pass's name table
// in files (see PackProgramVariantNames).

template <class T> using ShaderArrayVector = std::vector<T, StandardAllocator<T, kShaderArrayCategory>>;

struct StoredVectorParam
{
    String name;
    int32_t nameIndex = -1;
    int32_t index = 0;
    int32_t arraySize = 0;
    int32_t type = 0;
    int8_t dimension = 0;
};

struct StoredMatrixParam
{
    String name;
    int32_t nameIndex = -1;
    int32_t index = 0;
    int32_t arraySize = 0;
    int32_t type = 0;
    int8_t rowCount = 0;
};

struct StoredTextureParam
{
    String name;
    int32_t nameIndex = -1;
    int32_t index = 0;
    int32_t samplerIndex = 0;
    int32_t dimension = 0;
};

struct StoredBufferParam
{
    String name;
    int32_t nameIndex = -1;
    int32_t index = 0;
    int32_t bufferValue = 0;
};

struct StoredIndexedParam
{
    String name;
    int32_t nameIndex = -1;
    int32_t index = 0;
};

struct StoredConstantBuffer
{
    String name;
    int32_t nameIndex = -1;
    ShaderArrayVector<StoredMatrixParam> matrixParams;
    ShaderArrayVector<StoredVectorParam> vectorParams;
    int32_t size = 0;
};

// A vertex channel bound to a program input; target -1 is none.
struct StoredChannelBinding
{
    int32_t source = 0;
    int32_t target = -1;
};

struct StoredChannelBindings
{
    DynamicArray<StoredChannelBinding> bindings{kShaderArrayCategory};
    uint32_t channelFlags = 0;
};

class ShaderErrorList;

// Whether a vertex channel may feed a program input: target -1 (none) and the
// generic targets 12 to 27 take any channel, the fixed targets only their own.
// A refused pair is reported, with both numbers, into the error list when one
// is given.
bool IsValidChannelBinding(int32_t source, int32_t target, ShaderErrorList* errors);

struct StoredProgramVariant
{
    StoredProgramVariant();

    // Builders; each copies the name with name index -1. While the record has
    // a constant buffer, value parameters go to the last buffer's lists.
    void AddVectorParameter(const char* name, int32_t index, int32_t arraySize, int32_t type, int8_t dimension);
    void AddMatrixParameter(const char* name, int32_t index, int32_t arraySize, int32_t type, int8_t rowCount);
    void AddTexture(const char* name, int32_t index, int32_t samplerIndex, int32_t dimension);
    void AddRandomWriteTarget(const char* name, int32_t index, int32_t extraValue);
    void AddConstantBufferBinding(const char* name, int32_t bindIndex);
    void AddIndexedParameter(const char* name, int32_t index);
    void AddConstantBuffer(const char* name, int32_t size);
    // Records source -> target (a bound target gets the new source; target -1
    // records nothing) and sets bit source of the channel mask. Sources lie in
    // 0 to 7: any other is refused, since it names no channel and has no mask
    // bit. With validate set, a pair IsValidChannelBinding refuses is dropped.
    // False when nothing was taken.
    bool AddChannelBinding(int32_t source, int32_t target, bool validate, ShaderErrorList* errors);

    int32_t apiKind = 3;
    int32_t programType = 0;
    // Only descriptions read from a program blob carry their code.
    DynamicArray<uint8_t> code{kShaderArrayCategory};
    uint32_t blobIndex = 0xFFFFFFFFu;
    StoredChannelBindings channelBindings;
    DynamicArray<uint16_t> keywordIndices{kShaderDataCategory};
    KeywordSet keywords;
    ShaderArrayVector<StoredVectorParam> vectorParams;
    ShaderArrayVector<StoredMatrixParam> matrixParams;
    ShaderArrayVector<StoredTextureParam> textureParams;
    ShaderArrayVector<StoredBufferParam> bufferParams;
    ShaderArrayVector<StoredIndexedParam> indexedParams;
    ShaderArrayVector<StoredConstantBuffer> constantBuffers;
    ShaderArrayVector<StoredIndexedParam> constantBufferBindings;
};

// A 32-bit member stored as its low byte; reading sign-extends it.
template <class Pass> void TransferLowByte(Pass& pass, int32_t& member, const char* name)
{
    int8_t stored = int8_t(member);
    pass.TransferScalar(stored, name, kSInt8TypeName, 0);
    if constexpr (PassTraits<Pass>::kReads)
        member = stored;
}

template <class Pass> void TransferStoredVectorParam(Pass& pass, StoredVectorParam& param, const char* name)
{
    if (!pass.BeginComposite(name, kStoredVectorParamType, &param, 0))
        return;
    pass.TransferScalar(param.nameIndex, "m_NameIndex", kSInt32TypeName, 0);
    pass.TransferScalar(param.index, "m_Index", kSInt32TypeName, 0);
    pass.TransferScalar(param.arraySize, "m_ArraySize", kSInt32TypeName, 0);
    TransferLowByte(pass, param.type, "m_Type");
    pass.TransferScalar(param.dimension, "m_Dim", kSInt8TypeName, 0);
    pass.Align();
    pass.EndComposite();
}

template <class Pass> void TransferStoredMatrixParam(Pass& pass, StoredMatrixParam& param, const char* name)
{
    if (!pass.BeginComposite(name, kStoredMatrixParamType, &param, 0))
        return;
    pass.TransferScalar(param.nameIndex, "m_NameIndex", kSInt32TypeName, 0);
    pass.TransferScalar(param.index, "m_Index", kSInt32TypeName, 0);
    pass.TransferScalar(param.arraySize, "m_ArraySize", kSInt32TypeName, 0);
    TransferLowByte(pass, param.type, "m_Type");
    pass.TransferScalar(param.rowCount, "m_RowCount", kSInt8TypeName, 0);
    pass.Align();
    pass.EndComposite();
}

template <class Pass> void TransferStoredTextureParam(Pass& pass, StoredTextureParam& param, const char* name)
{
    if (!pass.BeginComposite(name, kStoredTextureParamType, &param, 0))
        return;
    pass.TransferScalar(param.nameIndex, "m_NameIndex", kSInt32TypeName, 0);
    pass.TransferScalar(param.index, "m_Index", kSInt32TypeName, 0);
    pass.TransferScalar(param.samplerIndex, "m_SamplerIndex", kSInt32TypeName, 0);
    TransferLowByte(pass, param.dimension, "m_Dim");
    pass.Align();
    pass.EndComposite();
}

template <class Pass> void TransferStoredBufferParam(Pass& pass, StoredBufferParam& param, const char* name)
{
    if (!pass.BeginComposite(name, kStoredBufferParamType, &param, 0))
        return;
    pass.TransferScalar(param.nameIndex, "m_NameIndex", kSInt32TypeName, 0);
    pass.TransferScalar(param.index, "m_Index", kSInt32TypeName, 0);
    pass.TransferScalar(param.bufferValue, "m_Value", kSInt32TypeName, 0);
    pass.EndComposite();
}

template <class Pass> void TransferStoredIndexedParam(Pass& pass, StoredIndexedParam& param, const char* name)
{
    if (!pass.BeginComposite(name, kStoredIndexedParamType, &param, 0))
        return;
    pass.TransferScalar(param.nameIndex, "m_NameIndex", kSInt32TypeName, 0);
    pass.TransferScalar(param.index, "m_Index", kSInt32TypeName, 0);
    pass.EndComposite();
}

template <class Pass, class Container, class Body>
void TransferParamList(Pass& pass, Container& list, const char* name, uint32_t minElementBytes, Body body)
{
    TransferArray(pass, list, name, minElementBytes, 0,
                  [&body](Pass& p, typename Container::value_type& param) { body(p, param, kArrayElementFieldName); });
}

template <class Pass>
void TransferStoredConstantBuffer(Pass& pass, StoredConstantBuffer& buffer, const char* name)
{
    if (!pass.BeginComposite(name, kStoredConstantBufferType, &buffer, 0))
        return;
    pass.TransferScalar(buffer.nameIndex, "m_NameIndex", kSInt32TypeName, 0);
    TransferParamList(pass, buffer.matrixParams, "m_MatrixParams", 16, TransferStoredMatrixParam<Pass>);
    TransferParamList(pass, buffer.vectorParams, "m_VectorParams", 16, TransferStoredVectorParam<Pass>);
    pass.TransferScalar(buffer.size, "m_Size", kSInt32TypeName, 0);
    pass.EndComposite();
}

template <class Pass>
void TransferStoredProgramVariant(Pass& pass, StoredProgramVariant& variant, const char* name)
{
    if (!pass.BeginComposite(name, kStoredProgramVariantType, &variant, 0))
        return;
    pass.SetVersion(2);
    pass.TransferScalar(variant.blobIndex, "m_BlobIndex", kUInt32TypeName, 0);

    StoredChannelBindings& bindings = variant.channelBindings;
    if (pass.BeginComposite("m_Channels", kStoredChannelBindingsType, &bindings, 0))
    {
        TransferArray(pass, bindings.bindings, "m_Bindings", 2, 0,
                      [](Pass& p, StoredChannelBinding& binding)
                      {
                          if (!p.BeginComposite(kArrayElementFieldName, kStoredChannelBindingType, &binding, 0))
                              return;
                          TransferLowByte(p, binding.source, "source");
                          TransferLowByte(p, binding.target, "target");
                          p.EndComposite();
                      });
        pass.Align();
        pass.TransferScalar(bindings.channelFlags, "m_ChannelFlags", kUInt32TypeName, 0);
        pass.EndComposite();
    }

    // The 16-bit indices carry no padding of their own: the two bytes follow at once.
    uint32_t count = variant.keywordIndices.size();
    if (pass.BeginArrayField("m_KeywordIndices", kVectorTypeName, count, &variant.keywordIndices, 2, 0))
    {
        if constexpr (PassTraits<Pass>::kReads)
        {
            ResizeForRead(pass, variant.keywordIndices, count);
            count = variant.keywordIndices.size();
        }
        pass.TransferArrayElements(variant.keywordIndices.data(), count, kUInt16TypeName);
        pass.EndArrayField();
    }
    TransferLowByte(pass, variant.apiKind, "m_ApiKind");
    TransferLowByte(pass, variant.programType, "m_ProgramType");
    pass.Align();

    TransferParamList(pass, variant.vectorParams, "m_VectorParams", 16, TransferStoredVectorParam<Pass>);
    TransferParamList(pass, variant.matrixParams, "m_MatrixParams", 16, TransferStoredMatrixParam<Pass>);
    TransferParamList(pass, variant.textureParams, "m_TextureParams", 16, TransferStoredTextureParam<Pass>);
    TransferParamList(pass, variant.indexedParams, "m_IndexedParams", 8, TransferStoredIndexedParam<Pass>);
    TransferParamList(pass, variant.constantBuffers, "m_ConstantBuffers", 12, TransferStoredConstantBuffer<Pass>);
    TransferParamList(pass, variant.constantBufferBindings, "m_ConstantBufferBindings", 8,
                      TransferStoredIndexedParam<Pass>);
    TransferParamList(pass, variant.bufferParams, "m_BufferParams", 12, TransferStoredBufferParam<Pass>);
    pass.EndComposite();
}
