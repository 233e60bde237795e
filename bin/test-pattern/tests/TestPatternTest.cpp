// Runs the built program with fixed arguments and looks at what it leaves behind: its output lines,
// its log and the files it writes, which are read back through the library's own readers.
#include <zylAV/IO/IIO.h>
#include <zylAV/IO/System.h>
#include <zylAV/Image/Image.h>
#include <zylAV/Image/PixelConvert.h>
#include <zylAV/tests/FormatTools.h>
#include <zylAV/tests/PulseServer.h>

#include <zylCore/Context.h>
#include <zylCore/FileInfo.h>
#include <zylCore/TextSystem.h>
#include <zylCore/tests/ServicesTestUtil.h>

#include <gmock/gmock.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <thread>

#include <csignal>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

using namespace zyl;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace
{
struct Result
{
    int exitCode = -1;
    int signal = 0; //!< The one that ended the program.
    std::string out;
    std::string err;
};

//! The usage text of the tool and of the frame, as the English texts give it.
const std::string usage = R"usage(
 zyl_test_pattern renders a moving test pattern and writes it to image files.

 Usage: zyl_test_pattern (output) [option]...

   output - The output file name, such as test.0001.dpx; its extension (.ppm, .cin, .dpx, .png, .jpg, .tif or .exr) selects the format, and the frames are numbered from its number.

 Test pattern options:

   -frame_count (value)
   The number of frames to write. Default: 100

   -size "(width) (height)"
   The image size in pixels. Default: 1920 1080

   -type (value)
   The pixel type, such as av_image_type_rgb_u16. Default: av_image_type_rgba_u8

 Examples:

   zyl_test_pattern test.1.dpx
   Render a test pattern with the default values.

   zyl_test_pattern test.1.tif -size "3840 2160" -type av_image_type_rgb_u16
   Render a UHD resolution test pattern with an RGB 16-bit pixel type.

 General options:

   -time_units (value)
   Set the time units. Options: "Timecode", "Frames". Default: "Timecode".

   -log_console
   Print the log messages to the console.

   -version
   Print the version number.

   -help, -h, --help
   Show this message.

)usage";

//! A frame read back, as RGBA floats, top row first.
struct Frame
{
    AV::Image::Info info;
    std::vector<float> pixels;

    const float* at(int x, int y) const
    {
        return pixels.data() + (static_cast<size_t>(y) * info.size.w + x) * 4;
    }
};

std::string label(AV::Image::Type value)
{
    std::stringstream ss;
    ss << value;
    return ss.str();
}

//! Whether a pixel of the frame with that number, counted from the top row, lies on a bar: bars are
//! 10 pixels wide every 100, move one pixel a frame, and leave the bottom row of the drawing uncovered.
bool isBar(int x, int y, int h, int frame)
{
    const int m = ((x - frame % 100 + 10) % 100 + 100) % 100;
    return y < h - 1 && m < 10;
}

struct ProgramFixture : TestUtil::ContextTest
{
    std::string logFile() const { return ContextTest::logFile("zyl_test_pattern"); }

    //! Where the program's standard output goes.
    enum class Output
    {
        File,
        Pipe, //!< The write end of a pipe whose read end is left in outPipe.
        Closed
    };

