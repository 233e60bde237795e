/*
 * Checks how a context registers, finds, ticks, removes and destroys its systems, how it averages
 * the frame rate and what it logs at start-up. The helper systems write "tick" and "end" lines
 * into one shared list, so the order of calls can be compared as text even after the context is
 * gone. A context brings systems of its own, so ownNames() and tickEvents() narrow the results to
 * the helpers. The last test reads log files, and part of it depends on whether an earlier test in
 * the process has already ticked a context.
 */
#include <zylCore/Context.h>

#include "ServicesTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <stdexcept>
#include <thread>

using namespace zyl;

namespace
{
using Events = std::vector<std::string>;

// Records its ticks and its end in a list that the test shares with it. Without a list it stays
// silent, which suits tests that look at registration or reference counts.
class TestSystem : public Core::ISystemBase
{
protected:
    void _init(const std::string& name, const std::shared_ptr<Core::Context>& context,
               const std::shared_ptr<Events>& events)
    {
        // The base registers the system with the context, which takes a shared pointer to it. So
        // create() calls this on a finished object and not from a constructor.
        ISystemBase::_init(name, context);
        _events = events;
    }

public:
    TestSystem() {}
    ~TestSystem() override
    {
        // Null when the test passed no list, and also for a system that was never initialised
        // through create().
        if (_events)
        {
            _events->push_back("end " + getSystemName());
        }
    }

    static std::shared_ptr<TestSystem> create(const std::string& name,
                                              const std::shared_ptr<Core::Context>& context,
                                              const std::shared_ptr<Events>& events = nullptr)
    {
        auto out = std::make_shared<TestSystem>();
        out->_init(name, context, events);
        return out;
    }

    void tick(const std::chrono::steady_clock::time_point&, const std::chrono::microseconds&) override
    {
        if (_events)
        {
            // Recorded before the throw below, so a failing tick still shows up in the list.
            _events->push_back("tick " + getSystemName());
        }
        if (throwOnTick)
        {
            throw std::runtime_error("tick failed");
        }
    }

    //! Registers the same system once more.
    void registerAgain(const std::shared_ptr<Core::Context>& context)
    {
        ISystemBase::_init(getSystemName(), context);
    }

    // Meant for an object that no shared pointer owns, to see the registration refused.
    void initWithoutOwner(const std::shared_ptr<Core::Context>& context)
    {
        ISystemBase::_init("loose", context);
    }

    bool throwOnTick = false;

private:
    // Shared ownership keeps the list alive for the destructor, whichever of the test, the context
    // or the system goes first.
    std::shared_ptr<Events> _events;
};

// Adds nothing to its base but a type of its own, for lookups by base and by derived class.
class DerivedSystem : public TestSystem
{
public:
    static std::shared_ptr<DerivedSystem> create(const std::string& name,
                                                 const std::shared_ptr<Core::Context>& context,
                                                 const std::shared_ptr<Events>& events = nullptr)
    {
        auto out = std::make_shared<DerivedSystem>();
        out->_init(name, context, events);
        return out;
    }
};

// Not a TestSystem, so a lookup of that type must pass it over and ownNames() leaves it out.
class OtherSystem : public Core::ISystemBase
{
public:
    static std::shared_ptr<OtherSystem> create(const std::shared_ptr<Core::Context>& context)
    {
        auto out = std::make_shared<OtherSystem>();
        out->_init("other", context);
        return out;
    }
};

//! Creates a child system inside its own initialisation.
class ParentSystem : public TestSystem
{
public:
    static std::shared_ptr<ParentSystem> create(const std::shared_ptr<Core::Context>& context,
                                                const std::shared_ptr<Events>& events)
    {
        auto out = std::make_shared<ParentSystem>();
        out->_init("parent", context, events);
        // The parent has registered by now, so the child comes after it in the list. The
        // dependency also holds a reference to the child, which therefore cannot end before the
        // parent lets go.
        out->addDependency(TestSystem::create("child", context, events));
        return out;
    }
};

// Lists the helper systems in the order of registration. A system registered twice appears twice.
std::vector<std::string> ownNames(const std::shared_ptr<Core::Context>& context)
{
    std::vector<std::string> out;
    for (const auto& i : context->getSystems())
    {
        // The systems that the context creates for itself fail this cast.
        if (std::dynamic_pointer_cast<TestSystem>(i))
        {
            out.push_back(i->getSystemName());
        }
    }
    return out;
}

class ContextStartTest : public TestUtil::ContextTest
{
protected:
    //! The texts that the context itself logged for a program of the given name.
    std::vector<std::string> contextLines(const std::string& program) const
    {
        return TestUtil::logLines(logFile(program), "zyl::Core::Context");
    }

