/*
 * Exercises the C functions that cut a file name into directory, base, number and extension, that
 * group a folder's files into frame sequences, and that write such an entry back as text. The
 * helpers in the unnamed namespace turn the C results into standard strings: one cuts a name by
 * the parsed lengths, another copies a linked list into a vector and then frees it. The folder
 * tests work on real files in a temporary folder, the rest on literals alone.
 */
#include <zylCore/taro/taro.h>

#include "TempDir.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace
{
struct Cut
{
    std::string name;
    std::string directory;
    std::string base;
    std::string number;
    std::string extension;
};

// The parser yields only lengths, so the parts are found by walking an offset through the name in
// their fixed order. For "/a/b.0010.exr" the lengths 3, 2, 4 and 4 put the parts at offsets 0, 3,
// 5 and 9.
Cut cut(const std::string& name, size_t max = 4096)
{
    taroFileNameSizes s;
    taroFileNameSizesInit(&s);
    const uint16_t count = taroFileNameParseSizes(name.c_str(), &s, max);
    // Every character the parser consumed must belong to one of the four parts. With a small max
    // the sum is shorter than the name.
    EXPECT_EQ(count, s.directory + s.base + s.number + s.extension) << name;
    size_t p = 0;
    Cut out{name, "", "", "", ""};
    out.directory = name.substr(p, s.directory);
    out.base = name.substr(p += s.directory, s.base);
    out.number = name.substr(p += s.base, s.number);
    out.extension = name.substr(p += s.number, s.extension);
    return out;
}

struct Listed
{
    std::string name;
    int64_t first;
    int64_t last;
    int width;
};

std::vector<Listed> list(const std::string& path, const taroDirOptions* options, uint8_t* error)
{
    std::vector<Listed> out;
    taroDirEntry* head = taroDirList(path.c_str(), options, error);
    // The head is kept apart from the loop pointer because the whole list is freed through it,
    // after the values have been copied out.
    for (taroDirEntry* e = head; e; e = e->next)
    {
        char buf[4096];
        taroDirEntryToString(e, buf, 0, sizeof(buf));
        out.push_back({buf, e->firstFrame, e->lastFrame, e->numberWidth});
    }
    taroDirListDel(head);
    return out;
}

// A set leaves the order of the listing out of the comparison. Equal names would collapse into
// one, so tests that count entries use the vector's size instead.
std::set<std::string> names(const std::vector<Listed>& entries)
{
    std::set<std::string> out;
    for (const auto& i : entries)
    {
        out.insert(i.name);
    }
    return out;
}
} // namespace

TEST(Taro, ParseCutsNamesIntoFourParts)
{
    // A hyphen right after a letter stays in the base, as in "shot-1-10,20", but the second of two
    // hyphens, or one after a comma, is the sign of the number. Digits after the last dot are an
    // extension, so "a.1" has no number, and a leading dot belongs to the base.
    const std::vector<Cut> cases = {
        {"shot-1-10,20.dpx", "", "shot-", "1-10,20", ".dpx"},
        {"/a/b.0010.exr", "/a/", "b.", "0010", ".exr"},
        {"img#.tif", "", "img", "#", ".tif"},
        {"a--5", "", "a-", "-5", ""},
        {"a,-5", "", "a,", "-5", ""},
        {"a.1", "", "a", "", ".1"},
        {"12", "", "", "12", ""},
        {".bashrc", "", ".bashrc", "", ""},
        {"dir/.hidden", "dir/", ".hidden", "", ""},
        {"dir.old/file", "dir.old/", "file", "", ""},
        {"dir/", "dir/", "", "", ""},
        // Only "/" separates folders here: a backslash is a character of the name.
        {"c:\\x\\y12.tga", "", "c:\\x\\y", "12", ".tga"},
        {"d/back\\slash.png", "d/", "back\\slash", "", ".png"},
        {"/", "/", "", "", ""},
        {"plain", "", "plain", "", ""},
    };
    for (const auto& c : cases)
    {
        const Cut r = cut(c.name);
        EXPECT_EQ(c.directory, r.directory) << c.name;
        EXPECT_EQ(c.base, r.base) << c.name;
        EXPECT_EQ(c.number, r.number) << c.name;
        EXPECT_EQ(c.extension, r.extension) << c.name;
    }
}

TEST(Taro, ParseStopsAtMax)
{
    taroFileNameSizes s;
    taroFileNameSizesInit(&s);
    // A marker value: it survives only if an empty name and a zero max both return before touching
    // the struct.
    s.base = 7;
    EXPECT_EQ(0, taroFileNameParseSizes("", &s, 4096));
    EXPECT_EQ(0, taroFileNameParseSizes("a.exr", &s, 0));
    EXPECT_EQ(7, s.base); // nothing written

    // The limit counts from the start of the whole name, directory included: six characters are
    // "ab/cd1".
    const Cut r = cut("ab/cd12.exr", 6);
    EXPECT_EQ("ab/", r.directory);
    EXPECT_EQ("cd", r.base);
    EXPECT_EQ("1", r.number);
    EXPECT_EQ("", r.extension);

    // Lengths are 16-bit: a longer text is cut at what they can hold.
    const std::string huge(70000, 'a');
    taroFileNameSizesInit(&s);
    // A wrapped length would give 70000 - 65536 = 4464 here instead.
    EXPECT_EQ(65535, taroFileNameParseSizes(huge.c_str(), &s, huge.size()));
    EXPECT_EQ(65535, s.base);
}

