/*
 * Checks how Path splits text into folder, base name, number and extension, and how it edits,
 * joins and resolves paths. Two ways of reading are set against each other: the constructor
 * accepts frame ranges and "#" as a number, while fromFile treats the name as one existing file.
 * Most tests use tables of cases and compare either the four parts or the whole text from get().
 * The folder and environment tests work on the real file system and process, with temporary
 * folders and saved variables.
 */
#include <zylCore/Path.h>

#include "TempDir.h"

#include <zylCore/FileSystem.h>
#include <zylCore/JSON.h>

#include <gtest/gtest.h>
#include <picojson.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

using namespace zyl;
using zyl::Core::FileSystem::Path;

namespace
{
// One case: the text to read and the four parts expected from it.
struct Parts
{
    std::string text, directory, base, number, extension;
};

// Compares part by part and adds the input text to a failure, since the line number is the same
// for every case.
void expectParts(const Parts& c, const Path& p)
{
    EXPECT_EQ(c.directory, p.getDirectoryName()) << c.text;
    EXPECT_EQ(c.base, p.getBaseName()) << c.text;
    EXPECT_EQ(c.number, p.getNumber()) << c.text;
    EXPECT_EQ(c.extension, p.getExtension()) << c.text;
}

// Only saves the variable when built and restores it at the end of the scope; the test makes its
// own changes in between.
class ScopedEnv
{
public:
    ScopedEnv(const char* name) : _name(name)
    {
        if (const char* v = ::getenv(name))
        {
            _had = true;
            _value = v;
        }
    }
    ~ScopedEnv()
    {
        if (_had)
        {
            ::setenv(_name, _value.c_str(), 1);
        }
        else
        {
            ::unsetenv(_name);
        }
    }

private:
    // Keeps the pointer, not a copy, so the name must outlive the object; the tests pass string
    // literals.
    const char* _name;
    // Stays false for a variable that was not set, which the destructor then unsets instead of
    // setting it to empty text.
    bool _had = false;
    std::string _value;
};
} // namespace

TEST(Path, SplitsIntoFourParts)
{
    // The number sits right before the extension and may be a list of ranges: "shot-1-10,20.dpx"
    // gives "shot-" and "1-10,20", the first hyphen staying with the base. A dot that starts the
    // name opens no extension, so ".hidden" is all base, and in ".hidden.0010" the digits after
    // the last dot are the extension, not a number. Dots in a folder name play no part.
    const std::vector<Parts> cases = {
        {"", "", "", "", ""},
        {"a.exr", "", "a", "", ".exr"},
        {"/render/out.0001.exr", "/render/", "out.", "0001", ".exr"},
        {"shot-1-10,20.dpx", "", "shot-", "1-10,20", ".dpx"},
        {"shot.1-10.exr", "", "shot.", "1-10", ".exr"},
        {"img.#.tif", "", "img.", "#", ".tif"},
        // Only "/" separates folders: a backslash is a character of the name.
        {"C:\\dir\\img12", "", "C:\\dir\\img", "12", ""},
        {"a/back\\slash.png", "a/", "back\\slash", "", ".png"},
        {"x\\.notes.png", "", "x\\.notes", "", ".png"},
        {".hidden", "", ".hidden", "", ""},
        {"dir/.hidden.0010", "dir/", ".hidden", "", ".0010"},
        {"dir.v2/clip", "dir.v2/", "clip", "", ""},
        {"/", "/", "", "", ""},
    };
    for (const auto& c : cases)
    {
        expectParts(c, Path(c.text));
        // Joining the parts again must give the input, character for character.
        EXPECT_EQ(c.text, Path(c.text).get());
    }
}

