#pragma once

#include "core/containers/HashMap.h"
#include "core/containers/String.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/serialize/ValueTransfers.h"
#include "resources/procedural/PackageData.h"

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

template <class T> using ProceduralVector = std::vector<T, HashMapAllocator<T, kProceduralRecordCategory>>;

// Input value types.
constexpr int32_t kInputValueImage = 5;
// inputFlags bits.
constexpr uint32_t kInputChangedByOperation = 0x2;
constexpr uint32_t kInputCacheHint = 0x4;
constexpr uint32_t kInputResend = 0x8;
constexpr uint32_t kInputClamp = 0x10;

// The reserved inputs, known by identifier: the two the link applies to the
// generator, the time of time-driven regeneration, and the one presets skip.
inline constexpr const char* kReservedOutputSizeInput = "$outputsize";
inline constexpr const char* kReservedRandomSeedInput = "$randomseed";
inline constexpr const char* kReservedTimeInput = "$time";
inline constexpr const char* kReservedNormalFormatInput = "$normalformat";

// Stored type and field names.
inline constexpr const char* kMaterialInputType = "MaterialInput";
inline constexpr const char* kMaterialInputValueType = "MaterialInputValue";
inline constexpr const char* kMaterialInputEnumItemType = "MaterialInputEnumItem";
inline constexpr const char* kInputTextureReferenceType = "PPtr<Texture>";
inline constexpr const char* kInputValueFieldName = "m_Value";
inline constexpr const char* kInputLabelFieldName = "m_Label";

// 1 to 4 for the numeric value types, -1 for the others.
int32_t InputComponentCount(int32_t valueType);

// A layout-tree read of a record, array or reference field whose stored type
// differs: its converter (when one exists) fills the field, and the answer is
// true; otherwise false, and the caller transfers the field as usual.
template <class Pass> bool ConvertStoredField(Pass& pass, void* field, const char* name, const char* typeName)
{
    if constexpr (!PassTraits<Pass>::kReadsByName)
    {
        (void)pass, (void)field, (void)name, (void)typeName;
        return false;
    }
    else
    {
        FieldConverter converter = nullptr;
        const int result = pass.BeginField(name, typeName, &converter, false);
        if (result == kFieldMissing)
            return false;
        if (result != kFieldOtherType)
        {
            pass.EndField();
            return false;
        }
        if (converter)
            converter(field, pass);
        pass.EndField();
        return true;
    }
}

// Four float components, then a texture reference (0 = none). Integer values
// sit in the floats.
struct MaterialInputValue
{
    float x = 0, y = 0, z = 0, w = 0;
    InstanceId texture = 0;

    template <class Pass> void Transfer(Pass& pass, const char* name)
    {
        if (ConvertStoredField(pass, this, name, kMaterialInputValueType))
            return;
        if (!pass.BeginComposite(name, kMaterialInputValueType, this, 0))
            return;
        TransferField(pass, x, "x");
        TransferField(pass, y, "y");
        TransferField(pass, z, "z");
        TransferField(pass, w, "w");
        TransferObjectRef(pass, texture, "m_Texture", kInputTextureReferenceType);
        pass.EndComposite();
    }
};

struct MaterialInputEnumItem
{
    int32_t value = 0;
    String label;

    template <class Pass> void Transfer(Pass& pass, const char* name)
    {
        if (!pass.BeginComposite(name, kMaterialInputEnumItemType, this, 0))
            return;
        TransferField(pass, value, kInputValueFieldName);
        TransferString(pass, label, kInputLabelFieldName);
        pass.EndComposite();
    }
};

// One parameter of a generated material.
struct MaterialInput
{
    String identifier;
    String label;
    String extraText;
    String visibleIf;
    int32_t presentation = 1;
    MaterialInputValue value;
    int32_t valueType = 0;
    uint32_t inputIndex = 0;
    uint32_t inputUid = 0;
    // Set by the link pass; never stored.
    uint32_t runtimeUid = 0;
    std::vector<String> textList;
    float minimum = 0.0f;
    float maximum = 1.0f;
    float step = 0.0f;
    ProceduralVector<MaterialInputEnumItem> enumItems;
    uint32_t inputFlags = kInputResend;
    std::set<uint32_t, std::less<uint32_t>, HashMapAllocator<uint32_t, kProceduralRecordCategory>> alteredOutputIds;

    template <class Pass> void Transfer(Pass& pass, const char* name);
};

// Bytes a stored input takes at least: four empty strings, the scalars, the
// value and four empty counts.
constexpr uint32_t kStoredInputMinBytes = 16 + 4 + 28 + 12 + 4 + 12 + 4 + 4 + 4;

// The elements in ascending order (a written set), read back into the set one
// by one so that duplicates collapse. A missing stored array changes nothing.
template <class Pass, class Set> void TransferIdSet(Pass& pass, Set& set, const char* name)
{
    if (ConvertStoredField(pass, &set, name, kVectorTypeName))
        return;
    DynamicArray<uint32_t> values(MemoryCategory::Temporary);
    if constexpr (!PassTraits<Pass>::kReads)
        for (uint32_t id : set)
            values.PushBack(id);
    TransferPlainArray(pass, values, name);
    if constexpr (PassTraits<Pass>::kReads)
    {
        if (!FieldWasRead(pass))
            return;
        set.clear();
        for (uint32_t id : values)
            set.insert(id);
    }
}

template <class Pass> void MaterialInput::Transfer(Pass& pass, const char* name)
{
    if (!pass.BeginComposite(name, kMaterialInputType, this, 0))
        return;
    TransferString(pass, identifier, "m_Identifier");
    TransferString(pass, label, kInputLabelFieldName);
    TransferString(pass, extraText, "m_ExtraText");
    TransferString(pass, visibleIf, "m_VisibleIf");
    TransferField(pass, presentation, "m_Presentation");
    value.Transfer(pass, kInputValueFieldName);
    TransferField(pass, valueType, "m_ValueType");
    TransferField(pass, inputIndex, "m_InputIndex");
    TransferField(pass, inputUid, "m_InputUid");
    if (!ConvertStoredField(pass, &textList, "m_TextList", kVectorTypeName))
        TransferStringArray(pass, textList, "m_TextList");
    TransferField(pass, minimum, "m_Minimum");
    TransferField(pass, maximum, "m_Maximum");
    TransferField(pass, step, "m_Step");
    TransferField(pass, inputFlags, "m_InputFlags");
    TransferIdSet(pass, alteredOutputIds, "m_AlteredOutputIds");
    if (!ConvertStoredField(pass, &enumItems, "m_EnumItems", kVectorTypeName))
        TransferArray(pass, enumItems, "m_EnumItems", 8, 0,
                      [](Pass& p, MaterialInputEnumItem& item) { item.Transfer(p, kArrayElementFieldName); });
    if constexpr (PassTraits<Pass>::kReads)
        inputFlags = (inputFlags & ~kInputCacheHint) | kInputResend;
    pass.EndComposite();
}
