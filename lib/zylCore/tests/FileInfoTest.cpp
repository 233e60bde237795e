#include <zylCore/FileInfo.h>

#include "TempDir.h"
#include "TurkishLocale.h"

#include <gtest/gtest.h>
#include <picojson.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>

using namespace zyl;
using namespace zyl::Core;
using FileSystem::DirectoryListOptions;
using FileSystem::DirectoryListSort;
using FileSystem::FileInfo;
using FileSystem::FileType;
using FileSystem::Path;

namespace
{
Frame::Sequence sequence(std::vector<std::pair<Frame::Number, Frame::Number>> ranges, size_t pad)
{
    Frame::Sequence out;
    for (const auto& r : ranges)
    {
        out.ranges.push_back(Range::Range<Frame::Number>(r.first, r.second));
    }
    out.pad = pad;
    return out;
}

std::vector<std::string> names(const std::vector<FileInfo>& list)
{
    std::vector<std::string> out;
    for (const auto& i : list)
    {
        out.push_back(i.getFileName(Frame::invalid, false));
    }
    return out;
}
} // namespace

TEST(FileInfo, FrameFileNames)
{
    struct Case
    {
        std::string path;
        FileType type;
        Frame::Sequence sequence;
        Frame::Number frame;
        bool withDirectory;
        std::string result;
    };
    const auto seq100 = sequence({{1, 100}}, 4);
    const std::vector<Case> cases = {
        {"/render/out.0001-0100.exr", FileType::Sequence, seq100, Frame::invalid, true,
         "/render/out.0001-0100.exr"},
        {"/render/out.0001-0100.exr", FileType::Sequence, seq100, 7, true, "/render/out.0007.exr"},
        {"/render/out.0001-0100.exr", FileType::Sequence, seq100, 7, false, "out.0007.exr"},
        {"/render/out.0001-0100.exr", FileType::Sequence, seq100, -3, true, "/render/out.-0003.exr"},
        {"/render/out.0001-0100.exr", FileType::Sequence, seq100, 123456, true, "/render/out.123456.exr"},
        {"out.1-100.tif", FileType::Sequence, sequence({{1, 100}}, 0), 42, true, "out.42.tif"},
        {"shot.0001.dpx", FileType::Sequence, sequence({{1, 1}}, 4), 2, true, "shot.0002.dpx"},
        {"a.#.exr", FileType::Sequence, Frame::Sequence(), 9, true, "a.#.exr"},
        {"/tmp/a.0005.exr", FileType::File, Frame::Sequence(), 9, true, "/tmp/a.0005.exr"},
        {"/", FileType::Sequence, Frame::Sequence(), 9, false, "/"},
    };
    for (const auto& c : cases)
    {
        FileInfo info(Path(c.path), c.type, false);
        EXPECT_EQ(c.sequence, info.getSequence()) << c.path;
        EXPECT_EQ(c.result, info.getFileName(c.frame, c.withDirectory)) << c.path << " " << c.frame;
    }
}

TEST(FileInfo, Sequences)
{
    FileInfo a(Path("a.exr"), false);
    a.evalSequence();
    EXPECT_EQ(FileType::File, a.getType());

    FileInfo b(Path("a.1-3.exr"), false);
    b.evalSequence();
    EXPECT_EQ(FileType::Sequence, b.getType());
    EXPECT_EQ(sequence({{1, 3}}, 0), b.getSequence());

    FileInfo c(Path("a.0010.exr"), false);
    c.evalSequence();
    EXPECT_EQ(sequence({{10, 10}}, 4), c.getSequence());

    // A number beyond 32 bits cannot be read: the file stays a file.
    FileInfo d(Path("a.99999999999.exr"), false);
    d.evalSequence();
    EXPECT_EQ(FileType::File, d.getType());
    EXPECT_TRUE(d.getSequence().ranges.empty());

    FileInfo e(Path("x.001.tif"), FileType::Sequence, false);
    e.setSequence(sequence({{1, 5}, {9, 9}}, 3));
    EXPECT_EQ("x.001-005,009.tif", e.getPath().get());
    e.setSequence(sequence({{9, 9}, {4, 1}}, 2));
    e.sortSequence();
    EXPECT_EQ("x.01-04,09.tif", e.getPath().get());

    // An unreadable number leaves a sequence without frames.
    FileInfo f(Path("x.#.tif"), FileType::Sequence, false);
    EXPECT_EQ(FileType::Sequence, f.getType());
    EXPECT_TRUE(f.getSequence().ranges.empty());
}

