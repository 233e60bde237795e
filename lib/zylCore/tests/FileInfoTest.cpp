/*
 * Checks how file names with frame numbers are turned into sequences and back, and how folders are
 * listed, filtered, sorted and folded into sequences. Some tests work on names alone. Others write
 * small files of known sizes, so that the size of an entry shows which files it stands for.
 * Expected sequences come from one small builder, and listings are reduced to bare names for
 * comparison. The largest test goes the other way and expands each listed entry into its single
 * files, which must match those written.
 */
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
// Keeps the ranges just as given, neither sorted nor joined, so a test can also build an untidy
// sequence. The pad is the number of digits that frames are zero-filled to, with 0 for no fill.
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
        // Without a frame, a sequence gives its whole range as text, such as a.0001-0002.exr, so
        // folded entries can be told from single files.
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
    // With a pad of 4, frame 7 becomes 0007 and frame -3 becomes -0003, as the sign does not count
    // towards the width, while 123456 is wider and is kept whole. The frame is ignored where there
    // is none to replace: in a name without a readable number, in an entry of type File, and in
    // the root path.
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
        // The paths need not exist, since only the name and the sequence parsed from it are looked
        // at.
        FileInfo info(Path(c.path), c.type, false);
        EXPECT_EQ(c.sequence, info.getSequence()) << c.path;
        EXPECT_EQ(c.result, info.getFileName(c.frame, c.withDirectory)) << c.path << " " << c.frame;
    }
}

TEST(FileInfo, Sequences)
{
    FileInfo a(Path("a.exr"), false);
    // A name without a number leaves the type alone. Only a readable number turns a file into a
    // sequence.
    a.evalSequence();
    EXPECT_EQ(FileType::File, a.getType());

    FileInfo b(Path("a.1-3.exr"), false);
    b.evalSequence();
    EXPECT_EQ(FileType::Sequence, b.getType());
    // The numbers have no leading zero, so no fill width is taken from them.
    EXPECT_EQ(sequence({{1, 3}}, 0), b.getSequence());

    FileInfo c(Path("a.0010.exr"), false);
    c.evalSequence();
    // A single number makes a range of one frame, and the leading zeros in 0010 set the width to
    // 4.
    EXPECT_EQ(sequence({{10, 10}}, 4), c.getSequence());

    // A number beyond 32 bits cannot be read: the file stays a file.
    FileInfo d(Path("a.99999999999.exr"), false);
    d.evalSequence();
    EXPECT_EQ(FileType::File, d.getType());
    EXPECT_TRUE(d.getSequence().ranges.empty());

    FileInfo e(Path("x.001.tif"), FileType::Sequence, false);
    // Setting a sequence rewrites the number in the path with the new ranges and width, so path
    // and sequence stay in step.
    e.setSequence(sequence({{1, 5}, {9, 9}}, 3));
    EXPECT_EQ("x.001-005,009.tif", e.getPath().get());
    // Both kinds of disorder at once: the ranges are in the wrong order and one runs backwards.
    // Sorting turns 4-1 into 1-4, puts it before 9 and updates the path as well.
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
    // The first time set above is that of the last access and the second that of the last change.
    // They differ, so getTime() is shown to give the latter.
    const FileInfo info{Path(file)};
    EXPECT_TRUE(info.doesExist());
    EXPECT_EQ(FileType::File, info.getType());
    EXPECT_EQ(5u, info.getSize());
    // The owner may read and write. In this numbering reading is 1 and writing 2, which makes 3,
    // where the system's own mode has 4 and 2. The group's right to read does not count.
    EXPECT_EQ(3, info.getPermissions());
    EXPECT_EQ(::getuid(), info.getUser());
    EXPECT_EQ(1000000, info.getTime());

    dir.mkdir("sub");
    std::filesystem::create_directory_symlink(dir.file("sub"), dir.file("link"));
    // The link is followed: the type is that of the folder it points to.
    EXPECT_EQ(FileType::Directory, FileInfo(Path(dir.file("link"))).getType());

    const FileInfo missing{Path(dir.file("nothing"))};
    EXPECT_FALSE(missing.doesExist());
    // A missing file is still given the type File, so callers must ask doesExist() to learn
    // whether it is there.
    EXPECT_EQ(FileType::File, missing.getType());

    dir.write("s.1.exr", "ab");
    dir.write("s.2.exr", "abc");
    dir.write("s.4.exr", "d");
    // The size is that of all frames together: 2 + 3 + 1 = 6. Frame 3 is missing on disk but is
    // not part of the ranges, so the sequence exists.
    FileInfo seq(Path(dir.file("s.1-2,4.exr")), FileType::Sequence);
    EXPECT_TRUE(seq.doesExist());
    EXPECT_EQ(6u, seq.getSize());
    // This range takes in frame 3, which has no file. One missing frame makes the whole sequence
    // count as missing, and the size found earlier is cleared.
    seq.setSequence(sequence({{1, 4}}, 0));
    EXPECT_FALSE(seq.stat());
    EXPECT_FALSE(seq.doesExist());
    EXPECT_EQ(0u, seq.getSize());
}

