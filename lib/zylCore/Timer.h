// Callback timers, fired from the context's tick on the main thread.
#pragma once

#include <zylCore/Enum.h>
#include <zylCore/ISystemBase.h>

#include <chrono>
#include <functional>
#include <memory>

namespace zyl
{
namespace Core
{
class Context;

namespace Time
{
//! The standard periods of timers and of worker threads' waits.
enum class TimerValue
{
    Slow,
    Medium,
    Fast,
    VeryFast,
    Fastest,

    Count,
    First = Slow
};

//! The period in milliseconds: 10000, 1000, 100, 10, 1.
int getValue(TimerValue);

//! The period in microseconds.
std::chrono::microseconds getTime(TimerValue);

class TimerSystem;

//! Calls its callback once, or repeatedly, after a timeout. The timeout counts from the
//! timer's previous tick, so a timer started before its first tick fires at that tick.
//! Ticked by the timer system only while someone owns the timer.
class Timer : public std::enable_shared_from_this<Timer>
{
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void _init(const std::shared_ptr<Context>&);
    Timer();

public:
    ~Timer();

    typedef std::function<void(const std::chrono::steady_clock::time_point& time,
                               const std::chrono::microseconds& elapsed)>
        Callback;

    //! An inactive timer, registered with the context's timer system (never ticked
    //! when the context has none).
    static std::shared_ptr<Timer> create(const std::shared_ptr<Context>&);

    bool isRepeating() const;
    void setRepeating(bool);

    bool isActive() const;

    //! Activates the timer; the timeout counts from its most recent tick.
    void start(const std::chrono::microseconds& timeout, const Callback&);
    void stop();

private:
    void _tick(const std::chrono::steady_clock::time_point& time, const std::chrono::microseconds& delta);

    friend class TimerSystem;

    struct Private;
    std::unique_ptr<Private> _p;
};

//! A repeating timer started with the period: the way systems poll and log their statistics.
//! The timer stops when the caller lets it go.
std::shared_ptr<Timer> createRepeatingTimer(const std::shared_ptr<Context>&, TimerValue period,
                                            const std::function<void()>&);

//! A repeating timer that calls the function with its owner while the owner lives. The timer
//! holds the owner weakly, so an owner that keeps its own timer is not kept alive by it.
template <typename T, typename F>
std::shared_ptr<Timer> createRepeatingTimer(const std::shared_ptr<Context>& context, TimerValue period,
                                            const std::weak_ptr<T>& owner, F callback)
{
    return createRepeatingTimer(context, period,
                                [owner, callback]
                                {
                                    if (auto locked = owner.lock())
                                    {
                                        callback(*locked);
                                    }
                                });
}

//! Ticks every live timer once per context tick.
class TimerSystem : public ISystemBase
{
    void _init(const std::shared_ptr<Context>&);
    TimerSystem();

public:
    ~TimerSystem() override;

    static std::shared_ptr<TimerSystem> create(const std::shared_ptr<Context>&);

    void tick(const std::chrono::steady_clock::time_point& time,
              const std::chrono::microseconds& delta) override;

private:
    //! Queues a timer for the next tick; safe while a tick walks the timers.
    void _addTimer(const std::weak_ptr<Timer>&);

    friend class Timer;

    struct Private;
    std::unique_ptr<Private> _p;
};
} // namespace Time
} // namespace Core

ZYL_ENUM_DECLARE(Core::Time::TimerValue);
} // namespace zyl