    //! Starts the program directly, without a shell, with its output in files and the signals that
    //! it catches at their default action, as a terminal starts it, whatever started the test.
    pid_t start(const std::vector<std::string>& words, Output output = Output::File)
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
        int pipeFds[2] = {-1, -1};
        switch (output)
        {
        case Output::File:
            posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0644);
            break;
        case Output::Pipe:
            EXPECT_EQ(0, ::pipe2(pipeFds, O_CLOEXEC));
            outPipe = pipeFds[0];
            posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
            break;
        case Output::Closed:
            posix_spawn_file_actions_addclose(&actions, 1);
            break;
        }
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t signals;
        sigemptyset(&signals);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        {
            sigaddset(&signals, signal);
        }
        posix_spawnattr_setsigdefault(&attributes, &signals);
        sigemptyset(&signals);
        posix_spawnattr_setsigmask(&attributes, &signals);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        pid_t pid = 0;
        // The limit goes to the program with the rest of the environment; nothing is written here
        // while this process has it.
        struct rlimit oldLimit = {};
        ::getrlimit(RLIMIT_FSIZE, &oldLimit);
        if (fileSizeLimit > 0)
        {
            struct rlimit limit = oldLimit;
            limit.rlim_cur = fileSizeLimit;
            EXPECT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &limit));
        }
        const int r = posix_spawn(&pid, cargv[0], &actions, &attributes, cargv.data(), environ);
        if (fileSizeLimit > 0)
        {
            ::setrlimit(RLIMIT_FSIZE, &oldLimit);
        }
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (pipeFds[1] != -1)
        {
            ::close(pipeFds[1]);
        }
        EXPECT_EQ(0, r);
        return 0 == r ? pid : 0;
    }

    //! Waits for the program, for at most a minute (then it is killed, and the test fails), and
    //! gathers what it printed; a program ended by a signal has no exit code.
    Result finish(pid_t pid)
    {
        Result out;
        int status = 0;
        pid_t waited = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (pid > 0 && 0 == (waited = waitpid(pid, &status, WNOHANG)) &&
               std::chrono::steady_clock::now() < end)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (pid > 0 && 0 == waited)
        {
            ADD_FAILURE() << "the program did not end";
            kill(pid, SIGKILL);
            waited = waitpid(pid, &status, 0);
        }
        if (pid > 0 && waited == pid)
        {
            if (WIFEXITED(status))
            {
                out.exitCode = WEXITSTATUS(status);
            }
            else if (WIFSIGNALED(status))
            {
                out.signal = WTERMSIG(status);
            }
        }
        out.out = TestUtil::readFile(dir.file("stdout"));
        out.err = TestUtil::readFile(dir.file("stderr"));
        return out;
    }

    Result run(const std::vector<std::string>& words) { return finish(start(words)); }

    int outPipe = -1;
    //! The largest file that the program may write (ulimit -f), in bytes; 0 for no limit of the test's.
    rlim_t fileSizeLimit = 0;

    //! Reads a numbered sequence through the I/O system, every frame in order.
    std::vector<Frame> readSequence(const std::string& fileName)
    {
        std::vector<Frame> out;
        auto context = Core::Context::create("reader");
        auto ioSystem = AV::IO::System::create(context);
        Core::FileSystem::FileInfo fileInfo(Core::FileSystem::Path(fileName), false);
        fileInfo.evalSequence();
        auto read = ioSystem->read(fileInfo);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end)
        {
            std::shared_ptr<AV::Image::Image> image;
            {
                std::lock_guard<std::mutex> lock(read->getMutex());
                auto& queue = read->getVideoQueue();
                if (queue.hasFrames())
                {
                    image = queue.popFrame().image;
                    if (!image)
                    {
                        ADD_FAILURE() << "a frame could not be read";
                        break;
                    }
                }
                else if (queue.isFinished())
                {
                    break;
                }
            }
            if (!image)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            out.push_back(toFrame(*image));
        }
        return out;
    }

    static Frame toFrame(const AV::Image::Image& image)
    {
        Frame out;
        out.info = image.getInfo();
        const int w = image.getSize().w;
        const int h = image.getSize().h;
        out.pixels.resize(static_cast<size_t>(w) * h * 4);
        std::vector<float> row(static_cast<size_t>(w) * 4);
        for (int y = 0; y < h; ++y)
        {
            AV::Image::convert(image.getData(y), image.getType(), row.data(), AV::Image::Type::RGBA_F32, w);
            // Rows stored bottom-up are turned over, so that the first row is the top one.
            const int dy = image.getLayout().mirror.y ? h - 1 - y : y;
            for (int x = 0; x < w; ++x)
            {
                const int dx = image.getLayout().mirror.x ? w - 1 - x : x;
                std::copy(row.begin() + x * 4, row.begin() + x * 4 + 4,
                          out.pixels.begin() + (static_cast<size_t>(dy) * w + dx) * 4);
            }
        }
        return out;
    }

    //! The pixels that differ from the pattern: the bars white, the rest a 50 % grey, alpha opaque.
    static size_t countWrongPixels(const Frame& frame, int number)
    {
        size_t out = 0;
        for (int y = 0; y < frame.info.size.h; ++y)
        {
            for (int x = 0; x < frame.info.size.w; ++x)
            {
                const float* p = frame.at(x, y);
                const bool bar = isBar(x, y, frame.info.size.h, number);
                const float want = bar ? 1.F : .5F;
                // 0.5 becomes 127 or 128 of 255, and is then scaled to the file's bit depth.
                const float tolerance = bar ? 1e-4F : .01F;
                bool ok = std::abs(p[3] - 1.F) < 1e-4F;
                for (int c = 0; c < 3; ++c)
                {
                    ok &= std::abs(p[c] - want) <= tolerance;
                }
                out += !ok;
            }
        }
        return out;
    }

    //! For a lossy format: the columns away from the bar edges, averaged over the rows between the top
    //! and the bottom one, must be clearly white on a bar and grey elsewhere.
    static size_t countWrongColumns(const Frame& frame, int number)
    {
        size_t out = 0;
        const int w = frame.info.size.w;
        const int h = frame.info.size.h;
        for (int x = 2; x < w - 2; ++x)
        {
            const bool bar = isBar(x, 1, h, number);
            if (isBar(x - 2, 1, h, number) != isBar(x + 2, 1, h, number))
            {
                continue;
            }
            float sum = 0.F;
            for (int y = 1; y < h - 1; ++y)
            {
                const float* p = frame.at(x, y);
                sum += (p[0] + p[1] + p[2]) / 3.F;
            }
            const float mean = sum / static_cast<float>(h - 2);
            out += bar ? mean < .9F : std::abs(mean - .5F) > .08F;
        }
        return out;
    }

    //! As another program shows the first frame: a bar covers column 95 down to the row above the
    //! bottom one, which stays grey.
    static void expectBarlessBottomRow(const std::string& fileName, bool lossy)
    {
        std::vector<double> column(90, 0.0);
        double max = 0.0;
        for (const auto& pixel : FormatTest::dumpOIIO(fileName))
        {
            if (95 == pixel.x && pixel.y >= 0 && pixel.y < 90 && !pixel.values.empty())
            {
                column[static_cast<size_t>(pixel.y)] = pixel.values[0];
                max = std::max(max, pixel.values[0]);
            }
        }
        ASSERT_GT(max, 0.0) << fileName;
        for (size_t y = 0; y < 89; ++y)
        {
            EXPECT_GT(column[y] / max, lossy ? .9 : .999) << fileName << " row " << y;
        }
        EXPECT_NEAR(.5, column[89] / max, lossy ? .15 : .01) << fileName;
    }

    //! The progress lines are whole percentages, the first 0, never falling, the last 100.
    static void checkProgress(const std::string& out)
    {
        const auto lines = TestUtil::splitLines(out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ("0%", lines.front());
        int previous = 0;
        for (const auto& line : lines)
        {
            ASSERT_TRUE(std::regex_match(line, std::regex("[0-9]+%"))) << line;
            const int value = std::stoi(line);
            EXPECT_GE(value, previous) << out;
            previous = value;
        }
        EXPECT_EQ(100, previous) << out;
    }
};
} // namespace