TEST(FileInfo, Labels)
{
    // The index is a sum of 1 for reading, 2 for writing and 4 for executing, so 5 gives rx.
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
    // The ranges, the width of 4 and the size of 2 + 1 = 3 must all be there again after the
    // reading.
    zyl::fromJSON(json, back);
    EXPECT_EQ(FileType::Sequence, back.getType());
    EXPECT_EQ(sequence({{1, 2}}, 4), back.getSequence());
    EXPECT_EQ(3u, back.getSize());

    // Without a type the entry is read as a File. The object was a Sequence before, so an old type
    // that was kept would show here.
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
    // A folder beside the files, to show that it comes first and is not taken for a frame.
    dir.mkdir("y.dir");

    DirectoryListOptions options;
    options.fileSequences = true;
    // Only files with a listed extension are folded. The lower-case entry also matches the .EXR
    // files, while c.0001.tif stays a plain file.
    options.fileSequenceExtensions = {".exr"};
    const auto list = FileInfo::directoryList(Path(dir.path()), options);
    // After the folder, names are compared with upper case before lower, which puts D before a.
    // Frame 3 is missing, so its neighbours are joined with a comma.
    EXPECT_EQ((std::vector<std::string>{"y.dir", "D.0001-0002.EXR", "a.0001-0002,0004.exr", "b.0001.exr",
                                        "c.0001.tif"}),
              names(list));
    ASSERT_EQ(5u, list.size());
    EXPECT_EQ(FileType::Directory, list[0].getType());
    EXPECT_EQ(FileType::Sequence, list[2].getType());
    EXPECT_EQ(sequence({{1, 2}, {4, 4}}, 4), list[2].getSequence());
    EXPECT_EQ(6u, list[2].getSize());
    // A lone numbered file with a listed extension is a sequence of one frame, and its name looks
    // the same as the file's.
    EXPECT_EQ(FileType::Sequence, list[3].getType());
    EXPECT_EQ(FileType::File, list[4].getType());
    // Not being folded takes nothing from the path: its number can still be asked for.
    EXPECT_EQ("0001", list[4].getPath().getNumber());
    EXPECT_EQ(dir.file("a.0001-0002,0004.exr"), list[2].getPath().get());

    // The set holds lower-case extensions; an upper-case one folds nothing.
    options.fileSequenceExtensions = {".EXR"};
    options.showHidden = true;
    // The folder now sorts by its name among the files and lands at the end.
    options.sortDirectoriesFirst = false;
    EXPECT_EQ((std::vector<std::string>{".hidden", "D.0001.EXR", "D.0002.EXR", "a.0001.exr", "a.0002.exr",
                                        "a.0004.exr", "b.0001.exr", "c.0001.tif", "y.dir"}),
              names(FileInfo::directoryList(Path(dir.path()), options)));
}

