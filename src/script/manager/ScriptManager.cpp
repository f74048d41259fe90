/*
 * Loads the project's managed assemblies into the script runtime and answers class look-ups
 * against them. Names and images run in parallel by index: 0 is the engine's assembly, 1 the slot
 * beside it, and the project's start at 2. Waking after a load runs ReloadAssemblies, which
 * detaches live objects and loads the engine assembly, picks the project assemblies whose files
 * exist, then loads those and rebuilds the common class block and the class maps. The free
 * functions and runtime hooks reach this state through file-level statics, which the first manager
 * made sets up and later ones leave alone.
 */
#include "script/manager/ScriptManager.h"

#include "app/LogOutput.h"
#include "app/ShellServices.h"
#include "core/containers/EventCallbackLists.h"
#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/text/PathUtilities.h"
#include "core/text/TextUtilities.h"
#include "files/FileConveniences.h"
#include "files/FileSystem.h"
#include "core/system/SystemClock.h"
#include "platform/windows/NativeLibrary.h"
#include "gfx/plugins/NativePlugins.h"
#include "resources/AsyncLoader.h"
#include "object/managed/ClassOrderTable.h"
#include "object/managed/ScriptCallContext.h"
#include "object/managed/ScriptClassLookup.h"
#include "object/managed/ScriptExceptionLog.h"
#include "object/managed/ScriptMemberLookup.h"
#include "core/script/ScriptRuntimeApi.h"
#include "object/managed/ScriptRuntimeLoader.h"
#include "object/managed/ScriptRuntimeStart.h"
#include "scene/script/ScriptComponent.h"
#include "script/manager/ScriptAsset.h"
#include "script/manager/ScriptObjectWrappers.h"
#include "object/types/TypeRegistry.h"

#include <cstring>

GANNET_DEFINE_TRANSFER_ENTRIES(ScriptManager)

const CoreClassName kCommonCoreClasses[CommonClassBlock::kCoreClassCount] = {
    {"System.Collections", "IEnumerator"},
    {kCoreScriptNamespace, "Object"},
    {kCoreScriptNamespace, "ValueType"},
    {kCoreScriptNamespace, "Int16"},
    {kCoreScriptNamespace, "Boolean"},
    {kCoreScriptNamespace, "Char"},
    {kCoreScriptNamespace, "SByte"},
    {kCoreScriptNamespace, "Int32"},
    {kCoreScriptNamespace, "UInt16"},
    {kCoreScriptNamespace, "UInt32"},
    {kCoreScriptNamespace, "Int64"},
    {kCoreScriptNamespace, "UInt64"},
    {kCoreScriptNamespace, "Double"},
    {kCoreScriptNamespace, "IntPtr"},
    {kCoreScriptNamespace, "Enum"},
    {kCoreScriptNamespace, "Array"},
    {kCoreScriptNamespace, "Delegate"},
    {kCoreScriptNamespace, "Byte"},
    {kCoreScriptNamespace, "Exception"},
    {kCoreScriptNamespace, "String"},
    {kCoreScriptNamespace, "Single"},
};
// Read together with kCommonMethodNames by position: entry 2 of both, for example, stands for
// Exception.ToString.
const CoreClassName kCommonMethodClasses[3] = {
    {kCoreScriptNamespace, "Object"},
    {kCoreScriptNamespace, "Object"},
    {kCoreScriptNamespace, "Exception"},
};
const char* const kCommonMethodNames[3] = {"ToString", "GetHashCode", "ToString"};

