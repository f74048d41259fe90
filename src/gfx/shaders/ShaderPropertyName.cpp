#include "gfx/shaders/ShaderPropertyName.h"

#include "core/hash/Crc32.h"
#include "core/memory/DynamicArray.h"
#include "core/threads/StartupCallbackTable.h"
#include "gfx/device/BuiltinValueNames.h"
#include "gfx/shaders/InternedTextMap.h"

#include <atomic>
#include <cstring>
#include <new>

const char* const kShaderPropertyNoneText = "<none>";

namespace
{

struct PendingPropertyName
{
    ShaderPropertyName* holder;
    const char* name;
};

struct ShaderPropertyNameTable
{
    InternedTextMap names;
    DynamicArray<const char*> texts{kShaderArrayCategory};
};

// Static holders register during static initialisation, before any constructor
// of this file may have run: everything here is constant-initialised.
constexpr int32_t kPendingFixedCapacity = 500;
PendingPropertyName s_PendingFixed[kPendingFixedCapacity];
// Names beyond the fixed list go to a block that grows; refusing one would
// leave its holder unset for the whole run.
PendingPropertyName* s_PendingOverflow = nullptr;
int32_t s_PendingOverflowCapacity = 0;
int32_t s_PendingCount = 0;

std::atomic<ShaderPropertyNameTable*> s_Table{nullptr};
std::atomic<int32_t> s_NextPlainId{0};

PendingPropertyName& PendingAt(int32_t i)
{
    return i < kPendingFixedCapacity ? s_PendingFixed[i] : s_PendingOverflow[i - kPendingFixedCapacity];
}

void RecordPending(ShaderPropertyName* holder, const char* name)
{
    const int32_t overflowIndex = s_PendingCount - kPendingFixedCapacity;
    if (overflowIndex >= s_PendingOverflowCapacity)
    {
        const int32_t capacity = s_PendingOverflowCapacity ? s_PendingOverflowCapacity * 2 : 64;
        void* grown = ReallocateTagged(s_PendingOverflow, uint32_t(capacity * sizeof(PendingPropertyName)), 16,
                                       kShaderDataCategory, 0, __FILE__, __LINE__);
        s_PendingOverflow = static_cast<PendingPropertyName*>(grown);
        s_PendingOverflowCapacity = capacity;
    }
    PendingAt(s_PendingCount++) = {holder, name};
}

// The device layer's groups in the order they are asked; 0 when none knows it.
uint32_t FindBuiltinBits(const char* name, int32_t& index)
{
    if (FindBuiltinVector(name, index))
        return ShaderPropertyName::kBuiltinVectorBits;
    if (FindBuiltinMatrix(name, index))
        return ShaderPropertyName::kBuiltinMatrixBits;
    if (FindBuiltinTexture(name, index))
        return ShaderPropertyName::kBuiltinTextureBits;
    return 0;
}

StartupCallbackRegistrar s_PropertyNameStartup([](void*) { InitShaderPropertyNames(); },
                                               [](void*) { CleanupShaderPropertyNames(); }, 0, nullptr);

} // namespace

void ShaderPropertyName::SetFromName(const char* name)
{
    ShaderPropertyNameTable* table = s_Table.load(std::memory_order_acquire);
    if (!table)
    {
        RecordPending(this, name);
        return;
    }
    // Only a text that starts as the none text does can be it.
    if (name[0] == '<' && std::strcmp(name, kShaderPropertyNoneText) == 0)
    {
        index = kNone;
        return;
    }
    int32_t id = kNone;
    if (table->names.Find(name, id))
    {
        index = id;
        return;
    }
    int32_t builtinIndex = 0;
    const uint32_t builtinBits = FindBuiltinBits(name, builtinIndex);
    index = table->names.Insert(
        name,
        [&](int32_t) -> int32_t
        {
            if (builtinBits != 0)
                return int32_t(builtinBits | uint32_t(builtinIndex));
            return s_NextPlainId.fetch_add(1, std::memory_order_relaxed);
        },
        [&](const char* copy, int32_t newId)
        {
            // Array index and plain id stay equal; built-in texts come from the
            // device layer. The counter outlives a cleanup, so a later table
            // starts with the ids it never saw, which read as the none text.
            if (IsBuiltin(newId))
                return;
            while (table->texts.size() < uint32_t(newId))
                table->texts.PushBack(kShaderPropertyNoneText);
            table->texts.PushBack(copy);
        });
}

void ShaderPropertyName::SetFromHash(uint32_t hash)
{
    index = kNone;
    ShaderPropertyNameTable* table = s_Table.load(std::memory_order_acquire);
    if (!table)
        return;
    table->names.GetLock().LockShared();
    for (const auto& entry : table->names.GetMap())
    {
        if (HashShaderPropertyName(entry.first) == hash)
            index = entry.second;
    }
    table->names.GetLock().UnlockShared();
}

const char* ShaderPropertyName::GetName(int32_t id)
{
    if (id == kNone)
        return kShaderPropertyNoneText;
    const uint32_t bits = uint32_t(id) & ~kBuiltinIndexMask;
    const int32_t builtinIndex = int32_t(uint32_t(id) & kBuiltinIndexMask);
    switch (bits)
    {
    case kBuiltinVectorBits:
        return GetBuiltinVectorName(builtinIndex);
    case kBuiltinMatrixBits:
        return GetBuiltinMatrixName(builtinIndex);
    case kBuiltinTextureBits:
        return GetBuiltinTextureName(builtinIndex);
    default:
        break;
    }
    ShaderPropertyNameTable* table = s_Table.load(std::memory_order_acquire);
    if (!table)
        return kShaderPropertyNoneText;
    const char* text = kShaderPropertyNoneText;
    table->names.GetLock().LockShared();
    if (uint32_t(id) < table->texts.size())
        text = table->texts[uint32_t(id)];
    table->names.GetLock().UnlockShared();
    return text;
}

int32_t GetShaderPropertyId(const char* name)
{
    // The holder dies with the call (and the text often with the caller's
    // string): recorded to wait for a table, both would dangle by start-up.
    if (!s_Table.load(std::memory_order_acquire))
        return ShaderPropertyName::kNone;
    ShaderPropertyName holder;
    holder.SetFromName(name);
    return holder.index;
}

uint32_t HashShaderPropertyName(const char* name)
{
    return CRC32OfString(name) & 0x0FFFFFFFu;
}

void InitShaderPropertyNames()
{
    BuildBuiltinValueNameTables();
    if (!s_Table.load(std::memory_order_acquire))
    {
        void* block = AllocateTagged(sizeof(ShaderPropertyNameTable), kShaderDataCategory, 16, __FILE__, __LINE__);
        s_Table.store(new (block) ShaderPropertyNameTable(), std::memory_order_release);
    }
    // Names recorded before start-up take the lowest plain ids, in their order.
    for (int32_t i = 0; i < s_PendingCount; ++i)
    {
        const PendingPropertyName pending = PendingAt(i);
        pending.holder->SetFromName(pending.name);
    }
}

void CleanupShaderPropertyNames()
{
    if (ShaderPropertyNameTable* table = s_Table.exchange(nullptr, std::memory_order_acq_rel))
    {
        table->~ShaderPropertyNameTable();
        FreeTagged(table, kShaderDataCategory);
    }
    DestroyBuiltinValueNameTables();
}

bool ShaderPropertyNamesExist()
{
    return s_Table.load(std::memory_order_acquire) != nullptr;
}

int32_t GetNextPlainPropertyId()
{
    return s_NextPlainId.load(std::memory_order_relaxed);
}

int32_t GetPendingPropertyNameCount()
{
    return s_PendingCount;
}
