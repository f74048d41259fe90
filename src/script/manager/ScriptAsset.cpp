/*
 * Keeps a script's class identity as text (assembly, namespace, class name) and resolves it to a
 * shared, reference-counted class record. Init stores the names, and Rebind, run by WakeAfterLoad,
 * looks the class up and takes a reference that ReleaseClassRecord gives back. Assets add their
 * instance ids to the manager's sorted list, which the manager's searches walk. The hooks at the
 * top let callers that hold plain SceneObject pointers cast, bind and name scripts.
 */
#include "script/manager/ScriptAsset.h"

#include "object/managed/ClassOrderTable.h"
#include "object/managed/ScriptClassLookup.h"
#include "object/managed/ScriptManagerImages.h"
#include "scene/script/ScriptComponent.h"
#include "script/manager/ScriptClassRecord.h"
#include "script/manager/ScriptManager.h"

#include <algorithm>
#include <cstring>

GANNET_DEFINE_TRANSFER_ENTRIES(ScriptAsset)

namespace
{

String TextOf(const char* text)
{
    return String(text ? text : "");
}

bool EndsWith(const String& text, const char* suffix)
{
    const size_t length = std::strlen(suffix);
    // The size test comes first, since a suffix longer than the text would make the subtraction
    // wrap around.
    return text.size() >= length && std::memcmp(text.data() + text.size() - length, suffix, length) == 0;
}

SceneObject* CastToScriptAsset(SceneObject* object)
{
    return AsScriptAsset(object);
}

void BindAssetToComponent(SceneObject* component, SceneObject* script)
{
    ScriptComponent* target = AsScriptComponent(component);
    ScriptAsset* asset = AsScriptAsset(script);
    if (!target || !asset)
        return;
    // The component lets go of its old script instance before it is given the new script id.
    target->UnloadScript();
    target->SetScript(asset->GetInstanceId());
}

// Takes a script asset or a component that runs one; for anything else out is left untouched. A
// long name is cut to fit its terminator: "PlayerMover" with a capacity of 7 gives "Player" and a
// zero.
void NameOfScript(SceneObject* object, char* out, uint32_t capacity)
{
    ScriptAsset* asset = AsScriptAsset(object);
    if (!asset)
    {
        if (ScriptComponent* component = AsScriptComponent(object))
            asset = AsScriptAsset(FindLiveObject(component->GetScript()));
    }
    if (!asset)
        return;
    const String name = asset->GetFullClassName();
    const size_t count = std::min<size_t>(name.size(), capacity - 1);
    std::memcpy(out, name.data(), count);
    out[count] = 0;
}

const ScriptAssetHooks kScriptAssetHooks = {&CastToScriptAsset, &BindAssetToComponent, &NameOfScript};

} // namespace

ScriptAsset::~ScriptAsset()
{
    ReleaseClassRecord();
}

// Sets the names and clears the hash but does not resolve the class; the old record stays in place
// until Rebind runs.
void ScriptAsset::Init(const String& text, const String& className, const String& nameSpace,
                       const String& assemblyName, uint8_t flag)
{
    AssignText(text);
    m_ClassName = className;
    m_Namespace = nameSpace;
    m_AssemblyName = assemblyName;
    m_Flag = flag;
    m_ScriptHash = Hash128{};
    if (ScriptManager* manager = GetScriptManagerObject())
        manager->RegisterScriptAsset(this);
}

void ScriptAsset::InitFromClass(ScriptClass* klass)
{
    // The runtime names images without the file extension the manager's
    // assembly list carries.
    String assembly = TextOf(GetScriptClassImageName(klass));
    String extension = ".";
    extension += kAssemblyFileExtension;
    // An empty name stays empty, and a name that already ends with the extension does not get it
    // twice.
    if (!assembly.empty() && !EndsWith(assembly, extension.c_str()))
        assembly += extension;
    Init(String(), GetNestedClassPath(klass), TextOf(GetScriptClassNamespace(klass)), assembly, 0);
}

void ScriptAsset::Rebind()
{
    ScriptClass* klass = nullptr;
    // Without a manager or a class name klass stays null, and the record is still requested with
    // that null.
    if (GetScriptManagerObject() && !m_ClassName.empty())
        klass = FindScriptClassByPath(m_AssemblyName.c_str(), m_Namespace.c_str(), m_ClassName.c_str());
    // The old reference is given back before the member is overwritten, as afterwards nothing here
    // would lead to it.
    ReleaseClassRecord();
    m_ClassRecord = GetOrCreateScriptClassRecord(klass, m_Flag != 0, this, m_ExecutionOrder);
    if (m_ClassRecord)
        m_ClassRecord->AddReference();
}

void ScriptAsset::ReleaseClassRecord()
{
    if (ScriptClassRecord* record = m_ClassRecord)
    {
        // Cleared before the release, so a repeated call finds null and does nothing. Destruction
        // relies on this: both AboutToDestroy and the destructor come here.
        m_ClassRecord = nullptr;
        record->Release();
    }
}

void ScriptAsset::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    if (ScriptManager* manager = GetScriptManagerObject())
        manager->RegisterScriptAsset(this);
    if (mode != kWakeWithoutRebindMode)
        Rebind();
}

void ScriptAsset::AboutToDestroy()
{
    ReleaseClassRecord();
    Super::AboutToDestroy();
}

ScriptClass* ScriptAsset::GetScriptClass() const
{
    return m_ClassRecord ? m_ClassRecord->klass : nullptr;
}

