#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

class CallbackList;

// One invocation in progress on this thread. Unregister moves the cursors of the
// list's running invocations, so that removing an entry while the list is being
// invoked neither skips the entry that slides into its place nor calls one twice.
struct CallbackInvocation
{
    const CallbackList* list;
    uint32_t index;
    CallbackInvocation* outer;
};
extern constinit thread_local CallbackInvocation* t_CallbackInvocation;

// A fixed list of plain function callbacks, called in registration order when an
// event happens. Lists are zero-filled records with static lifetime; the list
// itself takes no lock.
//
// The list stores functions type-erased: a listener's parameters must be exactly
// the types the raising code passes to the invoker (after the user data for
// listeners registered with it).
class CallbackList
{
public:
    using Function = void (*)();

    struct Entry
    {
        Function function;
        void* userData;
        bool withUserData;
    };

    static constexpr uint32_t kCapacity = 64;
    // The log line of a registration into a full list.
    static constexpr int kFullListSourceLine = 99;
    static constexpr uint32_t kFullListMode = 17;

    constexpr CallbackList() = default;
    CallbackList(const CallbackList&) = delete;
    CallbackList& operator=(const CallbackList&) = delete;

    // Exactly one of the two functions is given: a plain function is called with
    // the event arguments only, the other with the user data first.
    template <typename Plain, typename WithUserData>
    void Register(Plain plain, WithUserData withUserData, void* userData = nullptr)
    {
        RegisterFunction(Erase(plain), Erase(withUserData), userData);
    }

    // The same registration under its second name, with the same limit and log.
    template <typename Plain, typename WithUserData>
    void RegisterChecked(Plain plain, WithUserData withUserData, void* userData = nullptr)
    {
        RegisterFunction(Erase(plain), Erase(withUserData), userData);
    }

    // Removes the first entry of that function that is plain or has that user data.
    template <typename F> void Unregister(F function, void* userData = nullptr)
    {
        UnregisterFunction(Erase(function), userData);
    }

    void RegisterFunction(Function plain, Function withUserData, void* userData);
    void UnregisterFunction(Function function, void* userData);

    uint32_t GetCount() const { return m_Count; }
    const Entry& GetEntry(uint32_t index) const { return m_Entries[index]; }

    void Invoke() const { InvokeWith(); }
    template <typename A> void Invoke1(A a) const { InvokeWith(a); }
    // With a result type R the listeners return R, and the last call's
    // result is answered (R() for an empty list).
    template <typename R = void, typename A, typename B> R Invoke2(A a, B b) const { return InvokeReturning<R>(a, b); }
    template <typename A, typename B, typename C> void Invoke3(A a, B b, C c) const { InvokeWith(a, b, c); }
    template <typename A, typename B, typename C, typename D> void Invoke4(A a, B b, C c, D d) const
    {
        InvokeWith(a, b, c, d);
    }
    template <typename A, typename B, typename C, typename D, typename E>
    void Invoke5(A a, B b, C c, D d, E e) const
    {
        InvokeWith(a, b, c, d, e);
    }

    // The invokers of the shared event kinds, with the argument types their
    // listeners declare.
    template <typename Scene, typename WakeSet, typename Mode>
    void InvokeSceneEvent(Scene scene, WakeSet wakeSet, Mode mode) const
    {
        InvokeWith(scene, wakeSet, mode);
    }
    using LogEventFunction = void (*)(const char* message, const char* stackTrace, int logType,
                                      bool mainThread);
    using LogEventFunctionWithData = void (*)(void* userData, const char* message, const char* stackTrace,
                                              int logType, bool mainThread);
    void InvokeLogEvent(const char* message, const char* stackTrace, int logType, bool mainThread) const
    {
        InvokeWith(message, stackTrace, logType, mainThread);
    }
    using PluginEventFunction = void (*)(int kind);
    using PluginEventFunctionWithData = void (*)(void* userData, int kind);
    void InvokePluginEvent(int kind) const { InvokeWith(kind); }

private:
    template <typename F> static Function Erase(F function)
    {
        if constexpr (std::is_same_v<F, std::nullptr_t>)
            return nullptr;
        else
        {
            static_assert(std::is_pointer_v<F> && std::is_function_v<std::remove_pointer_t<F>>,
                          "callbacks are plain functions");
            return reinterpret_cast<Function>(function);
        }
    }

    template <typename... Args> void InvokeWith(Args... args) const { InvokeReturning<void>(args...); }

    // The last callback's result (R() for an empty list); with void it only runs them.
    template <typename R, typename... Args> R InvokeReturning(Args... args) const
    {
        [[maybe_unused]] std::conditional_t<std::is_void_v<R>, int, R> result{};
        if (m_Count != 0)
        {
            // The count is read again before every step: an entry registered
            // by a callback runs in the same pass.
            CallbackInvocation invocation{this, 0, t_CallbackInvocation};
            t_CallbackInvocation = &invocation;
            struct Pop
            {
                CallbackInvocation* outer;
                ~Pop() { t_CallbackInvocation = outer; }
            } pop{invocation.outer};
            for (; invocation.index < m_Count; ++invocation.index)
            {
                const Entry& entry = m_Entries[invocation.index];
                if constexpr (std::is_void_v<R>)
                {
                    if (entry.withUserData)
                        reinterpret_cast<void (*)(void*, Args...)>(entry.function)(entry.userData, args...);
                    else
                        reinterpret_cast<void (*)(Args...)>(entry.function)(args...);
                }
                else if (entry.withUserData)
                    result = reinterpret_cast<R (*)(void*, Args...)>(entry.function)(entry.userData, args...);
                else
                    result = reinterpret_cast<R (*)(Args...)>(entry.function)(args...);
            }
        }
        if constexpr (!std::is_void_v<R>)
            return result;
    }

    Entry m_Entries[kCapacity] = {};
    uint32_t m_Count = 0;
};

// The shared empty callback, registered where a callback must exist but has
// nothing to do.
void DoNothing();