TEST_F(ProgramFixture, WritesThePatternInEveryFormat)
{
    struct Case
    {
        std::string extension;
        std::vector<std::string> options;
        AV::Image::Type stored;
        bool lossy;
    };
    const std::vector<Case> cases = {
        {"ppm", {}, AV::Image::Type::RGB_U8, false},
        {"cin", {}, AV::Image::Type::RGB_U10, false},
        {"dpx", {}, AV::Image::Type::RGB_U10, false},
        {"png", {}, AV::Image::Type::RGBA_U8, false},
        {"jpg", {}, AV::Image::Type::RGB_U8, true},
        {"tif", {}, AV::Image::Type::RGBA_U8, false},
        {"dpx", {"-type", "av_image_type_rgb_u16"}, AV::Image::Type::RGB_U10, false},
        {"tif", {"-type", "av_image_type_rgb_u16"}, AV::Image::Type::RGB_U16, false},
        {"exr", {}, AV::Image::Type::RGBA_F16, false},
        {"exr", {"-type", "av_image_type_rgb_f32"}, AV::Image::Type::RGB_F32, false},
    };
    const bool oiio = FormatTest::hasTool("oiiotool");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.extension + " " + (c.options.empty() ? std::string() : c.options[1]));
        const std::string folder = dir.file(c.extension + std::to_string(c.options.size()));
        std::filesystem::create_directories(folder);
        std::vector<std::string> words = {"-frame_count", "12", "-size", "160 90",
                                          folder + "/out.0001." + c.extension};
        words.insert(words.end(), c.options.begin(), c.options.end());
        const auto result = run(words);
        EXPECT_EQ(0, result.exitCode) << result.out;
        EXPECT_EQ("", result.err);
        checkProgress(result.out);

        const std::vector<std::string> names = zyl::Test::listFolder(folder);
        std::vector<std::string> expected;
        for (int i = 1; i <= 12; ++i)
        {
            char name[32];
            std::snprintf(name, sizeof(name), "out.%04d.%s", i, c.extension.c_str());
            expected.push_back(name);
        }
        ASSERT_EQ(expected, names);

        const auto frames = readSequence(folder + "/out.0001-0012." + c.extension);
        ASSERT_EQ(12u, frames.size());
        for (int i = 0; i < 12; ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(AV::Image::Size(160, 90), frames[i].info.size);
            EXPECT_EQ(label(c.stored), label(frames[i].info.type));
            EXPECT_EQ(0u, c.lossy ? countWrongColumns(frames[i], i) : countWrongPixels(frames[i], i));
        }
        if (oiio)
        {
            expectBarlessBottomRow(folder + "/out.0001." + c.extension, c.lossy);
        }
    }
    if (!oiio)
    {
        GTEST_SKIP() << FormatTest::missingTool("oiiotool") << ": no other program read the files";
    }
}

TEST_F(ProgramFixture, ThirtyTwoBitFramesKeepTheirValues)
{
    ZYL_REQUIRE_TOOL("oiiotool");
    // The rule of the pixel conversion from float: the grey 0.5 is half the full scale, to within
    // the rounding, and the white bars and the opaque alpha are the full scale itself.
    const double full = 4294967295.0;
    const double half = 2147483648.0;
    const std::pair<const char*, size_t> types[] = {{"av_image_type_l_u32", 1},
                                                    {"av_image_type_la_u32", 2},
                                                    {"av_image_type_rgb_u32", 3},
                                                    {"av_image_type_rgba_u32", 4}};
    for (const std::string extension : {"tif", "exr"})
    {
        for (const auto& type : types)
        {
            SCOPED_TRACE(extension + " " + type.first);
            const std::string fileName = dir.file(std::string(type.first) + "." + extension);
            const auto result = run({"-frame_count", "1", "-size", "160 90", "-type", type.first, fileName});
            ASSERT_EQ(0, result.exitCode) << result.out;
            const auto pixels = FormatTest::dumpOIIO(fileName);
            ASSERT_EQ(160u * 90u, pixels.size());
            // LA and RGBA hold the drawing's alpha, which is opaque.
            const bool alpha = 2 == type.second || 4 == type.second;
            size_t wrong = 0;
            for (const auto& pixel : pixels)
            {
                ASSERT_EQ(type.second, pixel.values.size());
                const bool bar = isBar(pixel.x, pixel.y, 90, 0);
                for (size_t c = 0; c < type.second; ++c)
                {
                    const double want = bar || (alpha && c + 1 == type.second) ? full : half;
                    wrong += std::abs(pixel.values[c] - want) > 1.0;
                }
            }
            EXPECT_EQ(0u, wrong);
        }
    }
}

