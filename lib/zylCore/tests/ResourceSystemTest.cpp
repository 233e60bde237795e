#include <zylCore/Context.h>
#include <zylCore/Path.h>
#include <zylCore/ResourceSystem.h>

#include "ServicesTestUtil.h"

#include <zylCore/tests/ProcessFolder.h>
#include <zylCore/tests/main/RemoveAtExit.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <spawn.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zyl;
using Core::FileSystem::ResourcePath;

namespace
{
struct ResourceFixture : TestUtil::ContextTest
{

    void SetUp() override
    {
        ContextTest::SetUp();
        env.unset("ZYL_RESOURCE_PATH");
    }

    std::string path(const std::string& argv0, ResourcePath value)
    {
        auto context = Core::Context::create(argv0);
        return context->getSystemT<Core::ResourceSystem>()->getPath(value).get();
    }

    //! A program file under the scratch folder with the resources two levels up.
    std::string makeInstall()
    {
        TestUtil::writeFile(dir.file("app/bin/tool2"), "");
        TestUtil::writeFile(dir.file("app/etc/Text/zylCore.en.text"), "{}");
        return std::filesystem::canonical(dir.path()).string() + "/app";
    }
};
} // namespace

TEST_F(ResourceFixture, Layouts)
{
    const std::string root = dir.file("root");
    env.set("ZYL_RESOURCE_PATH", root);
    auto context = Core::Context::create("tool2");
    auto resourceSystem = context->getSystemT<Core::ResourceSystem>();
    EXPECT_EQ(root, resourceSystem->getPath(ResourcePath::Application).get());
    EXPECT_EQ(root + "/etc/Text", resourceSystem->getPath(ResourcePath::Text).get());
    EXPECT_EQ(root + "/etc/Color", resourceSystem->getPath(ResourcePath::Color).get());
    EXPECT_EQ(root + "/docs/_site/documentation.html",
              resourceSystem->getPath(ResourcePath::Documentation).get());
    EXPECT_EQ(dir.file("docs"), resourceSystem->getPath(ResourcePath::Documents).get());
    // The trailing number is not part of the program's base name.
    EXPECT_EQ(dir.file("docs/tool.log"), resourceSystem->getPath(ResourcePath::LogFile).get());
    EXPECT_EQ(dir.file("docs/tool.json"), resourceSystem->getPath(ResourcePath::SettingsFile).get());
}

TEST_F(ResourceFixture, FlatRoot)
{
    TestUtil::writeFile(dir.file("flat/zylCore.en.text"), "{}");
    env.set("ZYL_RESOURCE_PATH", dir.file("flat"));
    auto context = Core::Context::create("tool");
    auto resourceSystem = context->getSystemT<Core::ResourceSystem>();
    for (auto value : {ResourcePath::Audio, ResourcePath::Fonts, ResourcePath::Shaders, ResourcePath::Text,
                       ResourcePath::Color, ResourcePath::Documentation})
    {
        EXPECT_EQ(dir.file("flat"), resourceSystem->getPath(value).get()) << static_cast<int>(value);
    }
}

TEST_F(ResourceFixture, RootFoundBesideTheProgram)
{
    const std::string app = makeInstall();
    EXPECT_EQ(app, path(dir.file("app/bin/tool2"), ResourcePath::Application));
    EXPECT_EQ(app + "/etc/Text", path(dir.file("app/bin/tool2"), ResourcePath::Text));
}

TEST_F(ResourceFixture, RootFoundThroughPath)
{
    const std::string app = makeInstall();
    env.set("PATH", dir.file("nowhere::") + dir.file("app/bin"));
    EXPECT_EQ(dir.file("app"), path("tool2", ResourcePath::Application));
}

TEST_F(ResourceFixture, RootTooFarAboveIsNotFound)
{
    TestUtil::writeFile(dir.file("a/b/c/d/tool"), "");
    TestUtil::writeFile(dir.file("a/etc/Text/zylCore.en.text"), "{}");
    EXPECT_EQ("", path(dir.file("a/b/c/d/tool"), ResourcePath::Application));
    EXPECT_EQ("etc/Text", path(dir.file("a/b/c/d/tool"), ResourcePath::Text));
}

// Which of the program's folder, its parent and its grandparent becomes the root. A folder that
// only holds "bin" names no resources: it is the root only when no candidate holds resources, so
// that a "bin" somewhere above a program does not hide the resources further up.
TEST_F(ResourceFixture, RootSearch)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> files; //!< A name ending in '/' is a folder.
        std::string root;               //!< Relative to the scratch folder.
    };
    const Case cases[] = {
        {"BinAloneIsTaken", {"a/bin/"}, "a"},
        {"ResourcesAboveAnEarlierBin", {"a/b/bin/", "a/etc/Text/zylCore.en.text"}, "a"},
        {"FlatResourcesAboveAnEarlierBin", {"a/b/bin/", "a/zylCore.en.text"}, "a"},
        {"ResourcesAndBinInOneFolder", {"a/b/bin/", "a/b/etc/Text/zylCore.en.text"}, "a/b"},
        {"NearestResourcesWin", {"a/etc/Text/zylCore.en.text", "a/b/c/etc/Text/zylCore.en.text"}, "a/b/c"},
        {"BinFurtherUpThanResourcesLoses", {"a/bin/", "a/b/etc/Text/zylCore.en.text"}, "a/b"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        zyl::Test::TempDir scratch;
        const std::string base = std::filesystem::canonical(scratch.path()).string();
        for (const auto& file : c.files)
        {
            if ('/' == file.back())
                std::filesystem::create_directories(base + "/" + file);
            else
                TestUtil::writeFile(base + "/" + file, "{}");
        }
        TestUtil::writeFile(base + "/a/b/c/tool", "");
        EXPECT_EQ(base + "/" + c.root, path(base + "/a/b/c/tool", ResourcePath::Application));
    }
}