namespace
{

// Taken by a manager constructed while it is null and cleared only by that same manager's
// destructor, so it never points to a second one.
ScriptManager* s_Manager = nullptr;
// Null until a manager is made with the runtime loaded; GetScriptPluginFolder answers with an
// empty string until then.
String* s_PluginFolder = nullptr;
// Holds the text whose pointer RemapScriptFileNameHook returns. One per thread, so that calls on
// different threads do not overwrite each other's result.
thread_local String t_RemappedName;

const ScriptRuntimeApi& Api()
{
    return GetScriptRuntimeApi();
}

// Null for an index outside the list as well as for a slot whose assembly is not loaded. The
// negative test comes before the cast to size_t, which would turn -1 into a huge number.
ScriptImage* ManagerImage(int32_t index)
{
    if (!s_Manager || index < 0 || size_t(index) >= s_Manager->GetImages().size())
        return nullptr;
    return s_Manager->GetImages()[size_t(index)];
}

ScriptClass* ManagerFindClass(const char* assembly, const char* nameSpace, const char* name)
{
    return s_Manager ? s_Manager->FindClass(String(assembly), String(nameSpace), String(name)) : nullptr;
}

void LogError(const String& text, const SceneObject* context = nullptr)
{
    LogMessage(text.c_str(), 0, "", kScriptManagerLogLine, 1, context, context ? context->GetInstanceId() : 0);
}

// A path the system gives in full.
bool IsAbsolutePath(const char* path)
{
    // Accepts "/x", "\x" and "C:x". The second character is read only when the first is not the
    // terminator, so an empty string is not read past its end.
    return path && (path[0] == '/' || path[0] == '\\' || (path[0] && path[1] == ':'));
}

// The live objects of a class, none while it is not registered.
void CollectLive(const TypeInfo* type, DynamicArray<SceneObject*>& out)
{
    if (type && type->classIndex != kUnnumberedClassIndex)
        CollectObjectsOfClass(type, out, false);
}

const TypeInfo* ScriptAssetType()
{
    TypeRegistry* registry = GetTypeRegistry();
    return registry ? registry->FindByName("ScriptAsset", false) : nullptr;
}

} // namespace

// Rounds up to whole words: 33 bits take (33 + 31) / 32 = 2 words, 2 bits take 1. firstWord seeds
// indices 0 to 31, so the value 1 selects index 0 alone. With no bits nothing is allocated and
// firstWord is ignored.
AssemblyBitSet::AssemblyBitSet(uint32_t bits, uint32_t firstWord, MemoryCategory label)
    : category(label), bitCount(bits), wordCount((bits + 31) / 32)
{
    if (wordCount)
    {
        words = static_cast<uint32_t*>(AllocateTagged(wordCount * 4, category, 4, __FILE__, __LINE__));
        if (words)
        {
            std::memset(words, 0, wordCount * 4);
            words[0] = firstWord;
        }
        else
        {
            // A failed allocation leaves a set of no bits, so Test answers false and Set does
            // nothing instead of touching the null words.
            bitCount = wordCount = 0;
        }
    }
}

AssemblyBitSet::~AssemblyBitSet()
{
    Free();
}

// Runs twice on a set that went through LoadAssemblies, once there and once in the destructor.
// Clearing the pointer and the counts makes the second run do nothing.
void AssemblyBitSet::Free()
{
    if (words)
        FreeTagged(words, category);
    words = nullptr;
    bitCount = wordCount = 0;
}

ScriptManagerBase::ScriptManagerBase(MemoryCategory category, int32_t creationMode)
    : GlobalManager(category, creationMode)
{
    // A second manager (a copy made for its layout, say) leaves the first in its slot.
    if (!GetManager(kScriptManagerSlot))
        SetManager(kScriptManagerSlot, this);
}