TEST(Path, FileNamesHoldOneNumber)
{
    // A name that a folder lists is one file: only the digits right before the extension number
    // it, where the same text given as a name reads a range.
    const std::vector<Parts> cases = {
        {"clip_2020-12-25.png", "dir/", "clip_2020-12-", "25", ".png"},
        {"shot-1-10,20.dpx", "dir/", "shot-1-10,", "20", ".dpx"},
        {"shot.1-10.exr", "dir/", "shot.1-", "10", ".exr"},
        {"img.#.tif", "dir/", "img.#", "", ".tif"},
        {"a1#.tif", "dir/", "a1#", "", ".tif"},
        {"out.0001.exr", "dir/", "out.", "0001", ".exr"},
        {"back\\slash.0001.png", "dir/", "back\\slash.", "0001", ".png"},
        {"12", "dir/", "", "12", ""},
        {".0001", "dir/", ".", "0001", ""},
    };
    for (const auto& c : cases)
    {
        const Path p = Path::fromFile(Path("dir"), c.text);
        expectParts(c, p);
        // fromFile puts the separator between the folder and the name, and no character of the
        // name is lost.
        EXPECT_EQ("dir/" + c.text, p.get());
    }
}

TEST(Path, SetComparesWithWholeText)
{
    Path p("a/b.c");
    // The digit given here stays in the base name, as setting one part does not split the text
    // again.
    p.setBaseName("b1");
    // The whole text is already "a/b1.c", so set changes nothing and the parts stay as they were.
    // A new path from the same text is parsed and splits into "b" and "1".
    p.set("a/b1.c");
    EXPECT_EQ("b1", p.getBaseName());
    EXPECT_EQ("", p.getNumber());
    const Path q("a/b1.c");
    EXPECT_EQ("b", q.getBaseName());
    EXPECT_EQ("1", q.getNumber());

    Path s("shot.1-10.exr");
    s.setNumber("0005");
    EXPECT_EQ("shot.0005.exr", s.get());
    // Unlike setBaseName, this parses what it is given, so the 2 becomes the number.
    s.setFileName("take2.exr");
    EXPECT_EQ("take", s.getBaseName());
    EXPECT_EQ("2", s.getNumber());

    // A path is never cut, as a cut one names another file, whatever the parser reads.
    std::string folders;
    // Each round adds 201 characters, so 21 rounds give 4221, which is more than the 4096 of
    // PATH_MAX on Linux.
    while (folders.size() < 4100)
        folders += std::string(200, 'd') + "/";
    for (const std::string& name : {std::string("g.0001.dpx"), std::string(4000, 'g') + ".0001.dpx"})
    {
        const Path longPath(folders + name + "zzzz.0002.dpx");
        EXPECT_EQ(folders + name + "zzzz.0002.dpx", longPath.get());
        EXPECT_EQ(folders, longPath.getDirectoryName());
        // The first number and extension in the name belong to the base: for the short name it is
        // "g.0001.dpxzzzz.", and only the last ones are split off.
        EXPECT_EQ(name + "zzzz.", longPath.getBaseName());
        EXPECT_EQ("0002", longPath.getNumber());
        EXPECT_EQ(".dpx", longPath.getExtension());
    }
    const Path longName(std::string(5000, 'x') + ".0001.dpx");
    EXPECT_EQ(std::string(5000, 'x') + ".0001.dpx", longName.get());
}

TEST(Path, Append)
{
    struct Case
    {
        std::string path, name, result;
    };
    // A separator is added only between two texts that are not empty, and only if the path does
    // not end in "/" already. A final backslash does not count as one, so "dir\" becomes "dir\/a".
    for (const auto& c : std::vector<Case>{{"dir", "a.exr", "dir/a.exr"},
                                           {"dir/", "a.exr", "dir/a.exr"},
                                           {"dir\\", "a", "dir\\/a"},
                                           {"", "a.0001.exr", "a.0001.exr"},
                                           {"dir", "", "dir"}})
    {
        Path p(c.path);
        p.append(c.name);
        EXPECT_EQ(c.result, p.get()) << c.path << " + " << c.name;
    }
    const Path p(Path("/render"), "out.0001.exr");
    EXPECT_EQ("/render/", p.getDirectoryName());
    EXPECT_EQ("0001", p.getNumber());
    Path q("x");
    q.append("y", '\\');
    // The separator can be given by the caller and is then used instead of "/".
    EXPECT_EQ("x\\y", q.get());
}