TEST_F(ProgramFixture, LuminanceAlphaFramesAreOpaque)
{
    ZYL_REQUIRE_TOOL("oiiotool");
    // Every LA type in every format that stores an alpha, with the full scale of the type that the
    // format's writer stores it as (PNG has 8 and 16 bits; TIFF keeps the type, halves as floats; EXR
    // stores floats and 32-bit integers).
    struct Case
    {
        const char* type;
        const char* extension;
        double full;
    };
    const Case cases[] = {
        {"av_image_type_la_u8", "png", 255.0},         {"av_image_type_la_u16", "png", 65535.0},
        {"av_image_type_la_u32", "png", 65535.0},      {"av_image_type_la_f16", "png", 65535.0},
        {"av_image_type_la_f32", "png", 65535.0},      {"av_image_type_la_u8", "tif", 255.0},
        {"av_image_type_la_u16", "tif", 65535.0},      {"av_image_type_la_u32", "tif", 4294967295.0},
        {"av_image_type_la_f16", "tif", 1.0},          {"av_image_type_la_f32", "tif", 1.0},
        {"av_image_type_la_u8", "exr", 1.0},           {"av_image_type_la_u16", "exr", 1.0},
        {"av_image_type_la_u32", "exr", 4294967295.0}, {"av_image_type_la_f16", "exr", 1.0},
        {"av_image_type_la_f32", "exr", 1.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.type) + " " + c.extension);
        const std::string fileName = dir.file(std::string(c.type) + "." + c.extension);
        const auto result = run({"-frame_count", "1", "-size", "160 90", "-type", c.type, fileName});
        ASSERT_EQ(0, result.exitCode) << result.out;
        // The values as stored: oiiotool would otherwise multiply the grey by the alpha it finds.
        const auto pixels = FormatTest::dumpOIIO(fileName, "--iconfig oiio:UnassociatedAlpha 1");
        ASSERT_EQ(160u * 90u, pixels.size());
        size_t wrongGrey = 0;
        size_t wrongAlpha = 0;
        for (const auto& pixel : pixels)
        {
            ASSERT_EQ(2u, pixel.values.size());
            const bool bar = isBar(pixel.x, pixel.y, 90, 0);
            // The grey 0.5 becomes 127 or 128 of 255 in an 8-bit buffer.
            wrongGrey += std::abs(pixel.values[0] / c.full - (bar ? 1.0 : .5)) > (bar ? 1e-6 : .005);
            wrongAlpha += std::abs(pixel.values[1] / c.full - 1.0) > 1e-6;
        }
        EXPECT_EQ(0u, wrongGrey);
        EXPECT_EQ(0u, wrongAlpha);
    }
}

TEST_F(ProgramFixture, FrameCountsAtTheEdges)
{
    // One frame: no step between the first and the last hand-over, so 0 % and then 100 %. A name without
    // a number is the one file.
    auto result = run({"-frame_count", "1", "-size", "16 9", dir.file("still.png")});
    EXPECT_EQ(0, result.exitCode);
    EXPECT_EQ("0%\n100%\n", result.out);
    EXPECT_EQ("", result.err);
    EXPECT_TRUE(std::filesystem::exists(dir.file("still.png")));

    // Two frames: halfway after the first hand-over, never past 100 %.
    result = run({"-frame_count", "2", "-size", "16 9", dir.file("two.0001.png")});
    EXPECT_EQ(0, result.exitCode);
    EXPECT_TRUE(result.out == "0%\n100%\n" || result.out == "0%\n50%\n100%\n") << result.out;

    // Nothing to write, so nothing is left to do; the writer stops at once. Also options after the output
    // name, and the last value winning.
    result = run({"-frame_count", "3", dir.file("none.0001.dpx"), "-frame_count", "000"});
    EXPECT_EQ(0, result.exitCode);
    EXPECT_EQ("100%\n", result.out);
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.0001.dpx")));
}

