#pragma once

#include "core/containers/CallbackList.h"
#include "core/containers/String.h"
#include "core/sync/CriticalSection.h"
#include "web/analytics/AnalyticsMemory.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string_view>

class JsonReader;

// The member of a configuration document that the remote configuration table keeps.
constexpr const char* kRemoteSettingsMemberName = "settings";
// The script class and static method told that the table was replaced.
constexpr const char* kRemoteConfigScriptNamespace = "GannetEngine";
constexpr const char* kRemoteConfigScriptClass = "RemoteSettings";
constexpr const char* kRemoteConfigScriptMethod = "CallOnUpdate";

// The signature of the listeners of a configuration member.
using RemoteConfigFunction = void (*)(const char* name, JsonReader* reader);
using RemoteConfigFunctionWithData = void (*)(void* userData, const char* name, JsonReader* reader);

namespace remote_config_detail
{
// Map nodes from the memory manager in one category, 16-byte aligned.
template <typename T> class NodeAllocator
{
public:
    using value_type = T;
    NodeAllocator() = default;
    template <typename U> NodeAllocator(const NodeAllocator<U>&) {}
    T* allocate(size_t n)
    {
        return static_cast<T*>(AllocateTaggedWithFlags(uint32_t(n * sizeof(T)), alignof(T) > 16 ? alignof(T) : 16,
                                                       kAnalyticsRecordMemory, 0, __FILE__, __LINE__));
    }
    void deallocate(T* p, size_t) { FreeTagged(p, kAnalyticsRecordMemory); }
    friend bool operator==(const NodeAllocator&, const NodeAllocator&) { return true; }
};

// Byte order, the shorter name first on a common prefix.
struct NameLess
{
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a < b; }
};
} // namespace remote_config_detail

// Routes configuration documents to the listeners of their top-level members.
// Shared by the dispatcher and the clients, so counted; not locked, it is used
// on the main thread only.
class RemoteConfigListeners
{
public:
    static RemoteConfigListeners* Create();
    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // The last release frees every list and the object.
    void Release();

    // The list of the name, a new empty one for a new name; it lives as long as the object.
    CallbackList& GetList(const char* name);
    // Parses the text and calls, name by name in map order, every listener of
    // each name that the root object holds. A text that is no object calls nobody.
    void Dispatch(const char* text);

    uint32_t GetNameCount() const { return uint32_t(m_Lists.size()); }

    // Made by Create and freed by the last Release.
    RemoteConfigListeners() = default;
    ~RemoteConfigListeners() = default;
    RemoteConfigListeners(const RemoteConfigListeners&) = delete;
    RemoteConfigListeners& operator=(const RemoteConfigListeners&) = delete;

private:
    using Map = std::map<String, CallbackList, remote_config_detail::NameLess,
                         remote_config_detail::NodeAllocator<std::pair<const String, CallbackList>>>;
    Map m_Lists;
    std::atomic<int32_t> m_RefCount{1};
};

enum RemoteConfigKind : int32_t
{
    kRemoteConfigNoKind = -1,
    kRemoteConfigInt = 0,
    kRemoteConfigFloat = 1,
    kRemoteConfigBool = 2,
    kRemoteConfigText = 3,
};

struct RemoteConfigEntry
{
    int32_t kind = kRemoteConfigNoKind;
    union
    {
        int32_t intValue;
        double floatValue;
        bool boolValue;
        uint64_t bits = 0;
    };
    String text;
};

// The typed key/value table of the configuration's settings member, read by
// scripts while a new document may be applied on another thread.
class RemoteConfigTable
{
public:
    RemoteConfigTable() = default;
    RemoteConfigTable(const RemoteConfigTable&) = delete;
    RemoteConfigTable& operator=(const RemoteConfigTable&) = delete;

    // Each answers the default unless the key holds a value of that kind.
    int32_t GetInt(const char* key, int32_t defaultValue);
    float GetFloat(const char* key, float defaultValue);
    bool GetBool(const char* key, bool defaultValue);
    // A copy made under the lock.
    String GetString(const char* key, const String& defaultValue);
    bool HasKey(const char* key);
    uint32_t GetCount();

    // Replaces the table with the root's settings object and posts the scripts'
    // notification; anything but an object leaves the table and posts nothing.
    void Update(JsonReader* reader);
    void Attach(RemoteConfigListeners* listeners);
    void Detach(RemoteConfigListeners* listeners);
    bool IsAttached() const { return m_Attached; }

    static void OnConfig(void* table, const char* name, JsonReader* reader);
    // Runs the scripts' static method on the main thread.
    static void NotifyScripts(void* unused);

private:
    using Map = std::map<String, RemoteConfigEntry, remote_config_detail::NameLess,
                         remote_config_detail::NodeAllocator<std::pair<const String, RemoteConfigEntry>>>;
    const RemoteConfigEntry* Find(const char* key) const;

    Map m_Entries;
    CriticalSection m_Lock;
    bool m_Attached = false;
};
