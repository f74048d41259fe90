#pragma once

#include "core/containers/String.h"
#include "math/Hash128.h"
#include "object/DualTextAsset.h"
#include "object/managed/ScriptClasses.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>

struct ScriptClassRecord;

constexpr int32_t kScriptAssetClassId = 115;
constexpr int16_t kScriptAssetVersion = 4;
// Objects made for scripts.
constexpr MemoryCategory kScriptMadeObjectCategory = MemoryCategory(50);
// The wake mode of objects made in code, and the mode bit that keeps an asset unbound.
constexpr int32_t kMadeInCodeWakeMode = 4;
constexpr int32_t kWakeWithoutRebindMode = 2;

// What the first stored form named its assembly by, and what those names became.
constexpr const char* kOldAssemblyNameField = "m_AssemblyIdentifier";
constexpr const char* kOldScriptsAssemblyName = "Assembly-Scripts.dll";
constexpr const char* kOldPluginsAssemblyName = "Assembly-Plugins.dll";
constexpr const char* kScriptsAssemblyName = "GameScripts.dll";
constexpr const char* kPluginsAssemblyName = "GamePlugins.dll";
constexpr const char* kPluginsNamespace = "GamePlugins";
constexpr const char* kOldAssemblyPrefix = "Assembly-";
constexpr const char* kOldAssemblySuffix = ".dll";
// Between namespace and class name in a full class name.
constexpr const char* kClassNameSeparator = ".";

// The stored object that names one script class: class name, namespace,
// assembly, execution order and a hash. Script components find their class
// through it; the script manager keeps the set of all of them.
class ScriptAsset : public DualTextAsset
{
    GANNET_CLASS(ScriptAsset, DualTextAsset)
    GANNET_TRANSFER_ENTRIES()
public:
    using DualTextAsset::DualTextAsset;
    ~ScriptAsset() override;

    void Init(const String& text, const String& className, const String& nameSpace, const String& assemblyName,
              uint8_t flag);
    void InitFromClass(ScriptClass* klass);
    // Finds the class again and takes its record.
    void Rebind();
    // Lets go of the class record.
    void ReleaseClassRecord();

    void WakeAfterLoad(int32_t mode) override;
    void AboutToDestroy() override;

    ScriptClass* GetScriptClass() const;
    // The record's kind; -1 without a record.
    int32_t GetKind() const;
    ScriptClassRecord* GetClassRecord() const { return m_ClassRecord; }
    String GetFullClassName() const;

    const String& GetClassName() const { return m_ClassName; }
    const String& GetNamespace() const { return m_Namespace; }
    const String& GetAssemblyName() const { return m_AssemblyName; }
    int32_t GetExecutionOrder() const { return m_ExecutionOrder; }
    void SetExecutionOrder(int32_t order) { m_ExecutionOrder = order; }
    const Hash128& GetScriptHash() const { return m_ScriptHash; }
    void SetScriptHash(const Hash128& hash) { m_ScriptHash = hash; }
    uint8_t GetFlag() const { return m_Flag; }

    template <class Pass> void Transfer(Pass& pass);

private:
    void ConvertOldAssemblyName();

    int32_t m_ExecutionOrder = 0;
    Hash128 m_ScriptHash{};
    ScriptClassRecord* m_ClassRecord = nullptr;
    String m_ClassName;
    String m_Namespace;
    String m_AssemblyName;
    uint8_t m_Flag = 0;
};

SceneObject* CreateScriptAsset(MemoryCategory category, int32_t creationMode);
// A new script asset for the class, made as code makes objects for scripts.
ScriptAsset* CreateScriptAssetForClass(ScriptClass* klass);
// The names of the enclosing classes and the class, outermost first, '/' between.
String GetNestedClassPath(ScriptClass* klass);
// "image:namespace.Outer/Inner".
String GetScriptClassFullPath(ScriptClass* klass);
// The object as a script asset; null for any other object.
ScriptAsset* AsScriptAsset(SceneObject* object);
// Makes the object store's script look-ups real (null: back to none).
void InstallScriptAssetHooks(bool install);
// Lets script components reach records, assets and the class-to-asset map.
void InstallScriptComponentServices(bool install);

template <class Pass> void ScriptAsset::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    pass.SetVersion(kScriptAssetVersion);
    TransferField(pass, m_ExecutionOrder, "m_ExecutionOrder", 16);
    TransferHash128(pass, m_ScriptHash, "m_PropertiesHash", 16);
    TransferString(pass, m_ClassName, "m_ClassName");
    TransferString(pass, m_Namespace, "m_Namespace");
    TransferString(pass, m_AssemblyName, "m_AssemblyName");
    TransferField(pass, m_Flag, "m_IsEditorScript", 1);
    if constexpr (PassTraits<Pass>::kReadsByName)
    {
        if (pass.IsVersionAtMost(1))
        {
            TransferString(pass, m_AssemblyName, kOldAssemblyNameField);
            ConvertOldAssemblyName();
        }
    }
}
