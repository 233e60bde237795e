#include <cmdline/Application.h>

#include <zylCore/LogSystem.h>

#include <zylCore/tests/ProcessFolder.h>
#include <zylCore/tests/ServicesTestUtil.h>

#include <gtest/gtest.h>

#include <zylAV/IO/TemporaryFiles.h>

#include <csignal>
#include <ctime>
#include <filesystem>

using namespace zyl;

namespace
{
//! A tool that only parses the general options, as every tool does first.
class Tool : public CmdLine::Application
{
public:
    static std::shared_ptr<Tool> create(std::list<std::string>& args)
    {
        auto out = std::shared_ptr<Tool>(new Tool);
        out->_init(args);
        out->_parseCmdLine(args);
        return out;
    }

    void tick(const std::chrono::steady_clock::time_point& time,
              const std::chrono::microseconds& delta) override
    {
        Context::tick(time, delta);
        deltas.push_back(delta);
        if (1 == deltas.size() && raiseInFirstPass != 0)
        {
            std::raise(raiseInFirstPass);
        }
        if (passCount == deltas.size())
        {
            exit(0);
        }
    }

    std::vector<std::chrono::microseconds> deltas;
    size_t passCount = 3;
    int raiseInFirstPass = 0;
};

//! The action a signal has now.
sighandler_t getHandler(int signal)
{
    struct sigaction action = {};
    sigaction(signal, nullptr, &action);
    return action.sa_handler;
}

struct CmdLineFixture : TestUtil::ContextTest
{

    //! Creates the tool and returns what it printed; the words left over stay in args.
    std::string run(std::list<std::string>& args, int& exitCode)
    {
        ::testing::internal::CaptureStdout();
        {
            auto tool = Tool::create(args);
            exitCode = tool->getExitCode();
        }
        return ::testing::internal::GetCapturedStdout();
    }
};
} // namespace

TEST_F(CmdLineFixture, VersionAndLogConsole)
{
    std::list<std::string> args = {"tool", "-log_console", "-version", "-log_console", "out"};
    ::testing::internal::CaptureStdout();
    auto tool = Tool::create(args);
    EXPECT_EQ("2.0.6\n", ::testing::internal::GetCapturedStdout());
    EXPECT_EQ(1, tool->getExitCode());
    EXPECT_TRUE(tool->getSystemT<Core::LogSystem>()->hasConsoleOutput());
    // The walk stops at "-version"; what follows is not examined by it.
    const std::list<std::string> left = {"-log_console", "out"};
    EXPECT_EQ(left, args);
    EXPECT_EQ("tool", tool->getName());
}

TEST_F(CmdLineFixture, TimeUnitsShownInUsage)
{
    for (const char* word : {"Frames", "time_units_frames"})
    {
        std::list<std::string> args = {"tool", "-time_units", word, "-h", "-time_units"};
        int exitCode = 0;
        const std::string out = run(args, exitCode);
        EXPECT_EQ(1, exitCode);
        EXPECT_NE(std::string::npos, out.find(" General options:\n")) << out;
        EXPECT_NE(
            std::string::npos,
            out.find("   Set the time units. Options: \"Timecode\", \"Frames\". Default: \"Frames\".\n"))
            << out;
        // A help option stops the walk: the "-time_units" after it is not processed.
        EXPECT_EQ(std::list<std::string>{"-time_units"}, args);
    }
}

TEST_F(CmdLineFixture, TimeUnitsErrors)
{
    std::list<std::string> args = {"tool", "-time_units"};
    try
    {
        Tool::create(args);
        ADD_FAILURE();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ(std::string("-time_units: Cannot parse the argument"), e.what());
    }
    // The sentence, with the option and the value, not the parser's key.
    args = {"tool", "-time_units", "fortnights"};
    try
    {
        Tool::create(args);
        ADD_FAILURE();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ(std::string("-time_units \"fortnights\": Cannot parse the value"), e.what());
    }
}

TEST_F(CmdLineFixture, LoopPassesAreAtLeastOneSlotApart)
{
    std::list<std::string> args = {"tool"};
    auto tool = Tool::create(args);
    const auto start = std::chrono::steady_clock::now();
    tool->run();
    const auto length = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(3U, tool->deltas.size());
    EXPECT_EQ(0, tool->deltas[0].count());
    EXPECT_GE(tool->deltas[1].count(), 16666);
    EXPECT_GE(tool->deltas[2].count(), 16666);
    // The pass that calls exit() still completes its slot.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(length).count(), 3 * 16666);
}

