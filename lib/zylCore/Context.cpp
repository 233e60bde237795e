/*
 * Starts the base systems, then ticks and times every registered system. _init() creates the
 * timer, resource, log and text systems in that order, then the core system, logs a description of
 * the machine and starts a timer that reports the frame rate. Systems enter one list through
 * _addSystem(), which ISystemBase may call as a friend, and tick() walks that list in order.
 * Private also holds the first four directly, which lets the destructor end them after the rest.
 */
#include <zylCore/Context.h>

#include <zylCore/CoreSystem.h>
#include <zylCore/LogSystem.h>
#include <zylCore/Memory.h>
#include <zylCore/OS.h>
#include <zylCore/Path.h>
#include <zylCore/ResourceSystem.h>
#include <zylCore/TextSystem.h>
#include <zylCore/Timer.h>

#include <algorithm>
#include <atomic>
#include <list>
#include <sstream>
#include <thread>

namespace zyl::Core
{
namespace
{
const size_t fpsSamplesMax = 100;
const std::string logPrefix = "zyl::Core::Context";

//! Only the first pass of the process logs the tick order, whatever the number of contexts.
std::atomic<bool> logSystemOrder(true);

// Gives the text form of an enum value, which _init() uses as the key for the translated word.
template <typename T> std::string getLabel(T value)
{
    std::stringstream ss;
    ss << value;
    return ss.str();
}
} // namespace

struct Context::Private
{
    std::string name;
    std::shared_ptr<Time::TimerSystem> timerSystem;
    std::shared_ptr<ResourceSystem> resourceSystem;
    std::shared_ptr<LogSystem> logSystem;
    std::shared_ptr<TextSystem> textSystem;
    std::vector<std::shared_ptr<ISystemBase>> systems;
    std::vector<std::pair<std::string, std::chrono::microseconds>> systemTickTimes;
    // Filled during a pass and copied to systemTickTimes at its end, so a system that asks for the
    // times while it ticks sees the last completed pass.
    std::vector<std::pair<std::string, std::chrono::microseconds>> systemTickTimesWork;
    std::chrono::steady_clock::time_point lastTickTime = std::chrono::steady_clock::now();
    std::list<float> fpsSamples;
    float fpsAverage = 0.F;
    std::shared_ptr<Time::Timer> fpsTimer;
};

Context::Context() : _p(new Private) {}

Context::~Context()
{
    // The order matters: a system that others hold as a dependency outlives them, and the text,
    // log, resource and timer systems, which every other system may rely on, end last.
    _p->fpsTimer.reset();
    _p->fpsSamples.clear();
    _p->systemTickTimes.clear();
    _p->systemTickTimesWork.clear();
    // Releases the systems from the front, in registration order; clear() alone promises no order
    // of destruction. Entries already released stay in the list as null until the loop ends, and
    // getSystemT() passes over those.
    for (auto& i : _p->systems)
    {
        i.reset();
    }
    _p->systems.clear();
    _p->textSystem.reset();
    _p->logSystem.reset();
    _p->resourceSystem.reset();
    _p->timerSystem.reset();
}

void Context::_init(const std::string& argv0)
{
    // Refuse a context outside a std::shared_ptr before anything is created.
    const auto context = shared_from_this();
    auto& p = *_p;

    p.name = FileSystem::Path(argv0).getBaseName();
    p.timerSystem = Time::TimerSystem::create(context);
    p.resourceSystem = ResourceSystem::create(argv0, context);
    p.logSystem = LogSystem::create(context);
    p.textSystem = TextSystem::create(context);
    // The returned pointer is not kept here, unlike those of the four systems above.
    CoreSystem::create(argv0, context);

    // The start-up message shows translated words, which are read in the background: wait for
    // them rather than log their keys.
    p.textSystem->waitForReads();
    std::stringstream ss;
    ss << "Application: " << p.name << '\n';
    ss << "System: " << OS::getInformation() << '\n';
    ss << "Hardware concurrency: " << std::thread::hardware_concurrency() << '\n';
    // The shift divides by 2^30 and drops the remainder: 16500000000 gives 15.
    ss << "RAM: " << (OS::getRAMSize() >> 30) << p.textSystem->getText(getLabel(Memory::Unit::GB)) << '\n';
    ss << "argv0: " << argv0 << '\n';
    ss << "Resource paths:" << '\n';
    for (size_t i = 0; i < static_cast<size_t>(FileSystem::ResourcePath::Count); ++i)
    {
        const auto value = static_cast<FileSystem::ResourcePath>(i);
        ss << "    " << p.textSystem->getText(getLabel(value)) << ": " << p.resourceSystem->getPath(value)
           << '\n';
    }
    p.logSystem->log(logPrefix, ss.str());

    // The context owns this timer, so the callback receives the context through a weak pointer
    // instead of capturing it; a captured shared pointer would form a cycle that keeps both alive.
    p.fpsTimer = Time::createRepeatingTimer(context, Time::TimerValue::Slow, std::weak_ptr<Context>(context),
                                            [](Context& context)
                                            {
                                                std::stringstream ss;
                                                ss << "FPS: " << static_cast<double>(context._p->fpsAverage);
                                                context._p->logSystem->log(logPrefix, ss.str());
                                            });
}

std::shared_ptr<Context> Context::create(const std::string& argv0)
{
    auto out = std::shared_ptr<Context>(new Context);
    out->_init(argv0);
    return out;
}

const std::string& Context::getName() const
{
    return _p->name;
}

const std::vector<std::shared_ptr<ISystemBase>>& Context::getSystems() const
{
    return _p->systems;
}

// Takes the system out of ticking and searching only. The timer, resource, log and text systems
// are also held by Private and live on until the context ends.
void Context::removeSystem(const std::shared_ptr<ISystemBase>& value)
{
    auto& systems = _p->systems;
    systems.erase(std::remove(systems.begin(), systems.end(), value), systems.end());
}

void Context::tick(const std::chrono::steady_clock::time_point& time, const std::chrono::microseconds& delta)
{
    auto& p = *_p;

    const float dt =
        static_cast<float>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(time - p.lastTickTime).count()) /
        1000000000.F;
    p.lastTickTime = time;
    // Newest first, so the loop below drops the oldest sample from the back once there are more
    // than 100.
    p.fpsSamples.push_front(1.F / dt);
    while (p.fpsSamples.size() > fpsSamplesMax)
    {
        p.fpsSamples.pop_back();
    }
    float sum = 0.F;
    for (float sample : p.fpsSamples)
    {
        sum += sample;
    }
    // Averages the rates, not the frame times: frames of .01 s and .03 s give (100 + 33.3) / 2 =
    // 66.7, although two frames in .04 s make 50 per second.
    p.fpsAverage = sum / static_cast<float>(p.fpsSamples.size());