TEST(FileInfo, StatReadsTheFileSystem)
{
    zyl::Test::TempDir dir;
    const std::string file = dir.write("f.txt", "12345");
    ::chmod(file.c_str(), 0640);
    ::utimensat(AT_FDCWD, file.c_str(), std::vector<timespec>{{1000, 0}, {1000000, 0}}.data(), 0);
    const FileInfo info{Path(file)};
    EXPECT_TRUE(info.doesExist());
    EXPECT_EQ(FileType::File, info.getType());
    EXPECT_EQ(5u, info.getSize());
    EXPECT_EQ(3, info.getPermissions());
    EXPECT_EQ(::getuid(), info.getUser());
    EXPECT_EQ(1000000, info.getTime());

    dir.mkdir("sub");
    std::filesystem::create_directory_symlink(dir.file("sub"), dir.file("link"));
    EXPECT_EQ(FileType::Directory, FileInfo(Path(dir.file("link"))).getType());

    const FileInfo missing{Path(dir.file("nothing"))};
    EXPECT_FALSE(missing.doesExist());
    EXPECT_EQ(FileType::File, missing.getType());

    dir.write("s.1.exr", "ab");
    dir.write("s.2.exr", "abc");
    dir.write("s.4.exr", "d");
    FileInfo seq(Path(dir.file("s.1-2,4.exr")), FileType::Sequence);
    EXPECT_TRUE(seq.doesExist());
    EXPECT_EQ(6u, seq.getSize());
    seq.setSequence(sequence({{1, 4}}, 0));
    EXPECT_FALSE(seq.stat());
    EXPECT_FALSE(seq.doesExist());
    EXPECT_EQ(0u, seq.getSize());
}

TEST(FileInfo, Labels)
{
    const std::vector<std::string> permissions = {"", "r", "w", "rw", "x", "rx", "wx", "rwx"};
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(permissions[i], FileSystem::getFilePermissionsLabel(i));
    }

    std::stringstream ss;
    ss << FileType::Directory << " " << DirectoryListSort::Time;
    EXPECT_EQ("file_type_directory directory_list_sort_time", ss.str());
    FileType type = FileType::File;
    DirectoryListSort sort = DirectoryListSort::Name;
    ss >> type >> sort;
    EXPECT_EQ(FileType::Directory, type);
    EXPECT_EQ(DirectoryListSort::Time, sort);
    std::stringstream bad("file_type_folder");
    EXPECT_THROW(bad >> type, std::invalid_argument);
}

TEST(FileInfo, JSON)
{
    zyl::Test::TempDir dir;
    dir.write("a.0001.exr", "xy");
    dir.write("a.0002.exr", "z");
    const FileInfo info(Path(dir.file("a.0001-0002.exr")), FileType::Sequence);
    const picojson::value json = zyl::toJSON(info);
    ASSERT_TRUE(json.is<picojson::object>());
    EXPECT_EQ("file_type_sequence", json.get("Type").get<std::string>());
    EXPECT_EQ(dir.file("a.0001-0002.exr"), json.get("Path").get<std::string>());

    FileInfo back;
    zyl::fromJSON(json, back);
    EXPECT_EQ(FileType::Sequence, back.getType());
    EXPECT_EQ(sequence({{1, 2}}, 4), back.getSequence());
    EXPECT_EQ(3u, back.getSize());

    picojson::value::object onlyPath;
    onlyPath["Path"] = picojson::value(dir.file("a.0001.exr"));
    zyl::fromJSON(picojson::value(onlyPath), back);
    EXPECT_EQ(FileType::File, back.getType());
    EXPECT_EQ(2u, back.getSize());

    EXPECT_THROW(zyl::fromJSON(picojson::value("x"), back), std::invalid_argument);
}

