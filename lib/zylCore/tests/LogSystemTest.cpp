/*
 * Runs the log system inside a real context and compares what reaches the log file, standard error
 * and the observers. Messages are queued by the caller and written later, so a test either ends
 * the context before it reads the file or polls the file until the text appears. Environment
 * variables choose the folder and the console copy, and they are set before the context is
 * created. The remaining tests cover files that cannot be opened, names already taken in a shared
 * folder, and warnings and errors published by ticks.
 */
#include <zylCore/Context.h>
#include <zylCore/ListObserver.h>
#include <zylCore/LogSystem.h>

#include "ServicesTestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zyl;

namespace
{
//! A context whose log file lands in a scratch folder.
struct LogFixture : TestUtil::ContextTest
{

    // The base class must be named: this function hides the one that takes an argument.
    std::string logFile() const { return ContextTest::logFile("logtest"); }

    //! The log lines of the given prefix, without their time stamps.
    std::vector<std::string> linesOf(const std::string& prefix) const
    {
        return TestUtil::logLines(logFile(), prefix);
    }
};
} // namespace

TEST_F(LogFixture, ManyThreadsAllArriveInOrderPerThread)
{
    const size_t threadCount = 8;
    const size_t messageCount = 500;
    {
        // The inner scope ends the log system before the file is read; otherwise the last of the
        // 4000 messages might still be queued.
        auto context = Core::Context::create("logtest");
        auto logSystem = context->getSystemT<Core::LogSystem>();
        std::vector<std::thread> threads;
        for (size_t t = 0; t < threadCount; ++t)
        {
            // The thread number is captured by value because the loop changes it while the threads
            // run. Each thread also holds its own pointer to the log system.
            threads.emplace_back(
                [logSystem, t]
                {
                    for (size_t m = 0; m < messageCount; ++m)
                    {
                        logSystem->log("thread" + std::to_string(t), std::to_string(m));
                    }
                });
        }
        for (auto& thread : threads)
        {
            thread.join();
        }
        // Messages queued before the log system ends are written before its destructor returns.
    }
    for (size_t t = 0; t < threadCount; ++t)
    {
        // Each thread has its own prefix, so its lines can be checked for loss and order while
        // lines of different threads may mix freely.
        const auto lines = linesOf("thread" + std::to_string(t));
        ASSERT_EQ(messageCount, lines.size()) << t;
        for (size_t m = 0; m < messageCount; ++m)
        {
            ASSERT_EQ(std::to_string(m), lines[m]) << t;
        }
    }
}

TEST_F(LogFixture, LineFormat)
{
    // The prefix is right-aligned in 32 columns: "a" gets 31 blanks, 32 characters fill the column
    // exactly, and 40 run over it without being cut.
    const std::string prefix32(32, 'p');
    const std::string prefix40(40, 'q');
    {
        auto context = Core::Context::create("logtest");
        auto logSystem = context->getSystemT<Core::LogSystem>();
        logSystem->log("a", "one");
        // Each line of a message gets the full prefix and level, including the blank one in the
        // middle, so this call gives three lines. The newline that ends "four" adds no line, and
        // the empty message below writes none at all.
        logSystem->log("a", "two\n\nthree", Core::LogLevel::Warning);
        logSystem->log("a", "four\n", Core::LogLevel::Error);
        logSystem->log("a", "", Core::LogLevel::Error);
        logSystem->log(prefix32, "five");
        logSystem->log(prefix40, "six");
    }
    const std::vector<std::string> expected = {std::string(31, ' ') + "a | one",
                                               std::string(31, ' ') + "a | [Warning] two",
                                               std::string(31, ' ') + "a | [Warning] ",
                                               std::string(31, ' ') + "a | [Warning] three",
                                               std::string(31, ' ') + "a | [ERROR] four",
                                               prefix32 + " | five",
                                               prefix40 + " | six"};
    std::vector<std::string> lines;
    // Weekday, month, day, time and year, where a day below ten may be padded with a blank.
    const std::regex stamp("^[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4} ");
    for (const auto& line : TestUtil::splitLines(TestUtil::readFile(logFile())))
    {
        EXPECT_TRUE(std::regex_search(line, stamp)) << line;
        const auto rest = TestUtil::withoutTime(line);
        // The context writes lines of its own to the same file; only those whose prefix ends as in
        // this test are compared.
        if (rest.find("a | ") != std::string::npos || rest.find("p | ") != std::string::npos ||
            rest.find("q | ") != std::string::npos)
        {
            lines.push_back(rest);
        }
    }
    EXPECT_EQ(expected, lines);
}

