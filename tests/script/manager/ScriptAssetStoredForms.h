#pragma once

// The first stored form of a script asset (version 1): the text asset's
// fields, then the script's, with the assembly under its old field name. Used
// by the tests, the seed writer and the fuzz target to feed the layout-tree
// reader data of that version.

#include "script/manager/ScriptAsset.h"
#include "object/types/TypeRegistry.h"

class StoredFirstScriptAsset : public DualTextAsset
{
    GANNET_CLASS(StoredFirstScriptAsset, DualTextAsset)
    GANNET_TRANSFER_ENTRIES()
public:
    using DualTextAsset::DualTextAsset;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        pass.SetVersion(1);
        TransferField(pass, executionOrder, "m_ExecutionOrder", 16);
        TransferHash128(pass, hash, "m_PropertiesHash", 16);
        TransferString(pass, className, "m_ClassName");
        TransferString(pass, nameSpace, "m_Namespace");
        TransferString(pass, assembly, kOldAssemblyNameField);
        TransferField(pass, flag, "m_IsEditorScript", 1);
    }
    int32_t executionOrder = 0;
    Hash128 hash{};
    String className;
    String nameSpace;
    String assembly;
    uint8_t flag = 0;
};

constexpr int32_t kStoredFirstScriptAssetClassId = 3981;
inline void RegisterStoredFirstScriptAssetClass()
{
    RegisterClass<StoredFirstScriptAsset>({kStoredFirstScriptAssetClassId, "StoredFirstScriptAsset"});
}

// One binary includes this header in one source file only.
GANNET_DEFINE_TRANSFER_ENTRIES(StoredFirstScriptAsset)