ScriptManager::ScriptManager(MemoryCategory category, int32_t creationMode)
    : ScriptManagerBase(category, creationMode)
{
    // The image look-up, class finder, wrapper services and asset hooks belong to the process, so
    // they are installed only by the manager that takes s_Manager. The destructor undoes them
    // under the matching test.
    if (!s_Manager)
    {
        s_Manager = this;
        SetScriptManagerImageLookup(&ManagerImage);
        SetScriptManagerClassFinder(&ManagerFindClass);
        SetScriptManagerObject(this);
        InstallScriptObjectWrappers(true);
        InstallScriptAssetHooks(true);
    }
    if (!s_PluginFolder && IsScriptRuntimeLoaded())
    {
        // Kept for the rest of the process: the runtime may open libraries late.
        void* block = AllocateTaggedWithFlags(uint32_t(sizeof(String)), 16, kScriptManagerCategory, 0, __FILE__,
                                              __LINE__);
        if (block)
            s_PluginFolder = new (block) String(JoinPath(GetDataFolder(), String(kPluginFolderName)));
    }
    if (IsScriptRuntimeLoaded())
    {
        // Set by every manager made while the runtime is loaded, unlike the hooks above. These are
        // free functions that need no manager object, and the plug-in folder they open from is
        // made before them.
        Api().SetFileNameRemapHook(&RemapScriptFileNameHook);
        Api().SetNativeLibraryHooks(&OpenNativeLibraryHook, &FindNativeSymbolHook, &CloseNativeLibraryHook, nullptr);
    }
    m_ScriptClassByNativeClass.clear();
    // Also invokes the before-unload callbacks, so those run on construction too, before this
    // manager has loaded anything.
    ClearCommonClassBlock();
    if (IsScriptRuntimeLoaded())
        SetScriptClassUserDataOffset(Api().GetClassUserDataOffset());
}

ScriptManager::~ScriptManager()
{
    SetLogEntryHook(nullptr);
    UnregisterManager(this);
    // A copy that never became the current manager must not tear down the hooks the current one
    // still relies on.
    if (s_Manager == this)
    {
        InstallScriptObjectWrappers(false);
        InstallScriptAssetHooks(false);
        SetScriptManagerObject(nullptr);
        SetScriptManagerClassFinder(nullptr);
        SetScriptManagerImageLookup(nullptr);
        s_Manager = nullptr;
    }
}

ScriptManager* GetScriptManagerObject()
{
    return s_Manager;
}

// An image list that is still empty counts as not loaded, the same as a null first slot. The
// returned path is the assembly folder joined with names[0], not resolved further.
String MissingEngineScriptAssembly()
{
    const ScriptManager* manager = s_Manager;
    if (!manager || !IsScriptRuntimeLoaded())
        return String();
    const auto& names = manager->AssemblyNames();
    if (names.empty() || names[0].empty())
        return String();
    const auto& images = manager->GetImages();
    if (!images.empty() && images[0])
        return String();
    return JoinPath(String(kScriptAssemblyFolderName), names[0]);
}

void ScriptManager::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    // Only the current manager may reload: a second instance would reset the domain under the
    // first. The result code is dropped here, as LoadAssemblies logs each assembly that fails.
    if (IsScriptRuntimeLoaded() && s_Manager == this)
        ReloadAssemblies();
}

// Takes one of three routes to an image: the runtime's own core library, the slot of a listed
// assembly matched by its exact name, or a load by name for an assembly not on the list. Null when
// no image or no class is found, or when the runtime is not loaded.
ScriptClass* ScriptManager::FindClass(const String& assembly, const String& nameSpace, const String& name) const
{
    if (!IsScriptRuntimeLoaded())
        return nullptr;
    ScriptImage* image = nullptr;
    if (assembly == kCoreLibraryAssemblyName)
    {
        image = Api().GetCoreLibraryImage();
    }
    else
    {
        bool listed = false;
        for (size_t i = 0; i < m_AssemblyNames.size(); ++i)
        {
            if (m_AssemblyNames[i] == assembly)
            {
                // The image list can be shorter than the name list before loading has reached this
                // index.
                image = i < m_Images.size() ? m_Images[i] : nullptr;
                listed = true;
                break;
            }
        }
        // A listed assembly that did not load ends in null here, and the runtime is not asked to
        // find it by name.
        if (!listed)
        {
            // The runtime parses an assembly name here, not a file name, so the file extension is
            // taken off first.
            String byName = assembly;
            if (PathExtension(byName) == kAssemblyFileExtension)
                byName = PathWithoutExtension(byName);
            ScriptAssemblyName record;
            if (Api().ParseAssemblyName(byName.c_str(), &record))
            {
                ScriptAssembly* loaded = Api().LoadAssemblyByName(&record);
                image = loaded ? Api().GetAssemblyImage(loaded) : nullptr;
            }
        }
    }
    return image ? Api().FindClass(image, nameSpace.c_str(), name.c_str()) : nullptr;
}