TEST(FileInfo, DirectoryListFoldsSequences)
{
    zyl::Test::TempDir dir;
    dir.write("a.0001.exr", "1");
    dir.write("a.0002.exr", "22");
    dir.write("a.0004.exr", "333");
    dir.write("b.0001.exr");
    dir.write("c.0001.tif");
    dir.write("D.0001.EXR");
    dir.write("D.0002.EXR");
    dir.write(".hidden");
    dir.mkdir("y.dir");

    DirectoryListOptions options;
    options.fileSequences = true;
    options.fileSequenceExtensions = {".exr"};
    const auto list = FileInfo::directoryList(Path(dir.path()), options);
    EXPECT_EQ((std::vector<std::string>{"y.dir", "D.0001-0002.EXR", "a.0001-0002,0004.exr", "b.0001.exr",
                                        "c.0001.tif"}),
              names(list));
    ASSERT_EQ(5u, list.size());
    EXPECT_EQ(FileType::Directory, list[0].getType());
    EXPECT_EQ(FileType::Sequence, list[2].getType());
    EXPECT_EQ(sequence({{1, 2}, {4, 4}}, 4), list[2].getSequence());
    EXPECT_EQ(6u, list[2].getSize());
    EXPECT_EQ(FileType::Sequence, list[3].getType());
    EXPECT_EQ(FileType::File, list[4].getType());
    EXPECT_EQ("0001", list[4].getPath().getNumber());
    EXPECT_EQ(dir.file("a.0001-0002,0004.exr"), list[2].getPath().get());

    // The set holds lower-case extensions; an upper-case one folds nothing.
    options.fileSequenceExtensions = {".EXR"};
    options.showHidden = true;
    options.sortDirectoriesFirst = false;
    EXPECT_EQ((std::vector<std::string>{".hidden", "D.0001.EXR", "D.0002.EXR", "a.0001.exr", "a.0002.exr",
                                        "a.0004.exr", "b.0001.exr", "c.0001.tif", "y.dir"}),
              names(FileInfo::directoryList(Path(dir.path()), options)));
}

TEST(FileInfo, DirectoryListJoinsTheRangesOfManyFiles)
{
    // Whatever order the folder lists them in, frames with gaps, a frame named twice and
    // many one-frame sequences come out joined as their numbers say.
    zyl::Test::TempDir dir;
    char name[32];
    for (int i = 1; i <= 30; ++i)
    {
        if (i % 10 != 0)
        {
            std::snprintf(name, sizeof(name), "a.%04d.exr", i);
            dir.write(name, "x");
        }
        std::snprintf(name, sizeof(name), "s%02d.0001.exr", i);
        dir.write(name);
    }
    dir.write("a.025.exr", "x");

    DirectoryListOptions options;
    options.fileSequences = true;
    options.fileSequenceExtensions = {".exr"};
    const auto list = FileInfo::directoryList(Path(dir.path()), options);
    ASSERT_EQ(31u, list.size());
    EXPECT_EQ("a.0001-0009,0011-0019,0021-0029.exr", list[0].getFileName(Frame::invalid, false));
    EXPECT_EQ(sequence({{1, 9}, {11, 19}, {21, 29}}, 4), list[0].getSequence());
    EXPECT_EQ(28u, list[0].getSize());
    EXPECT_EQ("s30.0001.exr", list[30].getFileName(Frame::invalid, false));
}