TEST_F(ProgramFixture, CommandLineFailures)
{
    const std::string noValue = ": Cannot parse the argument\n";
    struct Case
    {
        std::vector<std::string> words;
        std::string out;
    };
    const std::vector<Case> cases = {
        {{"-version"}, "2.0.6\n"},
        {{"-h"}, usage},
        {{}, usage},
        {{"-version", "-h"}, "2.0.6\n" + usage},
        {{"-frame_count"}, "ERROR: -frame_count" + noValue},
        {{"out.dpx", "-size"}, "ERROR: -size" + noValue},
        {{"-type"}, "ERROR: -type" + noValue},
        {{"-time_units"}, "ERROR: -time_units" + noValue},
        // The sentence, naming the option and its value.
        {{"-type", "rgb_u16", "out.dpx"}, "ERROR: -type \"rgb_u16\": Cannot parse the value\n"},
        {{"-time_units", "xyz", "out.dpx"}, "ERROR: -time_units \"xyz\": Cannot parse the value\n"},
        {{"-size", "3840", "2160", "out.dpx"}, "ERROR: -size \"3840\": Cannot parse the value\n"},
        // Only a whole number of frames in range, never the part of one that a number reader takes.
        {{"-frame_count", "abc", "out.dpx"}, "ERROR: -frame_count \"abc\": Cannot parse the value\n"},
        {{"-frame_count", "-5", "out.dpx"}, "ERROR: -frame_count \"-5\": Cannot parse the value\n"},
        {{"-frame_count", "3x", "out.dpx"}, "ERROR: -frame_count \"3x\": Cannot parse the value\n"},
        {{"-frame_count", "2.5", "out.dpx"}, "ERROR: -frame_count \"2.5\": Cannot parse the value\n"},
        {{"-frame_count", "2147483648", "out.dpx"},
         "ERROR: -frame_count \"2147483648\": Cannot parse the value\n"},
        {{"-frame_count", "99999999999", "out.dpx"},
         "ERROR: -frame_count \"99999999999\": Cannot parse the value\n"},
        {{"-frame_count", "", "out.dpx"}, "ERROR: -frame_count \"\": Cannot parse the value\n"},
        {{"-size", "65535 1", dir.file("out.0001.ppm")},
         "ERROR: -size \"65535 1\", -type av_image_type_rgba_u8: The OpenGL frame buffer cannot be "
         "initialized.\n"},
        {{"-type", "av_image_type_none", dir.file("out.0001.ppm")},
         "ERROR: -size \"1920 1080\", -type av_image_type_none: The OpenGL frame buffer cannot be "
         "initialized.\n"},
        // A mistyped option is not taken for a second output name.
        {{"-framecount", "3", "out.dpx"}, "ERROR: -framecount: Unknown option; -h lists the options.\n"},
        {{"out.dpx", "-foo"}, "ERROR: -foo: Unknown option; -h lists the options.\n"},
        {{"out.dpx", "other.dpx"}, "ERROR: Only one output file name may be given.\n"},
        {{dir.file("out.0001.xyz")},
         "ERROR: " + dir.file("out.0001.xyz") + ": The file cannot be written.\n"},
    };
    for (const auto& c : cases)
    {
        const auto result = run(c.words);
        EXPECT_EQ(1, result.exitCode) << result.out;
        EXPECT_EQ(c.out, result.out);
        EXPECT_EQ("", result.err);
    }
}

TEST_F(ProgramFixture, SizesThatCannotBeTaken)
{
    // Each is refused with the option's own text before anything is rendered.
    const std::vector<std::string> words = {"70000 10",
                                            "10 70000",
                                            "3840",
                                            "3840x2160",
                                            "-5 10",
                                            "10 +5",
                                            "0 10",
                                            "10 0",
                                            "1 2 3",
                                            "12abc 4",
                                            "4 12abc",
                                            "",
                                            "99999999999999999999 1"};
    for (const auto& word : words)
    {
        SCOPED_TRACE(word);
        const auto result = run({"-size", word, dir.file("out.0001.ppm")});
        EXPECT_EQ(1, result.exitCode);
        EXPECT_EQ("ERROR: -size \"" + word + "\": Cannot parse the value\n", result.out);
        EXPECT_EQ("", result.err);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.0001.ppm")));

    // White space around and between the two numbers is no fault.
    const auto result = run({"-frame_count", "1", "-size", " 16\t 9 ", dir.file("spaced.ppm")});
    EXPECT_EQ(0, result.exitCode) << result.out;
    EXPECT_TRUE(std::filesystem::exists(dir.file("spaced.ppm")));
}

TEST_F(ProgramFixture, WriterFailureEndsTheProgramWithTheSystemsReason)
{
    // A small file system that the frames fill, where this process may make one.
    const std::string small = dir.mkdir("small");
    const bool mounted = 0 == ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k");
    // Also when an assertion ends the test early.
    const std::shared_ptr<void> unmount(nullptr,
                                        [&](void*)
                                        {
                                            if (mounted)
                                            {
                                                ::umount(small.c_str());
                                            }
                                        });
    dir.mkdir("d.0001.tif");
    struct Case
    {
        std::string output;
        std::vector<std::string> options;
        std::string error;
    };
    std::vector<Case> cases = {
        {dir.file("missing/out.0001.dpx"), {}, ": The file cannot be opened. No such file or directory"},
        {dir.file("missing/out.0001.exr"), {}, ": The file cannot be opened. No such file or directory"},
        {dir.file(std::string(300, 'a') + ".0001.ppm"),
         {},
         ": The file cannot be opened. File name too long"},
        {dir.file("d.0001.tif"), {}, ": The file cannot be opened. Is a directory"},
    };
    if (mounted)
    {
        cases.push_back({small + "/full.0001.tif",
                         {"-size", "1920 1080", "-type", "av_image_type_rgb_u16"},
                         ": A scanline cannot be written. No space left on device"});
    }
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.output);
        std::vector<std::string> words = {"-frame_count", "5", "-size", "16 9", c.output};
        words.insert(words.end(), c.options.begin(), c.options.end());
        const auto result = run(words);
        EXPECT_EQ(1, result.exitCode);
        EXPECT_EQ("", result.err);
        const auto lines = TestUtil::splitLines(result.out);
        ASSERT_FALSE(lines.empty());
        // The writer's own text, after the systems have ended (the log is complete by then).
        EXPECT_EQ("ERROR: " + c.output + c.error, lines.back());
        EXPECT_THAT(TestUtil::readFile(logFile()), HasSubstr("zyl::Core::Animation::System exiting..."));
    }
    if (mounted)
    {
        EXPECT_TRUE(zyl::Test::listFolder(small).empty());
    }
    else
    {
        GTEST_SKIP() << "no file system could be mounted to fill: the full disk is not tried";
    }
}