//! The processor time of the calling thread.
std::chrono::nanoseconds getThreadTime()
{
    timespec t = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

TEST_F(CmdLineFixture, LoopSleepsBetweenPasses)
{
    // Passes that do nothing leave the loop's thread asleep for nearly all of every slot: a wait
    // on the clock would keep it busy for all of them.
    std::list<std::string> args = {"tool"};
    auto tool = Tool::create(args);
    tool->passCount = 12;
    const auto start = std::chrono::steady_clock::now();
    const auto cpuStart = getThreadTime();
    tool->run();
    const auto cpu = getThreadTime() - cpuStart;
    const auto length = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(12U, tool->deltas.size());
    for (size_t i = 1; i < tool->deltas.size(); ++i)
    {
        EXPECT_GE(tool->deltas[i].count(), 16666);
    }
    EXPECT_LT(cpu.count(), std::chrono::duration_cast<std::chrono::nanoseconds>(length).count() / 4);
}

TEST_F(CmdLineFixture, SignalsEndTheLoopWithTheirCode)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
    {
        SCOPED_TRACE(signal);
        // As a program started from a terminal has them, whatever started the test.
        const sighandler_t outside = std::signal(signal, SIG_DFL);
        std::list<std::string> args = {"tool"};
        auto tool = Tool::create(args);
        tool->raiseInFirstPass = signal;
        tool->run();
        // The pass that saw it ends; no other begins.
        EXPECT_EQ(1U, tool->deltas.size());
        EXPECT_EQ(128 + signal, tool->getExitCode());
        EXPECT_EQ(signal, CmdLine::Application::getSignal());

        // One that comes before the loop: no pass at all. A frame that starts after the last one
        // has gone starts afresh.
        tool.reset();
        tool = Tool::create(args);
        EXPECT_EQ(0, CmdLine::Application::getSignal());
        std::raise(signal);
        tool->run();
        EXPECT_EQ(0U, tool->deltas.size());
        EXPECT_EQ(128 + signal, tool->getExitCode());

        // The frame gives the action back when it goes, and the signal is still known then.
        tool.reset();
        EXPECT_EQ(SIG_DFL, getHandler(signal));
        EXPECT_EQ(signal, CmdLine::Application::getSignal());
        std::signal(signal, outside);
    }

    // Ignored when the frame starts (nohup, a background job), a signal stays ignored.
    const sighandler_t previous = std::signal(SIGHUP, SIG_IGN);
    {
        std::list<std::string> args = {"tool"};
        auto tool = Tool::create(args);
        tool->raiseInFirstPass = SIGHUP;
        tool->run();
        EXPECT_EQ(3U, tool->deltas.size());
        EXPECT_EQ(0, tool->getExitCode());
        EXPECT_EQ(0, CmdLine::Application::getSignal());
    }
    EXPECT_EQ(SIG_IGN, getHandler(SIGHUP));
    std::signal(SIGHUP, previous);
}

namespace
{
//! The folder of the files that a death test's child works on. That child is the test program
//! started again for the one test (the "threadsafe" style: no fork of a process with threads), which
//! runs the test from its start: it finds the parent's folder in the environment.
std::string getParentFolder(TestUtil::Env& env)
{
    const char* inherited = std::getenv("ZYL_TEST_PARENT_FOLDER");
    const std::string out = inherited ? inherited : zyl::Test::getProcessFolder();
    env.set("ZYL_TEST_PARENT_FOLDER", out);
    return out;
}

//! As a program started from a terminal has it, whatever started the test: not ignored.
void notIgnored(int signal)
{
    if (SIG_IGN == getHandler(signal))
    {
        std::signal(signal, SIG_DFL);
    }
}
} // namespace

TEST(CmdLineSignals, SecondSignalEndsAtOnceWithoutTheHiddenFiles)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TestUtil::Env env;
    const std::string folder = getParentFolder(env);
    // A frame in writing, as the writer holds its hidden file, and a frame already whole.
    const std::string hidden = folder + "/.out.0001.exr.tmp";
    const std::string whole = folder + "/out.0002.exr";
    TestUtil::writeFile(whole, "");
    for (const int second : {SIGINT, SIGTERM, SIGHUP})
    {
        SCOPED_TRACE(second);
        TestUtil::writeFile(hidden, "");
        EXPECT_EXIT(
            {
                notIgnored(SIGINT);
                notIgnored(second);
                std::list<std::string> args = {"tool"};
                auto tool = Tool::create(args);
                AV::IO::TemporaryFile file(hidden);
                std::raise(SIGINT);
                // Repeated lines to a closed pipe are no second request.
                std::raise(SIGPIPE);
                std::raise(second);
                std::_Exit(0);
            },
            ::testing::KilledBySignal(second), "");
        EXPECT_FALSE(std::filesystem::exists(hidden));
        EXPECT_TRUE(std::filesystem::exists(whole));
    }
}

TEST(CmdLineSignals, RaiseSignalEndsByTheCaughtSignal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            notIgnored(SIGTERM);
            {
                std::list<std::string> args = {"tool"};
                auto tool = Tool::create(args);
                std::raise(SIGTERM);
            }
            CmdLine::Application::raiseSignal();
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}
