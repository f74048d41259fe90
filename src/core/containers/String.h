/*
 * Implements a growable, NUL-terminated byte string on top of a memory-category allocator.
 * m_Capacity decides which member of the union is live: 15 means inline text, more means an owned
 * heap block. The lower-case standard names forward to a capitalised core, which gets room from
 * Grow or Reallocate, writes the characters and then has SetSize store length and terminator. The
 * core checks positions and throws, while counts that reach past the end are clipped. Growth can
 * move the block, so pointers, iterators and views taken before it must not be used afterwards.
 */
#pragma once

#include "core/memory/Allocation.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string_view>

// Heap blocks of a string come from the memory manager in one fixed category.
// The binding carries no state, so a string stays as small as its fields.
template <MemoryCategory Category>
struct CategoryAllocator
{
    static constexpr MemoryCategory kCategory = Category;

    static void* Allocate(uint32_t bytes)
    {
        return AllocateTaggedWithFlags(bytes, 16, Category, 0, __FILE__, __LINE__);
    }
    // The category must be the one the block was allocated with; taking both from the template
    // argument keeps them equal.
    static void Free(void* block) { FreeTagged(block, Category); }
    // Grows or shrinks a block, in place where the manager can, keeping its
    // first bytes; null (the block unchanged) on failure.
    static void* Reallocate(void* block, uint32_t bytes)
    {
        return ReallocateTagged(block, bytes, 16, Category, 0, __FILE__, __LINE__);
    }
};

// -1, 0 or 1 by the first differing byte, bytes taken as unsigned.
int CompareMemory(const void* a, const void* b, size_t length);