TEST_F(ProgramFixture, FileSizeLimitEndsAsAClearErrorAndLeavesNoHiddenFile)
{
    // Far below one frame, and below what the audio back ends ask for at start-up.
    fileSizeLimit = 1 << 20;
    const std::string output = dir.file("f.0001.exr");
    auto result = run({"-frame_count", "2", "-size", "1920 1080", "-type", "av_image_type_rgba_f16", output});
    EXPECT_EQ(0, result.signal);
    EXPECT_EQ(1, result.exitCode);
    const auto lines = TestUtil::splitLines(result.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.back(), StartsWith("ERROR: " + output + ": "));
    EXPECT_THAT(lines.back(), HasSubstr("File too large"));
    // A start-up that needs no sound goes on under the limit, and small frames are written.
    result = run({"-frame_count", "2", "-size", "8 8", dir.file("p.0001.png")});
    EXPECT_EQ(0, result.signal);
    EXPECT_EQ(0, result.exitCode);
    EXPECT_EQ(std::vector<std::string>({"docs", "p.0001.png", "p.0002.png", "stderr", "stdout"}),
              zyl::Test::listFolder(dir.path()));
}

TEST_F(ProgramFixture, PathLongerThanTheParserReadsIsWrittenWhole)
{
    // Folders deeper than the system's own path limit, made one at a time through descriptors.
    std::string folders = dir.path();
    int folder = ::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_NE(-1, folder);
    const std::string part(200, 'd');
    while (folders.size() < 4200)
    {
        ASSERT_EQ(0, ::mkdirat(folder, part.c_str(), 0755));
        const int next = ::openat(folder, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        folder = next;
        ASSERT_NE(-1, folder);
        folders += "/" + part;
    }
    const auto readAt = [&](const std::string& name)
    {
        std::string out;
        const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC);
        char buffer[4096];
        for (ssize_t size = 0; fd != -1 && (size = ::read(fd, buffer, sizeof(buffer))) > 0;)
            out.append(buffer, static_cast<size_t>(size));
        if (fd != -1)
            ::close(fd);
        return out;
    };
    // The name that a cut path would stand for holds a file of its own.
    const int old = ::openat(folder, "g.0001.dpx", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_NE(-1, old);
    ASSERT_EQ(3, ::write(old, "old", 3));
    ::close(old);
    const auto result = run({"-frame_count", "2", "-size", "16 9", folders + "/g.0001.dpxzzzz.0001.dpx"});
    EXPECT_EQ(0, result.exitCode) << result.out;
    EXPECT_EQ("old", readAt("g.0001.dpx"));
    EXPECT_FALSE(readAt("g.0001.dpxzzzz.0001.dpx").empty());
    EXPECT_FALSE(readAt("g.0001.dpxzzzz.0002.dpx").empty());
    ::close(folder);
}

TEST_F(ProgramFixture, MissingShaderIsReportedAsTheFileThatCannotBeOpened)
{
    // Resources with the texts but without the shaders.
    const std::string resources = dir.file("resources");
    std::filesystem::create_directories(resources + "/etc");
    std::filesystem::copy(std::string(ZYL_SOURCE_DIR) + "/etc/Text", resources + "/etc/Text");
    env.set("ZYL_RESOURCE_PATH", resources);
    const auto result = run({"-frame_count", "2", "-size", "16 9", dir.file("out.0001.ppm")});
    EXPECT_EQ(1, result.exitCode);
    const auto lines = TestUtil::splitLines(result.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("ERROR: " + resources +
                  "/etc/Shaders/zylAVRender2DVertex.glsl: Cannot open file. No such file or directory",
              lines.back());
}

TEST_F(ProgramFixture, LogFileHoldsTheStartUpAndTheShutDown)
{
    const auto result = run({"-frame_count", "2", "-size", "16 9", dir.file("log.0001.ppm")});
    EXPECT_EQ(0, result.exitCode);
    // The audio libraries print nothing of their own.
    EXPECT_EQ("", result.err);

    const auto lines = TestUtil::splitLines(TestUtil::readFile(logFile()));
    const std::regex format("^[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4} "
                            "[ -~]{32,} \\| ((\\[Warning\\]|\\[ERROR\\]) )?");
    std::vector<std::string> texts;
    for (const auto& line : lines)
    {
        EXPECT_TRUE(std::regex_search(line, format)) << line;
        const auto text = TestUtil::withoutTime(line);
        texts.push_back(text.substr(text.find_first_not_of(' ')));
    }
    const auto find = [&texts](const std::string& text)
    { return std::find(texts.begin(), texts.end(), text) - texts.begin(); };
    const auto npos = static_cast<long>(texts.size());

    // The systems in their tick order, the AV systems after the core ones.
    const std::vector<std::string> systems = {"zyl::Core::TimerSystem",
                                              "zyl::Core::ResourceSystem",
                                              "zyl::Core::LogSystem",
                                              "zyl::Core::TextSystem",
                                              "zyl::Core::CoreSystem",
                                              "zyl::Core::Animation::System",
                                              "zyl::AV::AVSystem",
                                              "zyl::AV::GLFW::System",
                                              "zyl::AV::OCIO::System",
                                              "zyl::AV::IO::System",
                                              "zyl::AV::Font::System",
                                              "zyl::AV::ThumbnailSystem",
                                              "zyl::AV::Render::ShaderSystem",
                                              "zyl::AV::Render2D::Render",
                                              "zyl::AV::Render3D::Render",
                                              "zyl::AV::Audio::System",
                                              "zyl::Scene::SceneSystem",
                                              "zyl::Scene::IO::System"};
    for (size_t i = 0; i < systems.size(); ++i)
    {
        const std::string text = "zyl::Core::Context | Tick system #" + std::to_string(i) + ": " + systems[i];
        EXPECT_NE(npos, find(text)) << text;
    }
    EXPECT_NE(npos, find("zyl::Core::Context | Application: zyl_test_pattern"));
    EXPECT_NE(npos, find("zyl::AV::Audio::System | RtAudio version: 5.2.0"));

    // Shut-down: the GLFW system outlives the systems that draw with it, and the core systems outlive
    // every AV system.
    const auto exiting = [&find](const std::string& name)
    { return find(name + " | " + name + " exiting..."); };
    EXPECT_LT(exiting("zyl::AV::AVSystem"), exiting("zyl::AV::GLFW::System"));
    EXPECT_LT(exiting("zyl::AV::Render2D::Render"), exiting("zyl::AV::GLFW::System"));
    EXPECT_LT(exiting("zyl::AV::Render3D::Render"), exiting("zyl::AV::GLFW::System"));
    EXPECT_LT(exiting("zyl::AV::IO::System"), exiting("zyl::AV::GLFW::System"));
    EXPECT_LT(exiting("zyl::AV::Audio::System"), exiting("zyl::Core::CoreSystem"));
    EXPECT_LT(exiting("zyl::Core::CoreSystem"), exiting("zyl::Core::Animation::System"));
    EXPECT_NE(npos, exiting("zyl::Core::Animation::System"));

    // Words where words belong, not their keys.
    const std::regex textPath(std::string("^zyl::Core::Context \\|     Text: ") + ZYL_SOURCE_DIR +
                              "/etc/Text$");
    EXPECT_NE(npos, find("zyl::AV::IO::System |     Information: PNG images, read and written"));
    EXPECT_NE(npos,
              find("zyl::Scene::IO::System |     Information: Wavefront OBJ scenes: positions with optional "
                   "colours, texture coordinates, normals and polygon faces."));
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                            [](const std::string& text)
                            { return std::regex_search(text, std::regex("RAM: [0-9]+GB$")); }));
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                            [&textPath](const std::string& text)
                            { return std::regex_search(text, textPath); }));
}

