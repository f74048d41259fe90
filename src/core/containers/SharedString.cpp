#include "core/containers/SharedString.h"

#include "core/containers/StaticStringTable.h"
#include "core/log/LogMessage.h"

#include <atomic>
#include <cstring>

namespace {

// The count sits 8 bytes and the category 4 bytes before the characters.
int32_t* CountOf(const char* text)
{
    return reinterpret_cast<int32_t*>(const_cast<char*>(text) - SharedString::kHeaderSize);
}

int32_t* CategoryOf(const char* text)
{
    return reinterpret_cast<int32_t*>(const_cast<char*>(text) - 4);
}

bool IsCounted(const char* text)
{
    return text && !IsCommonString(text);
}

void AddReference(const char* text)
{
    std::atomic_ref<int32_t>(*CountOf(text)).fetch_add(1, std::memory_order_relaxed);
}

void DropReference(const char* text)
{
    if (std::atomic_ref<int32_t>(*CountOf(text)).fetch_sub(1, std::memory_order_acq_rel) == 1)
        FreeTagged(const_cast<char*>(text) - SharedString::kHeaderSize,
                   static_cast<MemoryCategory>(*CategoryOf(text)));
}

const char* FindStatic(const char* text)
{
    if (IsCommonString(text))
        return text;
    // Before the table exists every text gets its own counted block.
    const StaticStringTable* table = GetStaticStringTable();
    return table ? table->Find(text) : nullptr;
}

const char* NewCountedText(const char* text, MemoryCategory category)
{
    size_t length = std::strlen(text);
    if (length > UINT32_MAX - SharedString::kHeaderSize - 1)
    {
        LogMessage("SharedString: text too long", 0, __FILE__, __LINE__, 1);
        return nullptr;
    }
    auto* block = static_cast<char*>(AllocateTagged(static_cast<uint32_t>(length + SharedString::kHeaderSize + 1),
                                                    category, 16, __FILE__, __LINE__));
    if (!block)
        return nullptr;
    char* characters = block + SharedString::kHeaderSize;
    *CountOf(characters) = 1;
    *CategoryOf(characters) = CategoryIndex(category);
    std::memcpy(characters, text, length + 1);
    return characters;
}

} // namespace

SharedString::SharedString(const SharedString& other) : m_Text(other.m_Text)
{
    if (IsCounted(m_Text))
        AddReference(m_Text);
}

SharedString& SharedString::operator=(SharedString&& other) noexcept
{
    if (this != &other)
    {
        const char* old = m_Text;
        m_Text = other.m_Text;
        other.m_Text = nullptr;
        if (IsCounted(old))
            DropReference(old);
    }
    return *this;
}

void SharedString::SetText(const char* text, MemoryCategory category)
{
    if (!text)
    {
        LogMessage("SharedString::SetText: null text", 0, __FILE__, __LINE__, 1);
        return;
    }
    // The new text is copied or found before the old one is released: the
    // text may be this string's own characters.
    const char* fresh = FindStatic(text);
    if (!fresh)
        fresh = NewCountedText(text, category);
    if (!fresh)
        return;
    Release();
    m_Text = fresh;
}

void SharedString::Assign(const SharedString& other)
{
    // Take the new reference first, so that assigning a string to itself or to a
    // copy that holds the last other reference never frees the block in between.
    const char* text = other.m_Text;
    if (IsCounted(text))
        AddReference(text);
    Release();
    m_Text = text;
}

void SharedString::Release()
{
    if (IsCounted(m_Text))
        DropReference(m_Text);
    m_Text = nullptr;
}

void SharedString::SetEmpty()
{
    Release();
    // The common-string block starts with the empty string.
    m_Text = CommonStringsBegin();
}

bool SharedString::IsStatic() const
{
    return m_Text && IsCommonString(m_Text);
}

int32_t SharedString::ReferenceCount() const
{
    return IsCounted(m_Text) ? std::atomic_ref<int32_t>(*CountOf(m_Text)).load(std::memory_order_relaxed) : 0;
}

MemoryCategory SharedString::BlockCategory() const
{
    return IsCounted(m_Text) ? static_cast<MemoryCategory>(*CategoryOf(m_Text)) : MemoryCategory(0);
}

bool operator==(const SharedString& a, const SharedString& b)
{
    const char* x = a.CStr();
    const char* y = b.CStr();
    if (x == y)
        return true;
    if (!x || !y || (IsCommonString(x) && IsCommonString(y)))
        return false;
    return std::strcmp(x, y) == 0;
}