// Copies n bytes between blocks that do not overlap. Up to 64 bytes (the kept
// characters of most growths, and most appended pieces) are moved inline as two
// overlapping runs of whole words from either end, without a call.
inline void CopyCharacters(char* to, const char* from, size_t n) noexcept
{
    // The two runs together cover n bytes when w <= n <= 2w. For n = 20 with 16-byte words they
    // copy bytes 0 to 15 and 4 to 19; the bytes in the overlap are simply written twice. The first
    // store precedes the second load, which is why the blocks must not overlap each other.
    auto runs = [&](auto word) {
        constexpr size_t w = sizeof(word);
        std::memcpy(&word, from, w);
        std::memcpy(to, &word, w);
        std::memcpy(&word, from + n - w, w);
        std::memcpy(to + n - w, &word, w);
    };
    struct Words16
    {
        uint64_t a, b;
    };
    struct Words32
    {
        uint64_t a, b, c, d;
    };
    if (n >= 16)
    {
        if (n <= 32)
            runs(Words16{});
        else if (n <= 64)
            runs(Words32{});
        else
            std::memcpy(to, from, n);
    }
    else if (n >= 8)
        runs(uint64_t{});
    else if (n >= 4)
        runs(uint32_t{});
    else if (n != 0)
    {
        // One to three characters without a branch on n: n = 1 writes index 0 three times, n = 2
        // writes 0, 1, 1 and n = 3 writes 0, 1, 2.
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

// The program's character string: the standard interface, 15 characters inline,
// heap blocks of capacity + 1 bytes from Allocator, and growth of n | 15 or 1.5x.
template <class Allocator>
class BasicString
{
public:
    using traits_type = std::char_traits<char>;
    using value_type = char;
    using allocator_type = Allocator;
    using size_type = size_t;
    using difference_type = ptrdiff_t;
    using reference = char&;
    using const_reference = const char&;
    using pointer = char*;
    using const_pointer = const char*;
    using iterator = char*;
    using const_iterator = const char*;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    static constexpr size_type npos = size_type(-1);
    static constexpr uint32_t kInlineCapacity = 15;
    // Leaves room for the NUL: the largest block is 0x7FFFFFFF bytes, so capacity + 1 still fits
    // the allocator's 32-bit size.
    static constexpr uint32_t kMaxSize = 0x7FFFFFFE;

    BasicString() noexcept { SetInlineEmpty(); }
    // The text must not be null, since its length comes from strlen. As in every constructor, the
    // empty inline state is set first, because the assigning and appending methods read m_Size and
    // m_Capacity and may free the old block.
    BasicString(const char* text)
    {
        SetInlineEmpty();
        Assign(text, std::strlen(text));
    }
    BasicString(const char* text, size_type length)
    {
        SetInlineEmpty();
        Assign(text, length);
    }
    BasicString(size_type count, char c)
    {
        SetInlineEmpty();
        AppendFill(count, c);
    }
    BasicString(const BasicString& other)
    {
        SetInlineEmpty();
        Assign(other.data(), other.size());
    }
    BasicString(const BasicString& other, size_type position, size_type count = npos)
    {
        SetInlineEmpty();
        AssignSubstring(other, position, count);
    }
    // Starting out inline matters here: MoveAssign first releases whatever heap block this string
    // claims to own.
    BasicString(BasicString&& other) noexcept
    {
        SetInlineEmpty();
        MoveAssign(other);
    }
    explicit BasicString(std::string_view text)
    {
        SetInlineEmpty();
        Assign(text.data(), text.size());
    }
    // Between strings of different categories the characters are copied.
    template <class OtherAllocator>
    explicit BasicString(const BasicString<OtherAllocator>& other)
    {
        SetInlineEmpty();
        Assign(other.data(), other.size());
    }
    // The unnamed parameter drops this constructor when the arguments are not iterators, so
    // BasicString(3, 65) means three times 'A' instead of a range of integers.
    template <class InputIterator, class = typename std::iterator_traits<InputIterator>::iterator_category>
    BasicString(InputIterator first, InputIterator last)
    {
        SetInlineEmpty();
        for (; first != last; ++first)
            push_back(*first);
    }
    ~BasicString() { ReleaseHeap(); }

    BasicString& operator=(const BasicString& other) { return Assign(other.data(), other.size()); }
    BasicString& operator=(BasicString&& other) noexcept
    {
        MoveAssign(other);
        return *this;
    }
    BasicString& operator=(const char* text) { return Assign(text, std::strlen(text)); }
    BasicString& operator=(char c) { return Assign(&c, 1); }
    BasicString& operator=(std::string_view text) { return Assign(text.data(), text.size()); }

    // ---- out-of-line core ------------------------------------------------------------------------

    // The source may lie inside this string.
    BasicString& Assign(const char* text, size_type length)
    {
        // Text inside this string is cut out by erasing around it, since a copy could overlap. In
        // "hello", assigning 3 characters from data() + 1 gives "ell". A length reaching past the
        // end is clipped on this path.
        if (Inside(text))
            return AssignSubstring(*this, size_type(text - data()), length);
        // Grow returns null for length 0, having already emptied the string, so nothing is left to
        // do then.
        if (char* chars = Grow(length, false))
        {
            std::memcpy(chars, text, length);
            SetSize(length);
        }
        return *this;
    }

    BasicString& AssignSubstring(const BasicString& other, size_type position, size_type count)
    {
        CheckPosition(position, other.size());
        count = Clip(count, other.size() - position);
        if (this == &other)
        {
            // The tail goes first, because erasing the front would shift the characters that
            // position + count refers to.
            Erase(position + count, npos);
            Erase(0, position);
        }
        else if (char* chars = Grow(count, false))
        {
            // A position equal to other's size passes the check and gives an empty string; only a
            // larger one throws.
            std::memcpy(chars, other.data() + position, count);
            SetSize(count);
        }
        return *this;
    }

    BasicString& Append(const char* text, size_type length)
    {
        // Fits: the source, even when it is part of this string, lies before the copy's target.
        const size_type size = m_Size;
        // The size never exceeds the capacity, so the subtraction cannot wrap, while size + length
        // could for a huge length.
        if (length <= m_Capacity - size)
        {
            char* chars = data();
            std::memcpy(chars + size, text, length);
            SetSize(size + length);
            return *this;
        }
        return AppendGrowing(text, length);
    }

    // Append past the capacity. Small blocks move: the new block takes the kept characters
    // and the text in one pass, and the old block is freed last, so a source inside this
    // string is read where it lies. Larger heap blocks grow in place where the manager can.
    [[gnu::noinline]] BasicString& AppendGrowing(const char* text, size_type length)
    {
        const size_type size = m_Size;
        CheckLength(size, length);
        const bool inside = Inside(text);
        if (inside)
            length = Clip(length, size - size_type(text - data()));
        const size_type newSize = size + length;
        if (GrowsInPlace(size))
        {
            // The source is remembered as an offset because Reallocate may move the block and
            // leave text dangling. The old characters keep their offsets in the grown block, so
            // the source can be read from there.
            const size_type offset = inside ? size_type(text - data()) : 0;
            char* chars = Reallocate(newSize, size);
            std::memcpy(chars + size, inside ? chars + offset : text, length);
            SetSize(newSize);
            return *this;
        }
        size_type capacity = GrownCapacity(newSize);
        char* block = AllocateBlock(capacity, newSize);
        // data() must be read before m_Heap is assigned: for an inline string the pointer shares
        // its bytes with the text being copied.
        CopyCharacters(block, data(), size);
        CopyCharacters(block + size, text, length);
        // Written directly rather than by SetSize, which would still go to the old storage at this
        // point.
        block[newSize] = '\0';
        // Has to run while m_Capacity and m_Heap still describe the old storage, since ReleaseHeap
        // decides by the capacity whether there is a block to free.
        ReleaseHeap();
        m_Heap = block;
        m_Capacity = uint32_t(capacity);
        m_Size = uint32_t(newSize);
        return *this;
    }

    BasicString& AppendSubstring(const BasicString& other, size_type position, size_type count)
    {
        CheckPosition(position, other.size());
        // An insertion of this kind is a Replace of 0 characters at the end, which also handles
        // other being this same string.
        return Replace(m_Size, 0, other.data() + position, Clip(count, other.size() - position));
    }

    // count copies of c at the end; used to grow a string before a bulk read.
    BasicString& AppendFill(size_type count, char c)
    {
        CheckLength(m_Size, count);
        const size_type newSize = m_Size + count;
        // With count 0 nothing is requested or written, and the null pointer skips the fill.
        char* chars = count ? Grow(newSize, false) : nullptr;
        if (chars)
        {
            // Grow keeps m_Size as it was, so chars + m_Size is still the end of the old text.
            // SetSize may follow only after that offset has been used.
            std::memset(chars + m_Size, c, count);
            SetSize(newSize);
        }
        return *this;
    }

    BasicString& InsertChars(size_type position, const char* text, size_type length)
    {
        CheckPosition(position, m_Size);
        return Replace(position, 0, text, length);
    }

    BasicString& InsertSubstring(size_type position, const BasicString& other, size_type otherPosition,
                                 size_type count)
    {
        CheckPosition(position, m_Size);
        CheckPosition(otherPosition, other.size());
        return Replace(position, 0, other.data() + otherPosition, Clip(count, other.size() - otherPosition));
    }

    BasicString& InsertFill(size_type position, size_type count, char c)
    {
        CheckPosition(position, m_Size);
        CheckLength(m_Size, count);
        const size_type newSize = m_Size + count;
        char* chars = count ? Grow(newSize, false) : nullptr;
        if (chars)
        {
            // Opens the gap before filling it; memmove because the two ranges overlap when the
            // tail is longer than count. Inserting two 'x' at 1 in "abcd" moves "bcd" from 1 to 3
            // and gives "axxbcd".
            std::memmove(chars + position + count, chars + position, m_Size - position);
            std::memset(chars + position, c, count);
            SetSize(newSize);
        }
        return *this;
    }

    BasicString& Erase(size_type position, size_type count)
    {
        CheckPosition(position, m_Size);
        count = Clip(count, m_Size - position);
        if (count)
        {
            char* chars = data();
            // Erasing 2 characters at 1 from "abcdef" moves the 6 - 1 - 2 = 3 last ones from 3 to
            // 1, giving "adef". The capacity does not change, so a heap string stays on the heap.
            std::memmove(chars + position, chars + position + count, m_Size - position - count);
            SetSize(m_Size - count);
        }
        return *this;
    }

    // Replaces count characters at position by length characters of text; the text may lie
    // inside this string, also where a reallocation moves it.
    BasicString& Replace(size_type position, size_type count, const char* text, size_type length)
    {
        CheckPosition(position, m_Size);
        count = Clip(count, m_Size - position);
        const bool inside = Inside(text);
        // An offset survives the reallocation below, where the pointer itself would not.
        const size_type offset = inside ? size_type(text - data()) : 0;
        if (inside)
            length = Clip(length, m_Size - offset);
        // Only the characters that stay count against the limit, so a replacement in a very long
        // string may reuse the room it frees.
        CheckLength(m_Size - count, length);
        const size_type oldSize = m_Size;
        const size_type newSize = oldSize - count + length;
        // All old characters are kept, including those to be replaced, because the source may lie
        // among them.
        char* chars = newSize > m_Capacity ? Reallocate(newSize, oldSize) : data();
        const size_type tail = oldSize - position - count;
        if (!inside)
        {
            // The tail moves before the text is written, or a longer text would overwrite it.
            // memmove also covers a shorter text, when the tail moves left.
            std::memmove(chars + position + length, chars + position + count, tail);
            if (length)
                std::memcpy(chars + position, text, length);
        }
        else if (length <= count)
        {
            // Here the source goes first: it fits within the replaced range and so cannot damage
            // the tail, while moving the tail first could overwrite the source. In "abcdef",
            // replacing 3 characters at 1 by the 2 at offset 3 gives "adedef" and then, with the
            // tail "ef" moved to 3, "adeef".
            std::memmove(chars + position, chars + offset, length);
            std::memmove(chars + position + length, chars + position + count, tail);
        }
        else
        {
            // Characters after the replaced range move by delta; the source may straddle it.
            const size_type delta = length - count;
            // The source is handled by where it lies relative to boundary, the end of the replaced
            // range. The tail now starts at position + length, beyond boundary, so source
            // characters before boundary are still in place and those from boundary on are found
            // delta further right.
            const size_type boundary = position + count;
            std::memmove(chars + position + length, chars + boundary, tail);
            if (offset + length <= boundary)
                std::memmove(chars + position, chars + offset, length);
            else if (offset >= boundary)
                std::memmove(chars + position, chars + offset + delta, length);
            else
            {
                // Split source: in "abcdef", replacing 1 character at 1 by the 3 at offset 1 has
                // boundary 2 and delta 2. The tail move gives "abcdcdef"; then before = 1
                // character is taken from offset 1 and the other 2 from offset 2 + 2 = 4, which
                // gives "abcdcdef" again, the right result.
                const size_type before = boundary - offset;
                std::memmove(chars + position, chars + offset, before);
                std::memmove(chars + position + before, chars + boundary + delta, length - before);
            }
        }
        SetSize(newSize);
        return *this;
    }

    int Compare(size_type position, size_type count, const char* text, size_type length) const
    {
        CheckPosition(position, m_Size);
        const size_type part = Clip(count, m_Size - position);
        // Only the common length is compared byte by byte; on a tie the shorter text sorts first,
        // so "abc" against "abcd" gives -1.
        const int result = CompareMemory(data() + position, text, part < length ? part : length);
        if (result != 0)
            return result;
        return part < length ? -1 : (part > length ? 1 : 0);
    }

    void MoveAssign(BasicString& other) noexcept
    {
        // Without this test a self-move would free the block and then adopt the freed pointer.
        if (this == &other)
            return;
        ReleaseHeap();
        if (other.IsHeap())
        {
            m_Heap = other.m_Heap;
            m_Size = other.m_Size;
            m_Capacity = other.m_Capacity;
        }
        else
        {
            // Copies the NUL along with the text. The old heap pointer, if there was one, is
            // overwritten here, which is why ReleaseHeap comes first.
            std::memcpy(m_Inline, other.m_Inline, other.m_Size + 1);
            m_Size = other.m_Size;
            m_Capacity = kInlineCapacity;
        }
        // After a heap move this gives up ownership; otherwise both destructors would free the
        // same block. In either case the source ends up empty and usable.
        other.SetInlineEmpty();
    }

    // Makes room for n characters keeping the current ones; with trim a short heap string
    // moves back inline. n == 0 leaves the string empty. Returns where the characters now
    // are, null for n == 0: a caller that writes through it lets the compiler see that a
    // grown string is on the heap, where it would otherwise consider the inline buffer too.
    char* Grow(size_type n, bool trim)
    {
        if (n > kMaxSize)
            ThrowLength();
        // The stored size stays unchanged when n is larger, so the caller must write the new
        // characters and then call SetSize.
        if (m_Capacity < n)
            return Reallocate(n, m_Size);
        // Trimming concerns heap strings of up to 15 characters only; a longer one keeps its block
        // as it is.
        if (trim && n <= kInlineCapacity && IsHeap())
            MoveInline(n < m_Size ? n : m_Size);
        else if (n == 0)
            SetSize(0);
        return n != 0 ? data() : nullptr;
    }

    // New heap block for at least n characters, keeping the first keep characters; returns it.
    [[gnu::noinline]] char* Reallocate(size_type n, size_type keep)
    {
        size_type capacity = GrownCapacity(n);

        // A large heap block that keeps all its characters grows in place where the manager
        // can, instead of a new block, a copy and a free (allocators that offer it).
        if constexpr (kCanReallocate)
            if (GrowsInPlace(keep))
            {
                char* grown = static_cast<char*>(Allocator::Reallocate(m_Heap, uint32_t(capacity + 1)));
                // The failed call left the block as it was, so a second try for exactly n
                // characters can still succeed. If that fails too, the throw comes before any
                // field changes and the string keeps its text.
                if (!grown && capacity > n)
                {
                    capacity = n;
                    grown = static_cast<char*>(Allocator::Reallocate(m_Heap, uint32_t(capacity + 1)));
                }
                if (!grown)
                    throw std::bad_alloc();
                m_Heap = grown;
                m_Capacity = uint32_t(capacity);
                SetSize(keep);
                return grown;
            }

        // Passed by reference: capacity comes back as n if only the smaller block could be had,
        // and that value must be the one stored.
        char* block = AllocateBlock(capacity, n);
        if (keep)
            std::memcpy(block, data(), keep);
        // The old block is freed only after its characters were copied, and before m_Heap is
        // overwritten, since that pointer is the only record of it.
        ReleaseHeap();
        m_Heap = block;
        m_Capacity = uint32_t(capacity);
        SetSize(keep);
        return block;
    }

    // ---- standard interface ----------------------------------------------------------------------

    size_type size() const noexcept { return m_Size; }
    size_type length() const noexcept { return m_Size; }
    size_type capacity() const noexcept { return m_Capacity; }
    size_type max_size() const noexcept { return kMaxSize; }
    bool empty() const noexcept { return m_Size == 0; }
    allocator_type get_allocator() const noexcept { return allocator_type(); }

    const char* c_str() const noexcept { return data(); }
    // Casts const away just to share the storage choice with the overload below, which writes
    // nothing.
    const char* data() const noexcept { return const_cast<BasicString*>(this)->data(); }
    char* data() noexcept
    {
        if (IsHeap())
            return m_Heap;
        // Inline text never passes the inline room; stating it keeps the optimiser from
        // warning about inline copies of heap lengths.
        if (m_Size > kInlineCapacity)
            __builtin_unreachable();
        return m_Inline;
    }
    // The view points into this string and ends with the next change that moves or shortens the
    // text.
    operator std::string_view() const noexcept { return std::string_view(data(), m_Size); }

    // Unchecked, unlike at. Position size() reads the terminating NUL.
    char& operator[](size_type position) { return data()[position]; }
    const char& operator[](size_type position) const { return data()[position]; }
    char& at(size_type position)
    {
        CheckIndex(position);
        return data()[position];
    }
    const char& at(size_type position) const
    {
        CheckIndex(position);
        return data()[position];
    }
    char& front() { return data()[0]; }
    const char& front() const { return data()[0]; }
    // Needs a non-empty string: with size 0 the index would wrap.
    char& back() { return data()[m_Size - 1]; }
    const char& back() const { return data()[m_Size - 1]; }

    iterator begin() noexcept { return data(); }
    iterator end() noexcept { return data() + m_Size; }
    const_iterator begin() const noexcept { return data(); }
    const_iterator end() const noexcept { return data() + m_Size; }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }
    reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
    reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

    // Only ever raises the capacity; a smaller n is ignored. The length is tested first because
    // Reallocate narrows the capacity to 32 bits.
    void reserve(size_type n)
    {
        if (n > kMaxSize)
            ThrowLength();
        if (n > m_Capacity)
            Reallocate(n, m_Size);
    }
    // Saves memory only when the text fits inline: 10 characters on the heap move back into the
    // object and free their block, while 20 stay where they are.
    void shrink_to_fit() { Grow(m_Size, true); }
    // Keeps the capacity, so a string that is refilled in a loop does not allocate again for texts
    // of the same length.
    void clear() noexcept { SetSize(0); }
    void resize(size_type n, char c = '\0')
    {
        if (n <= m_Size)
            Erase(n, npos);
        else
            AppendFill(n - m_Size, c);
    }
    void push_back(char c) { AppendFill(1, c); }
    // On an empty string m_Size - 1 wraps to 0xFFFFFFFF, which Erase rejects with out_of_range.
    void pop_back() { Erase(m_Size - 1, 1); }

    BasicString& assign(const BasicString& other) { return Assign(other.data(), other.size()); }
    BasicString& assign(BasicString&& other) noexcept
    {
        MoveAssign(other);
        return *this;
    }
    BasicString& assign(const BasicString& other, size_type position, size_type count = npos)
    {
        return AssignSubstring(other, position, count);
    }
    BasicString& assign(const char* text, size_type length) { return Assign(text, length); }
    BasicString& assign(const char* text) { return Assign(text, std::strlen(text)); }
    BasicString& assign(size_type count, char c)
    {
        // The old text is gone before the new length is checked, so a throw from AppendFill leaves
        // the string empty.
        clear();
        return AppendFill(count, c);
    }
    BasicString& assign(std::string_view text) { return Assign(text.data(), text.size()); }

    BasicString& append(const BasicString& other) { return Append(other.data(), other.size()); }
    BasicString& append(const BasicString& other, size_type position, size_type count = npos)
    {
        return AppendSubstring(other, position, count);
    }
    BasicString& append(const char* text, size_type length) { return Append(text, length); }
    BasicString& append(const char* text) { return Append(text, std::strlen(text)); }
    BasicString& append(size_type count, char c) { return AppendFill(count, c); }
    BasicString& append(std::string_view text) { return Append(text.data(), text.size()); }
    BasicString& operator+=(const BasicString& other) { return Append(other.data(), other.size()); }
    BasicString& operator+=(const char* text) { return Append(text, std::strlen(text)); }
    BasicString& operator+=(char c) { return AppendFill(1, c); }
    BasicString& operator+=(std::string_view text) { return Append(text.data(), text.size()); }

    BasicString& insert(size_type position, const BasicString& other)
    {
        return InsertChars(position, other.data(), other.size());
    }
    BasicString& insert(size_type position, const BasicString& other, size_type otherPosition,
                        size_type count = npos)
    {
        return InsertSubstring(position, other, otherPosition, count);
    }
    BasicString& insert(size_type position, const char* text, size_type length)
    {
        return InsertChars(position, text, length);
    }
    BasicString& insert(size_type position, const char* text)
    {
        return InsertChars(position, text, std::strlen(text));
    }
    BasicString& insert(size_type position, size_type count, char c) { return InsertFill(position, count, c); }
    iterator insert(const_iterator where, char c)
    {
        // The iterator is turned into an index before the insertion, because growth may move the
        // text; the returned iterator is then built on the new storage.
        const size_type position = size_type(where - data());
        InsertFill(position, 1, c);
        return data() + position;
    }

    BasicString& erase(size_type position = 0, size_type count = npos) { return Erase(position, count); }
    iterator erase(const_iterator where)
    {
        // The result points at the character that followed the erased one, now at the same index.
        // Passing end() erases nothing, as the count is clipped to 0.
        const size_type position = size_type(where - data());
        Erase(position, 1);
        return data() + position;
    }
    iterator erase(const_iterator first, const_iterator last)
    {
        const size_type position = size_type(first - data());
        Erase(position, size_type(last - first));
        return data() + position;
    }

    BasicString& replace(size_type position, size_type count, const BasicString& other)
    {
        return Replace(position, count, other.data(), other.size());
    }
    BasicString& replace(size_type position, size_type count, const char* text, size_type length)
    {
        return Replace(position, count, text, length);
    }
    BasicString& replace(size_type position, size_type count, const char* text)
    {
        return Replace(position, count, text, std::strlen(text));
    }

    BasicString substr(size_type position = 0, size_type count = npos) const
    {
        return BasicString(*this, position, count);
    }
    size_type copy(char* destination, size_type count, size_type position = 0) const
    {
        // Writes no NUL; the caller ends the destination itself, using the returned count.
        CheckPosition(position, m_Size);
        count = Clip(count, m_Size - position);
        std::memcpy(destination, data() + position, count);
        return count;
    }
    void swap(BasicString& other) noexcept
    {
        // Three moves through a temporary, so heap blocks change owner without an allocation.
        // Swapping a string with itself also works: the middle move does nothing and the last one
        // puts the text back.
        BasicString held(static_cast<BasicString&&>(other));
        other.MoveAssign(*this);
        MoveAssign(held);
    }

    int compare(const BasicString& other) const { return Compare(0, npos, other.data(), other.size()); }
    int compare(size_type position, size_type count, const BasicString& other) const
    {
        return Compare(position, count, other.data(), other.size());
    }
    int compare(size_type position, size_type count, const BasicString& other, size_type otherPosition,
                size_type otherCount = npos) const
    {
        // other's position is checked before the pointer is formed; Compare checks only this
        // string's range.
        CheckPosition(otherPosition, other.size());
        return Compare(position, count, other.data() + otherPosition,
                       Clip(otherCount, other.size() - otherPosition));
    }
    int compare(const char* text) const { return Compare(0, npos, text, std::strlen(text)); }
    int compare(size_type position, size_type count, const char* text) const
    {
        return Compare(position, count, text, std::strlen(text));
    }
    int compare(size_type position, size_type count, const char* text, size_type length) const
    {
        return Compare(position, count, text, length);
    }
    int compare(std::string_view text) const { return Compare(0, npos, text.data(), text.size()); }

    bool starts_with(std::string_view text) const { return View().starts_with(text); }
    bool starts_with(char c) const { return View().starts_with(c); }
    bool ends_with(std::string_view text) const { return View().ends_with(text); }
    bool ends_with(char c) const { return View().ends_with(c); }

    size_type find(std::string_view text, size_type position = 0) const noexcept { return View().find(text, position); }
    size_type find(const char* text, size_type position, size_type length) const
    {
        return View().find(text, position, length);
    }
    size_type find(char c, size_type position = 0) const noexcept { return View().find(c, position); }
    size_type rfind(std::string_view text, size_type position = npos) const noexcept
    {
        return View().rfind(text, position);
    }
    size_type rfind(const char* text, size_type position, size_type length) const
    {
        return View().rfind(text, position, length);
    }
    size_type rfind(char c, size_type position = npos) const noexcept { return View().rfind(c, position); }
    size_type find_first_of(std::string_view set, size_type position = 0) const noexcept
    {
        return View().find_first_of(set, position);
    }
    // A set of one character is the same as a plain search for it.
    size_type find_first_of(char c, size_type position = 0) const noexcept { return View().find(c, position); }
    size_type find_last_of(std::string_view set, size_type position = npos) const noexcept
    {
        return View().find_last_of(set, position);
    }
    size_type find_last_of(char c, size_type position = npos) const noexcept { return View().rfind(c, position); }
    size_type find_first_not_of(std::string_view set, size_type position = 0) const noexcept
    {
        return View().find_first_not_of(set, position);
    }
    size_type find_first_not_of(char c, size_type position = 0) const noexcept
    {
        return View().find_first_not_of(c, position);
    }
    size_type find_last_not_of(std::string_view set, size_type position = npos) const noexcept
    {
        return View().find_last_not_of(set, position);
    }
    size_type find_last_not_of(char c, size_type position = npos) const noexcept
    {
        return View().find_last_not_of(c, position);
    }

private:
    // Tells which union member may be read. Capacity must therefore change together with m_Heap or
    // m_Inline, with no call to data() in between.
    bool IsHeap() const noexcept { return m_Capacity > kInlineCapacity; }
    std::string_view View() const noexcept { return std::string_view(data(), m_Size); }

    // True when text points into the characters in use, compared as addresses so that
    // unrelated pointers give a defined answer.
    bool Inside(const char* text) const noexcept
    {
        // False for every pointer when the string is empty, because the range then holds no
        // address.
        const uintptr_t address = reinterpret_cast<uintptr_t>(text);
        const uintptr_t first = reinterpret_cast<uintptr_t>(data());
        return address >= first && address < first + m_Size;
    }

    // Lets an allocator without a Reallocate function be used: growth then goes through a new
    // block, a copy and a free.
    static constexpr bool kCanReallocate = requires(void* block) { Allocator::Reallocate(block, 1u); };
    // Blocks up to this size come from fixed size classes, which a growth by half always
    // outgrows: a reallocation would only move them, with the manager's extra look-ups.
    static constexpr uint32_t kInPlaceGrowthAbove = 128;

    // True when a growth that keeps keep characters should ask the allocator to grow the
    // block in place.
    bool GrowsInPlace(size_type keep) const noexcept
    {
        // A capacity of 128 or more also implies a heap block, so m_Heap is valid for the caller.
        // A keep below the size would have the manager carry over characters that are about to be
        // dropped.
        if constexpr (kCanReallocate)
            return m_Capacity >= kInPlaceGrowthAbove && keep == m_Size;
        else
            return false;
    }

    // The capacity that holds n characters, n above the current capacity.
    size_type GrownCapacity(size_type n) const noexcept
    {
        // Setting the low four bits makes capacity + 1 a multiple of 16. From capacity 15, n = 20
        // gives 31.
        const size_type candidate = n | kInlineCapacity;
        // Only within the last few lengths does the rounding pass kMaxSize; the exact n is used
        // there.
        if (candidate > kMaxSize)
            return n;
        // Tests without overflow whether candidate reaches about 1.5 times the capacity. From 31,
        // n = 32 gives 47 and 47 / 3 = 15 >= 15, so 47 is taken. From 47, n = 48 gives 63, but 21
        // < 23, so the result is 47 + 23 = 70.
        if (candidate / 3 >= m_Capacity / 2)
            return candidate;
        // Growing by half keeps repeated short appends from copying the whole text each time. The
        // comparison subtracts so that the sum is formed only when it stays within kMaxSize.
        return m_Capacity <= kMaxSize - m_Capacity / 2 ? m_Capacity + m_Capacity / 2 : kMaxSize;
    }

    // A block of capacity + 1 bytes. The memory manager answers null rather than throwing;
    // one retry for exactly n characters (capacity becomes n), then the failure is thrown
    // before anything is written.
    static char* AllocateBlock(size_type& capacity, size_type n)
    {
        char* block = static_cast<char*>(Allocator::Allocate(uint32_t(capacity + 1)));
        // A retry makes sense only if it asks for less than the first attempt did.
        if (!block && capacity > n)
        {
            capacity = n;
            block = static_cast<char*>(Allocator::Allocate(uint32_t(capacity + 1)));
        }
        if (!block)
            throw std::bad_alloc();
        return block;
    }

    // Frees nothing: a heap block must have been released or handed over before, or it leaks.
    void SetInlineEmpty() noexcept
    {
        m_Inline[0] = '\0';
        m_Size = 0;
        m_Capacity = kInlineCapacity;
    }
    void SetSize(size_type n) noexcept
    {
        // The size is stored before data() is called, because data() promises the optimiser that
        // an inline string has at most 15 characters, and an older size might break that. n must
        // not exceed the capacity; the NUL goes into the extra byte.
        m_Size = uint32_t(n);
        data()[n] = '\0';
    }
    void ReleaseHeap() noexcept
    {
        // Leaves m_Heap and m_Capacity untouched, so the caller must set new storage at once or be
        // the destructor; otherwise the block would be freed twice.
        if (IsHeap())
            Allocator::Free(m_Heap);
    }
    void MoveInline(size_type keep) noexcept
    {
        // The pointer is saved first because the inline characters are about to overwrite it. keep
        // must be at most 15.
        char* block = m_Heap;
        std::memcpy(m_Inline, block, keep);
        Allocator::Free(block);
        m_Capacity = kInlineCapacity;
        SetSize(keep);
    }

    static size_type Clip(size_type count, size_type available) noexcept
    {
        return count < available ? count : available;
    }
    static void CheckPosition(size_type position, size_type size)
    {
        // A position equal to the size is valid here, since text may be inserted or appended at
        // the end; CheckIndex refuses it because no character lies there.
        if (position > size)
            throw std::out_of_range("string position out of range");
    }
    void CheckIndex(size_type position) const
    {
        if (position >= m_Size)
            throw std::out_of_range("string index out of range");
    }
    // Throws when adding length characters to kept characters would pass the largest size.
    static void CheckLength(size_type kept, size_type length)
    {
        // kept is at most kMaxSize, so the subtraction cannot wrap, whereas kept + length might.
        if (length > kMaxSize - kept)
            ThrowLength();
    }
    [[noreturn]] static void ThrowLength() { throw std::length_error("string too long"); }

    // Both share the same 16 bytes, so writing one destroys the other.
    union
    {
        char m_Inline[kInlineCapacity + 1];
        char* m_Heap;
    };
    // Length without the NUL; an embedded NUL counts as a character.
    uint32_t m_Size;
    // Room without the NUL, so a heap block is one byte larger than this.
    uint32_t m_Capacity;
};

// ---- concatenation and comparison --------------------------------------------------------------------

template <class A>
BasicString<A> operator+(const BasicString<A>& a, const BasicString<A>& b)
{
    BasicString<A> result;
    // One reservation for the sum, so neither append has to grow the string.
    result.reserve(a.size() + b.size());
    // append returns an lvalue reference; without the cast the result would be copied instead of
    // moved.
    return static_cast<BasicString<A>&&>(result.append(a).append(b));
}
template <class A>
BasicString<A> operator+(BasicString<A>&& a, const BasicString<A>& b)
{
    // The left operand is a temporary, so its storage is extended and passed on. In a chain such
    // as a + b + c only the first step builds a new string.
    return static_cast<BasicString<A>&&>(a.append(b));
}
template <class A>
BasicString<A> operator+(const BasicString<A>& a, const char* b)
{
    BasicString<A> result(a);
    return static_cast<BasicString<A>&&>(result.append(b));
}
template <class A>
BasicString<A> operator+(BasicString<A>&& a, const char* b)
{
    return static_cast<BasicString<A>&&>(a.append(b));
}
template <class A>
BasicString<A> operator+(const char* a, const BasicString<A>& b)
{
    BasicString<A> result(a);
    return static_cast<BasicString<A>&&>(result.append(b));
}
template <class A>
BasicString<A> operator+(const BasicString<A>& a, char b)
{
    BasicString<A> result(a);
    return static_cast<BasicString<A>&&>(result.append(1, b));
}
template <class A>
BasicString<A> operator+(BasicString<A>&& a, char b)
{
    return static_cast<BasicString<A>&&>(a.append(1, b));
}
template <class A>
BasicString<A> operator+(char a, const BasicString<A>& b)
{
    BasicString<A> result(1, a);
    return static_cast<BasicString<A>&&>(result.append(b));
}

template <class A>
bool operator==(const BasicString<A>& a, const BasicString<A>& b) noexcept
{
    // The size test comes first, so memcmp stays within both strings and texts of unequal length
    // cost no comparison.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}
template <class A>
bool operator==(const BasicString<A>& a, const char* b) noexcept
{
    return std::string_view(a) == std::string_view(b);
}
template <class A>
bool operator==(const BasicString<A>& a, std::string_view b) noexcept
{
    return std::string_view(a) == b;
}
template <class A>
std::strong_ordering operator<=>(const BasicString<A>& a, const BasicString<A>& b)
{
    // Compare's -1, 0 or 1 becomes an ordering, from which the language derives <, <=, > and >=.
    return a.compare(b) <=> 0;
}
template <class A>
std::strong_ordering operator<=>(const BasicString<A>& a, const char* b)
{
    return a.compare(b) <=> 0;
}
template <class A>
std::strong_ordering operator<=>(const BasicString<A>& a, std::string_view b)
{
    return a.compare(b) <=> 0;
}

template <class A>
void swap(BasicString<A>& a, BasicString<A>& b) noexcept
{
    a.swap(b);
}

// The string used program-wide, and the one for short-lived text of one thread.
using String = BasicString<CategoryAllocator<MemoryCategory::String>>;
using TempString = BasicString<CategoryAllocator<MemoryCategory::Temporary>>;

// The key order of ordered maps keyed by String.
struct StringLess
{
    // Orders by unsigned bytes, not by language rules: "Z" (0x5A) comes before "a" (0x61), and a
    // prefix comes before the longer text.
    bool operator()(const String& a, const String& b) const { return a.compare(b) < 0; }
};

// Same length and same bytes as the zero-terminated text.
bool StringEquals(const String& string, const char* text);

// A copy with 'A'..'Z' folded to 'a'..'z'; every other byte is kept.
String LowercaseString(const String& string);

// In place, every '\' becomes '/'.
void ReplaceBackslashes(String& string);
