#include "object/MessageRegistry.h"

#include "core/containers/LinkList.h"
#include "core/log/LogMessage.h"
#include "object/LinkMessageDelivery.h"
#include "object/Entity.h"
#include "object/types/SceneObject.h"
#include "object/types/TypeRegistry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

void MessageDescriptorList::Append(MessageDescriptor* descriptor)
{
    void* memory = AllocateTagged(sizeof(Node), kMessageRegistryCategory, 16, __FILE__, __LINE__);
    if (!memory)
        return;
    Node* node = new (memory) Node();
    node->descriptor = descriptor;
    ListNode::InsertBefore(&m_Head, node);
}

void MessageDescriptorList::Release()
{
    while (!m_Head.IsEmptyList())
    {
        ListNode* node = m_Head.next;
        node->Unlink();
        FreeTagged(node, kMessageRegistryCategory);
    }
}

MessageDescriptorList& GetMessageDescriptorList()
{
    // Made on the first addition, which may come from any file's static initialisation.
    static MessageDescriptorList* list =
        new (AllocateTagged(sizeof(MessageDescriptorList), kMessageRegistryCategory, 16, __FILE__, __LINE__))
            MessageDescriptorList();
    return *list;
}

void AddMessageDescriptor(MessageDescriptor* descriptor)
{
    GetMessageDescriptorList().Append(descriptor);
}

void ReleaseMessageDescriptorList()
{
    GetMessageDescriptorList().Release();
}

void RegisterBuiltinMessages()
{
    AddMessageDescriptor(&kComponentRemovedMessage);
    AddMessageDescriptor(&kLayerOrTagChangedMessage);
}

namespace
{
struct BuiltinMessagesAtStartup
{
    BuiltinMessagesAtStartup() { RegisterBuiltinMessages(); }
} s_BuiltinMessagesAtStartup;
} // namespace

bool MessageRegistry::NameLess::operator()(const String& a, const String& b) const
{
    // Byte-wise; a shorter name sorts first on a common prefix.
    const size_t n = std::min(a.size(), b.size());
    const int c = std::memcmp(a.c_str(), b.c_str(), n);
    return c != 0 ? c < 0 : a.size() < b.size();
}

MessageRegistry::MessageRegistry()
    : m_TypeRegistry(nullptr), m_RootClass(nullptr), m_HandlerBits(kMessageRegistryCategory), m_ClassCount(0),
      m_MessageCount(0)
{
}

MessageRegistry& GetMessageRegistry()
{
    static MessageRegistry registry;
    return registry;
}

void MessageRegistry::Init(TypeRegistry* typeRegistry, const TypeInfo* rootClass)
{
    Init(typeRegistry, rootClass, GetMessageDescriptorList());
}

void MessageRegistry::Init(TypeRegistry* typeRegistry, const TypeInfo* rootClass,
                           const MessageDescriptorList& list)
{
    m_TypeRegistry = typeRegistry;
    m_RootClass = rootClass;
    BuildMessageTable(list);
    // The assets' user lists tell their owners through the messages registered here.
    if (this == &GetMessageRegistry())
        SetLinkMessageSender(&DeliverLinkMessageToOwner);
}

static void LogDuplicateField(const char* name, const char* field, int line)
{
    char text[512];
    std::snprintf(text, sizeof(text),
                  "Message \"%s\" is declared twice with a different %s; the first declaration is kept", name,
                  field);
    LogMessage(text, 0, "", line, 1);
}

void MessageRegistry::BuildMessageTable(const MessageDescriptorList& list)
{
    NameMap kept;
    Array<MessageDescriptor> copies;
    list.ForEach(
        [&](const MessageDescriptor& d)
        {
            if ((d.flags & kMessageKeptOut) || !d.name)
                return;
            auto found = kept.find(String(d.name));
            if (found == kept.end())
            {
                kept.emplace(String(d.name), int32_t(copies.size()));
                copies.push_back(d);
                return;
            }
            const MessageDescriptor& first = copies[found->second];
            if (first.argumentType != d.argumentType)
                LogDuplicateField(d.name, "argument type", kDuplicateMessageArgumentLine);
            if (first.extra != d.extra)
                LogDuplicateField(d.name, "extra word", kDuplicateMessageExtraLine);
            if (first.flags != d.flags)
                LogDuplicateField(d.name, "flags", kDuplicateMessageFlagsLine);
        });

    m_Messages.clear();
    m_IdByName.clear();
    m_Messages.resize(kept.size());
    int32_t id = 0;
    for (const auto& [name, index] : kept)
    {
        m_IdByName.emplace(name, id);
        m_Messages[id] = copies[index];
        m_Messages[id].id = id;
        ++id;
    }

    list.ForEach(
        [&](const MessageDescriptor& d)
        {
            MessageDescriptor& descriptor = const_cast<MessageDescriptor&>(d);
            const int32_t known = d.name ? FindMessageId(d.name) : kNoMessageId;
            if (known != kNoMessageId)
                descriptor.id = known;
            else if (uint32_t(descriptor.id) < uint32_t(m_Messages.size()))
                // A kept-out descriptor whose stored id names a real message would
                // send that message's handlers its own data.
                descriptor.id = kNoMessageId;
        });
}

int32_t MessageRegistry::FindMessageId(const char* name) const
{
    auto found = m_IdByName.find(String(name));
    return found == m_IdByName.end() ? kNoMessageId : found->second;
}