namespace
{
//! The names of the files that the entries stand for, frame by frame, and whether each of
//! them is a file of the folder whose size adds up to its entry's.
std::vector<std::string> filesOf(const std::vector<FileInfo>& list, const std::string& folder)
{
    std::vector<std::string> out;
    for (const auto& i : list)
    {
        // Folders are left out, as the expected list holds only files.
        if (FileType::Directory == i.getType())
        {
            continue;
        }
        uint64_t size = 0;
        std::vector<Frame::Number> frames;
        for (const auto& range : i.getSequence().ranges)
        {
            // Both ends belong to the range, so 1-2 gives frames 1 and 2.
            for (Frame::Number frame = range.min; frame <= range.max; ++frame)
            {
                frames.push_back(frame);
            }
        }
        if (FileType::File == i.getType())
        {
            // Stands in for the missing frame number, so that the loop below runs once and gets
            // the file's own name.
            frames.push_back(Frame::invalid);
        }
        for (const auto frame : frames)
        {
            const std::string name = i.getFileName(frame, false);
            out.push_back(name);
            EXPECT_EQ(folder + "/" + name, i.getFileName(frame, true));
            // The size is read afresh from the file itself. If a name made from a frame is wrong,
            // the file is not found and the sum no longer matches the entry's.
            size += FileInfo(Path(folder + "/" + name)).getSize();
        }
        EXPECT_TRUE(i.doesExist()) << i.getFileName();
        EXPECT_EQ(size, i.getSize()) << i.getFileName();
    }
    // Sorted, since folded entries do not give the files in the order of their plain names.
    // Duplicates are kept, so a file listed twice is noticed.
    std::sort(out.begin(), out.end());
    return out;
}
} // namespace

TEST(FileInfo, DirectoryListNamesEveryFileOnceAndNoOther)
{
    // Names as cameras, editors, renderers and exporters write them. Each listed name is a file:
    // a "-" or "," in it makes no range, files of different zero-fill stay apart, and a backslash
    // is part of a name.
    const std::vector<std::string> files = {
        // Cameras.
        "DSC_0001.JPG", "DSC_0002.JPG", "IMG_9999.jpg", "GOPR0042.MP4", "GP010042.MP4",
        "A001C003_220101_R1AB.mxf", "A001_C003_0101AB_001.R3D", "A001_C003_0101AB_002.R3D",
        // Dates, times and takes.
        "clip_2020-12-25.png", "clip_2020-12-26.png", "render_2021-01-01T10-00-00.exr", "shot-1-10.exr",
        "shot_v001,final.exr", "cut,3.dpx", "timestamp_20201225123456.jpg",
        // Zero-fill: one sequence of each width, and the numbers past a width's reach.
        "name.1.exr", "name.01.exr", "name.001.exr", "a1.png", "a01.png", "shot.7.dpx", "shot.0007.dpx",
        "plate.0999.exr", "plate.1000.exr", "plate.1001.exr", "plate.12345.exr", "frame9.tif", "frame10.tif",
        "frame11.tif", "frame100.tif", "v.00.tif", "v.0.tif", "v.1.tif",
        // A file named as a sequence of others would be.
        "x.1.exr", "x.2.exr", "x.1-2.exr",
        // Placeholders, backslashes, spaces and UTF-8, upper case, no extension.
        "comp.####.exr", "comp#1.exr", "back\\slash.png", "seq\\0001.exr", "seq\\0002.exr", "x\\.notes.png",
        "Café scène 01.png", "Café scène 02.png", "A.0001.EXR", "A.0002.EXR", "README", "0042",
        "take.-001.exr", "take.0000.exr",
        // Hidden.
        ".hidden.0001.exr", ".hidden.0002.exr"};
    zyl::Test::TempDir dir;
    for (size_t i = 0; i < files.size(); ++i)
    {
        // Each file has a size of its own, from 1 byte upwards, so an entry that took in the wrong
        // file of a similar name would have the wrong sum.
        dir.write(files[i], std::string(i + 1, 'x'));
    }
    // Named like a frame, to show that a folder is never folded into a sequence.
    dir.mkdir("sub.0001.exr");

    DirectoryListOptions options;
    options.fileSequences = true;
    options.fileSequenceExtensions = {".exr", ".dpx", ".png", ".tif", ".jpg", ".r3d", ".mp4", ""};
    for (const bool showHidden : {false, true})
    {
        options.showHidden = showHidden;
        const auto list = FileInfo::directoryList(Path(dir.path()), options);
        std::vector<std::string> expected;
        for (const auto& i : files)
        {
            // A leading dot marks a hidden file, so these are expected only in the second round.
            if (showHidden || i[0] != '.')
            {
                expected.push_back(i);
            }
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, filesOf(list, dir.path())) << "hidden shown: " << showHidden;
    }

    // The round trip above would also pass if nothing were folded at all, so this part checks that
    // the files which belong together really are joined.
    options.showHidden = false;
    const auto entries = names(FileInfo::directoryList(Path(dir.path()), options));
    // Only the last number in a name counts: the two dates give 25-26 as the range. Numbers join
    // when their width agrees, so name.1, name.01 and name.001 stay three entries. With four
    // digits, 0999 is followed by 1000 and 1001 and also by 12345, which has outgrown the width.
    // Without zero-fill, 9, 10, 11 and 100 belong together, and so do v.0 and v.1, but not v.00.
    for (const char* entry : {"clip_2020-12-25-26.png",
                              "shot-1-10.exr",
                              "name.1.exr",
                              "name.01.exr",
                              "name.001.exr",
                              "a1.png",
                              "a01.png",
                              "shot.7.dpx",
                              "shot.0007.dpx",
                              "plate.0999-1001,12345.exr",
                              "frame9-11,100.tif",
                              "v.00.tif",
                              "v.0-1.tif",
                              "back\\slash.png",
                              "seq\\0001-0002.exr",
                              "x\\.notes.png",
                              "Café scène 01-02.png",
                              "A.0001-0002.EXR",
                              "comp.####.exr",
                              "DSC_0001-0002.JPG",
                              "take.-001.exr"})
    {
        // The count must be exactly one, since an entry may neither be missing nor come up twice.
        EXPECT_EQ(1, std::count(entries.begin(), entries.end(), entry)) << entry;
    }
    EXPECT_EQ("sub.0001.exr", entries.front());
}