    // Comes before the loop so that the log shows the list as the first pass finds it.
    _logTickOrder();

    p.systemTickTimesWork.resize(p.systems.size());
    // The first system is measured from the caller's time, so its figure includes the frame-rate
    // work above and whatever passed since the caller read the clock.
    auto previous = time;
    // A system may add or remove systems while it ticks; the pass covers those that were there
    // when it began, and each is held while it runs.
    const size_t count = p.systemTickTimesWork.size();
    // Walks by index because a system added during the pass may reallocate the vector, which would
    // invalidate iterators. The second condition ends the loop early when systems were removed.
    for (size_t i = 0; i < count && i < p.systems.size(); ++i)
    {
        const auto system = p.systems[i];
        system->tick(time, delta);
        const auto now = std::chrono::steady_clock::now();
        p.systemTickTimesWork[i] = std::make_pair(
            system->getSystemName(), std::chrono::duration_cast<std::chrono::microseconds>(now - previous));
        // Each later measurement starts where the one before ended, so a system is charged only
        // for its own share.
        previous = now;
    }
    std::sort(p.systemTickTimesWork.begin(), p.systemTickTimesWork.end(),
              [](const auto& a, const auto& b) { return a.second > b.second; });
    p.systemTickTimes = p.systemTickTimesWork;
}

float Context::getFPSAverage() const
{
    return _p->fpsAverage;
}

const std::vector<std::pair<std::string, std::chrono::microseconds>>& Context::getSystemTickTimes() const
{
    return _p->systemTickTimes;
}

void Context::_addSystem(const std::shared_ptr<ISystemBase>& value)
{
    _p->systems.push_back(value);
}

void Context::_logTickOrder()
{
    auto& p = *_p;
    // The log system is tested first, so a pass without one does not use up the flag. The atomic
    // exchange gives true to a single caller, even with contexts ticking on several threads.
    if (p.logSystem && logSystemOrder.exchange(false))
    {
        for (size_t i = 0; i < p.systems.size(); ++i)
        {
            std::stringstream ss;
            ss << "Tick system #" << i << ": " << p.systems[i]->getSystemName();
            p.logSystem->log(logPrefix, ss.str());
        }
    }
}
} // namespace zyl::Core