TEST_F(LogFixture, LogFilePathIsLoggedAndFileIsEmptiedAtStart)
{
    // Written before the context exists, so that the start has something to empty.
    TestUtil::writeFile(logFile(), "old contents\n");
    {
        auto context = Core::Context::create("logtest");
    }
    const std::string contents = TestUtil::readFile(logFile());
    EXPECT_EQ(std::string::npos, contents.find("old contents"));
    EXPECT_EQ(std::vector<std::string>{"Log file path: " + logFile()}, linesOf("zyl::Core::LogSystem"));
}

TEST_F(LogFixture, FailedWriteIsReportedOnceAndKeepsTheLinesOnStandardError)
{
    // The folder is never created, so opening the log fails with "No such file or directory".
    env.set("ZYL_DOCUMENTS_PATH", dir.file("missing"));
    const std::string fileName = dir.file("missing/logtest.log");
    // Counts matches that do not overlap, since the search goes on behind each one.
    const auto countOf = [](const std::string& text, const std::string& part)
    {
        size_t out = 0;
        for (size_t i = text.find(part); i != std::string::npos; i = text.find(part, i + part.size()))
        {
            ++out;
        }
        return out;
    };
    ::testing::internal::CaptureStderr();
    {
        auto context = Core::Context::create("logtest");
        auto logSystem = context->getSystemT<Core::LogSystem>();
        // A pass for each line: the writer wakes for each message.
        const auto logPasses = [&logSystem](const std::string& text)
        {
            for (int i = 0; i < 4; ++i)
            {
                logSystem->log("writer", text + std::to_string(i), Core::LogLevel::Warning);
                // The pause lets the writer fail separately for each message. Handled in one go,
                // four messages would not show that a repeated failure is reported once.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        };
        logPasses("not lost ");
        // Another reason is said once too.
        TestUtil::writeFile(dir.file("missing"), "");
        // A plain file now stands where the folder should be, which changes the reason to "Not a
        // directory".
        logPasses("still not lost ");
    }
    // Read after the context has ended, so that lines still queued at the end are in the captured
    // text.
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Eight messages fail for two reasons, which gives two reports, while each of the eight lines
    // must still appear.
    EXPECT_EQ(2u, countOf(err, "zyl::Core::LogSystem: ")) << err;
    EXPECT_EQ(1u, countOf(err, "zyl::Core::LogSystem: " + fileName +
                                   ": Cannot open file. No such file or directory\n"))
        << err;
    EXPECT_EQ(1u, countOf(err, "zyl::Core::LogSystem: " + fileName + ": Cannot open file. Not a directory\n"))
        << err;
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(1u, countOf(err, "writer | [Warning] not lost " + std::to_string(i) + "\n")) << err;
        EXPECT_EQ(1u, countOf(err, "writer | [Warning] still not lost " + std::to_string(i) + "\n")) << err;
    }
    EXPECT_FALSE(std::filesystem::exists(fileName));
}

TEST_F(LogFixture, LogFileIsJudgedAsFramesAre)
{
    // The documents folder is shared as /tmp is: anyone may have made the log's name there. A
    // private file of the process's user must keep its bytes, and no open may wait.
    zyl::Test::TempDir shared(zyl::Test::TempDir::Reach::Everyone);
    // The leading 1 is the sticky bit: everyone may create names here, but only a file's owner,
    // the folder's owner or root may remove or rename them.
    ASSERT_EQ(0, ::chmod(shared.path().c_str(), 01777));
    env.set("ZYL_DOCUMENTS_PATH", shared.path());
    const std::string log = shared.file("logtest.log");
    zyl::Test::TempDir own;
    const std::string victim = own.file("victim");
    // Giving a file to another user takes root, so without it those cases are skipped and the
    // others still run.
    const bool root = 0 == ::geteuid();
    // A user of no one else on the machine.
    const uid_t other = 4242;
    // The function plant puts an obstacle at the log's name and returns whether that worked; error
    // is the report expected after the log system's own prefix.
    struct Case
    {
        const char* name;
        bool needsRoot;
        std::function<bool()> plant;
        std::string error;
    };
    // A FIFO is included because a plain open for writing would block until a reader came. The
    // symbolic link and the hard link both lead to the victim file, whose bytes would be lost if
    // the log were emptied through them.
    const Case cases[] = {
        {"a FIFO", false, [&] { return 0 == ::mkfifo(log.c_str(), 0666); },
         log + ": Cannot open file. It is not a plain file."},
        {"another user's link", true,
         [&]
         { return 0 == ::symlink(victim.c_str(), log.c_str()) && 0 == ::lchown(log.c_str(), other, other); },
         log +
             ": Cannot open file. It is another user's symbolic link in a shared sticky folder such as /tmp, "
             "which is not followed."},
        {"another user's file", true,
         [&]
         {
             TestUtil::writeFile(log, "theirs\n");
             return 0 == ::chown(log.c_str(), other, other);
         },
         log + ": Cannot open file. It is another user's file."},
        {"a second name of a private file", false, [&] { return 0 == ::link(victim.c_str(), log.c_str()); },
         log + ": Cannot open file. It has other names (hard links) in a shared sticky folder."}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root)
        {
            continue;
        }
        // The victim is written afresh for each case, with mode 0600 to make it private to its
        // owner.
        TestUtil::writeFile(victim, "secret\n");
        ASSERT_EQ(0, ::chmod(victim.c_str(), 0600));
        ASSERT_TRUE(c.plant());
        struct stat planted;
        // This looks at the planted name itself, where stat would follow a symbolic link to the
        // victim.
        ASSERT_EQ(0, ::lstat(log.c_str(), &planted));
        const std::string errFile = own.file("stderr");
        // The context lives and ends in a child process, so its standard error is complete when
        // the file is read below.
        EXPECT_TRUE(TestUtil::runInChild(errFile,
                                         []
                                         {
                                             auto context = Core::Context::create("logtest");
                                             context->getSystemT<Core::LogSystem>()->log(
                                                 "writer", "a line", Core::LogLevel::Error);
                                             return true;
                                         }));
        const std::string err = TestUtil::readFile(errFile);
        // Said once, and the run's error line is kept; the information lines would bury them.
        EXPECT_EQ("zyl::Core::LogSystem: " + c.error, err.substr(0, err.find('\n'))) << err;
        // The search starts at position 1 to pass over the report that opens the text; a further
        // match would be a second report.
        EXPECT_EQ(std::string::npos, err.find("zyl::Core::LogSystem: ", 1)) << err;
        EXPECT_NE(std::string::npos, err.find("writer | [ERROR] a line\n")) << err;
        EXPECT_EQ(std::string::npos, err.find("starting...")) << err;
        EXPECT_EQ("secret\n", TestUtil::readFile(victim));
        struct stat after;
        ASSERT_EQ(0, ::lstat(log.c_str(), &after));
        // The same inode and size show that the planted entry was neither replaced, emptied nor
        // written to.
        EXPECT_EQ(planted.st_ino, after.st_ino);
        EXPECT_EQ(planted.st_size, after.st_size);
        // Clears the name for the next case. For a link this removes the link and not the victim.
        std::filesystem::remove(log);
    }
}