TEST(FileInfo, FileSequenceOfAFileIsTheOneThatHoldsIt)
{
    zyl::Test::TempDir dir;
    // The n files come in two widths that share the numbers 1 and 2, so the answer depends on how
    // the given name is written and not just on its number.
    for (const char* name : {"n.1.exr", "n.2.exr", "n.01.exr", "n.02.exr", "n.03.exr", "d_2020-12-25.png",
                             "d_2020-12-26.png", "r.0001.exr", "r.0002.exr"})
    {
        dir.write(name);
    }
    // Gives the path of the sequence found for one name, with the folder, as getFileSequence()
    // looks among the other files beside it.
    const auto sequenceOf = [&dir](const std::string& name) {
        return FileInfo::getFileSequence(Path(dir.file(name)), {".exr", ".png"}).getPath().get();
    };
    // Asked for by its second frame: the answer starts at the first and leaves out the two-digit
    // files, which have a frame 3 of their own.
    EXPECT_EQ(dir.file("n.1-2.exr"), sequenceOf("n.2.exr"));
    EXPECT_EQ(dir.file("n.01-03.exr"), sequenceOf("n.02.exr"));
    EXPECT_EQ(dir.file("d_2020-12-25-26.png"), sequenceOf("d_2020-12-25.png"));
    // A range given as text is no file: the sequence of its base name answers.
    EXPECT_EQ(dir.file("r.0001-0002.exr"), sequenceOf("r.1-10.exr"));
}

