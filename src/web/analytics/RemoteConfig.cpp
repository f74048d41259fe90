/*
 * Passes a JSON configuration text to callbacks registered by top-level member name, and keeps the
 * values of one such member in a typed table. Dispatch parses the text and calls the list of each
 * registered name that the root object contains. A table joined by Attach receives this in
 * OnConfig, and Update then replaces its entries and asks for the scripts to be told on the main
 * thread. The table has a lock, so its getters may run on other threads; the listener map relies
 * on being used from one thread.
 */
#include "web/analytics/RemoteConfig.h"

#include "app/JobSystem.h"
#include "core/memory/NewTagged.h"
#include "core/sync/ThreadIdentity.h"
#include "object/managed/ScriptCallContext.h"
#include "object/managed/ScriptManagerImages.h"
#include "object/managed/ScriptRuntimeLoader.h"
#include "web/json/JsonNodes.h"
#include "web/json/JsonReader.h"

#include <cassert>
#include <cstring>
#include <limits>

namespace
{

// The listeners are not locked: a map insert during a walk would break the walk.
void AssertRemoteConfigThread()
{
    // An id of 0 lets the check pass on whatever thread is running.
    assert(MainThreadId() == 0 || IsMainThread());
}

} // namespace

// ---- listeners ----------------------------------------------------------------------------------

RemoteConfigListeners* RemoteConfigListeners::Create()
{
    return NewTagged<RemoteConfigListeners>(kAnalyticsRecordMemory);
}

void RemoteConfigListeners::Release()
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // The acquire-release order makes the other holders' writes visible before the deletion.
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        DeleteTagged(this, kAnalyticsRecordMemory);
}

CallbackList& RemoteConfigListeners::GetList(const char* name)
{
    AssertRemoteConfigThread();
    // Looks up by view, so a String is built only when the name is new. An unknown name gets an
    // empty list, which stays in the map; name must not be null.
    auto found = m_Lists.find(std::string_view(name));
    if (found != m_Lists.end())
        return found->second;
    return m_Lists.try_emplace(String(name)).first->second;
}

void RemoteConfigListeners::Dispatch(const char* text)
{
    AssertRemoteConfigThread();
    if (text == nullptr)
        return;
    // Not parsed in place, so the caller's text is only read.
    JsonReader* reader =
        NewTagged<JsonReader>(MemoryCategory::Temporary, const_cast<char*>(text), 0u, kAnalyticsRecordMemory, false);
    // Malformed text, or a root that is not an object, calls nobody; the reader is still deleted
    // below.
    if (reader->GetParseErrorCode() == 0 && reader->IsRootObject())
    {
        const JsonNode* root = reader->GetCurrentValue();
        for (auto& [name, list] : m_Lists)
        {
            reader->SetCurrentValue(root);
            if (reader->FindMemberOfCurrent(name.c_str()) == nullptr)
                continue;
            // The lookup can leave the reader on the found member, and an earlier callback can
            // leave it elsewhere. Setting the root again gives each list the whole document, which
            // Update relies on when it looks for its member itself.
            reader->SetCurrentValue(root);
            list.Invoke2<void>(name.c_str(), reader);
        }
    }
    DeleteTagged(reader, MemoryCategory::Temporary);
}

// ---- table --------------------------------------------------------------------------------------

const RemoteConfigEntry* RemoteConfigTable::Find(const char* key) const
{
    if (key == nullptr)
        return nullptr;
    auto found = m_Entries.find(std::string_view(key));
    return found == m_Entries.end() ? nullptr : &found->second;
}

int32_t RemoteConfigTable::GetInt(const char* key, int32_t defaultValue)
{
    ScopedLock lock(m_Lock);
    const RemoteConfigEntry* entry = Find(key);
    // Kinds are not converted: a value sent as 5 is stored as an integer, so GetInt returns 5
    // while GetFloat returns its default.
    return entry && entry->kind == kRemoteConfigInt ? entry->intValue : defaultValue;
}

float RemoteConfigTable::GetFloat(const char* key, float defaultValue)
{
    ScopedLock lock(m_Lock);
    const RemoteConfigEntry* entry = Find(key);
    return entry && entry->kind == kRemoteConfigFloat ? float(entry->floatValue) : defaultValue;
}

bool RemoteConfigTable::GetBool(const char* key, bool defaultValue)
{
    ScopedLock lock(m_Lock);
    const RemoteConfigEntry* entry = Find(key);
    return entry && entry->kind == kRemoteConfigBool ? entry->boolValue : defaultValue;
}

