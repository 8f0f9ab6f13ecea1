#include "framework/device_lock.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

thread_local bool t_windowThread = false;

// Set once the agent's ending began (tests take it back).
std::atomic<bool> g_refusingEveryTake{false};

// Every lock of the process, so that the ending can wake the takes waiting on
// each. Built on first use: locks are members of global objects.
struct LockRegistry {
    std::mutex mutex;
    std::vector<DeviceLock*> locks;
};

LockRegistry& Registry()
{
    static LockRegistry registry;
    return registry;
}

}  // namespace

DeviceLock::DeviceLock()
{
    LockRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    registry.locks.push_back(this);
}

DeviceLock::~DeviceLock()
{
    LockRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    registry.locks.erase(std::remove(registry.locks.begin(), registry.locks.end(), this), registry.locks.end());
}

DeviceLock::Hold& DeviceLock::Hold::operator=(Hold&& other) noexcept
{
    if (this != &other) {
        Release();
        m_lock = other.m_lock;
        other.m_lock = nullptr;
    }
    return *this;
}

void DeviceLock::Hold::Release()
{
    if (m_lock) m_lock->Give();
    m_lock = nullptr;
}

void DeviceLock::MarkWindowThread()
{
    t_windowThread = true;
}

void DeviceLock::RefuseEveryTake()
{
    g_refusingEveryTake = true;
    LockRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    for (DeviceLock* lock : registry.locks) lock->WakeRefused();
}

void DeviceLock::GrantTakesAgain()
{
    g_refusingEveryTake = false;
}

void DeviceLock::WakeRefused()
{
    // Under the mutex: a Take that has just looked at the flag is either
    // waiting already or looks again before it waits.
    std::lock_guard<std::mutex> guard(m_mutex);
    m_free.notify_all();
}

DeviceLock::Hold DeviceLock::Take()
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(m_mutex);
    if (g_refusingEveryTake) return Hold();
    if (m_held && (m_owner == self || t_windowThread)) return Hold();
    m_free.wait(guard, [this] { return !m_held || g_refusingEveryTake; });
    if (g_refusingEveryTake) return Hold();
    m_held = true;
    m_owner = self;
    return Hold(*this);
}

DeviceLock::Hold DeviceLock::TryTake()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_held) return Hold();
    m_held = true;
    m_owner = std::this_thread::get_id();
    return Hold(*this);
}

bool DeviceLock::HeldByThisThread() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_held && m_owner == std::this_thread::get_id();
}

void DeviceLock::Give()
{
    // Notified under the mutex: a waiter that takes the lock next may end its
    // command and destroy the lock (a controller going away) as soon as it can
    // lock the mutex, which it cannot do before this call is over.
    std::lock_guard<std::mutex> guard(m_mutex);
    m_held = false;
    m_owner = std::thread::id();
    m_free.notify_one();
}