// Compares pointers, so pass a real image: null matches the first slot that is not loaded, as
// index 1 in {A, null, B}.
int32_t ScriptManager::IndexOfImage(ScriptImage* image) const
{
    for (size_t i = 0; i < m_Images.size(); ++i)
    {
        if (m_Images[i] == image)
            return int32_t(i);
    }
    return -1;
}

// Works in two stages, opening an image from the bytes and then making an assembly of it. Each
// failure logs the resolved path and returns null, with a short reason in why when the caller gave
// one. When contents is given, size must be its length; otherwise size is replaced by the length
// of the file read.
ScriptAssembly* LoadScriptAssemblyFile(const void* contents, uint32_t size, const String& path, String* why)
{
    String resolved;
    ResolvePath(resolved, path.c_str());
    // Declared at function level because contents points into it after a file read and must stay
    // valid while the image is opened.
    String bytes;
    if (!contents)
    {
        if (!ReadFileToString(bytes, resolved.c_str()))
        {
            LogFormat("The script assembly %s could not be read.\n", resolved.c_str());
            if (why)
                *why = "the file could not be read";
            return nullptr;
        }
        contents = bytes.data();
        size = uint32_t(bytes.size());
    }
    int32_t status = 0;
    ScriptImage* image = Api().OpenImageFromMemory(contents, size, 1, &status, 0, resolved.c_str());
    if (status != 0 || !image)
    {
        LogFormat("The script assembly %s is not an assembly the runtime can open.\n", resolved.c_str());
        if (why)
            *why = "it is not an assembly the runtime can open";
        return nullptr;
    }
    LogFormat("Loading the script assembly %s\n", resolved.c_str());
    status = 0;
    ScriptAssembly* assembly = Api().LoadAssemblyFromImage(image, resolved.c_str(), &status, 0);
    // Released before the result is checked, so the reference gained by opening the image is let
    // go when the runtime refuses the assembly too.
    Api().ReleaseImage(image);
    if (status != 0 || !assembly)
    {
        LogFormat("The runtime refused the script assembly %s.\n", resolved.c_str());
        if (why)
            *why = "the runtime refused it";
        return nullptr;
    }
    return assembly;
}

// Walks the set and the name list together and stops at the shorter. A set of 2 bits with 4 names
// therefore visits only slots 0 and 1 and leaves 2 and 3 as they were. A failure does not stop the
// loop; the remaining assemblies are still tried.
bool ScriptManager::LoadAssemblies(AssemblyBitSet& selected)
{
    bool failed = false;
    bool permanentLoaded = false;
    if (!m_AssemblyNames.empty())
    {
        for (uint32_t i = 0; i < selected.bitCount && i < m_AssemblyNames.size(); ++i)
        {
            if (!selected.Test(i))
            {
                // An index that was visited but not selected loses its image, so the slot cannot
                // answer with one from an earlier load.
                if (i < m_Images.size())
                    m_Images[i] = nullptr;
                continue;
            }
            // Grows one slot at a time as needed and fills with null, which keeps image i next to
            // name i.
            if (m_Images.size() < i + 1)
                m_Images.resize(i + 1, nullptr);
            // The engine's assembly and the slot beside it stay loaded once loaded.
            if (i < 2 && m_Images[i])
                continue;
            const String path = JoinPath(String(kScriptAssemblyFolderName), m_AssemblyNames[i]);
            m_Images[i] = nullptr;
            String why;
            ScriptAssembly* assembly = LoadScriptAssemblyFile(nullptr, 0, path, &why);
            m_Images[i] = assembly ? Api().GetAssemblyImage(assembly) : nullptr;
            // Becomes true only when slot 0 or 1 is loaded in this very call, since a slot already
            // loaded was skipped above. So the engine's Initialize method runs after the engine
            // pass and not again after the project pass.
            permanentLoaded = permanentLoaded || (i < 2 && m_Images[i]);
            if (!m_Images[i])
            {
                failed = true;
                String text = String(kAssemblyLoadFailedPrefix) + path + kAssemblyLoadFailedSuffix;
                if (!why.empty())
                    text += String(": ") + why + ".";
                LogMessage(text.c_str(), 0, "", kScriptManagerLogLine, kAssemblyLoadFailedMode, this,
                           GetInstanceId());
                // A project without its scripts runs on, and may never end by
                // itself: the terminal says so.
                if (i >= 2)
                    TellWindowlessRunGoesOnWithout(FormatString("The script assembly %s", path.c_str()).c_str());
            }
        }
    }
    if (permanentLoaded)
    {
        const ScriptMethodRef initialize = FindScriptMethodByPath(kEngineAssemblyFileName, kEngineScriptNamespace,
                                                                  kEngineScriptClassName, kEngineInitializeMethodName);
        if (initialize.method)
        {
            ScriptObject* exception = nullptr;
            InvokeScriptMethod(initialize, nullptr, nullptr, &exception);
            // An exception from Initialize is logged but does not count as a failed load.
            if (exception)
                LogScriptException(exception, GetInstanceId(), nullptr);
        }
    }
    // The caller's set is empty from here on: Test answers false for every index, so read the
    // selection before calling.
    selected.Free();
    return failed;
}