TEST_F(ProgramFixture, ASoundServerThatDoesNotAnswerHoldsNothingUp)
{
    // A hung server, or a network one that went: it takes the connection and answers nothing. The
    // tool plays no sound, so it does not wait for it.
    zyl::Test::PulseServer server({"load-module module-null-sink sink_name=null1"});
    if (!server.isRunning())
    {
        GTEST_SKIP() << server.getError();
    }
    server.stop();
    env.set("PULSE_SERVER", server.getAddress());
    const auto result = run({"-frame_count", "2", "-size", "64 32", dir.file("hung.0001.ppm")});
    EXPECT_EQ(0, result.exitCode) << result.out << result.err;
    EXPECT_TRUE(std::filesystem::exists(dir.file("hung.0002.ppm")));
    EXPECT_NE(std::string::npos,
              TestUtil::readFile(logFile()).find(
                  "zyl::AV::Audio::System | [Warning] No answer from the audio back end Pulse after "));
}

TEST_F(ProgramFixture, ASoundServerWithoutAnOutputDeviceEndsNoRun)
{
    // The server of a headless box or a container: no sink, so no default one to name.
    zyl::Test::PulseServer server({});
    if (!server.isRunning())
    {
        GTEST_SKIP() << server.getError();
    }
    env.set("PULSE_SERVER", server.getAddress());
    const auto result = run({"-frame_count", "2", "-size", "64 32", dir.file("sinkless.0001.ppm")});
    EXPECT_EQ(0, result.exitCode) << "signal " << result.signal << ": " << result.out << result.err;
    EXPECT_TRUE(std::filesystem::exists(dir.file("sinkless.0002.ppm")));
    EXPECT_NE(std::string::npos, TestUtil::readFile(logFile()).find(
                                     "zyl::AV::Audio::System | [Warning] Audio back end Pulse is not "
                                     "used: its server has no output device (no default sink)"));
}

