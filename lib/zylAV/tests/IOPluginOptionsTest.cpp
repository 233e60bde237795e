/*
 * Checks how the options of six image and movie plugins are read from JSON and written back, and
 * that they can be changed while readers are being made. The table of cases sends JSON text
 * through parsing, reading into default options and writing out again, then compares the resulting
 * text or the kind of exception. A further test looks at what is left in the options when reading
 * fails half way. The last one runs a thread that keeps switching a plugin between two settings
 * while the test's own thread makes readers and asks for the options.
 */
#include <zylAV/IO/DPX/DPX.h>
#include <zylAV/IO/FFmpeg/FFmpeg.h>
#include <zylAV/IO/JPEG/JPEG.h>
#include <zylAV/IO/OpenEXR/OpenEXR.h>
#include <zylAV/IO/PPM/PPM.h>
#include <zylAV/IO/TIFF/TIFF.h>
#include <zylAV/tests/IOTestUtil.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>

using namespace zyl;
using namespace zyl::AV;

namespace
{
// The parser returns its error as text, empty on success. Malformed JSON marks the test as failed
// but does not end it, so the caller still gets a value.
picojson::value parse(const std::string& text)
{
    picojson::value out;
    const std::string error = picojson::parse(out, text);
    EXPECT_EQ("", error) << text;
    return out;
}

//! Reads the JSON into the defaults of the options and gives the JSON form of the result.
template <typename T> std::string roundTrip(const std::string& json)
{
    // Starting from a default object means that members absent from the JSON show up in the result
    // with their defaults, which is how the cases with an empty object reveal them.
    T options;
    fromJSON(parse(json), options);
    return toJSON(options).serialize();
}

// The kinds are told apart by exception type. The JSON library reports a wrong type with
// std::runtime_error, while std::invalid_argument derives from std::logic_error, so neither
// handler can catch the other's error.
enum class Fails
{
    No,
    InvalidArgument, //!< Not an object, a label that is none of the table, a number reader's error.
    TypeMismatch,    //!< A member that is not a JSON string, as the JSON library reports it.
    OutOfRange
};

struct Case
{
    const char* name;
    // A function from text to text hides the options type, so that one table can hold cases for
    // different plugins.
    std::function<std::string(const std::string&)> apply;
    std::string json;
    Fails fails;
    // Compared character by character, so members must stand in key order, without spaces, and
    // with numbers written as strings.
    std::string result; //!< The JSON form afterwards, when it does not fail.
};

inline void PrintTo(const Case& value, std::ostream* out)
{
    *out << value.name;
}

class IOPluginOptions : public ::testing::TestWithParam<Case>
{
};

// Each of these names one instance of the template, which keeps the rows of the table short.
const auto dpx = roundTrip<IO::DPX::Options>;
const auto ppm = roundTrip<IO::PPM::Options>;
const auto jpeg = roundTrip<IO::JPEG::Options>;
const auto tiff = roundTrip<IO::TIFF::Options>;
const auto exr = roundTrip<IO::OpenEXR::Options>;
const auto ffmpeg = roundTrip<IO::FFmpeg::Options>;

// Shared by the table and the threaded test, so a changed default needs an edit in one place. The
// two raw strings join into one line of JSON.
const std::string exrDefaults =
    R"({"Channels":"exr_channel_grouping_known","Compression":"exr_compression_none",)"
    R"("DWACompressionLevel":"45","ThreadCount":"4"})";
} // namespace

// Each kind of failure has its own branch, because the message is checked for one of them and the
// exact family of the exception for another.
TEST_P(IOPluginOptions, ReadsTheJSONForm)
{
    const auto& c = GetParam();
    switch (c.fails)
    {
    case Fails::No:
        EXPECT_EQ(c.result, c.apply(c.json));
        break;
    case Fails::InvalidArgument:
        try
        {
            c.apply(c.json);
            // Reached when nothing was thrown. Without it, JSON that is wrongly accepted would
            // pass unnoticed.
            ADD_FAILURE() << "no error";
        }
        catch (const std::invalid_argument& e)
        {
            // The name of the case decides whether the message is checked. An error from
            // std::stoul carries the standard library's own wording, which differs between
            // platforms, so cases with Stoul in their name are held to the exception type alone.
            // Renaming such a case changes what is tested.
            if (std::string(c.name).find("Stoul") == std::string::npos)
            {
                EXPECT_STREQ("error_cannot_parse_the_value", e.what());
            }
        }
        break;
    case Fails::TypeMismatch:
        try
        {
            c.apply(c.json);
            ADD_FAILURE() << "no error";
        }
        catch (const std::invalid_argument&)
        {
            // Caught separately to give a clear message, since a std::invalid_argument would pass
            // by the handler below and leave the test as an unexpected exception.
            ADD_FAILURE() << "the JSON library's error was expected";
        }
        catch (const std::runtime_error&)
        {
        }
        break;
    case Fails::OutOfRange:
        EXPECT_THROW(c.apply(c.json), std::out_of_range);
        break;
    }
}

