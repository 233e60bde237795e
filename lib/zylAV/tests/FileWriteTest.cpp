// Every still-image writer stores a frame the same way: a frame that fails (also
// at the close of its file) leaves no partial file under its name and a file
// already there keeps its bytes; a file that the process may not write is not
// replaced; new files get the permissions the umask leaves, replaced ones keep
// theirs.
#include "FormatTools.h"

#include <zylAV/IO/Cineon/CineonWrite.h>
#include <zylAV/IO/DPX/DPXWrite.h>
#include <zylAV/IO/JPEG/JPEGWrite.h>
#include <zylAV/IO/OpenEXR/OpenEXRWrite.h>
#include <zylAV/IO/PNG/PNGWrite.h>
#include <zylAV/IO/PPM/PPMWrite.h>
#include <zylAV/IO/TIFF/TIFFWrite.h>

#include <zylCore/FileIO.h>
#include <zylCore/TextSystem.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zyl;
using namespace zyl::AV;
using namespace zyl::FormatTest;

namespace
{
using WriteFunction = std::function<void(const std::string& fileName, const Image::Image&)>;

//! A writer and a frame of the type and layout that it stores.
struct Writer
{
    const char* name;
    const char* extension;
    Image::Type type;
    Image::Layout layout;
    WriteFunction write;
};

void PrintTo(const Writer& writer, std::ostream* out)
{
    *out << writer.name;
}

//! The writer's own way of storing one frame.
template <typename Write, typename Options> WriteFunction through(const Options& options = Options())
{
    return [options](const std::string& fileName, const Image::Image& image)
    {
        const IO::Info info;
        const IO::WriteOptions writeOptions;
        const std::shared_ptr<Core::TextSystem> textSystem;
        std::vector<std::string> warnings;
        Write::writeFrame(fileName, image, options, IO::WriteContext{info, writeOptions, textSystem},
                          warnings);
    };
}

std::shared_ptr<Image::Image> makeFrame(const Writer& writer)
{
    auto out = Image::Image::create(Image::Info(64, 48, writer.type, writer.layout));
    for (size_t i = 0; i < out->getDataByteCount(); ++i)
        out->getData()[i] = uint8_t(i * 7 % 251 / 4);
    return out;
}

mode_t getMode(const std::string& fileName)
{
    struct stat info;
    return 0 == ::stat(fileName.c_str(), &info) ? info.st_mode & 07777 : 0;
}

//! The process's umask for the length of a scope.
class Umask
{
public:
    explicit Umask(mode_t value) : _old(::umask(value)) {}
    ~Umask() { ::umask(_old); }

private:
    mode_t _old;
};

//! Every close through the core file layer on this thread fails for the length
//! of a scope, as on a file system that cannot write the bytes back.
class CloseFails
{
public:
    explicit CloseFails(int error) { Core::FileSystem::setCloseErrorForTesting(error); }
    ~CloseFails() { Core::FileSystem::setCloseErrorForTesting(0); }
    CloseFails(const CloseFails&) = delete;
    CloseFails& operator=(const CloseFails&) = delete;
};

class FileWriteTest : public ::testing::TestWithParam<Writer>
{
protected:
    void SetUp() override
    {
        frame = makeFrame(GetParam());
        fileName = dir.file(std::string("out") + GetParam().extension);
    }

    std::string write(const std::string& name)
    {
        return errorOf([&] { GetParam().write(name, *frame); });
    }

    //! The bytes of a complete file of the frame, written under another name.
    std::vector<uint8_t> complete()
    {
        TempDir other;
        const std::string name = other.file(std::string("complete") + GetParam().extension);
        EXPECT_EQ("", write(name));
        return readFile(name);
    }

    TempDir dir;
    std::shared_ptr<Image::Image> frame;
    std::string fileName;
    const std::vector<uint8_t> before = {'o', 'l', 'd'};
};
} // namespace

TEST_P(FileWriteTest, FailedFrameLeavesTheFileAsItWas)
{
    const uint64_t size = complete().size();
    ASSERT_GT(size, 2U);
    // The file cannot grow beyond the limit, as on a full disk.
    for (const uint64_t limit : {size / 2, size - 1})
    {
        SCOPED_TRACE(limit);
        writeFile(fileName, before);
        struct rlimit old;
        ::getrlimit(RLIMIT_FSIZE, &old);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit low = old;
        low.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &low);
        const std::string error = write(fileName);
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_THAT(error, StartsWith(fileName + ": "));
        EXPECT_EQ(std::string::npos, error.find(".tmp")) << error;
        EXPECT_EQ(before, readFile(fileName));
        EXPECT_EQ(std::vector<std::string>({std::string("out") + GetParam().extension}),
                  zyl::Test::listFolder(dir.path()));
    }

    const std::string missing = dir.file(std::string("missing/out") + GetParam().extension);
    EXPECT_EQ(missing + ": error_file_open", write(missing));
}