// Test programs log into a folder of their own under the temporary folder: runs at the same time
// never share a log file, and none writes into the user's documents.
TEST(TestPrograms, LogIntoADocumentsFolderOfTheirOwn)
{
    // Named after the program and the process, with a random part, so that a folder that another
    // user made beforehand under the name of this process is never the one used; open to no one else.
    const std::string folder = zyl::Test::getProcessFolder();
    const std::string prefix =
        (std::filesystem::temp_directory_path() / ("zyl-zylCoreTest-" + std::to_string(::getpid()) + "-"))
            .string();
    ASSERT_EQ(prefix.size() + 6, folder.size()) << folder;
    EXPECT_EQ(prefix, folder.substr(0, prefix.size()));
    struct stat info;
    ASSERT_EQ(0, ::lstat(folder.c_str(), &info));
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(::geteuid(), info.st_uid);
    EXPECT_EQ(0700U, info.st_mode & 07777);

    auto context = Core::Context::create("tool");
    EXPECT_EQ(folder, context->getSystemT<Core::ResourceSystem>()->getPath(ResourcePath::Documents).get());
    context.reset();
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/tool.log"));
}

extern char** environ;

// A system user whose home folder does not exist (nobody's is /nonexistent) is told once, in words,
// that the documents folder cannot be made, and once that the log cannot be written; the log's
// information lines do not follow on standard error.
TEST(ResourceSystem, MissingHomeFolderIsReportedOnceInWords)
{
    const struct passwd* entry = ::getpwuid(65534);
    if (::geteuid() != 0 || !entry || std::filesystem::exists(entry->pw_dir))
    {
        GTEST_SKIP() << "only root can act as a user without a home folder (the test runs as root in CI)";
    }
    const std::string home = entry->pw_dir;
    zyl::Test::TempDir dir;
    const std::string errFile = dir.file("stderr");
    EXPECT_TRUE(TestUtil::runInChild(errFile,
                                     []
                                     {
                                         if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 ||
                                             ::setuid(65534) != 0)
                                         {
                                             return false;
                                         }
                                         ::unsetenv("ZYL_DOCUMENTS_PATH");
                                         auto context = Core::Context::create("tool");
                                         return true;
                                     }));
    EXPECT_EQ(
        std::vector<std::string>(
            {"[ERROR] Cannot create the documents path: " + home + "/Documents: No such file or directory",
             "zyl::Core::LogSystem: " + home +
                 "/Documents/tool.log: Cannot open file. No such file or directory"}),
        TestUtil::splitLines(TestUtil::readFile(errFile)));
}

// Killed by a signal (Ctrl-C, a timeout), a program leaves no folder of its own behind; a forked
// child that ends leaves its parent's.
TEST(TestPrograms, FoldersOfTheirOwnAreRemovedOnSignals)
{
    zyl::Test::TempDir dir;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
    {
        SCOPED_TRACE(signal);
        const std::string folder = dir.file("own" + std::to_string(signal));
        EXPECT_EXIT(
            {
                std::filesystem::create_directories(folder + "/a/b");
                TestUtil::writeFile(folder + "/a/b/c.log", "c");
                TestUtil::writeFile(folder + "/d.log", "d");
                zyl::Test::removeAtExit(folder);
                // As a terminal starts a program, whatever started this one: a background job of a
                // non-interactive shell starts with SIGINT ignored, which stays ignored.
                std::signal(signal, SIG_DFL);
                zyl::Test::RemoveAtExitDetail::catchSignal(signal);
                std::raise(signal);
                std::_Exit(0);
            },
            ::testing::KilledBySignal(signal), "");
        EXPECT_FALSE(std::filesystem::exists(folder));
    }

    // A peer that the program started through a shell ends with it.
    const std::string pidFile = dir.file("peer.pid");
    const auto startPeer = [&]
    {
        const std::string command = "sleep 60 & echo $! > " + pidFile + "; wait";
        const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
        // Holding none of the test's descriptors, so that only its ending can tell.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        for (const int fd : {0, 1, 2})
        {
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
        }
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        pid_t shell = 0;
        const int out =
            posix_spawnp(&shell, "sh", &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        return 0 == out;
    };
    EXPECT_EXIT(
        {
            std::signal(SIGTERM, SIG_DFL);
            zyl::Test::RemoveAtExitDetail::catchSignal(SIGTERM);
            if (!startPeer())
            {
                std::_Exit(2);
            }
            for (int i = 0; i < 500 && TestUtil::readFile(pidFile).empty(); ++i)
            {
                ::usleep(10000);
            }
            std::raise(SIGTERM);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
    const pid_t peer = static_cast<pid_t>(std::atol(TestUtil::readFile(pidFile).c_str()));
    ASSERT_GT(peer, 0);
    // Gone, or a zombie that no one has reaped yet.
    const auto isRunning = [peer]
    {
        const std::string stat = TestUtil::readFile("/proc/" + std::to_string(peer) + "/stat");
        const size_t state = stat.rfind(") ");
        return std::string::npos != state && stat[state + 2] != 'Z';
    };
    for (int i = 0; i < 500 && isRunning(); ++i)
    {
        ::usleep(10000);
    }
    EXPECT_FALSE(isRunning());
    if (isRunning())
    {
        ::kill(peer, SIGKILL);
    }
    EXPECT_TRUE(std::filesystem::is_directory(zyl::Test::getProcessFolder()));
}