TEST_F(ProgramFixture, AJackLibraryThatBlocksSIGPIPEDoesNotKeepTheToolFromEnding)
{
    // JACK 2's library blocks SIGPIPE in the thread that asks it for devices; the tool's main thread
    // keeps it, so a reader that goes (`| head -1`) still ends the tool.
    env.set("LD_PRELOAD", ZYL_JACK_STAND_IN);
    env.set("ZYL_TEST_JACK_STAND_IN", "block_sigpipe");
    // A sanitized program otherwise wants its runtime first of the libraries.
    const char* asanOptions = getenv("ASAN_OPTIONS");
    env.set("ASAN_OPTIONS", std::string(asanOptions ? asanOptions : "") + ":verify_asan_link_order=0");
    const std::string folder = dir.mkdir("piped");
    const pid_t pid =
        start({"-frame_count", "600", "-size", "64 32", folder + "/piped.0001.ppm"}, Output::Pipe);
    ASSERT_GT(pid, 0);
    char c = 0;
    while (::read(outPipe, &c, 1) == 1 && c != '\n')
    {
    }
    ::close(outPipe);
    outPipe = -1;
    const auto result = finish(pid);
    EXPECT_EQ(SIGPIPE, result.signal) << "exit code " << result.exitCode;
    EXPECT_LT(zyl::Test::listFolder(folder).size(), 600U);
}

TEST_F(ProgramFixture, LogConsoleCopiesOnlyLogLines)
{
    const auto result = run({"-log_console", "-frame_count", "0", dir.file("console.0001.ppm")});
    EXPECT_EQ(0, result.exitCode);
    EXPECT_EQ("100%\n", result.out);
    const std::string log = TestUtil::readFile(logFile());
    ASSERT_FALSE(result.err.empty());
    // Lines written before the option was seen are in the file only; every later one is in both.
    ASSERT_LE(result.err.size(), log.size());
    EXPECT_EQ(log.substr(log.size() - result.err.size()), result.err);
    EXPECT_NE(std::string::npos, result.err.find("zyl::AV::Audio::System exiting..."));
}

namespace
{
//! The hidden files of the frames in writing in the folder.
size_t countHidden(const std::string& folder)
{
    const auto names = zyl::Test::listFolder(folder);
    return static_cast<size_t>(
        std::count_if(names.begin(), names.end(), [](const std::string& name) { return '.' == name[0]; }));
}

//! Waits until several frames are in writing at one look.
bool waitForFramesInWriting(const std::string& folder)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end)
    {
        if (countHidden(folder) >= 2)
        {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}
} // namespace

TEST_F(ProgramFixture, InterruptedRunCompletesTheFramesInWritingAndLeavesNoTemporaryFile)
{
    // SIGPIPE as a reader that went away sends it (`| head -1`): the same as SIGTERM.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, 0})
    {
        SCOPED_TRACE(0 == signal ? "pipe closed" : strsignal(signal));
        const std::string folder = dir.file("interrupted" + std::to_string(signal));
        std::filesystem::create_directories(folder);
        // Frames that take a while to write, far more of them than are written before the signal.
        const pid_t pid = start({"-frame_count", "10000", "-size", "1920 1080", "-type",
                                 "av_image_type_rgba_f32", folder + "/out.0001.exr"},
                                0 == signal ? Output::Pipe : Output::File);
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(waitForFramesInWriting(folder));
        if (0 == signal)
        {
            // The first line read, the reader goes: the next line raises SIGPIPE.
            char c = 0;
            while (::read(outPipe, &c, 1) == 1 && c != '\n')
            {
            }
            ::close(outPipe);
            outPipe = -1;
        }
        else
        {
            kill(pid, signal);
        }
        const auto result = finish(pid);
        // Ended by the signal itself, as a shell must see it to stop a loop over runs.
        EXPECT_EQ(0 == signal ? SIGPIPE : signal, result.signal) << "exit code " << result.exitCode;
        EXPECT_EQ("", result.err);

        // The frames handed over before the signal, without a gap, and nothing else; each one whole,
        // read back completely with the pattern of its number.
        const auto names = zyl::Test::listFolder(folder);
        EXPECT_GE(names.size(), 2U);
        for (size_t i = 0; i < names.size(); ++i)
        {
            SCOPED_TRACE(names[i]);
            char name[32];
            std::snprintf(name, sizeof(name), "out.%04zu.exr", i + 1);
            ASSERT_EQ(name, names[i]);
            const auto frames = readSequence(folder + "/" + names[i]);
            ASSERT_EQ(1U, frames.size());
            EXPECT_EQ(AV::Image::Size(1920, 1080), frames[0].info.size);
            EXPECT_EQ(0U, countWrongPixels(frames[0], static_cast<int>(i)));
        }
        std::filesystem::remove_all(folder);
    }
}

TEST_F(ProgramFixture, ClosedStandardDescriptorsDoNotHoldTheRun)
{
    // Without standard output the X connection would take its number and the progress lines; the
    // run would never end.
    const pid_t pid =
        start({"-frame_count", "3", "-size", "16 9", dir.file("closed.0001.ppm")}, Output::Closed);
    const auto result = finish(pid);
    EXPECT_EQ(0, result.exitCode) << "ended by signal " << result.signal;
    EXPECT_EQ("", result.err);
    for (const char* name : {"closed.0001.ppm", "closed.0002.ppm", "closed.0003.ppm"})
    {
        EXPECT_TRUE(std::filesystem::is_regular_file(dir.file(name))) << name;
    }
}