TEST(Path, DirectoryComponents)
{
    using V = std::vector<std::string>;
    // A leading separator is a component of its own, and repeated or final ones later on add no
    // empty components.
    EXPECT_EQ((V{"/", "a", "b"}), Path::splitDir("/a//b/"));
    EXPECT_EQ((V{"a", "b"}), Path::splitDir("a/b"));
    // Two leading slashes stay together as one component, so this form remains distinct from
    // "/server/share".
    EXPECT_EQ((V{"//", "server", "share"}), Path::splitDir("//server/share"));
    EXPECT_EQ((V{"\\", "server"}), Path::splitDir("\\/server"));
    EXPECT_EQ((V{"/", "a\\b"}), Path::splitDir("/a\\b"));
    EXPECT_EQ((V{"/"}), Path::splitDir("/"));
    EXPECT_EQ(V{}, Path::splitDir(""));

    // No second separator follows a leading "/". After two backslashes one is added, as the next
    // line shows.
    EXPECT_EQ("/a/b", Path::joinDirs({"/", "a", "b"}));
    EXPECT_EQ("\\\\/server/share", Path::joinDirs({"\\\\", "server", "share"}));
    EXPECT_EQ("a\\b", Path::joinDirs({"a", "b"}, '\\'));
    EXPECT_EQ("", Path::joinDirs({}));

    struct Case
    {
        std::string path, result;
        bool up;
    };
    // A final separator is not a level, so "a/b/" goes up to "a". Where there is no parent, cdUp
    // returns false and leaves the path alone.
    for (const auto& c : std::vector<Case>{{"/a/b", "/a", true},
                                           {"/a", "/", true},
                                           {"a/b/", "a", true},
                                           {"a", "a", false},
                                           {"/", "/", false}})
    {
        Path p(c.path);
        EXPECT_EQ(c.up, p.cdUp()) << c.path;
        EXPECT_EQ(c.result, p.get()) << c.path;
    }

    // A drive letter needs its forward slash to be a root; with a backslash or nothing after the
    // colon it is not.
    for (const auto& c : std::vector<std::pair<std::string, bool>>{
             {"/", true}, {"C:/", true}, {"d:\\", false}, {"\\", false}, {"/a", false}, {"C:", false}})
    {
        EXPECT_EQ(c.second, Path(c.first).isRoot()) << c.first;
    }

    // Only a forward slash is removed, and the two-character "a/" keeps its own just as "/" does.
    for (const auto& c : std::vector<std::pair<std::string, std::string>>{
             {"/", "/"}, {"a/", "a/"}, {"ab/", "ab"}, {"ab\\", "ab\\"}, {"abc", "abc"}})
    {
        std::string s = c.first;
        Path::removeTrailingSeparator(s);
        EXPECT_EQ(c.second, s);
    }
}

TEST(Path, MakeAndRemoveDirectories)
{
    zyl::Test::TempDir dir;
    const Path p(dir.file("sub"));
    Path::mkdir(p);
    EXPECT_TRUE(std::filesystem::is_directory(p.get()));
    try
    {
        // Making a folder that exists is an error, not a silent success.
        Path::mkdir(p);
        FAIL();
    }
    catch (const std::invalid_argument& e)
    {
        // The message is the path followed by a label.
        EXPECT_EQ(p.get() + ": error_cannot_be_created", e.what());
    }
    Path::rmdir(p);
    EXPECT_FALSE(std::filesystem::exists(p.get()));
    try
    {
        Path::rmdir(p);
        FAIL();
    }
    catch (const std::invalid_argument& e)
    {
        EXPECT_EQ(p.get() + ": error_cannot_be_removed", e.what());
    }
}