// Returns a set the caller must destroy and then free under kAssemblyBitSetCategory, or null when
// it cannot be allocated. Bit 0 is seeded and bit 1 stays clear. With names {engine, "", A, B} and
// the file of B missing, bits 0 and 2 are set, so the first word is 1 + 4 = 5.
AssemblyBitSet* ScriptManager::SelectProjectAssemblies() const
{
    void* block = AllocateTaggedWithFlags(uint32_t(sizeof(AssemblyBitSet)), 16, kAssemblyBitSetCategory, 0, __FILE__,
                                          __LINE__);
    if (!block)
        return nullptr;
    AssemblyBitSet* set = new (block) AssemblyBitSet(uint32_t(m_AssemblyNames.size()), 1, kAssemblyBitSetCategory);
    for (size_t i = 2; i < m_AssemblyNames.size(); ++i)
    {
        if (m_AssemblyNames[i].empty())
            continue;
        const String path = JoinPath(String(kScriptAssemblyFolderName), m_AssemblyNames[i]);
        if (FileExists(path.c_str()))
        {
            set->Set(uint32_t(i));
            continue;
        }
        // The build listed it, so its scripts are missing from the scenes: said
        // as a damaged assembly is, not skipped in silence.
        const String text = String(kAssemblyLoadFailedPrefix) + path + kAssemblyLoadFailedSuffix + ": the file is missing.";
        LogMessage(text.c_str(), 0, "", kScriptManagerLogLine, kAssemblyLoadFailedMode, this, GetInstanceId());
        TellWindowlessRunGoesOnWithout(FormatString("The script assembly %s", path.c_str()).c_str());
    }
    return set;
}