String RemoteConfigTable::GetString(const char* key, const String& defaultValue)
{
    ScopedLock lock(m_Lock);
    const RemoteConfigEntry* entry = Find(key);
    // The text is copied while the lock is held, so a later Update cannot change what the caller
    // got.
    return entry && entry->kind == kRemoteConfigText ? entry->text : defaultValue;
}

bool RemoteConfigTable::HasKey(const char* key)
{
    ScopedLock lock(m_Lock);
    return Find(key) != nullptr;
}

uint32_t RemoteConfigTable::GetCount()
{
    ScopedLock lock(m_Lock);
    return uint32_t(m_Entries.size());
}

void RemoteConfigTable::Update(JsonReader* reader)
{
    // Each early return, here and below, comes before the clear, so a document without a usable
    // settings object leaves the old entries in place.
    if (reader == nullptr || !reader->IsRootObject())
        return;
    const JsonValue* root = AsValue(reader->GetCurrentValue());
    if (root == nullptr || !root->IsObject())
        return;
    auto settings = root->FindMember(kRemoteSettingsMemberName);
    if (settings == root->MemberEnd() || !settings->value.IsObject())
        return;

    // Held over both the clear and the refill, so a getter sees the old table or the new one and
    // never a half-filled one. Keys absent from the new settings are gone afterwards.
    ScopedLock lock(m_Lock);
    m_Entries.clear();
    for (auto member = settings->value.MemberBegin(); member != settings->value.MemberEnd(); ++member)
    {
        const JsonValue& value = member->value;
        RemoteConfigEntry entry;
        // Tested before IsNumber, which integers pass too. 7 is stored as an integer, while
        // 3000000000 exceeds 2147483647 and is stored as floating point.
        if (value.IsInt())
        {
            entry.kind = kRemoteConfigInt;
            entry.intValue = value.GetInt();
        }
        else if (value.IsNumber())
        {
            // Floating-point numbers, and integers beyond 32 signed bits.
            entry.kind = kRemoteConfigFloat;
            entry.floatValue = value.GetDouble();
        }
        else if (value.IsBool())
        {
            entry.kind = kRemoteConfigBool;
            entry.boolValue = value.GetBool();
        }
        else if (value.IsString())
        {
            entry.kind = kRemoteConfigText;
            // Assigned with its length, so a zero character inside the text does not cut it short.
            entry.text.Assign(value.GetString(), value.GetStringLength());
        }
        // A repeated member name keeps the first entry.
        m_Entries.try_emplace(String(member->name.GetString(), member->name.GetStringLength()), std::move(entry));
    }
    // Requested after every accepted settings object, even if its values equal the old ones. The
    // callback gets no data; it only signals that an update took place.
    GetJobSystem()->AddMainThreadCallback(&RemoteConfigTable::NotifyScripts, nullptr);
}

void RemoteConfigTable::Attach(RemoteConfigListeners* listeners)
{
    if (m_Attached || listeners == nullptr)
        return;
    // The list keeps this pointer, so Detach with the same listeners must come before the table is
    // destroyed. m_Attached prevents a second registration.
    listeners->GetList(kRemoteSettingsMemberName).RegisterChecked(nullptr, &RemoteConfigTable::OnConfig, this);
    m_Attached = true;
}

void RemoteConfigTable::Detach(RemoteConfigListeners* listeners)
{
    if (!m_Attached || listeners == nullptr)
        return;
    // Function and pointer must match those given in Attach, so other tables on the same list stay
    // registered.
    listeners->GetList(kRemoteSettingsMemberName).Unregister(&RemoteConfigTable::OnConfig, this);
    m_Attached = false;
}

void RemoteConfigTable::OnConfig(void* table, const char* name, JsonReader* reader)
{
    // The name is compared again, so registration under another name would have no effect.
    if (table == nullptr || name == nullptr || std::strcmp(name, kRemoteSettingsMemberName) != 0)
        return;
    static_cast<RemoteConfigTable*>(table)->Update(reader);
}

void RemoteConfigTable::NotifyScripts(void*)
{
    // Without scripts, or without the class, nobody is told.
    if (!IsScriptRuntimeLoaded())
        return;
    // The method is looked up by name at each notification, so nothing is held here between calls.
    ScriptCallContext call = ScriptCallContext::ForNamedMethod(kEngineAssemblyFileName, kRemoteConfigScriptNamespace,
                                                               kRemoteConfigScriptClass, kRemoteConfigScriptMethod);
    if (!call.Method().IsNull())
        call.Invoke();
}
