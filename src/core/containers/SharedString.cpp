/*
 * Puts text behind a SharedString pointer: a text of the common-string block is used in place, and
 * anything else is copied into a counted block. SetText tries FindStatic first and NewCountedText
 * second, then swaps the pointer. Dropping the last reference ends in FreeBlock, which reads the
 * category back from the block's header.
 */
#include "core/containers/SharedString.h"

#include "core/containers/StaticStringTable.h"
#include "core/log/LogMessage.h"

#include <cstring>

namespace {

// The category sits 4 bytes before the characters, after the count.
int32_t* CategoryOf(const char* text)
{
    return reinterpret_cast<int32_t*>(const_cast<char*>(text) - 4);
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
    // Header and NUL must fit the 32-bit size too; without this test the cast below could wrap to
    // a small block.
    if (length > UINT32_MAX - SharedString::kHeaderSize - 1)
    {
        LogMessage("SharedString: text too long", 0, __FILE__, __LINE__, 1);
        return nullptr;
    }
    // "abc" takes 3 + 8 + 1 = 12 bytes.
    auto* block = static_cast<char*>(AllocateTagged(static_cast<uint32_t>(length + SharedString::kHeaderSize + 1),
                                                    category, 16, __FILE__, __LINE__));
    if (!block)
        return nullptr;
    char* characters = block + SharedString::kHeaderSize;
    // The count starts at 1 for the string that will hold the pointer.
    reinterpret_cast<int32_t*>(block)[0] = 1;
    *CategoryOf(characters) = CategoryIndex(category);
    std::memcpy(characters, text, length + 1);
    return characters;
}

} // namespace

void SharedString::FreeBlock(const char* text)
{
    FreeTagged(const_cast<char*>(text) - kHeaderSize, static_cast<MemoryCategory>(*CategoryOf(text)));
}

SharedString& SharedString::operator=(SharedString&& other) noexcept
{
    if (this != &other)
    {
        // The reference moves over without touching its count; only the old text loses one.
        const char* old = m_Text;
        m_Text = other.m_Text;
        other.m_Text = nullptr;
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
    // The new text is found or copied before the old one is released: the
    // text may be this string's own characters.
    const char* fresh = FindStatic(text);
    if (!fresh)
        fresh = NewCountedText(text, category);
    // On failure the string keeps its present text.
    if (!fresh)
        return;
    Release();
    m_Text = fresh;
}

int32_t SharedString::ReferenceCount() const
{
    // A snapshot: another holder may change the count right after the load.
    return IsCounted(m_Text) ? CountOf(m_Text).load(std::memory_order_relaxed) : 0;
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
    // Null equals only null, which the pointer test has covered. Skipping strcmp for two common
    // strings relies on each text standing in that block once.
    if (!x || !y || (IsCommonString(x) && IsCommonString(y)))
        return false;
    return std::strcmp(x, y) == 0;
}