TEST(FileInfo, DirectoryListFoldsUpperCaseExtensionsInEveryLocale)
{
    zyl::Test::TempDir dir;
    for (const char* name : {"S.0001.TIF", "S.0002.TIF", "S.0003.TIF"})
    {
        dir.write(name);
    }
    zyl::Test::TurkishLocale turkish;
    if (!turkish.isActive())
    {
        GTEST_SKIP() << "no Turkish locale";
    }
    DirectoryListOptions options;
    options.fileSequences = true;
    options.fileSequenceExtensions = {".tif"};
    EXPECT_EQ(std::vector<std::string>{"S.0001-0003.TIF"},
              names(FileInfo::directoryList(Path(dir.path()), options)));
}

TEST(FileInfo, DirectoryListFiltersAndSorts)
{
    zyl::Test::TempDir dir;
    dir.write("x.EXR", "1234");
    dir.write("a.exr", "1");
    dir.write("b.tif", "12");
    dir.mkdir("z.dir");
    ::utimensat(AT_FDCWD, dir.file("x.EXR").c_str(), std::vector<timespec>{{0, 0}, {300, 0}}.data(), 0);
    ::utimensat(AT_FDCWD, dir.file("a.exr").c_str(), std::vector<timespec>{{0, 0}, {100, 0}}.data(), 0);
    ::utimensat(AT_FDCWD, dir.file("b.tif").c_str(), std::vector<timespec>{{0, 0}, {200, 0}}.data(), 0);

    DirectoryListOptions options;
    options.extensions = {".exr"};
    EXPECT_EQ((std::vector<std::string>{"z.dir", "a.exr", "x.EXR"}),
              names(FileInfo::directoryList(Path(dir.path()), options)));

    options = DirectoryListOptions();
    options.filter = "^[ab]";
    EXPECT_EQ((std::vector<std::string>{"a.exr", "b.tif"}),
              names(FileInfo::directoryList(Path(dir.path()), options)));
    options.filter = "([";
    EXPECT_TRUE(FileInfo::directoryList(Path(dir.path()), options).empty());

    options = DirectoryListOptions();
    options.sortDirectoriesFirst = false;
    options.sort = DirectoryListSort::Size;
    options.reverseSort = true;
    auto bySize = names(FileInfo::directoryList(Path(dir.path()), options));
    bySize.erase(std::remove(bySize.begin(), bySize.end(), "z.dir"), bySize.end());
    EXPECT_EQ((std::vector<std::string>{"x.EXR", "b.tif", "a.exr"}), bySize);

    options.sort = DirectoryListSort::Time;
    options.reverseSort = false;
    options.extensions = {".exr", ".tif"};
    options.sortDirectoriesFirst = true;
    EXPECT_EQ((std::vector<std::string>{"z.dir", "a.exr", "b.tif", "x.EXR"}),
              names(FileInfo::directoryList(Path(dir.path()), options)));

    EXPECT_TRUE(FileInfo::directoryList(Path(dir.file("missing"))).empty());
}

TEST(FileInfo, FileSequenceOfAFile)
{
    zyl::Test::TempDir dir;
    dir.write("a.0001.exr");
    dir.write("a.0002.exr");
    dir.write("a.0003.exr");
    dir.write("single.0007.exr", "x");

    const FileInfo seq = FileInfo::getFileSequence(Path(dir.file("a.0002.exr")), {".exr"});
    EXPECT_EQ(FileType::Sequence, seq.getType());
    EXPECT_EQ(dir.file("a.0001-0003.exr"), seq.getPath().get());
    EXPECT_EQ(sequence({{1, 3}}, 4), seq.getSequence());

    const FileInfo single = FileInfo::getFileSequence(Path(dir.file("single.0007.exr")), {".exr"});
    EXPECT_EQ(FileType::File, single.getType());
    EXPECT_EQ(dir.file("single.0007.exr"), single.getPath().get());
    EXPECT_EQ(1u, single.getSize());
}