    // regex_search accepts a match anywhere in a line, so an expression needs its own ^ and $ to
    // pin down the ends.
    static size_t countMatches(const std::vector<std::string>& lines, const std::string& expression)
    {
        const std::regex r(expression);
        return std::count_if(lines.begin(), lines.end(),
                             [&r](const std::string& line) { return std::regex_search(line, r); });
    }
};

std::vector<std::string> tickEvents(const Events& events)
{
    std::vector<std::string> out;
    for (const auto& i : events)
    {
        // Position 0 makes this a prefix test; substr(5) then cuts off the five characters of
        // "tick ". The "end" lines are dropped.
        if (0 == i.find("tick "))
        {
            out.push_back(i.substr(5));
        }
    }
    return out;
}
} // namespace

TEST(Context, RegistersAndTicksInCreationOrder)
{
    auto context = Core::Context::create("test");
    auto events = std::make_shared<Events>();
    auto parent = ParentSystem::create(context, events);
    // The returned pointers are thrown away: the context's own list keeps these systems alive.
    TestSystem::create("b", context, events);
    TestSystem::create("a", context, events);

    // A system registers before the systems that it creates itself.
    const std::vector<std::string> order = {"parent", "child", "b", "a"};
    EXPECT_EQ(order, ownNames(context));

    const auto now = std::chrono::steady_clock::now();
    context->tick(now, std::chrono::microseconds(0));
    context->tick(now + std::chrono::milliseconds(1), std::chrono::microseconds(1000));
    const std::vector<std::string> ticks = {"parent", "child", "b", "a", "parent", "child", "b", "a"};
    EXPECT_EQ(ticks, tickEvents(*events));

    // One entry per system, longest first.
    const auto& times = context->getSystemTickTimes();
    // Compared with the full list, since the context's own systems are timed as well.
    EXPECT_EQ(context->getSystems().size(), times.size());
    for (size_t i = 1; i < times.size(); ++i)
    {
        EXPECT_GE(times[i - 1].second, times[i].second);
    }
}

// A type without a registered system gives null. Derived is registered before plain, so a lookup
// that preferred the exact type would return the wrong one here.
TEST(Context, FindsTheFirstSystemOfAType)
{
    auto context = Core::Context::create("test");
    EXPECT_EQ(nullptr, context->getSystemT<TestSystem>());

    auto derived = DerivedSystem::create("derived", context);
    auto plain = TestSystem::create("plain", context);
    auto other = OtherSystem::create(context);

    // A derived class matches its base, and the earliest registered wins.
    EXPECT_EQ(derived, context->getSystemT<TestSystem>());
    EXPECT_EQ(derived, context->getSystemT<DerivedSystem>());
    EXPECT_EQ(other, context->getSystemT<OtherSystem>());
    EXPECT_EQ(context, derived->getContext().lock());
}

TEST(Context, RemovesEveryEntryOfASystem)
{
    auto context = Core::Context::create("test");
    auto events = std::make_shared<Events>();
    TestSystem::create("a", context, events);
    auto twice = TestSystem::create("twice", context, events);
    TestSystem::create("c", context, events);
    // Gives the same object a second entry, at the end of the list; one removeSystem() call has to
    // clear both.
    twice->registerAgain(context);
    EXPECT_EQ(std::vector<std::string>({"a", "twice", "c", "twice"}), ownNames(context));

    // A system that is not in the list changes nothing.
    auto context2 = Core::Context::create("other");
    // The stranger is registered, but with another context, so the first list must keep its four
    // entries.
    auto stranger = TestSystem::create("stranger", context2);
    context->removeSystem(stranger);
    EXPECT_EQ(4u, ownNames(context).size());

    // The last reference was the list's: the system ends inside the call.
    std::weak_ptr<TestSystem> weak = twice;
    // Drops the test's own reference and leaves those held by the list. The temporary made by
    // weak.lock() is gone at the end of its statement, so the system has ended before the next
    // check.
    twice.reset();
    context->removeSystem(weak.lock());
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(std::vector<std::string>({"a", "c"}), ownNames(context));
    EXPECT_EQ(std::vector<std::string>({"end twice"}), *events);
}