TEST(Taro, SplitAndMatch)
{
    taroFileName f;
    taroFileNameInit(&f);
    taroFileNameSplit("/a/b.0010.exr", &f, 4096);
    EXPECT_STREQ("/a/", f.directory);
    EXPECT_STREQ("b.", f.base);
    EXPECT_STREQ("0010", f.number);
    EXPECT_STREQ(".exr", f.extension);
    taroFileNameDel(&f);
    EXPECT_EQ(nullptr, f.base);

    auto match = [](const char* a, const char* b)
    {
        taroFileNameSizes sa, sb;
        taroFileNameSizesInit(&sa);
        taroFileNameSizesInit(&sb);
        taroFileNameParseSizes(a, &sa, 4096);
        taroFileNameParseSizes(b, &sb, 4096);
        return taroFileNameMatch(a, &sa, b, &sb);
    };
    // Directory, base and extension must agree, while the number may differ in value and in
    // padding. Without a number even two identical names do not match, as the last case shows.
    EXPECT_TRUE(match("a.0001.exr", "a.12.exr"));
    EXPECT_FALSE(match("a.0001.exr", "b.0001.exr"));
    EXPECT_FALSE(match("a.0001.exr", "a.0001.tif"));
    EXPECT_FALSE(match("x/a.1.exr", "y/a.1.exr"));
    EXPECT_FALSE(match("a.exr", "a.exr"));
}

TEST(Taro, DirListGroupsSequences)
{
    zyl::Test::TempDir dir;
    // Frame 3 is written before frame 2, so the range cannot come from the order of creation.
    for (const char* n : {"a.0001.exr", "a.0003.exr", "a.0002.exr", "b.7.tif", "c.txt", ".hidden"})
    {
        dir.write(n);
    }
    uint8_t error = 0;
    const auto entries = list(dir.path(), nullptr, &error);
    EXPECT_EQ(0, error);
    EXPECT_EQ((std::set<std::string>{"a.0001-0003.exr", "b.7.tif", "c.txt"}), names(entries));
    for (const auto& e : entries)
    {
        if (e.name == "a.0001-0003.exr")
        {
            EXPECT_EQ(1, e.first);
            EXPECT_EQ(3, e.last);
            EXPECT_EQ(4, e.width);
        }
    }

    taroDirOptions options;
    taroDirOptionsInit(&options);
    options.groupSequences = 0;
    options.listHidden = 1;
    // Ungrouped, each of the six files is an entry of its own.
    EXPECT_EQ(6u, list(dir.path(), &options, &error).size());

    // The dot entries need both flags, since their base names begin with a dot.
    options.listDotEntries = 1;
    options.listHidden = 0;
    EXPECT_EQ(5u, list(dir.path(), &options, &error).size());
    options.listHidden = 1;
    // Six files plus "." and "..".
    EXPECT_EQ(8u, list(dir.path(), &options, &error).size());
    EXPECT_EQ(0, error);
}

TEST(Taro, DirListErrors)
{
    zyl::Test::TempDir dir;
    uint8_t error = 0;
    // A null list means either an empty folder or a failure; only the error value tells them
    // apart. The last call shows that the error pointer may be null.
    EXPECT_EQ(nullptr, taroDirList(dir.path().c_str(), nullptr, &error));
    EXPECT_EQ(0, error); // empty, not failed
    EXPECT_EQ(nullptr, taroDirList(dir.file("missing").c_str(), nullptr, &error));
    EXPECT_EQ(1, error);
    EXPECT_EQ(nullptr, taroDirList(dir.file("missing").c_str(), nullptr, nullptr));
}

TEST(Taro, EntryToStringPadsToEveryWidth)
{
    char directory[] = "/d/", base[] = "a", number[] = "1", extension[] = ".x";
    taroDirEntry e;
    taroDirEntryInit(&e);
    // The entry borrows arrays on the stack, so it is never handed to taroDirListDel here.
    e.directory = directory;
    e.base = base;
    e.number = number;
    e.extension = extension;

    struct Case
    {
        int64_t first, last;
        uint8_t width, withPath;
        std::string text;
    };
    // The width includes the sign, so -5 at width 4 becomes "-005", and both ends of a range are
    // padded alike. The digits come from the frame values, not from the number text, which stays
    // "1" throughout. 255 is the largest width its 8-bit type can hold.
    const std::vector<Case> cases = {
        {1, 1, 0, 1, "/d/a1.x"},
        {1, 10, 2, 0, "a01-10.x"},
        {-5, -5, 4, 0, "a-005.x"},
        {7, 7, 10, 0, "a0000000007.x"},
        {7, 12, 12, 1, "/d/a000000000007-000000000012.x"},
        {3, 3, 255, 0, "a" + std::string(254, '0') + "3.x"},
    };
    for (const auto& c : cases)
    {
        e.firstFrame = c.first;
        e.lastFrame = c.last;
        e.numberWidth = c.width;
        char buf[512];
        taroDirEntryToString(&e, buf, c.withPath, sizeof(buf));
        EXPECT_EQ(c.text, buf) << int(c.width);
    }

    char small[4] = "zzz";
    // A size of 1 has room for the terminator alone; the untouched second byte shows that nothing
    // is written past it.
    taroDirEntryToString(&e, small, 0, 1);
    EXPECT_EQ('\0', small[0]);
    EXPECT_EQ('z', small[1]);

    char empty[] = "";
    // An empty number text marks a name without frames, so the frame 3 left from the last case is
    // not written.
    e.number = empty;
    char buf[64];
    taroDirEntryToString(&e, buf, 1, sizeof(buf));
    EXPECT_STREQ("/d/a.x", buf);

    // A missing directory gives an empty text only when the path is asked for.
    e.directory = nullptr;
    taroDirEntryToString(&e, buf, 1, sizeof(buf));
    EXPECT_STREQ("", buf);
    taroDirEntryToString(&e, buf, 0, sizeof(buf));
    EXPECT_STREQ("a.x", buf);
}