int32_t ScriptAsset::GetKind() const
{
    return m_ClassRecord ? m_ClassRecord->kind : kScriptKindUndetermined;
}

String ScriptAsset::GetFullClassName() const
{
    if (m_Namespace.empty())
        return m_ClassName;
    String name = m_Namespace;
    name += kClassNameSeparator;
    name += m_ClassName;
    return name;
}

// Meant for a name still in the old form: the last branch wraps any name it does not recognise, so
// a second call on a wrapped name would wrap it again. Only the two recognised names also replace
// the namespace.
void ScriptAsset::ConvertOldAssemblyName()
{
    if (m_AssemblyName == kOldScriptsAssemblyName)
    {
        m_AssemblyName = kScriptsAssemblyName;
        m_Namespace = kEngineScriptNamespace;
    }
    else if (m_AssemblyName == kOldPluginsAssemblyName)
    {
        m_AssemblyName = kPluginsAssemblyName;
        m_Namespace = kPluginsNamespace;
    }
    else
    {
        String name = kOldAssemblyPrefix;
        name += m_AssemblyName;
        name += kOldAssemblySuffix;
        m_AssemblyName = name;
    }
}

SceneObject* CreateScriptAsset(MemoryCategory category, int32_t creationMode)
{
    return ProduceObject<ScriptAsset>(category, creationMode);
}

ScriptAsset* CreateScriptAssetForClass(ScriptClass* klass)
{
    auto* asset = static_cast<ScriptAsset*>(CreateScriptAsset(kScriptMadeObjectCategory, 0));
    if (!asset)
        return nullptr;
    RegisterNewObject(asset);
    asset->Reset();
    // The names have to be in place before the wake below, because a rebind looks the class up by
    // them. Init and the wake both register the asset, and the second registration changes
    // nothing.
    asset->InitFromClass(klass);
    asset->WakeAfterLoad(kMadeInCodeWakeMode);
    return asset;
}

// Walks from the class out through its declaring classes, putting each name in front: for Inner
// declared in Outer the path is "Inner", then "Outer/Inner". A null class gives an empty path.
String GetNestedClassPath(ScriptClass* klass)
{
    String path;
    for (ScriptClass* current = klass; current; current = GetScriptDeclaringClass(current))
    {
        String step = TextOf(GetScriptClassName(current));
        if (!path.empty())
        {
            step += "/";
            step += path;
        }
        path = step;
    }
    return path;
}

// Image Game, namespace App and class Inner in Outer give "Game:App.Outer/Inner". Both separators
// are written even when a part is empty, so without a namespace it reads "Game:.Outer/Inner".
String GetScriptClassFullPath(ScriptClass* klass)
{
    String path = TextOf(GetScriptClassImageName(klass));
    path += ":";
    path += TextOf(GetScriptClassNamespace(klass));
    path += ".";
    path += GetNestedClassPath(klass);
    return path;
}

// Follows the parent links of the object's type, so derived types match too; a null object skips
// the loop and returns null.
ScriptAsset* AsScriptAsset(SceneObject* object)
{
    const TypeInfo* assetType = ScriptAsset::GetClassTypeInfo();
    for (const TypeInfo* type = object ? object->GetTypeInfo() : nullptr; type; type = type->parent)
    {
        if (type == assetType)
            return static_cast<ScriptAsset*>(object);
    }
    return nullptr;
}

void InstallScriptAssetHooks(bool install)
{
    SetScriptAssetHooks(install ? &kScriptAssetHooks : nullptr);
    InstallScriptComponentServices(install);
}

void ScriptManagerBase::RegisterScriptAsset(SceneObject* asset)
{
    if (!asset)
        return;
    const InstanceId id = asset->GetInstanceId();
    // The list stays sorted and free of duplicates: adding 5 to {3, 8} gives {3, 5, 8}, and adding
    // 8 again changes nothing. The binary search depends on that order.
    const auto at = std::lower_bound(m_ScriptAssetIds.begin(), m_ScriptAssetIds.end(), id);
    if (at == m_ScriptAssetIds.end() || *at != id)
        m_ScriptAssetIds.insert(at, id);
}

namespace
{

// Tries the ids in list order, so of several matches the lowest id wins. An id with no live object
// is loaded from storage, which means a search can bring assets into memory, up to the whole list
// when nothing matches.
template <class Ids, class Match> ScriptAsset* FirstLiveAsset(const Ids& ids, Match&& match)
{
    for (InstanceId id : ids)
    {
        SceneObject* object = FindLiveObject(id);
        if (!object)
            object = LoadStoredObject(id);
        ScriptAsset* asset = AsScriptAsset(object);
        if (asset && match(*asset))
            return asset;
    }
    return nullptr;
}

} // namespace

ScriptAsset* ScriptManagerBase::FindScriptAssetByClassName(const String& name) const
{
    return FirstLiveAsset(m_ScriptAssetIds, [&](const ScriptAsset& asset) { return asset.GetClassName() == name; });
}

ScriptAsset* ScriptManagerBase::FindScriptAssetByClass(ScriptClass* klass) const
{
    return FirstLiveAsset(m_ScriptAssetIds, [&](const ScriptAsset& asset) {
        // Without the null test, a null klass would match the first asset that has no class
        // record, since its GetScriptClass is null as well.
        return klass && asset.GetScriptClass() == klass;
    });
}