TEST_P(FileWriteTest, FailedCloseLeavesTheFileAsItWas)
{
    // A network or user-space file system may say only at the close that it could
    // not store the bytes: the frame has failed then, and replaces nothing.
    writeFile(fileName, before);
    const std::string extension = GetParam().extension;
    const std::string newFile = dir.file("new" + extension);
    std::string replaced;
    std::string created;
    {
        CloseFails closeFails(EIO);
        replaced = write(fileName);
        created = write(newFile);
    }
    EXPECT_THAT(replaced, StartsWith(fileName + ": "));
    EXPECT_THAT(replaced, HasSubstr("close"));
    EXPECT_EQ(std::string::npos, replaced.find(".tmp")) << replaced;
    EXPECT_EQ(before, readFile(fileName));
    EXPECT_THAT(created, StartsWith(newFile + ": "));
    EXPECT_EQ(std::vector<std::string>({"out" + extension}), zyl::Test::listFolder(dir.path()));
    // The same frame is stored once the close succeeds.
    EXPECT_EQ("", write(fileName));
    EXPECT_EQ(complete(), readFile(fileName));
}

TEST_P(FileWriteTest, ReplacedFileKeepsItsPermissionsAndNewOnesFollowTheUmask)
{
    const std::vector<uint8_t> bytes = complete();
    const std::string extension = GetParam().extension;
    Umask umask(0002);
    EXPECT_EQ("", write(fileName));
    EXPECT_EQ(bytes, readFile(fileName));
    EXPECT_EQ(0664U, getMode(fileName));

    writeFile(fileName, before);
    ASSERT_EQ(0, ::chmod(fileName.c_str(), 0600));
    EXPECT_EQ("", write(fileName));
    EXPECT_EQ(bytes, readFile(fileName));
    EXPECT_EQ(0600U, getMode(fileName));

    // Through a link the file it points to is written, and the link stays.
    const std::string link = dir.file("link" + extension);
    std::filesystem::create_symlink(fileName, link);
    writeFile(fileName, before);
    EXPECT_EQ("", write(link));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(bytes, readFile(fileName));
    EXPECT_EQ(std::vector<std::string>({"link" + extension, "out" + extension}),
              zyl::Test::listFolder(dir.path()));
}

TEST_P(FileWriteTest, FileThatTheProcessMayNotWriteIsNotReplaced)
{
    // As root the test writes as the user nobody; the folder is open to it, the
    // file belongs to root and may only be read.
    const uid_t nobody = 65534;
    const bool root = 0 == ::geteuid();
    ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0777));
    writeFile(fileName, before);
    ASSERT_EQ(0, ::chmod(fileName.c_str(), 0444));
    const int skipped = 77;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_NE(-1, child);
    if (0 == child)
    {
        // A writer that hangs in the child fails the test rather than stopping it.
        ::alarm(10);
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
            ::_exit(skipped);
        if (::access(dir.path().c_str(), W_OK | X_OK) != 0)
            ::_exit(skipped);
        const std::string error = write(fileName);
        if (error.rfind(fileName + ": ", 0) != 0)
        {
            std::fprintf(stderr, "error: \"%s\"\n", error.c_str());
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    if (WIFEXITED(status) && skipped == WEXITSTATUS(status))
        GTEST_SKIP() << "the test cannot write as a user who may not write the file";
    EXPECT_TRUE(WIFEXITED(status) && 0 == WEXITSTATUS(status)) << status;
    EXPECT_EQ(before, readFile(fileName));
    EXPECT_EQ(0444U, getMode(fileName));
    EXPECT_EQ(std::vector<std::string>({std::string("out") + GetParam().extension}),
              zyl::Test::listFolder(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(
    Writers, FileWriteTest,
    ::testing::Values(Writer{"DPX", ".dpx", Image::Type::RGB_U10, IO::DPX::getWriteLayout(IO::DPX::Options()),
                             through<IO::DPX::Write>(IO::DPX::Options())},
                      Writer{"Cineon", ".cin", Image::Type::RGB_U10,
                             IO::Cineon::getWriteLayout(IO::NoOptions()),
                             through<IO::Cineon::Write>(IO::NoOptions())},
                      Writer{"PPM", ".ppm", Image::Type::RGB_U8, IO::PPM::getWriteLayout(IO::PPM::Options()),
                             through<IO::PPM::Write>(IO::PPM::Options())},
                      Writer{"PNG", ".png", Image::Type::RGBA_U8, Image::Layout(),
                             through<IO::PNG::Write>(IO::NoOptions())},
                      Writer{"JPEG", ".jpg", Image::Type::RGB_U8, Image::Layout(),
                             through<IO::JPEG::Write>(IO::JPEG::Options())},
                      Writer{"TIFF", ".tif", Image::Type::RGBA_U8, Image::Layout(),
                             through<IO::TIFF::Write>(IO::TIFF::Options())},
                      Writer{"OpenEXR", ".exr", Image::Type::RGBA_F16, Image::Layout(),
                             through<IO::OpenEXR::Write>(IO::OpenEXR::Options())}),
    [](const auto& info) { return std::string(info.param.name); });
