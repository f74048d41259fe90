#pragma once

#include "core/containers/DynamicBitset.h"
#include "core/containers/ListNode.h"
#include "core/containers/String.h"
#include "core/containers/StringArray.h"
#include "object/types/TypeInfo.h"

#include <cstdint>
#include <map>
#include <vector>

class SceneObject;
class TypeRegistry;

// Tables of the registry.
constexpr MemoryCategory kMessageRegistryCategory = MemoryCategory(6);

// Descriptor flags.
// The message may be taken by a class's default handler.
constexpr uint32_t kMessageDefaultHandled = 0x1;
// The message takes no part in the registry and gets no id of its own.
constexpr uint32_t kMessageKeptOut = 0x2;
// Read by the script component's default handler.
constexpr uint32_t kMessageScriptOptIn = 0x4;

// The id of a descriptor the registry has given none: no bit table covers it, so
// sends with it reach nobody.
constexpr int32_t kNoMessageId = -1;

// Source lines of the registry's errors.
constexpr int kDuplicateMessageArgumentLine = 51;
constexpr int kDuplicateMessageExtraLine = 59;
constexpr int kDuplicateMessageFlagsLine = 66;
constexpr int kHandlerArgumentMismatchLine = 245;
constexpr uint32_t kHandlerMismatchBufferSize = 4096;

// One static record per message kind; the name is its identity.
struct MessageDescriptor
{
    const char* name;
    // Copied and compared by the registry, not read here.
    uintptr_t extra;
    // Written by the registry at start-up.
    int32_t id;
    // Of the data that comes with the message; null when it carries none.
    const TypeInfo* argumentType;
    uint32_t flags;
};

// The argument of a send: the type of the value and two words of value.
struct MessageData
{
    const TypeInfo* type = nullptr;
    uintptr_t value = 0;
    uintptr_t extra = 0;
};

using MessageHandlerFn = void (*)(SceneObject* component, int32_t messageId, MessageData* data);
using MessagePredicateFn = uint8_t (*)(SceneObject* receiver, int32_t messageId, MessageData* data);

// Descriptors in the order they were added; nodes of three words.
class MessageDescriptorList
{
public:
    MessageDescriptorList() { m_Head.InitHead(); }
    ~MessageDescriptorList() { Release(); }
    MessageDescriptorList(const MessageDescriptorList&) = delete;
    MessageDescriptorList& operator=(const MessageDescriptorList&) = delete;

    void Append(MessageDescriptor* descriptor);
    void Release();

    template <class F> void ForEach(F&& f) const
    {
        for (const ListNode* n = m_Head.next; n != &m_Head; n = n->next)
            f(*static_cast<const Node*>(n)->descriptor);
    }

private:
    struct Node : ListNode
    {
        MessageDescriptor* descriptor;
    };
    ListNode m_Head;
};

// The process-wide list the built-in messages are added to during static initialisation.
MessageDescriptorList& GetMessageDescriptorList();
void AddMessageDescriptor(MessageDescriptor* descriptor);
void ReleaseMessageDescriptorList();
// Appends the messages of the object model, in their fixed order; run during
// static initialisation.
void RegisterBuiltinMessages();

// Every message kind gets a dense id, every class the handlers of its own and of
// its ancestors, and every (class, message) pair one bit, so that a send skips
// components that do not care with one bit test.
class MessageRegistry
{
public:
    MessageRegistry();
    MessageRegistry(const MessageRegistry&) = delete;
    MessageRegistry& operator=(const MessageRegistry&) = delete;

    // Once the class indices exist and before any handler is registered.
    void Init(TypeRegistry* typeRegistry, const TypeInfo* rootClass);
    void Init(TypeRegistry* typeRegistry, const TypeInfo* rootClass, const MessageDescriptorList& list);