// The same mistake need not give the same error: a bare JSON number is a TypeMismatch for the JPEG
// Quality but an InvalidArgument for the ThreadCount of OpenEXR and FFmpeg. Members the options
// don't know, such as Other, are passed over and do not appear in the result. A negative FFmpeg
// ThreadCount, "-3", ends up as 0.
INSTANTIATE_TEST_SUITE_P(
    IO, IOPluginOptions,
    ::testing::Values(
        Case{"DPXDefaults", dpx, "{}", Fails::No,
             R"({"Endian":"dpx_endian_msb","Version":"dpx_version_2_0"})"},
        Case{"DPXBoth", dpx, R"({"Version":"dpx_version_1_0","Endian":"dpx_endian_auto","Other":1})",
             Fails::No, R"({"Endian":"dpx_endian_auto","Version":"dpx_version_1_0"})"},
        Case{"DPXUnknownLabel", dpx, R"({"Endian":"dpx_endian_big"})", Fails::InvalidArgument, ""},
        Case{"DPXNumberMember", dpx, R"({"Version":2})", Fails::TypeMismatch, ""},
        Case{"DPXArray", dpx, "[]", Fails::InvalidArgument, ""},
        Case{"PPMDefaults", ppm, "{}", Fails::No, R"({"Data":"ppm_type_binary"})"},
        Case{"PPMAscii", ppm, R"({"Data":"ppm_type_ascii"})", Fails::No, R"({"Data":"ppm_type_ascii"})"},
        Case{"PPMUnknownLabel", ppm, R"({"Data":"ppm_type_hex"})", Fails::InvalidArgument, ""},
        Case{"PPMArray", ppm, "[]", Fails::InvalidArgument, ""},
        Case{"JPEGDefaults", jpeg, "{}", Fails::No, R"({"Quality":"90"})"},
        Case{"JPEGQuality", jpeg, R"({"Quality":"75"})", Fails::No, R"({"Quality":"75"})"},
        Case{"JPEGTrailingLetter", jpeg, R"({"Quality":" 75x"})", Fails::InvalidArgument, ""},
        Case{"JPEGLetters", jpeg, R"({"Quality":"high"})", Fails::InvalidArgument, ""},
        Case{"JPEGTooLarge", jpeg, R"({"Quality":"99999999999"})", Fails::InvalidArgument, ""},
        Case{"JPEGNumberMember", jpeg, R"({"Quality":75})", Fails::TypeMismatch, ""},
        Case{"JPEGArray", jpeg, "[]", Fails::InvalidArgument, ""},
        Case{"TIFFDefaults", tiff, "{}", Fails::No, R"({"Compression":"tiff_compression_lzw"})"},
        Case{"TIFFPackBits", tiff, R"({"Compression":"tiff_compression_rle"})", Fails::No,
             R"({"Compression":"tiff_compression_rle"})"},
        Case{"TIFFUnknownLabel", tiff, R"({"Compression":"tiff_compression_zip"})", Fails::InvalidArgument,
             ""},
        Case{"OpenEXRDefaults", exr, "{}", Fails::No, exrDefaults},
        Case{"OpenEXRTwo", exr, R"({"Channels":"exr_channel_grouping_all","ThreadCount":"2"})", Fails::No,
             R"({"Channels":"exr_channel_grouping_all","Compression":"exr_compression_none",)"
             R"("DWACompressionLevel":"45","ThreadCount":"2"})"},
        Case{"OpenEXRUnknownLabel", exr, R"({"Channels":"exr_channel_grouping_some"})",
             Fails::InvalidArgument, ""},
        Case{"OpenEXRNumberThreadCount", exr, R"({"Compression":"exr_compression_zip","ThreadCount":5})",
             Fails::InvalidArgument, ""},
        Case{"OpenEXRNumberChannels", exr, R"({"Channels":1})", Fails::TypeMismatch, ""},
        Case{"FFmpegDefaults", ffmpeg, "{}", Fails::No, R"({"ThreadCount":"0"})"},
        Case{"FFmpegNegative", ffmpeg, R"({"ThreadCount":"-3"})", Fails::No, R"({"ThreadCount":"0"})"},
        Case{"FFmpegNumberMember", ffmpeg, R"({"ThreadCount":2})", Fails::InvalidArgument, ""},
        Case{"FFmpegStoulLetters", ffmpeg, R"({"ThreadCount":"many"})", Fails::InvalidArgument, ""},
        Case{"FFmpegString", ffmpeg, R"("x")", Fails::InvalidArgument, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Reading is not all or nothing: members are stored as they are met, and an exception leaves the
// earlier ones changed. A caller that needs the old values after a failure has to read into a
// copy.
TEST(IOPluginOptions, FailedMemberKeepsTheOnesReadBefore)
{
    // Keys are read in their byte order: Compression before ThreadCount.
    IO::OpenEXR::Options exrOptions;
    EXPECT_THROW(fromJSON(parse(R"({"Compression":"exr_compression_zip","ThreadCount":5})"), exrOptions),
                 std::invalid_argument);
    // The default is no compression, so ZIP can only have come from the JSON, stored before the
    // number given for ThreadCount was rejected.
    EXPECT_EQ(IO::OpenEXR::Compression::ZIP, exrOptions.compression);

    IO::DPX::Options dpxOptions;
    // Endian sorts before Version, so LSB replaces the default MSB before the unknown label
    // throws.
    EXPECT_THROW(fromJSON(parse(R"({"Endian":"dpx_endian_lsb","Version":"bad"})"), dpxOptions),
                 std::invalid_argument);
    EXPECT_EQ(IO::DPX::Endian::LSB, dpxOptions.endian);
}

namespace
{
using IOPluginOptionsThreads = Test::IOContextTest;
} // namespace

// The options change on one thread while another makes readers, which take a copy of them, and
// asks for their JSON form, as the thumbnail worker and a settings page do: each reader and each
// answer sees one whole setting.
TEST_F(IOPluginOptionsThreads, SetWhileReadersAreMade)
{
    const struct
    {
        std::shared_ptr<IO::IPlugin> plugin;
        std::string extension;
        std::string a; //!< Each as the plugin gives it back.
        // Repeats the defaults that the table above expects for the type, so a plugin that starts
        // out with them gives a matching answer even before the setter's first call.
        std::string b;
    } cases[] = {
        {IO::DPX::Plugin::create(context), ".dpx",
         R"({"Endian":"dpx_endian_lsb","Version":"dpx_version_1_0"})",
         R"({"Endian":"dpx_endian_msb","Version":"dpx_version_2_0"})"},
        {IO::PPM::Plugin::create(context), ".ppm", R"({"Data":"ppm_type_ascii"})",
         R"({"Data":"ppm_type_binary"})"},
        {IO::JPEG::Plugin::create(context), ".jpg", R"({"Quality":"50"})", R"({"Quality":"90"})"},
        {IO::TIFF::Plugin::create(context), ".tif", R"({"Compression":"tiff_compression_rle"})",
         R"({"Compression":"tiff_compression_lzw"})"},
        {IO::OpenEXR::Plugin::create(context), ".exr",
         R"({"Channels":"exr_channel_grouping_all","Compression":"exr_compression_zip",)"
         R"("DWACompressionLevel":"45","ThreadCount":"4"})",
         exrDefaults},
        {IO::FFmpeg::Plugin::create(context), ".mov", R"({"ThreadCount":"2"})", R"({"ThreadCount":"0"})"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.plugin->getPluginName());
        // Both settings are parsed before the thread starts, so the loop only hands them over and
        // the switches follow each other quickly.
        const picojson::value a = parse(c.a);
        const picojson::value b = parse(c.b);
        // Written by this thread and read by the setter, hence atomic: with a plain bool this
        // would be a data race, and the loop might never see the change.
        std::atomic<bool> done{false};
        std::thread setter(
            [&]
            {
                // Even rounds set b and odd ones a, beginning with b. The loop has no count of its
                // own and runs until the readers below are finished.
                for (size_t i = 0; !done; ++i)
                {
                    c.plugin->setOptions(i % 2 ? a : b);
                }
            });
        // Nothing here creates this file: the test is about making the reader, which copies the
        // options, and not about what it reads.
        const Core::FileSystem::FileInfo fileInfo(
            Core::FileSystem::Path(logDir.file("missing" + c.extension)), false);
        for (int i = 0; i < 200; ++i)
        {
            // Checks that do not end the test are needed while the setter runs. Returning early
            // would destroy a thread that has not been joined, which terminates the program.
            EXPECT_TRUE(c.plugin->read(fileInfo, IO::ReadOptions()));
            const std::string options = c.plugin->getOptions().serialize();
            // Comparing the whole text catches a mix of the two settings: for DPX, dpx_endian_lsb
            // together with dpx_version_2_0 equals neither.
            EXPECT_TRUE(options == c.a || options == c.b) << options;
        }
        done = true;
        // The thread refers to the flag, both settings and the plugin by reference, so it must
        // have ended before this round's variables go out of scope.
        setter.join();
    }
}
