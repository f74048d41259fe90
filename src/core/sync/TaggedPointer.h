#pragma once

#include <cstdint>

// A {pointer, tag} word changed only by one compare-exchange of the whole pair.
// The 32-bit tag changes with every successful update, so that an exchange
// based on a stale read fails even when the same pointer has come back.
// On x86-64 the pair is 16 bytes and needs cmpxchg16b (built with -mcx16);
// the __sync builtin inlines it where the 16-byte __atomic forms would call
// into libatomic.
//
// The operations are inline so that allocators which embed a head can use
// them without linking this library.
class alignas(16) TaggedPointer
{
public:
    struct Value
    {
        void* pointer;
        uint32_t tag;
    };

    TaggedPointer() { Store(nullptr, 0); }
    TaggedPointer(const TaggedPointer&) = delete;
    TaggedPointer& operator=(const TaggedPointer&) = delete;

    void Clear() { Store(nullptr, 0); }

    // Plain store: only while no other thread can see the word.
    void Store(void* pointer, uint32_t tag)
    {
        m_Halves[0] = reinterpret_cast<uintptr_t>(pointer);
        m_Halves[1] = tag;
    }

    void* GetPointer() const
    {
        return reinterpret_cast<void*>(__atomic_load_n(&m_Halves[0], __ATOMIC_ACQUIRE));
    }

    uint32_t GetTag() const { return static_cast<uint32_t>(__atomic_load_n(&m_Halves[1], __ATOMIC_RELAXED)); }

    // Reads both halves. The pair may be torn by a concurrent update; every
    // caller feeds it to a compare-exchange, which then fails and returns
    // the true value.
    Value Read() const { return Value{GetPointer(), GetTag()}; }

    // Installs desired when the word equals expected. On failure expected
    // receives the value found, ready for the next attempt.
    bool CompareExchange(Value& expected, Value desired)
    {
        Word want = Pack(expected);
        Word found = __sync_val_compare_and_swap(reinterpret_cast<Word*>(m_Halves), want, Pack(desired));
        if (found == want)
            return true;
        expected = Unpack(found);
        return false;
    }

    // Links node in front of the current pointer and installs {node, expectedTag},
    // but only while the tag still equals expectedTag.
    bool PushIfTag(void* node, uint32_t expectedTag)
    {
        Value current = Read();
        for (;;)
        {
            if (current.tag != expectedTag)
                return false;
            StoreLink(node, current.pointer);
            if (CompareExchange(current, Value{node, expectedTag}))
                return true;
        }
    }

    // Replaces whatever is there with {null, newTag}; answers the old pointer.
    void* ExchangeWithTag(uint32_t newTag)
    {
        Value current{nullptr, newTag - 1};
        while (!CompareExchange(current, Value{nullptr, newTag}))
        {
        }
        return current.pointer;
    }

    // One attempt to take pointer when the word is still exactly {pointer, tag}.
    void* TakeIfUnchanged(void* pointer, uint32_t tag)
    {
        Value expected{pointer, tag};
        return CompareExchange(expected, Value{nullptr, tag + 1}) ? pointer : nullptr;
    }

    // The first word of a node is its link while the node is in a structure.
    // A thread holding a stale pointer may still read the link of a node that
    // its new owner is relinking, so the link is only touched atomically.
    static void* LoadLink(const void* node)
    {
        return __atomic_load_n(static_cast<void* const*>(node), __ATOMIC_ACQUIRE);
    }
    static void StoreLink(void* node, void* next)
    {
        __atomic_store_n(static_cast<void**>(node), next, __ATOMIC_RELEASE);
    }

private:
    typedef unsigned __int128 __attribute__((may_alias)) Word;

    static Word Pack(Value value)
    {
        return (static_cast<Word>(value.tag) << 64) | reinterpret_cast<uintptr_t>(value.pointer);
    }
    static Value Unpack(Word word)
    {
        return Value{reinterpret_cast<void*>(static_cast<uintptr_t>(word)), static_cast<uint32_t>(word >> 64)};
    }

    // Low half the pointer, high half the tag (upper 32 bits always zero).
    uint64_t m_Halves[2];
};

// The processor's spin-wait hint.
inline void SpinPause()
{
    __builtin_ia32_pause();
}
