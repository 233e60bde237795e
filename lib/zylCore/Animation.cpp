/*
 * Turns tick times into eased values and hands them to callbacks. On creation an animation
 * registers with the context's animation system, which passes each tick's time on to _tick().
 * There the time is recorded, and for an active animation the elapsed share of the duration goes
 * through the curve to the callback. start() takes the last recorded tick as its origin, so
 * progress is measured between ticks and not from the moment of the call. The state has no lock,
 * so calls and ticks must not overlap.
 */
#include <zylCore/Animation.h>

#include <zylCore/Context.h>
#include <zylCore/TextSystem.h>

#include <cmath>
#include <zylCore/TickList.h>

namespace zyl
{
namespace Core::Animation
{
std::function<float(float)> getFunction(Type value)
{
    std::function<float(float)> out;
    switch (value)
    {
    case Type::Linear:
        out = [](float x) { return x; };
        break;
    case Type::EaseIn:
        out = [](float x) { return x * x; };
        break;
    case Type::EaseOut:
        out = [](float x) { return std::pow(x, .5F); };
        break;
    case Type::SmoothStep:
        out = [](float x) { return (3.F - (x + x)) * (x * x); };
        break;
    case Type::Sine:
        // The shift by a quarter period starts the sine at its lowest point: x = 0 gives 0, .25
        // gives .5, .5 gives 1, and x = 1 is back at 0.
        out = [](float x) { return (std::sin(6.2831855F * x - 1.5707964F) + 1.F) * .5F; };
        break;
    // Count and unknown values leave the function empty, and calling an empty std::function
    // throws, so an animation must not tick with such a type.
    default:
        break;
    }
    return out;
}

struct Animation::Private
{
    Type type = Type::Linear;
    std::function<float(float)> function;
    bool repeating = false;
    bool active = false;
    float begin = 0.F;
    float end = 0.F;
    std::chrono::microseconds duration = std::chrono::microseconds(0);
    Callback callback;
    Callback endCallback;
    std::chrono::steady_clock::time_point lastTickTime;
    std::chrono::steady_clock::time_point startTime;
};

Animation::Animation() : _p(new Private) {}

Animation::~Animation() {}

// Kept apart from the constructor because shared_from_this() needs a std::shared_ptr that already
// owns the object.
void Animation::_init(const std::shared_ptr<Context>& context)
{
    _p->function = getFunction(_p->type);
    if (auto system = context->getSystemT<System>())
    {
        system->_addAnimation(shared_from_this());
    }
}

std::shared_ptr<Animation> Animation::create(const std::shared_ptr<Context>& context)
{
    auto out = std::shared_ptr<Animation>(new Animation);
    out->_init(context);
    return out;
}

Type Animation::getType() const
{
    return _p->type;
}

// A running animation keeps its start time and follows the new curve from its next tick.
void Animation::setType(Type value)
{
    _p->type = value;
    _p->function = getFunction(value);
}

bool Animation::isRepeating() const
{
    return _p->repeating;
}

void Animation::setRepeating(bool value)
{
    _p->repeating = value;
}

bool Animation::isActive() const
{
    return _p->active;
}

// Starting again while active replaces the running values without calling the earlier end
// callback.
void Animation::start(float begin, float end, std::chrono::microseconds duration, const Callback& callback,
                      const Callback& endCallback)
{
    _p->active = true;
    _p->begin = begin;
    _p->end = end;
    _p->duration = duration;
    _p->callback = callback;
    _p->endCallback = endCallback;
    _p->startTime = _p->lastTickTime;
}

void Animation::stop()
{
    _p->active = false;
}

void Animation::_tick(const std::chrono::steady_clock::time_point& time, const std::chrono::microseconds&)
{
    // Recorded while inactive too, since start() uses it as the origin.
    _p->lastTickTime = time;
    if (!_p->active)
    {
        return;
    }
    const float elapsed =
        static_cast<float>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(time - _p->startTime).count()) /
        1e9F;
    const float duration = static_cast<float>(_p->duration.count()) / 1e6F;
    // An empty duration is already over; dividing by it would report NaN at a
    // tick that falls exactly on the start.
    float v = duration > 0.F ? elapsed / duration : 1.F;
    // The last tick mostly lands past the end: at 1.02 s of a 1 s run, v is cut to 1.
    if (v > 1.F)
    {
        v = 1.F;
    }
    else if (v < 0.F)
    {
        v = 0.F;
    }
    const float begin = _p->begin;
    const float end = _p->end;
    // A falling run plays the rising curve backwards: EaseIn from 10 to 0 at v = .25 gives .75 *
    // .75 * 10 = 5.625, as the rise from 0 to 10 does at v = .75.
    const float value =
        end > begin ? begin + _p->function(v) * (end - begin) : end + _p->function(1.F - v) * (begin - end);
    {
        // Copies, so that a callback may restart its own animation while it runs.
        const Callback callback = _p->callback;
        callback(value);
    }
    // Compares after the callback, with the start time as it is now: a callback that called
    // start() has moved it to this tick, so the new run returns here and goes on. A tick exactly
    // on the end also returns, and the run finishes at the next later one.
    if (time <= _p->startTime + _p->duration)
    {
        return;
    }
    if (_p->endCallback)
    {
        const Callback endCallback = _p->endCallback;
        endCallback(end);
    }
    _p->active = false;
    if (_p->repeating)
    {
        _p->active = true;
        // The next round counts from this tick, so time past the end is not carried over.
        _p->startTime = time;
    }
}

struct System::Private
{
    TickList<Animation> animations;
};

System::System() : _p(new Private) {}

System::~System() {}

void System::_init(const std::shared_ptr<Context>& context)
{
    ISystem::_init("zyl::Core::Animation::System", context);
    addDependency(context->getSystemT<TextSystem>());
}

std::shared_ptr<System> System::create(const std::shared_ptr<Context>& context)
{
    auto out = std::shared_ptr<System>(new System);
    out->_init(context);
    return out;
}

void System::_addAnimation(const std::weak_ptr<Animation>& value)
{
    _p->animations.add(value);
}

void System::tick(const std::chrono::steady_clock::time_point& time, const std::chrono::microseconds& delta)
{
    _p->animations.walk([&time, &delta](const std::shared_ptr<Animation>& animation)
                        { animation->_tick(time, delta); });
}
} // namespace Core::Animation

// The labels stand in the order of the enum's values, without Count; a new curve needs one at its
// place and a case in getFunction().
ZYL_ENUM_IMPLEMENT(Core::Animation::Type, "animation_type_linear", "animation_type_ease_in",
                   "animation_type_ease_out", "animation_type_smooth_step", "animation_type_sine");
} // namespace zyl
