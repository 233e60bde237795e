/*
 * Checks the environment, terminal, machine, folder and URL functions of OS against the real
 * process state. Tests that change a variable mostly do so through ScopedEnv, so that later tests
 * in the same process see the earlier environment. The URL tests go further and replace the opener
 * program: a script placed on PATH records what it was given in a temporary folder, and the test
 * reads that record back.
 */
#include <zylCore/OS.h>

#include <zylCore/tests/TempDir.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

using namespace zyl;
using namespace zyl::Core;
using namespace zyl::Core::OS;

namespace
{
// Sets a variable for one scope and restores the earlier state.
struct ScopedEnv
{
    std::string name;
    bool wasSet = false;
    std::string old;
    ScopedEnv(const std::string& name, const std::string& value) : name(name)
    {
        if (const char* p = ::getenv(name.c_str()))
        {
            // Tells a variable that was set to empty text from one that was not set, as the
            // destructor must unset only the latter.
            wasSet = true;
            // Copied before setenv runs, since the pointer from getenv may no longer be valid
            // after the variable changes.
            old = p;
        }
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (wasSet)
        {
            ::setenv(name.c_str(), old.c_str(), 1);
        }
        else
        {
            ::unsetenv(name.c_str());
        }
    }
};

// A file that cannot be opened reads as empty text, so a missing record fails the comparison in
// the caller instead of throwing.
std::string readFile(const std::string& fileName)
{
    std::ifstream file(fileName);
    std::stringstream ss;
    ss << file.rdbuf();
    return ss.str();
}
} // namespace

TEST(OSTest, Environment)
{
    ::unsetenv("ZYL_OS_TEST");
    EXPECT_EQ("", getEnv("ZYL_OS_TEST"));
    EXPECT_EQ(0, getIntEnv("ZYL_OS_TEST"));
    EXPECT_TRUE(getStringListEnv("ZYL_OS_TEST").empty());

    ASSERT_TRUE(setEnv("ZYL_OS_TEST", "a b"));
    EXPECT_EQ("a b", getEnv("ZYL_OS_TEST"));
    ASSERT_TRUE(setEnv("ZYL_OS_TEST", ""));
    EXPECT_EQ("", getEnv("ZYL_OS_TEST"));
    // An empty value counts as 0, just like an unset one, while text without a number throws in
    // the next test.
    EXPECT_EQ(0, getIntEnv("ZYL_OS_TEST"));
    ::unsetenv("ZYL_OS_TEST");
}

TEST(OSTest, IntegerEnvironment)
{
    // Leading blanks are skipped and reading stops at the first character that is not a digit, so
    // "12ab" gives 12.
    const std::vector<std::pair<std::string, int>> numbers = {{"  42", 42}, {"-7", -7}, {"12ab", 12}};
    for (const auto& i : numbers)
    {
        ScopedEnv env("ZYL_OS_TEST", i.first);
        EXPECT_EQ(i.second, getIntEnv("ZYL_OS_TEST")) << i.first;
    }
    {
        ScopedEnv env("ZYL_OS_TEST", "abc");
        try
        {
            getIntEnv("ZYL_OS_TEST");
            ADD_FAILURE();
        }
        catch (const std::invalid_argument& e)
        {
            // libstdc++ gives its conversion errors the bare text "stoi", so this expects that
            // exception to reach the caller unchanged.
            EXPECT_STREQ("stoi", e.what());
        }
    }
    {
        // Eleven digits are beyond a 32-bit int, whose largest value is 2147483647.
        ScopedEnv env("ZYL_OS_TEST", "12345678901");
        try
        {
            getIntEnv("ZYL_OS_TEST");
            ADD_FAILURE();
        }
        catch (const std::out_of_range& e)
        {
            EXPECT_STREQ("stoi", e.what());
        }
    }
}

TEST(OSTest, ListEnvironment)
{
    EXPECT_EQ(':', getListSeparator(ListSeparator::Unix));
    EXPECT_EQ(';', getListSeparator(ListSeparator::Windows));
    // A value outside the enumerators gets the semicolon.
    EXPECT_EQ(';', getListSeparator(static_cast<ListSeparator>(7)));
    EXPECT_EQ(':', getCurrentListSeparator());

    ScopedEnv env("ZYL_OS_TEST", ":a::b:");
    // Empty items are dropped at the start, in the middle and at the end: five pieces leave two.
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), getStringListEnv("ZYL_OS_TEST"));
}

