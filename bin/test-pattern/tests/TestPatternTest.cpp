// Runs the built program with fixed arguments and looks at what it leaves behind.
#include <zylCore/tests/ServicesTestUtil.h>

#include <gtest/gtest.h>

#include <regex>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

using namespace zyl;

namespace
{
    struct Result
    {
        int exitCode = -1;
        std::string out;
        std::string err;
    };

    struct ProgramFixture : TestUtil::ContextTest
    {

        std::string logFile() const { return ContextTest::logFile("zyl_test_pattern"); }

        //! Runs the program directly, without a shell, with its output in files.
        Result run(const std::vector<std::string>& words)
        {
            std::vector<std::string> argv = {ZYL_TEST_PATTERN};
            argv.insert(argv.end(), words.begin(), words.end());
            std::vector<char*> cargv;
            for (auto& i : argv)
            {
                cargv.push_back(i.data());
            }
            cargv.push_back(nullptr);

            const std::string outFile = dir.file("stdout");
            const std::string errFile = dir.file("stderr");
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0644);
            posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0644);
            Result out;
            pid_t pid = 0;
            const int r = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
            posix_spawn_file_actions_destroy(&actions);
            EXPECT_EQ(0, r);
            int status = 0;
            if (0 == r && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            {
                out.exitCode = WEXITSTATUS(status);
            }
            out.out = TestUtil::readFile(outFile);
            out.err = TestUtil::readFile(errFile);
            return out;
        }
    };
} // namespace

TEST_F(ProgramFixture, Version)
{
    const auto result = run({"-version"});
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ("2.0.6\n", result.out);
    EXPECT_EQ("", result.err);
}

TEST_F(ProgramFixture, TimeUnitsWithoutValue)
{
    // Once with the resources named, once found beside the program in the build tree.
    for (bool named : {true, false})
    {
        if (!named)
        {
            env.unset("ZYL_RESOURCE_PATH");
        }
        const auto result = run({"-time_units"});
        EXPECT_EQ(1, result.exitCode);
        EXPECT_EQ("ERROR: -time_units: Cannot parse the argument\n", result.out) << named;
    }
}

TEST_F(ProgramFixture, LogFileHoldsTheStartUp)
{
    const auto result = run({});
    EXPECT_EQ(0, result.exitCode);
    EXPECT_EQ("", result.out);
    EXPECT_EQ("", result.err);

    const auto lines = TestUtil::splitLines(TestUtil::readFile(logFile()));
    const std::regex format("^[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4} "
                            "[ -~]{32,} \\| ((\\[Warning\\]|\\[ERROR\\]) )?");
    for (const auto& line : lines)
    {
        EXPECT_TRUE(std::regex_search(line, format)) << line;
    }
    std::vector<std::string> texts;
    for (const auto& line : lines)
    {
        texts.push_back(TestUtil::withoutTime(line));
    }
    const std::string context = std::string(14, ' ') + "zyl::Core::Context | ";
    for (const std::string& expected :
         {context + "Application: zyl_test_pattern",
          context + "Resource paths:", context + "Tick system #0: zyl::Core::TimerSystem",
          context + "Tick system #4: zyl::Core::CoreSystem",
          std::string(11, ' ') + "zyl::Core::CoreSystem | zyl::Core::CoreSystem starting...",
          std::string(11, ' ') + "zyl::Core::CoreSystem | zyl::Core::CoreSystem exiting..."})
    {
        EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), expected)) << expected;
    }
    // A system ends before the systems it depends on.
    const auto coreExit =
        std::find(texts.begin(), texts.end(),
                  std::string(11, ' ') + "zyl::Core::CoreSystem | zyl::Core::CoreSystem exiting...");
    const auto animationExit = std::find(
        texts.begin(), texts.end(),
        std::string(4, ' ') + "zyl::Core::Animation::System | zyl::Core::Animation::System exiting...");
    EXPECT_LT(coreExit, animationExit);
    EXPECT_NE(texts.end(), animationExit);

    // The label is translated once the texts have been read, which may come after this line.
    const std::regex textPath("^" + context + "    (Text|resource_path_text): " + ZYL_SOURCE_DIR +
                              "/etc/Text$");
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                            [&textPath](const std::string& text)
                            { return std::regex_search(text, textPath); }));
}

TEST_F(ProgramFixture, LogConsoleCopiesOnlyLogLines)
{
    const auto result = run({"-log_console"});
    EXPECT_EQ(0, result.exitCode);
    const std::string log = TestUtil::readFile(logFile());
    ASSERT_FALSE(result.err.empty());
    // Lines written before the option was seen are in the file only; every later one is in both.
    ASSERT_LE(result.err.size(), log.size());
    EXPECT_EQ(log.substr(log.size() - result.err.size()), result.err);
    EXPECT_NE(std::string::npos, result.err.find("zyl::Core::CoreSystem exiting..."));
}