TEST(Context, DependentsEndBeforeTheirDependencies)
{
    auto events = std::make_shared<Events>();
    {
        // Locals are destroyed in reverse order, so the context, declared first, goes last. By
        // then the system pointers are gone, and just the list and the dependencies hold the
        // systems.
        auto context = Core::Context::create("test");
        auto a = TestSystem::create("a", context, events);
        auto b = TestSystem::create("b", context, events);
        auto c = TestSystem::create("c", context, events);
        auto d = TestSystem::create("d", context, events);
        auto e = TestSystem::create("e", context, events);
        b->addDependency(a);
        d->addDependency(a);
        d->addDependency(c);
        e->addDependency(b);
    }
    // The list releases a (held by b and d), b (held by e) and c (held by d) without ending them; then
    // d ends and lets go of c, then a (still held by b); then e ends, which ends b, which ends a.
    const std::vector<std::string> order = {"end d", "end c", "end e", "end b", "end a"};
    EXPECT_EQ(order, *events);
}

// Adding the same dependency twice takes two references, and both must come back when the
// dependent ends. The count is measured against its starting value because the context holds
// references too.
TEST(Context, ReleasesADoubleDependencyTwice)
{
    auto context = Core::Context::create("test");
    auto a = TestSystem::create("a", context);
    auto b = TestSystem::create("b", context);
    const long before = a.use_count();
    b->addDependency(a);
    b->addDependency(a);
    EXPECT_EQ(before + 2, a.use_count());
    context->removeSystem(b);
    // The list gave up its reference in the line before; this drops the last one, so b ends here
    // and releases a.
    b.reset();
    EXPECT_EQ(before, a.use_count());
}

TEST(Context, RefusesASystemOutsideASharedPointer)
{
    auto context = Core::Context::create("test");
    const size_t count = context->getSystems().size();
    // Lives on the stack, so no shared pointer to it can be had. The refusal must come before
    // anything is added to the list, which the unchanged count shows.
    TestSystem loose;
    EXPECT_THROW(loose.initWithoutOwner(context), std::bad_weak_ptr);
    EXPECT_EQ(count, context->getSystems().size());
}

TEST(Context, FrameRateAverageCoversTheNewest100Passes)
{
    auto context = Core::Context::create("test");
    const auto start = std::chrono::steady_clock::now();
    context->tick(start, std::chrono::microseconds(0));
    // Even the first pass, with no earlier one to measure from, must give a positive rate.
    EXPECT_GT(context->getFPSAverage(), 0.F);

    // Two passes at the same time give an infinite sample, which stays in the window for 100 passes.
    context->tick(start, std::chrono::microseconds(0));
    EXPECT_TRUE(std::isinf(context->getFPSAverage()));
    auto time = start;
    // With these 99 passes the infinite sample is the oldest of 100, and one infinite sample makes
    // the whole average infinite. The pass after the loop pushes it out, leaving 100 samples of 10
    // ms each, which is 100 frames per second.
    for (int i = 0; i < 99; ++i)
    {
        time += std::chrono::milliseconds(10);
        context->tick(time, std::chrono::microseconds(10000));
    }
    EXPECT_TRUE(std::isinf(context->getFPSAverage()));
    time += std::chrono::milliseconds(10);
    context->tick(time, std::chrono::microseconds(10000));
    EXPECT_NEAR(100.F, context->getFPSAverage(), 0.01F);
}