TEST(OSTest, TerminalWidthWithoutTerminal)
{
    zyl::Test::TempDir dir;
    const std::string fileName = dir.file("out");
    // Keeps a second descriptor for the real standard output, so that it can be put back after
    // descriptor 1 points at the file. The check waits until then, or its failure message would
    // land in the file.
    const int saved = ::dup(1);
    const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ::dup2(fd, 1);
    const int width = getTerminalWidth();
    ::dup2(saved, 1);
    ::close(saved);
    ::close(fd);
    // A regular file has no window size to ask for, so the fallback of 80 columns is expected.
    EXPECT_EQ(80, width);
}

TEST(OSTest, MachineAndUser)
{
    EXPECT_GT(getRAMSize(), size_t(0));
    const std::string info = getInformation();
    EXPECT_EQ(0U, info.find("Linux ")) << info;
    // Two blanks mean exactly three words, the first being Linux.
    EXPECT_EQ(2, std::count(info.begin(), info.end(), ' ')) << info;
    EXPECT_FALSE(getUserName().empty());

    const std::string home = getPath(DirectoryShortcut::Home).get();
    ASSERT_FALSE(home.empty());
    for (const auto& i :
         std::vector<std::pair<DirectoryShortcut, std::string>>{{DirectoryShortcut::Desktop, "Desktop"},
                                                                {DirectoryShortcut::Documents, "Documents"},
                                                                {DirectoryShortcut::Downloads, "Downloads"}})
    {
        const std::string path = getPath(i.first).get();
        EXPECT_EQ(i.second, path.substr(path.size() - i.second.size())) << path;
        // One separator between the home folder and the name, also when home is "/".
        EXPECT_EQ(std::string::npos, path.find("//")) << path;
        EXPECT_EQ(0U, path.find(home)) << path;
    }
    // Count is no folder of its own and gives an empty path.
    EXPECT_EQ("", getPath(DirectoryShortcut::Count).get());
}

TEST(OSTest, DirectoryShortcutLabels)
{
    std::stringstream ss("directory_shortcut_downloads directory_shortcut_music");
    DirectoryShortcut value = DirectoryShortcut::Home;
    ss >> value;
    EXPECT_EQ(DirectoryShortcut::Downloads, value);
    // A label that names no shortcut throws and leaves the value read before it in place.
    EXPECT_THROW(ss >> value, std::invalid_argument);
    EXPECT_EQ(DirectoryShortcut::Downloads, value);

    std::stringstream out;
    out << DirectoryShortcut::Documents;
    EXPECT_EQ("directory_shortcut_documents", out.str());
}

class OpenURL : public ::testing::Test
{
protected:
    zyl::Test::TempDir dir;
    // Declared after dir, so it is destroyed first: PATH is restored before the folder it points
    // to goes away.
    std::unique_ptr<ScopedEnv> path;

    // Puts a stand-in opener first on the search path: it writes its argument count and
    // arguments, one a line, and ends with the given status.
    void opener(int status)
    {
        const std::string fileName = dir.file("xdg-open");
        std::ofstream script(fileName);
        script << "#!/bin/sh\n"
               << "echo $# > '" << dir.path() << "/args'\n"
               << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << dir.path() << "/args'; done\n"
               << "exit " << status << "\n";
        // Flushes the script and ends the writing before it is run; Linux can refuse to execute a
        // file that is still open for writing.
        script.close();
        ::chmod(fileName.c_str(), 0755);
        // Call opener once per test. On a second call, reset would build the new ScopedEnv first
        // and then destroy the old one, whose destructor puts the original PATH back and takes the
        // script off it.
        path.reset(new ScopedEnv("PATH", dir.path() + ":" + getEnv("PATH")));
    }
};

TEST_F(OpenURL, PassesTheURLAsOneArgument)
{
    opener(0);
    // Blanks, quotes, a semicolon, a variable and backquotes would be split, expanded or run if a
    // shell read this text. The recorded count of 1 and the unchanged line show that none did.
    const std::string url = "https://example.com/a b?x='1'&y=\"2\"; rm -rf $HOME `id`";
    openURL(url);
    EXPECT_EQ("1\n" + url + "\n", readFile(dir.file("args")));
}

TEST_F(OpenURL, FailingOpenerThrows)
{
    opener(3);
    try
    {
        openURL("file:///nothing");
        ADD_FAILURE();
    }
    catch (const std::runtime_error& e)
    {
        // Any text here comes from the exception alone: the script's exit status of 3 is not part
        // of the message.
        EXPECT_STREQ("file:///nothing: error_url_cannot_open error_url_code", e.what());
    }
}

TEST_F(OpenURL, MissingOpenerThrows)
{
    // The temporary folder is the whole search path and holds no opener, as this test does not
    // call opener().
    ScopedEnv env("PATH", dir.path());
    EXPECT_THROW(openURL("file:///nothing"), std::runtime_error);
}
