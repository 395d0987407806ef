#pragma once

#include <condition_variable>
#include <mutex>

namespace velmora::host {

// A place where a background thread can be held, so that a test finds it at a known point: while the gate is
// held, every thread that reaches pass() waits there, and held() counts them.
class ThreadGate
{
public:
    void pass()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_holding)
            return;
        ++m_held;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_holding; });
        --m_held;
    }

    void hold(bool hold)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_holding = hold;
        }
        m_changed.notify_all();
    }

    int held() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_held;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holding = false;
    int m_held = 0;
};

} // namespace velmora::host
