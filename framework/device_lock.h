// DeviceLock: the lock kept on one device (the OBU, the fingerprint unit, the
// issuing card) while one command uses it. This is the one statement of the
// rule; the controllers and the command groups point here and say only what
// their commands answer when refused.
//
// It knows which thread holds it. Take() waits until the holder lets go, so
// that requests on different connections take turns, except that it refuses
// at once (an empty Hold):
//  - on the thread that holds it already: a thread can only get there from
//    inside the holding command, through the window messages that its
//    exchange waits, screens and message boxes dispatch;
//  - on the thread that owns the agent's windows (MarkWindowThread) while
//    another thread holds it: the panel's and the tray's commands never wait
//    for a device that a page client's command is using, since the windows
//    would freeze meanwhile;
//  - from the agent's ending on (RefuseEveryTake): no command gets a device
//    any more, and every Take that is waiting then is woken and refused.
// A refused command must not reach the device, the record or the state that
// the holder is using; it answers as for a device that cannot be opened.
//
// The lock is not recursive by design: a command that runs several steps under
// one hold hands the Hold to each step.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

class DeviceLock {
public:
    // One hold of the lock; empty when it was refused. Let go when destroyed.
    class Hold {
    public:
        Hold() = default;
        Hold(Hold&& other) noexcept : m_lock(other.m_lock) { other.m_lock = nullptr; }
        Hold& operator=(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() { Release(); }

        explicit operator bool() const { return m_lock != nullptr; }
        bool Holds(const DeviceLock& lock) const { return m_lock == &lock; }
        void Release();

    private:
        friend class DeviceLock;
        explicit Hold(DeviceLock& lock) : m_lock(&lock) {}
        DeviceLock* m_lock = nullptr;
    };

    DeviceLock();
    ~DeviceLock();
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

    // Marks the calling thread as the one that owns the agent's windows (the
    // application's main thread, at start-up). The mark stays with the thread.
    static void MarkWindowThread();

    // The agent's ending: from this call on Take() is refused on every lock of
    // the process, and every Take() waiting now returns refused. It waits for
    // nothing: a command that holds a device keeps it until the process ends.
    static void RefuseEveryTake();
    // Tests that end an agent inside their own process take the refusal back
    // before their next test; the agent never does.
    static void GrantTakesAgain();

    // Waits while another thread holds the lock; refused as the rule above says.
    [[nodiscard]] Hold Take();
    // Never waits: refused while any thread holds the lock. The agent's end
    // alone uses it (to close an idle card link), after RefuseEveryTake: the
    // ending does not refuse it.
    [[nodiscard]] Hold TryTake();
    bool HeldByThisThread() const;
    // True when `hold` holds this lock or this thread holds it already (a
    // refused take nested in the holder, during the ending too): either way no
    // other thread uses what the lock guards meanwhile. False when the take was
    // refused and this thread does not hold the lock (another thread holds it,
    // or nobody does and the ending refused it).
    bool GuardedHere(const Hold& hold) const { return hold.Holds(*this) || HeldByThisThread(); }

private:
    void Give();
    void WakeRefused();

    mutable std::mutex m_mutex;
    std::condition_variable m_free;
    bool m_held = false;
    std::thread::id m_owner;
};