TEST(Context, ATickThatThrowsEndsThePass)
{
    auto context = Core::Context::create("test");
    auto events = std::make_shared<Events>();
    auto a = TestSystem::create("a", context, events);
    auto b = TestSystem::create("b", context, events);
    const auto now = std::chrono::steady_clock::now();
    context->tick(now, std::chrono::microseconds(0));
    // A copy, not a reference, so the comparison at the end is with the times as they were before
    // the failing pass.
    const auto times = context->getSystemTickTimes();

    a->throwOnTick = true;
    // Removes the events of the complete first pass, which would otherwise put b in the list.
    events->clear();
    EXPECT_THROW(context->tick(now, std::chrono::microseconds(0)), std::runtime_error);
    // b comes after a in the list and must not be reached once a has thrown.
    EXPECT_EQ(std::vector<std::string>({"a"}), tickEvents(*events));
    EXPECT_EQ(times, context->getSystemTickTimes());
}

TEST_F(ContextStartTest, LogsTheStartUpTheFrameRateAndTheTickOrderOnce)
{
    // The application name is expected without the folder, the trailing 7 and the extension, while
    // the log line for argv0 shows the path unchanged.
    const std::string argv0 = "/opt/tools/probe7.bin";
    {
        auto first = Core::Context::create(argv0);
        EXPECT_EQ("probe", first->getName());
        first->tick(std::chrono::steady_clock::now(), std::chrono::microseconds(0));
        // The order is logged by the first pass of the process only, whichever context makes it.
        auto second = Core::Context::create("second");
        second->tick(std::chrono::steady_clock::now(), std::chrono::microseconds(0));
        EXPECT_EQ(0U, countMatches(contextLines("second"), "^Tick system #"));
    }
    const auto lines = contextLines("probe");
    // The min() keeps the end of the range inside a log shorter than six lines; the assertion
    // below then reports the shortage.
    const std::vector<std::string> head(lines.begin(), lines.begin() + std::min<size_t>(6, lines.size()));
    ASSERT_EQ(6U, head.size());
    EXPECT_EQ("Application: probe", head[0]);
    EXPECT_EQ(0U, head[1].find("System: "));
    EXPECT_EQ("Hardware concurrency: " + std::to_string(std::thread::hardware_concurrency()), head[2]);
    // The unit's word, not its key: the texts are read by then.
    EXPECT_TRUE(std::regex_match(head[3], std::regex("RAM: [0-9]+GB"))) << head[3];
    EXPECT_EQ("argv0: " + argv0, head[4]);
    EXPECT_EQ("Resource paths:", head[5]);
    // Resource lines are indented by four spaces and read "label: path". The next check makes sure
    // that the labels are words and not the bare text keys.
    EXPECT_EQ(13U, countMatches(lines, "^    [^ ].*: "));
    EXPECT_EQ(0U, countMatches(lines, "^    resource_path_"));
    const std::string documentsLine = ": " + documents();
    // Exactly one line has to end with the documents folder. The ending is compared literally,
    // because a path can hold characters that mean something else in a regular expression.
    EXPECT_EQ(1U, std::count_if(lines.begin(), lines.end(),
                                [&documentsLine](const std::string& line)
                                {
                                    // Checked first so that the subtraction in the next line
                                    // cannot wrap; it also demands some label before the path.
                                    return line.size() > documentsLine.size() &&
                                           0 == line.compare(line.size() - documentsLine.size(),
                                                             documentsLine.size(), documentsLine);
                                }));
    // The frame-rate timer fires at its first tick.
    EXPECT_EQ(1U, countMatches(lines, "^FPS: ([0-9.e+-]+|inf)$"));

    // Run alone, this test makes the process's first pass.
    const size_t ticks = countMatches(lines, "^Tick system #");
    // Zero lines are accepted: when an earlier test has made the first pass of the process, the
    // order was logged there and there is nothing to compare.
    if (ticks > 0)
    {
        const std::vector<std::string> systems = {"zyl::Core::TimerSystem", "zyl::Core::ResourceSystem",
                                                  "zyl::Core::LogSystem",   "zyl::Core::TextSystem",
                                                  "zyl::Core::CoreSystem",  "zyl::Core::Animation::System"};
        // An assertion, so that a wrong count stops the test before the lines are compared one by
        // one.
        ASSERT_EQ(systems.size(), ticks);
        for (size_t i = 0; i < systems.size(); ++i)
        {
            // The index and the closing $ tie each name to its exact place in the order.
            EXPECT_EQ(1U,
                      countMatches(lines, "^Tick system #" + std::to_string(i) + ": " + systems[i] + "$"));
        }
    }
}