TEST(FileInfo, DirectoryListJoinsTheRangesOfManyFiles)
{
    // Whatever order the folder lists them in, frames with gaps and many one-frame sequences
    // come out joined as their numbers say; a frame of the sequence written to another width
    // is a file of its own.
    zyl::Test::TempDir dir;
    char name[32];
    for (int i = 1; i <= 30; ++i)
    {
        // Leaving out 10, 20 and 30 gives three ranges of nine frames, 27 files of one byte each.
        if (i % 10 != 0)
        {
            std::snprintf(name, sizeof(name), "a.%04d.exr", i);
            dir.write(name, "x");
        }
        // Thirty sequences of one frame each, which differ only in the number before the frame and
        // so must not be joined.
        std::snprintf(name, sizeof(name), "s%02d.0001.exr", i);
        dir.write(name);
    }
    // Frame 25 exists already in four digits, so folding this one in by its number would count
    // that frame twice.
    dir.write("a.025.exr", "x");

    DirectoryListOptions options;
    options.fileSequences = true;
    options.fileSequenceExtensions = {".exr"};
    const auto list = FileInfo::directoryList(Path(dir.path()), options);
    // One joined sequence, the three-digit file and thirty single frames: 1 + 1 + 30 = 32.
    ASSERT_EQ(32u, list.size());
    EXPECT_EQ("a.0001-0009,0011-0019,0021-0029.exr", list[0].getFileName(Frame::invalid, false));
    EXPECT_EQ(sequence({{1, 9}, {11, 19}, {21, 29}}, 4), list[0].getSequence());
    EXPECT_EQ(27u, list[0].getSize());
    EXPECT_EQ("a.025.exr", list[1].getFileName(Frame::invalid, false));
    EXPECT_EQ(sequence({{25, 25}}, 3), list[1].getSequence());
    EXPECT_EQ("s30.0001.exr", list[31].getFileName(Frame::invalid, false));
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
        // A system may not have this locale installed, and without it the test would show nothing.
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
    // Sizes of 4, 1 and 2 bytes and times of 300, 100 and 200 seconds are given to the files, so
    // each order can be worked out in advance.
    dir.write("x.EXR", "1234");
    dir.write("a.exr", "1");
    dir.write("b.tif", "12");
    dir.mkdir("z.dir");
    ::utimensat(AT_FDCWD, dir.file("x.EXR").c_str(), std::vector<timespec>{{0, 0}, {300, 0}}.data(), 0);
    ::utimensat(AT_FDCWD, dir.file("a.exr").c_str(), std::vector<timespec>{{0, 0}, {100, 0}}.data(), 0);
    ::utimensat(AT_FDCWD, dir.file("b.tif").c_str(), std::vector<timespec>{{0, 0}, {200, 0}}.data(), 0);

    DirectoryListOptions options;
    // Extensions are compared without regard to case, and they apply to files only: the folder
    // stays in the list.
    options.extensions = {".exr"};
    EXPECT_EQ((std::vector<std::string>{"z.dir", "a.exr", "x.EXR"}),
              names(FileInfo::directoryList(Path(dir.path()), options)));

    options = DirectoryListOptions();
    // A regular expression looked for in the name. Unlike the extensions it applies to folders
    // too, so z.dir is gone.
    options.filter = "^[ab]";
    EXPECT_EQ((std::vector<std::string>{"a.exr", "b.tif"}),
              names(FileInfo::directoryList(Path(dir.path()), options)));
    // An expression that cannot be parsed gives an empty list and throws nothing.
    options.filter = "([";
    EXPECT_TRUE(FileInfo::directoryList(Path(dir.path()), options).empty());

    options = DirectoryListOptions();
    options.sortDirectoriesFirst = false;
    options.sort = DirectoryListSort::Size;
    options.reverseSort = true;
    auto bySize = names(FileInfo::directoryList(Path(dir.path()), options));
    // The size of a folder depends on the file system, so its place in this order cannot be
    // foretold and it is taken out.
    bySize.erase(std::remove(bySize.begin(), bySize.end(), "z.dir"), bySize.end());
    EXPECT_EQ((std::vector<std::string>{"x.EXR", "b.tif", "a.exr"}), bySize);

    options.sort = DirectoryListSort::Time;
    options.reverseSort = false;
    options.extensions = {".exr", ".tif"};
    // The folder was made just now and its time is not set by the test. Putting folders first
    // fixes its place whatever that time is.
    options.sortDirectoriesFirst = true;
    EXPECT_EQ((std::vector<std::string>{"z.dir", "a.exr", "b.tif", "x.EXR"}),
              names(FileInfo::directoryList(Path(dir.path()), options)));

    // A folder that does not exist lists as empty, with no error.
    EXPECT_TRUE(FileInfo::directoryList(Path(dir.file("missing"))).empty());
}

TEST(FileInfo, FileSequenceOfAFile)
{
    zyl::Test::TempDir dir;
    dir.write("a.0001.exr");
    dir.write("a.0002.exr");
    dir.write("a.0003.exr");
    dir.write("single.0007.exr", "x");

    // Any frame will do to find the sequence: the middle one gives the full range from 1 to 3.
    const FileInfo seq = FileInfo::getFileSequence(Path(dir.file("a.0002.exr")), {".exr"});
    EXPECT_EQ(FileType::Sequence, seq.getType());
    EXPECT_EQ(dir.file("a.0001-0003.exr"), seq.getPath().get());
    EXPECT_EQ(sequence({{1, 3}}, 4), seq.getSequence());

    const FileInfo single = FileInfo::getFileSequence(Path(dir.file("single.0007.exr")), {".exr"});
    // With no other frame beside it the file stays a File, whereas a folder listing with folding
    // on makes a sequence of one frame from such a file.
    EXPECT_EQ(FileType::File, single.getType());
    EXPECT_EQ(dir.file("single.0007.exr"), single.getPath().get());
    EXPECT_EQ(1u, single.getSize());
}
