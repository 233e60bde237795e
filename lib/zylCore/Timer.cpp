/*
 * Fires timer callbacks from the tick of a shared system. Creating a timer registers it with the
 * context's TimerSystem, whose tick walks its list and hands the current time to each live timer;
 * the timer then decides whether it is due. Timers never read a clock themselves, so their
 * precision is that of the ticks. The system has to be in the context before a timer is created,
 * since registration happens only then.
 */
#include <zylCore/Timer.h>

#include <zylCore/Context.h>

#include <zylCore/TickList.h>

namespace zyl
{
namespace Core::Time
{
int getValue(TimerValue value)
{
    // Indexed by the enumerator, so the order must match TimerValue. Count has no entry and must
    // not be passed.
    static const int values[] = {10000, 1000, 100, 10, 1};
    return values[static_cast<size_t>(value)];
}

std::chrono::microseconds getTime(TimerValue value)
{
    return std::chrono::microseconds(getValue(value) * 1000);
}

struct Timer::Private
{
    bool repeating = false;
    bool active = false;
    std::chrono::microseconds timeout = std::chrono::microseconds(0);
    Callback callback;
    // Until the first tick this is the clock's epoch, and start() copies it, which is why a timer
    // started that early is normally due at once.
    std::chrono::steady_clock::time_point lastTickTime;
    std::chrono::steady_clock::time_point startTime;
};

Timer::Timer() : _p(new Private) {}

Timer::~Timer() {}

void Timer::_init(const std::shared_ptr<Context>& context)
{
    if (auto system = context->getSystemT<TimerSystem>())
    {
        system->_addTimer(shared_from_this());
    }
}

std::shared_ptr<Timer> Timer::create(const std::shared_ptr<Context>& context)
{
    auto out = std::shared_ptr<Timer>(new Timer);
    // Registration uses shared_from_this(), which needs an owning shared_ptr, so it cannot move
    // into the constructor.
    out->_init(context);
    return out;
}

bool Timer::isRepeating() const
{
    return _p->repeating;
}

void Timer::setRepeating(bool value)
{
    _p->repeating = value;
}

bool Timer::isActive() const
{
    return _p->active;
}

void Timer::start(const std::chrono::microseconds& timeout, const Callback& callback)
{
    _p->active = true;
    _p->timeout = timeout;
    _p->callback = callback;
    // With a last tick at 1000 ms and a timeout of 500 ms, the callback runs at the first tick at
    // or after 1500 ms.
    _p->startTime = _p->lastTickTime;
}

void Timer::stop()
{
    // The timer stays registered and keeps receiving ticks, so start() can activate it again.
    _p->active = false;
}

void Timer::_tick(const std::chrono::steady_clock::time_point& time, const std::chrono::microseconds&)
{
    // Recorded before the early return, so that inactive timers also have a recent tick to start
    // from.
    _p->lastTickTime = time;
    if (!_p->active || time < _p->startTime + _p->timeout)
    {
        return;
    }
    if (_p->callback)
    {
        // A copy, so that the callback may restart its own timer with another
        // callback while it runs.
        const Callback callback = _p->callback;
        callback(_p->lastTickTime,
                 std::chrono::duration_cast<std::chrono::microseconds>(time - _p->startTime));
    }
    if (_p->repeating)
    {
        // The next period counts from this tick, not from the due time, so delays are not made up
        // by a burst of calls: a 100 ms timer that fires at 130 ms is next due at 230 ms.
        _p->startTime = _p->lastTickTime;
    }
    else
    {
        _p->active = false;
    }
}

std::shared_ptr<Timer> createRepeatingTimer(const std::shared_ptr<Context>& context, TimerValue period,
                                            const std::function<void()>& callback)
{
    auto out = Timer::create(context);
    out->setRepeating(true);
    out->start(getTime(period), [callback](const std::chrono::steady_clock::time_point&,
                                           const std::chrono::microseconds&) { callback(); });
    return out;
}

struct TimerSystem::Private
{
    TickList<Timer> timers;
};

TimerSystem::TimerSystem() : _p(new Private) {}

TimerSystem::~TimerSystem() {}

void TimerSystem::_init(const std::shared_ptr<Context>& context)
{
    ISystemBase::_init("zyl::Core::TimerSystem", context);
}

std::shared_ptr<TimerSystem> TimerSystem::create(const std::shared_ptr<Context>& context)
{
    auto out = std::shared_ptr<TimerSystem>(new TimerSystem);
    out->_init(context);
    return out;
}

void TimerSystem::_addTimer(const std::weak_ptr<Timer>& value)
{
    _p->timers.add(value);
}

void TimerSystem::tick(const std::chrono::steady_clock::time_point& time,
                       const std::chrono::microseconds& delta)
{
    // Every timer in the walk gets the same time, however long earlier callbacks took.
    _p->timers.walk([&time, &delta](const std::shared_ptr<Timer>& timer) { timer->_tick(time, delta); });
}
} // namespace Core::Time

ZYL_ENUM_IMPLEMENT(Core::Time::TimerValue, "timer_slow", "timer_medium", "timer_fast", "timer_very_fast",
                   "timer_fastest");
} // namespace zyl