    void RegisterHandler(const TypeInfo* type, const MessageDescriptor& descriptor, MessageHandlerFn handler,
                         const TypeInfo* argumentType);
    void SetDefaultHandler(const TypeInfo* type, MessageHandlerFn handler, MessagePredicateFn predicate);
    // After the post-init hooks; nothing is sent before it.
    void BuildHandlerBits();

    // False for an id or class index outside the table (before the bits exist,
    // and for descriptors the registry gave no id).
    bool HasHandler(int32_t classIndex, int32_t messageId) const
    {
        if (uint32_t(classIndex) >= uint32_t(m_ClassCount) || uint32_t(messageId) >= uint32_t(m_MessageCount))
            return false;
        const uint32_t bit = uint32_t(messageId) * uint32_t(m_ClassCount) + uint32_t(classIndex);
        return (m_HandlerBits.m_Words[bit / 32] >> (bit % 32)) & 1u;
    }
    // Switches one class's bit for a message directly (handlers stay); the
    // physics write-back gates the transform-changed message this way. Nothing
    // for an id or class index outside the table.
    void SetHandlerBit(int32_t classIndex, int32_t messageId, bool on)
    {
        if (uint32_t(classIndex) >= uint32_t(m_ClassCount) || uint32_t(messageId) >= uint32_t(m_MessageCount))
            return;
        const uint32_t bit = uint32_t(messageId) * uint32_t(m_ClassCount) + uint32_t(classIndex);
        uint32_t& word = m_HandlerBits.m_Words[bit / 32];
        word = on ? (word | (1u << (bit % 32))) : (word & ~(1u << (bit % 32)));
    }
    // The caller has tested HasHandler.
    void Dispatch(int32_t classIndex, SceneObject* component, int32_t messageId, MessageData* data) const
    {
        const ClassMessageHandlers& entry = m_Classes[classIndex];
        MessageHandlerFn handler =
            uint32_t(messageId) < entry.handlers.size() ? entry.handlers[messageId] : nullptr;
        if (!handler)
            handler = entry.defaultHandler;
        handler(component, messageId, data);
    }
    bool CanHandle(SceneObject* receiver, int32_t classIndex, int32_t messageId) const;

    const char* GetMessageName(int32_t messageId) const { return m_Messages[messageId].name; }
    const TypeInfo* GetMessageArgumentType(int32_t messageId) const
    {
        return m_Messages[messageId].argumentType;
    }
    MessageDescriptor GetMessage(int32_t messageId) const { return m_Messages[messageId]; }
    // The id of a name, or kNoMessageId.
    int32_t FindMessageId(const char* name) const;

    int32_t GetMessageCount() const { return m_MessageCount; }
    int32_t GetClassCount() const { return m_ClassCount; }

    // Shutdown: everything emptied.
    void Clear();

private:
    template <class T> using Array = std::vector<T, StandardAllocator<T, kMessageRegistryCategory>>;
    struct ClassMessageHandlers
    {
        Array<MessageHandlerFn> handlers;
        // What each handler expects; null accepts anything.
        Array<const TypeInfo*> handlerArgumentTypes;
        MessageHandlerFn defaultHandler = nullptr;
        MessagePredicateFn defaultPredicate = nullptr;
    };
    struct NameLess
    {
        bool operator()(const String& a, const String& b) const;
    };
    using NameMap = std::map<String, int32_t, NameLess,
                             StandardAllocator<std::pair<const String, int32_t>, kMessageRegistryCategory>>;

    void BuildMessageTable(const MessageDescriptorList& list);
    ClassMessageHandlers* EntryFor(const TypeInfo* type);

    TypeRegistry* m_TypeRegistry;
    const TypeInfo* m_RootClass;
    DynamicBitset m_HandlerBits;
    Array<ClassMessageHandlers> m_Classes;
    int32_t m_ClassCount;
    int32_t m_MessageCount;
    Array<MessageDescriptor> m_Messages;
    NameMap m_IdByName;
};

MessageRegistry& GetMessageRegistry();