TEST_F(LogFixture, LogFileIsOpenedOnceAndWrittenThroughItsDescriptor)
{
    // Whatever takes the log's name during the run, the lines go on to the file opened at the start.
    auto context = Core::Context::create("logtest");
    auto logSystem = context->getSystemT<Core::LogSystem>();
    logSystem->log("writer", "first");
    // The first line must be in the file before it is renamed. The deadline ends the wait after
    // ten seconds if the line never comes.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (TestUtil::readFile(logFile()).find("writer | first") == std::string::npos &&
           std::chrono::steady_clock::now() < end)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string moved = logFile() + ".old";
    ASSERT_EQ(0, std::rename(logFile().c_str(), moved.c_str()));
    logSystem->log("writer", "second");
    // Both pointers are dropped, the log system's first, so that it can end and write out "second"
    // before the files are checked.
    logSystem.reset();
    context.reset();
    // A log system that opened its file again for each write would have created a new one under
    // the old name.
    EXPECT_FALSE(std::filesystem::exists(logFile()));
    EXPECT_NE(std::string::npos, TestUtil::readFile(moved).find("writer | second"));
}

TEST_F(LogFixture, ConsoleOutputFromEnvironment)
{
    struct Case
    {
        const char* value;
        bool console;
    };
    // The value is treated as a number, and anything but zero turns the console on, so -2 counts
    // as on. Empty text and text without a number count as off.
    for (const auto& c :
         {Case{"1", true}, Case{"-2", true}, Case{"0", false}, Case{"", false}, Case{"abc", false}})
    {
        env.set("ZYL_LOG_CONSOLE", c.value);
        ::testing::internal::CaptureStderr();
        {
            auto context = Core::Context::create("logtest");
            EXPECT_EQ(c.console, context->getSystemT<Core::LogSystem>()->hasConsoleOutput()) << c.value;
        }
        // Taken after the context has ended, when both the file and its copy on standard error are
        // complete.
        const std::string err = ::testing::internal::GetCapturedStderr();
        // The copy on standard error is the log file byte for byte.
        EXPECT_EQ(c.console ? TestUtil::readFile(logFile()) : std::string(), err) << c.value;
    }
}

