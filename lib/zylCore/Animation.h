// Animations: a value moved from a begin to an end value over a duration,
// shaped by an easing curve, reported at every context tick on the main thread.
#pragma once

#include <zylCore/Enum.h>
#include <zylCore/ISystem.h>

#include <chrono>
#include <functional>
#include <memory>

namespace zyl
{
namespace Core
{
class Context;

namespace Animation
{
//! The easing curves.
enum class Type
{
    Linear,
    EaseIn,
    EaseOut,
    SmoothStep,
    Sine,

    Count,
    First = Linear
};

//! The curve of a type, from [0, 1] to [0, 1]; Sine is one full period (1 at 0.5,
//! 0 at both ends).
std::function<float(float)> getFunction(Type);

class System;

//! Reports its value at every tick while active; the duration counts from the
//! animation's previous tick. Ticked by the animation system only while someone
//! owns the animation.
class Animation : public std::enable_shared_from_this<Animation>
{
    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;

    void _init(const std::shared_ptr<Context>&);
    Animation();

public:
    ~Animation();

    typedef std::function<void(float)> Callback;

    //! An inactive linear animation, registered with the context's animation system
    //! (never ticked when the context has none).
    static std::shared_ptr<Animation> create(const std::shared_ptr<Context>&);

    Type getType() const;
    void setType(Type);

    bool isRepeating() const;
    void setRepeating(bool);

    bool isActive() const;

    //! Starts from the most recent tick; the callback is required, the end callback
    //! may be empty.
    void start(float begin, float end, std::chrono::microseconds duration, const Callback& callback,
               const Callback& endCallback = Callback());
    //! Stops without calling either callback.
    void stop();

private:
    void _tick(const std::chrono::steady_clock::time_point& time, const std::chrono::microseconds& delta);

    friend class System;

    struct Private;
    std::unique_ptr<Private> _p;
};

//! Ticks every live animation once per context tick.
class System : public ISystem
{
    void _init(const std::shared_ptr<Context>&);
    System();

public:
    ~System() override;

    static std::shared_ptr<System> create(const std::shared_ptr<Context>&);

    void tick(const std::chrono::steady_clock::time_point& time,
              const std::chrono::microseconds& delta) override;

private:
    void _addAnimation(const std::weak_ptr<Animation>&);

    friend class Animation;

    struct Private;
    std::unique_ptr<Private> _p;
};
} // namespace Animation
} // namespace Core

ZYL_ENUM_DECLARE(Core::Animation::Type);
} // namespace zyl
