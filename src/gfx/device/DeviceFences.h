#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// The fences of one device. Values are issued and passed on the thread that
// owns the device (the one with its context or immediate context); any thread
// may wait for one. A back end whose native fences can only be asked on its
// own thread (an OpenGL fence sync, an event query) keeps them here: another
// thread never touches them, it waits until the owning thread has seen them
// signalled (`Poll`, called from the device's frame and fence operations).
// Values are never 0 (0 is "no fence"), so numbering skips 0 on wrap.
class DeviceFences
{
public:
    // Asks whether a native fence is signalled (waiting for it when `wait`),
    // and releases one. Both run on the owning thread only.
    using QueryFunction = bool (*)(void* context, uint64_t native, bool wait);
    using ReleaseFunction = void (*)(void* context, uint64_t native);

    static constexpr int kCapacity = 64;

    DeviceFences() = default;
    DeviceFences(QueryFunction query, ReleaseFunction release, void* context);
    ~DeviceFences();
    DeviceFences(const DeviceFences&) = delete;
    DeviceFences& operator=(const DeviceFences&) = delete;

    // Owning thread: the next value, marking the native fence just issued (0
    // for a device that passes its values itself through `PassUpTo`). A full
    // list waits for its oldest fence first.
    int32_t Insert(uint64_t native = 0);
    // Owning thread: passes every listed fence the device has finished.
    void Poll();
    // Owning thread, for devices without native fences: every value up to
    // `value` is done.
    void PassUpTo(int32_t value);
    // Owning thread: waits for every listed fence and passes them all (before
    // the device goes away, so that no waiter is left behind).
    void PassAll();

    // Any thread: the owning thread waits natively; another thread sleeps
    // until the owner has passed the value. 0 returns at once, and so does a
    // value never issued (false then).
    bool Wait(int32_t value);
    bool HasPassed(int32_t value) const;
    bool IsIssued(int32_t value) const;
    int32_t LastIssued() const { return m_Issued.load(std::memory_order_acquire); }
    bool IsOwnerThread() const;

private:
    void Publish(int32_t value);
    void RetireOldest(bool wait);

    QueryFunction m_Query = nullptr;
    ReleaseFunction m_Release = nullptr;
    void* m_Context = nullptr;
    // Owning thread only.
    uint64_t m_Native[kCapacity] = {};
    int32_t m_Values[kCapacity] = {};
    int m_First = 0;
    int m_Count = 0;
    std::atomic<uint32_t> m_Owner{0};
    std::atomic<int32_t> m_Issued{0};
    std::atomic<int32_t> m_Passed{0};
    std::mutex m_Lock;
    std::condition_variable m_PassedSignal;
};