// First half of a reload: detaches every live object from its script side, drops all images and
// cached classes, then loads the engine assembly again. A result of 2 makes ReloadAssemblies stop
// before any project assembly is tried.
int32_t ScriptManager::ResetDomain(ScriptReloadRecord& record)
{
    LogFormat("Reloading the script assemblies.\n");
    // Asynchronous loads must end before the live objects are listed below, as an object finished
    // later would not be on the list.
    if (AsyncLoader* loader = GetAsyncLoader())
        loader->WaitForAll();
    // Read again at the end of LoadProjectAssemblies, so the time logged there spans both halves
    // but not the wait above.
    record.startTime = ReadHighResolutionCounter();
    if (!m_Images.empty())
        LogError("The script domain is reset while assemblies are still loaded.", this);

    // Script components go first and unload their scripts. The second pass then covers every scene
    // object and drops the script objects still attached.
    DynamicArray<SceneObject*> live(MemoryCategory::Temporary);
    CollectLive(ScriptComponent::GetClassTypeInfo(), live);
    for (SceneObject* component : live)
        static_cast<ScriptComponent*>(component)->UnloadScript();
    live.Free();
    CollectLive(SceneObject::GetClassTypeInfo(), live);
    for (SceneObject* object : live)
    {
        if (object->GetScriptObject())
            object->SetScriptObject(nullptr);
    }

    // Comes before the images are dropped, so the before-unload callbacks run while the slots
    // still hold them.
    ClearCommonClassBlock();
    // LoadAssemblies skips slot 0 or 1 when it holds an image, so without this the engine assembly
    // would not be loaded again.
    for (ScriptImage*& image : m_Images)
        image = nullptr;
    Api().SetUserAssemblyPredicate(&IsProjectAssemblyPath);
    Api().PrepareReloadA(0);
    Api().PrepareReloadB(0);
    Api().PrepareReloadC(0);

    // Two bits with first word 1 select index 0 only; the project's assemblies wait for the second
    // half.
    AssemblyBitSet engineOnly(2, 1, kAssemblyBitSetCategory);
    const bool failed = LoadAssemblies(engineOnly);
    // Runs up to the highest generation, after the scene objects have let go of their script
    // objects.
    Api().CollectGarbage(Api().GetMaxGeneration());
    if (failed)
    {
        // Leaves no image or class from a partial load behind, so later look-ups answer null.
        for (size_t i = 0; i < 2 && i < m_Images.size(); ++i)
            m_Images[i] = nullptr;
        m_ScriptClassByNativeClass.clear();
        ClearCommonClassBlock();
        return 2;
    }
    return 0;
}

// Second half of a reload. The order matters: RebuildScriptClassMaps reads the common class block
// that RefreshCommonClasses fills, and the callbacks run last, when both are ready.
bool ScriptManager::LoadProjectAssemblies(ScriptReloadRecord& record, AssemblyBitSet& selected)
{
    const bool failed = LoadAssemblies(selected);
    RefreshCommonClasses();
    RebuildScriptClassMaps();
    DynamicArray<SceneObject*> live(MemoryCategory::Temporary);
    CollectLive(ScriptComponent::GetClassTypeInfo(), live);
    CollectLive(ScriptAssetType(), live);
    // Script components and assets still alive are only reported; the load is kept and its result
    // does not change.
    if (!live.empty())
        LogError("Script objects are alive while the script assemblies are loaded again.", this);
    GetEventCallbackLists().lists[1].Invoke();
    LogFormat("Loading the script assemblies took %f ms.\n",
              double(CounterTicksToMilliseconds(ReadHighResolutionCounter() - record.startTime)));
    return failed;
}

// Runs both halves with one record between them. The engine assembly is selected again in the
// second half but is skipped there, as its slot already holds an image.
int32_t ScriptManager::ReloadAssemblies()
{
    ScriptReloadRecord record;
    if (ResetDomain(record) == 2)
        return 2;
    AssemblyBitSet* selected = SelectProjectAssemblies();
    if (!selected)
        return 1;
    const bool failed = LoadProjectAssemblies(record, *selected);
    // The set was built by placement new in tagged memory, so it needs an explicit destructor call
    // and then a free under the same category.
    selected->~AssemblyBitSet();
    FreeTagged(selected, kAssemblyBitSetCategory);
    return failed ? 1 : 0;
}

// Fills the block, then hands the data folder to the engine assembly if that has a method to take
// it.
void ScriptManager::RefreshCommonClasses()
{
    FillCommonClassBlock();
    const ScriptMethodRef dataFolder = CoreScriptClasses().DataFolderMethod;
    if (!dataFolder.method)
        return;
    // The script side gets the folder with a closing slash: "Game/Data" becomes "Game/Data/". An
    // empty folder stays empty, as a lone "/" would name the root.
    String folder = GetDataFolder();
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    ScriptCallContext call(dataFolder);
    call.SetLogContext(GetInstanceId());
    call.PushString(folder.c_str());
    call.Invoke();
}