TEST_F(LogFixture, WarningsAndErrorsArePublishedAtTheNextTick)
{
    auto context = Core::Context::create("logtest");
    auto logSystem = context->getSystemT<Core::LogSystem>();
    // One entry is kept for each call of the observer, so the test sees how often lists were
    // published as well as what they held.
    std::vector<std::vector<std::string>> warnings;
    std::vector<std::vector<std::string>> errors;
    auto warningsObserver = Core::ListObserver<std::string>::create(
        logSystem->observeWarnings(),
        [&warnings](const std::vector<std::string>& value) { warnings.push_back(value); });
    auto errorsObserver = Core::ListObserver<std::string>::create(
        logSystem->observeErrors(),
        [&errors](const std::vector<std::string>& value) { errors.push_back(value); });

    // Gives up after 500 tries of 10 ms, about five seconds; the comparisons at the end then show
    // what was missing.
    auto waitWritten = [this](const std::string& text)
    {
        for (int i = 0; i < 500 && TestUtil::readFile(logFile()).find(text) == std::string::npos; ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    logSystem->log("a", "w1", Core::LogLevel::Warning);
    logSystem->log("a", "w2", Core::LogLevel::Warning);
    logSystem->log("a", "info");
    // The wait comes before the tick because logging only queues the message. A tick that ran
    // ahead of the writer could publish an incomplete list.
    waitWritten("w2");
    auto t = std::chrono::steady_clock::now();
    context->tick(t, std::chrono::microseconds(0));
    logSystem->log("a", "e1\ne2", Core::LogLevel::Error);
    waitWritten("e2");
    context->tick(t + std::chrono::milliseconds(100), std::chrono::microseconds(0));

    // Both warnings arrive together in one list after the initial empty one, and the plain message
    // is in neither result. The second tick has no new warnings and does not call their observer
    // again.
    const std::vector<std::vector<std::string>> expectedWarnings = {{}, {"w1", "w2"}};
    // A message of two lines stays one entry for observers, although the file splits it.
    const std::vector<std::vector<std::string>> expectedErrors = {{}, {"e1\ne2"}};
    EXPECT_EQ(expectedWarnings, warnings);
    EXPECT_EQ(expectedErrors, errors);
}
