#pragma once

#include "core/containers/CallbackList.h"
#include "core/containers/String.h"
#include "core/containers/StringArray.h"
#include "object/ManagerTable.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptManagerImages.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

struct TypeInfo;

constexpr int32_t kScriptManagerClassId = 116;
constexpr int16_t kScriptManagerVersion = 2;
constexpr MemoryCategory kScriptManagerCategory = MemoryCategory(76);
constexpr MemoryCategory kAssemblyBitSetCategory = MemoryCategory(5);
// Mode bits of the error of an assembly that did not load.
constexpr uint32_t kAssemblyLoadFailedMode = 0x44;
constexpr const char* kAssemblyLoadFailedPrefix = "Loading the script assembly ";
constexpr const char* kAssemblyLoadFailedSuffix = " (failed)";
constexpr int kScriptManagerLogLine = 0x1c6;
// Where the engine assembly's own start-up methods live.
constexpr const char* kEngineScriptClassName = "Engine";
constexpr const char* kEngineInitializeMethodName = "Initialize";
constexpr const char* kEngineDataFolderMethodName = "SetDataFolder";
constexpr const char* kEngineSplitExceptionMethodName = "SplitException";
// What the stored form of version 1 kept beside the names.
constexpr const char* kOldAssemblyNameSetField = "m_AssemblyIdentifiers";

// A set of assembly indices: 32-bit words, zeroed when made.
struct AssemblyBitSet
{
    AssemblyBitSet(uint32_t bitCount, uint32_t firstWord, MemoryCategory category);
    ~AssemblyBitSet();
    AssemblyBitSet(const AssemblyBitSet&) = delete;
    AssemblyBitSet& operator=(const AssemblyBitSet&) = delete;

    bool Test(uint32_t bit) const { return bit < bitCount && (words[bit / 32] >> (bit % 32)) & 1u; }
    void Set(uint32_t bit)
    {
        if (bit < bitCount)
            words[bit / 32] |= 1u << (bit % 32);
    }
    void Free();

    MemoryCategory category;
    uint32_t* words = nullptr;
    uint32_t bitCount = 0;
    uint32_t wordCount = 0;
};

// Core-library classes and methods, found again after every load; null where
// a look-up failed.
struct CommonClassBlock
{
    static constexpr int kCoreClassCount = 21;

    ScriptImage* engineImage = nullptr;
    uintptr_t commonRuntimeValue = 0;
    // Words 2 to 22 in order, the named ones below.
    ScriptClass* coreClasses[kCoreClassCount] = {};
    ScriptClass* floatArray = nullptr;
    ScriptClass* attributeClass = nullptr;
    ScriptMethodRef methods[3];

    ScriptClass* Enumerator() const { return coreClasses[0]; }
    ScriptClass* RootObject() const { return coreClasses[1]; }
    ScriptClass* Int16() const { return coreClasses[3]; }
    ScriptClass* Int32() const { return coreClasses[7]; }
    ScriptClass* Byte() const { return coreClasses[17]; }
    ScriptClass* String() const { return coreClasses[19]; }
    ScriptClass* Single() const { return coreClasses[20]; }
};
// The (namespace, name) of each core class of the block.
struct CoreClassName
{
    const char* nameSpace;
    const char* name;
};
extern const CoreClassName kCommonCoreClasses[CommonClassBlock::kCoreClassCount];
extern const CoreClassName kCommonMethodClasses[3];
extern const char* const kCommonMethodNames[3];

struct ScriptClassRecord;
class ScriptAsset;

// What a load's two halves share.
struct ScriptReloadRecord
{
    uint64_t startTime = 0;
};

// The part between the global manager and the script manager: the registries
// that later code fills (script assets, class maps, class records).
class ScriptManagerBase : public GlobalManager
{
public:
    // Not registered: its class is the script manager's parent in the registry.
    using Super = GlobalManager;
    template <class T> using List = std::vector<T, StandardAllocator<T, kScriptManagerCategory>>;
    using ClassRecordMap = std::map<ScriptClass*, ScriptClassRecord*, std::less<ScriptClass*>,
                                    StandardAllocator<std::pair<ScriptClass* const, ScriptClassRecord*>,
                                                      kScriptManagerCategory>>;

    ScriptManagerBase(MemoryCategory category, int32_t creationMode);
    // Drops the map's reference of every record still in it.
    ~ScriptManagerBase() override;

    // The class records, one per bound class; the map holds one reference each.
    ScriptClassRecord* FindClassRecord(ScriptClass* klass) const;
    // Enters the record under its key when the key has no record yet.
    void AddClassRecord(ScriptClassRecord* record);
    // When only the map still uses the record: erases it and lets it go.
    void RemoveClassRecordIfLast(ScriptClassRecord* record);