TEST(Path, Absolute)
{
    const std::string cwd = Path::getCWD().get();
    EXPECT_EQ(std::filesystem::current_path().string(), cwd);
    // From any working folder, "/" among them, where a name follows the one separator.
    const std::string prefix = "/" == cwd ? std::string() : cwd;
    EXPECT_EQ(prefix + "/a.0001.exr", Path::getAbsolute(Path("a.0001.exr")).get());
    // A ".." is kept as a name and not resolved, while "." in the next check disappears.
    EXPECT_EQ(prefix + "/..", Path::getAbsolute(Path("..")).get());
    EXPECT_EQ(cwd, Path::getAbsolute(Path(".")).get());
    // Empty and "." components are dropped. The last name need not exist, but the folder before it
    // must, as the cases below show.
    EXPECT_EQ("/tmp/x", Path::getAbsolute(Path("/tmp//./x")).get());

    zyl::Test::TempDir dir;
    const std::string file = dir.write("file");
    struct Case
    {
        std::string path, error;
    };
    // The first parent folder does not exist and the second is a regular file; each has its own
    // message.
    for (const auto& c : std::vector<Case>{{dir.file("missing/x"), "Path does not exist."},
                                           {file + "/x", "Path is not a directory."}})
    {
        try
        {
            Path::getAbsolute(Path(c.path));
            ADD_FAILURE() << c.path;
        }
        catch (const zyl::Core::FileSystem::Error& e)
        {
            EXPECT_EQ(c.error, e.what());
        }
    }
}

TEST(Path, Temp)
{
    // All three are saved before the first change, so they are restored even if a check fails.
    ScopedEnv temp("TEMP"), tmp("TMP"), tmpDir("TMPDIR");
    ::setenv("TEMP", "", 1);
    ::setenv("TMP", "/somewhere", 1);
    // TEMP is set, though empty, and that is enough for it to win over TMP. The variables are then
    // removed one by one to reach the next in order: TMP, TMPDIR and last the fixed "/tmp".
    EXPECT_EQ("", Path::getTemp().get());
    ::unsetenv("TEMP");
    EXPECT_EQ("/somewhere", Path::getTemp().get());
    ::unsetenv("TMP");
    ::setenv("TMPDIR", "/else", 1);
    EXPECT_EQ("/else", Path::getTemp().get());
    ::unsetenv("TMPDIR");
    EXPECT_EQ("/tmp", Path::getTemp().get());
}

TEST(Path, TextAndJSON)
{
    std::stringstream ss;
    ss << Path("/a/b.0001.exr");
    EXPECT_EQ("/a/b.0001.exr", ss.str());

    // The JSON form is the string conversion's form of the whole text.
    const Path windows("c:\\x.0003.exr");
    const picojson::value json = zyl::toJSON(windows);
    ASSERT_TRUE(json.is<std::string>());
    // The expected text comes from the string conversion itself, so the test does not fix how
    // backslashes are written, only that both conversions agree.
    EXPECT_EQ(zyl::toJSON(windows.get()).get<std::string>(), json.get<std::string>());
    std::string text;
    zyl::fromJSON(json, text);
    Path back;
    zyl::fromJSON(json, back);
    EXPECT_EQ(text, back.get());
    // Reading from JSON parses the text again, so the parts are filled too.
    EXPECT_EQ("0003", back.getNumber());

    Path p;
    zyl::fromJSON(picojson::value("/a/b.0002.exr"), p);
    EXPECT_EQ("0002", p.getNumber());
    try
    {
        // A JSON number is refused, and p must keep the path it held before.
        zyl::fromJSON(picojson::value(2.0), p);
        FAIL();
    }
    catch (const std::invalid_argument& e)
    {
        EXPECT_STREQ("error_cannot_parse_the_value", e.what());
    }
    EXPECT_EQ("/a/b.0002.exr", p.get());
}