// The position of a name in kCommonCoreClasses is the slot the block's accessors read: Int32()
// takes slot 7 and Single() slot 20. Moving or inserting an entry there means changing those
// accessors and the indices used by RebuildScriptClassMaps.
void ScriptManager::FillCommonClassBlock()
{
    GetScriptAfterLoadCallbacks().Invoke();
    ScriptClass* engineObject = FindScriptClassByPathOrLog(kEngineAssemblyFileName, kEngineScriptNamespace, "Object");
    m_Common.engineImage = engineObject ? Api().GetClassImage(engineObject) : nullptr;
    m_Common.commonRuntimeValue = Api().GetCommonRuntimeValue();
    for (int i = 0; i < CommonClassBlock::kCoreClassCount; ++i)
        m_Common.coreClasses[i] = FindScriptClassByPathOrLog(kCoreLibraryAssemblyName, kCommonCoreClasses[i].nameSpace,
                                                             kCommonCoreClasses[i].name);
    // Derived from the Single class found just above, so it has to follow the loop; 1 is the
    // array's rank.
    m_Common.floatArray = m_Common.Single() ? Api().GetArrayClass(m_Common.Single(), 1) : nullptr;
    m_Common.attributeClass = FindScriptClassByPathOrLog(kCoreLibraryAssemblyName, kCoreScriptNamespace, "Attribute");
    for (int i = 0; i < 3; ++i)
        m_Common.methods[i] = FindScriptMethodByPath(kCoreLibraryAssemblyName, kCommonMethodClasses[i].nameSpace,
                                                     kCommonMethodClasses[i].name, kCommonMethodNames[i]);
}

// The callbacks run first, while the block still holds its classes, and the block is emptied after
// them.
void ScriptManager::ClearCommonClassBlock()
{
    GetScriptBeforeUnloadCallbacks().Invoke();
    m_Common = CommonClassBlock{};
}

const String& GetScriptPluginFolder()
{
    // A static, so the returned reference stays valid when no folder was made.
    static const String none;
    return s_PluginFolder ? *s_PluginFolder : none;
}

// Opens plain names from the plug-in folder only. An empty or absolute name gives null without a
// log line; a failed load is logged only when report is non-zero.
void* OpenNativeLibraryHook(const char* name, int32_t report)
{
    if (!name || !*name || IsAbsolutePath(name))
        return nullptr;
    const String path = JoinPath(GetScriptPluginFolder(), String(name));
    String reason;
    void* module = LoadNativeLibrary(path.c_str(), reason);
    if (!module && report)
        LogError(FormatString("The native library %s could not be loaded: %s", path.c_str(), reason.c_str()));
    return module;
}

void* FindNativeSymbolHook(void* module, const char* symbol, int32_t report)
{
    void* address = module && symbol ? GetNativeLibraryExport(module, symbol) : nullptr;
    if (!address && report)
        LogError(FormatString("The native library has no symbol %s.", symbol ? symbol : ""));
    return address;
}

int32_t CloseNativeLibraryHook(void* module)
{
    FreeNativeLibrary(module);
    return 0;
}

// The pointer holds until the next call on the same thread, which overwrites the text.
const char* RemapScriptFileNameHook(const char* fileName)
{
    t_RemappedName = FindOrLoadPlugin(fileName, nullptr);
    return t_RemappedName.c_str();
}

// Answers by folder alone, so the engine's assembly also gives 1 and differs only in its log line.
// Backslashes become slashes first: "Managed\Game.dll" is tested as the folder "Managed". A null
// path is treated as an empty one.
int32_t IsProjectAssemblyPath(const char* path)
{
    String file(path ? path : "");
    for (char& c : file)
    {
        if (c == '\\')
            c = '/';
    }
    const bool project = IsSearchFolder(DirectoryOfPath(file));
    // The engine's own assembly sits in the same folder as the project's.
    if (project && PathLastComponent(file).compare(kEngineAssemblyFileName) == 0)
        LogFormat("The assembly %s is the engine's.\n", file.c_str());
    else if (project)
        LogFormat("The assembly %s is one of the project's.\n", file.c_str());
    else
        LogFormat("The assembly %s is not one of the project's.\n", file.c_str());
    return project ? 1 : 0;
}