MessageRegistry::ClassMessageHandlers* MessageRegistry::EntryFor(const TypeInfo* type)
{
    if (!type || type->classIndex < 0)
        return nullptr;
    int32_t largest = type->classIndex;
    if (m_RootClass)
        largest = std::max(largest, m_RootClass->classIndex + m_RootClass->descendantCount - 1);
    if (m_Classes.size() < size_t(largest) + 1)
        m_Classes.resize(size_t(largest) + 1);
    return &m_Classes[type->classIndex];
}

void MessageRegistry::RegisterHandler(const TypeInfo* type, const MessageDescriptor& descriptor,
                                      MessageHandlerFn handler, const TypeInfo* argumentType)
{
    ClassMessageHandlers* entry = EntryFor(type);
    if (!entry || descriptor.id < 0)
        return;
    const size_t id = size_t(descriptor.id);
    if (id >= entry->handlers.size())
    {
        entry->handlers.resize(id + 1, nullptr);
        entry->handlerArgumentTypes.resize(id + 1, nullptr);
    }
    entry->handlers[id] = handler;
    entry->handlerArgumentTypes[id] = argumentType;
}

void MessageRegistry::SetDefaultHandler(const TypeInfo* type, MessageHandlerFn handler,
                                        MessagePredicateFn predicate)
{
    if (ClassMessageHandlers* entry = EntryFor(type))
    {
        entry->defaultHandler = handler;
        entry->defaultPredicate = predicate;
    }
}

void MessageRegistry::BuildHandlerBits()
{
    // Ancestors have lower indices, but every ancestor is merged anyway: merging
    // only fills empty places, so the nearest one wins.
    for (size_t c = 0; c < m_Classes.size(); ++c)
    {
        const TypeInfo* type = m_TypeRegistry ? m_TypeRegistry->GetClassByIndex(int32_t(c)) : nullptr;
        if (!type)
            continue;
        ClassMessageHandlers& entry = m_Classes[c];
        for (const TypeInfo* a = type->parent; a; a = a->parent)
        {
            if (uint32_t(a->classIndex) >= m_Classes.size() || size_t(a->classIndex) == c)
                continue;
            const ClassMessageHandlers& ancestor = m_Classes[a->classIndex];
            if (entry.handlers.size() < ancestor.handlers.size())
            {
                entry.handlers.resize(ancestor.handlers.size(), nullptr);
                entry.handlerArgumentTypes.resize(ancestor.handlers.size(), nullptr);
            }
            for (size_t m = 0; m < ancestor.handlers.size(); ++m)
            {
                if (!entry.handlers[m] && ancestor.handlers[m])
                {
                    entry.handlers[m] = ancestor.handlers[m];
                    entry.handlerArgumentTypes[m] = ancestor.handlerArgumentTypes[m];
                }
            }
            if (!entry.defaultHandler && ancestor.defaultHandler)
            {
                entry.defaultHandler = ancestor.defaultHandler;
                entry.defaultPredicate = ancestor.defaultPredicate;
            }
        }
    }

    m_MessageCount = int32_t(m_IdByName.size());
    m_ClassCount = int32_t(m_Classes.size());
    m_HandlerBits.Resize(0, false);
    if (!m_HandlerBits.Resize(uint32_t(m_ClassCount) * uint32_t(m_MessageCount), false))
    {
        // Without the bits nothing may be dispatched.
        m_ClassCount = 0;
        m_MessageCount = 0;
        return;
    }
    for (int32_t c = 0; c < m_ClassCount; ++c)
    {
        const ClassMessageHandlers& entry = m_Classes[c];
        for (int32_t j = 0; j < m_MessageCount; ++j)
        {
            const MessageDescriptor& message = m_Messages[j];
            bool handles = (size_t(j) < entry.handlers.size() && entry.handlers[j]) ||
                           (entry.defaultHandler && (message.flags & kMessageDefaultHandled));
            const TypeInfo* expected =
                size_t(j) < entry.handlerArgumentTypes.size() ? entry.handlerArgumentTypes[j] : nullptr;
            if (handles && expected && expected != message.argumentType)
            {
                char text[kHandlerMismatchBufferSize];
                std::snprintf(
                    text, sizeof(text),
                    "Message \"%s\" of class index %d has a handler for argument class \"%s\", but the "
                    "message carries \"%s\"; the handler is not called",
                    message.name, c, expected->name ? expected->name : "",
                    message.argumentType && message.argumentType->name ? message.argumentType->name : "");
                LogMessage(text, 0, "", kHandlerArgumentMismatchLine, 1);
                handles = false;
            }
            if (handles)
                BitReference{&m_HandlerBits, uint32_t(j) * uint32_t(m_ClassCount) + uint32_t(c)} = true;
        }
    }
}

bool MessageRegistry::CanHandle(SceneObject* receiver, int32_t classIndex, int32_t messageId) const
{
    if (uint32_t(classIndex) >= m_Classes.size() || uint32_t(messageId) >= m_Messages.size())
        return false;
    const ClassMessageHandlers& entry = m_Classes[classIndex];
    if (uint32_t(messageId) < entry.handlers.size() && entry.handlers[messageId])
        return true;
    if (entry.defaultHandler && (m_Messages[messageId].flags & kMessageDefaultHandled))
    {
        if (!entry.defaultPredicate)
            return true;
        MessageData none;
        return entry.defaultPredicate(receiver, messageId, &none) != 0;
    }
    return false;
}

void MessageRegistry::Clear()
{
    m_TypeRegistry = nullptr;
    m_RootClass = nullptr;
    m_HandlerBits.Resize(0, false);
    m_Classes.clear();
    m_ClassCount = 0;
    m_MessageCount = 0;
    m_Messages.clear();
    m_IdByName.clear();
}
