#pragma once

// A signal that ends a socket wait from another thread: a network thread that
// sleeps on its socket between passes is woken by it when work is queued.
// Signal may be called from any thread; Clear by the waiting thread.
class WakeSignal
{
public:
    WakeSignal() = default;
    ~WakeSignal() { Close(); }
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    // False (and a log line) when the system has no signal to give; waits
    // then end at their time-out only.
    bool Open();
    void Close();
    bool IsOpen() const { return m_Handle >= 0; }
    // Ends the current or next wait on it.
    void Signal();
    // Takes back every signal given so far.
    void Clear();
    // Sleeps until a signal or for timeoutMs, with no socket to watch (a closed
    // signal just sleeps); true when signalled. The signal stays set: the
    // waiter clears it.
    bool Wait(int timeoutMs) const;
    // The handle a wait watches beside its socket (-1 when closed).
    int Handle() const { return m_Handle; }

private:
    int m_Handle = -1;
};