    // The set of script assets, kept as ids so that a destroyed asset is skipped.
    void RegisterScriptAsset(SceneObject* asset);
    // The first live asset in id order whose class name is exactly the name.
    ScriptAsset* FindScriptAssetByClassName(const String& name) const;
    // The first live asset bound to the class.
    ScriptAsset* FindScriptAssetByClass(ScriptClass* klass) const;

    // Sorted, without duplicates.
    List<InstanceId>& ScriptAssetIds() { return m_ScriptAssetIds; }
    List<ScriptClass*>& ScriptClassByNativeClass() { return m_ScriptClassByNativeClass; }
    ClassRecordMap& ClassRecords() { return m_ClassRecords; }
    List<std::pair<ScriptClass*, const TypeInfo*>>& NativeClassByScriptClass() { return m_NativeClassByScriptClass; }

protected:
    List<InstanceId> m_ScriptAssetIds;
    List<ScriptClass*> m_ScriptClassByNativeClass;
    ClassRecordMap m_ClassRecords;
    List<std::pair<ScriptClass*, const TypeInfo*>> m_NativeClassByScriptClass;
};

// The global manager of slot 5: the project's managed assemblies, their
// images, the class look-up by (assembly, namespace, name) and the common
// class block. It wakes after loading by loading the assemblies.
class ScriptManager : public ScriptManagerBase
{
    GANNET_CLASS(ScriptManager, ScriptManagerBase)
    GANNET_TRANSFER_ENTRIES()
public:
    ScriptManager(MemoryCategory category = MemoryCategory::Default, int32_t creationMode = 0);
    ~ScriptManager() override;

    // Loads the assemblies once the manager has its names.
    void WakeAfterLoad(int32_t mode) override;

    ScriptClass* FindClass(const String& assembly, const String& nameSpace, const String& name) const;
    int32_t IndexOfImage(ScriptImage* image) const;
    // True when at least one selected assembly failed; frees the set's words.
    bool LoadAssemblies(AssemblyBitSet& selected);
    AssemblyBitSet* SelectProjectAssemblies() const;
    // 0, or 2 when the engine assembly failed.
    int32_t ResetDomain(ScriptReloadRecord& record);
    bool LoadProjectAssemblies(ScriptReloadRecord& record, AssemblyBitSet& selected);
    // 0 all loaded, 1 a project assembly failed, 2 the engine assembly failed.
    int32_t ReloadAssemblies();
    virtual void RefreshCommonClasses();

    const CommonClassBlock& GetCommonClasses() const { return m_Common; }
    const List<ScriptImage*>& GetImages() const { return m_Images; }
    List<String>& AssemblyNames() { return m_AssemblyNames; }
    const List<String>& AssemblyNames() const { return m_AssemblyNames; }

    template <class Pass> void Transfer(Pass& pass);

private:
    void FillCommonClassBlock();
    void ClearCommonClassBlock();

    CommonClassBlock m_Common;
    List<ScriptImage*> m_Images;
    List<String> m_AssemblyNames;
};

ScriptManager* GetScriptManagerObject();
// The path of the engine's assembly when the script runtime runs, the script
// manager names that assembly and it did not load; empty otherwise.
String MissingEngineScriptAssembly();

// The bytes of an assembly file (null: read from the path) loaded into the
// runtime; null when it cannot be read, opened or loaded, with a line naming
// the path, and why in why when it is given.
ScriptAssembly* LoadScriptAssemblyFile(const void* contents, uint32_t size, const String& path, String* why = nullptr);


// The hooks the manager installs in the runtime.
void* OpenNativeLibraryHook(const char* name, int32_t report);
void* FindNativeSymbolHook(void* module, const char* symbol, int32_t report);
int32_t CloseNativeLibraryHook(void* module);
const char* RemapScriptFileNameHook(const char* fileName);
int32_t IsProjectAssemblyPath(const char* path);
// The folder native plug-ins are opened from; kept by the first manager made.
const String& GetScriptPluginFolder();


template <class Pass> void ScriptManager::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    pass.SetVersion(kScriptManagerVersion);
    TransferObjectRefArray(pass, m_ScriptAssetIds, "m_Scripts", "PPtr<ScriptAsset>");
    TransferStringArray(pass, m_AssemblyNames, "m_AssemblyNames");
    if constexpr (PassTraits<Pass>::kReadsByName)
    {
        // The first stored form kept the project's names in a set beside the list.
        if (pass.IsVersionAtMost(1))
        {
            if (m_AssemblyNames.size() >= 2)
            {
                m_AssemblyNames[0] = kEngineAssemblyFileName;
                m_AssemblyNames[1].clear();
            }
            List<String> set;
            TransferStringArray(pass, set, kOldAssemblyNameSetField);
            for (const String& name : set)
            {
                bool held = false;
                for (const String& present : m_AssemblyNames)
                    held = held || present == name;
                if (!held)
                    m_AssemblyNames.push_back(name);
            }
        }
    }
}
