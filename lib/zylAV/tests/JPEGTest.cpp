/*
 * Tests reading and writing JPEG files against three references: the images that were written,
 * fixture files coded directly with libjpeg, and ImageMagick's decoding where that tool is
 * installed. The usual path is to write or build a file in a temporary directory, read it back
 * with readInfo() or readImage(), and compare the information, pixels, description and warnings.
 * Because the format is lossy, pixels are compared with a tolerance and the sources are smooth.
 * Failures are compared as text that starts with the file name, and warnings gather in a list the
 * caller passes in.
 */
#include <zylAV/IO/JPEG/JPEG.h>
#include <zylAV/IO/JPEG/JPEGRead.h>
#include <zylAV/IO/JPEG/JPEGWrite.h>

#include "FormatTools.h"

#include <gmock/gmock.h>

#include <cstdio>

#include <jpeglib.h>

#include <algorithm>
#include <cstdlib>

using namespace zyl;
using namespace zyl::AV;
using namespace zyl::FormatTest;

namespace
{
// A fixture file made with libjpeg itself.
struct JpegFixture
{
    // The test cases fill this structure by position, so the order of the members matters to them.
    int width = 16;
    int height = 16;
    int components = 3;
    // The colour space of the rows handed to the library; the next member is the one the file
    // stores. Where they differ, as with RGB and YCbCr, libjpeg converts while it compresses.
    J_COLOR_SPACE inSpace = JCS_RGB;
    J_COLOR_SPACE fileSpace = JCS_YCbCr;
    std::vector<std::string> comments;
    bool progressive = false;
    // When not empty, this replaces the library's own choice of scans.
    std::vector<jpeg_scan_info> scans;
    // Stops after the headers, leaving a file that announces an image but holds none of its data.
    bool headerOnly = false;
};

// Returns void because ASSERT_TRUE needs that. A failure to open the file ends only this function;
// the calling test goes on and fails at its own checks.
void writeFixture(const std::string& fileName, const JpegFixture& fixture)
{
    FILE* f = fopen(fileName.c_str(), "wb");
    ASSERT_TRUE(f);
    jpeg_compress_struct jpeg = {};
    jpeg_error_mgr error = {};
    // The error handler has to be in place before the compressor is created, since creation itself
    // may report an error. The standard handler ends the process on an error, so a fixture with
    // impossible settings stops the whole test program.
    jpeg.err = jpeg_std_error(&error);
    jpeg_create_compress(&jpeg);
    unsigned char* memory = nullptr;
    unsigned long memorySize = 0;
    // A headers-only file goes through memory, where the bytes produced so far can be picked up
    // without finishing the image. The library allocates that buffer and leaves it to the caller
    // to free.
    if (fixture.headerOnly)
        jpeg_mem_dest(&jpeg, &memory, &memorySize);
    else
        jpeg_stdio_dest(&jpeg, f);
    jpeg.image_width = JDIMENSION(fixture.width);
    jpeg.image_height = JDIMENSION(fixture.height);
    jpeg.input_components = fixture.components;
    jpeg.in_color_space = fixture.inSpace;
    // The order counts: the defaults are derived from the input colour space set above, and would
    // overwrite a file colour space or quality chosen earlier. The progressive script further down
    // depends in turn on the final colour space.
    jpeg_set_defaults(&jpeg);
    jpeg_set_colorspace(&jpeg, fixture.fileSpace);
    jpeg_set_quality(&jpeg, 95, TRUE);
    if (fixture.progressive)
        jpeg_simple_progression(&jpeg);
    if (!fixture.scans.empty())
    {
        // The library keeps only the pointer, so the fixture's vector must stay unchanged until
        // compression has ended.
        jpeg.scan_info = fixture.scans.data();
        jpeg.num_scans = int(fixture.scans.size());
    }
    jpeg_start_compress(&jpeg, TRUE);
    // Comment markers can be written only between the start of compression and the first row of
    // pixels.
    for (const auto& comment : fixture.comments)
        jpeg_write_marker(&jpeg, JPEG_COM, reinterpret_cast<const JOCTET*>(comment.data()),
                          unsigned(comment.size()));
    if (fixture.headerOnly)
    {
        // The first row makes the library write the frame and scan headers;
        // its data stays buffered until a whole row of blocks is in.
        std::vector<uint8_t> row(size_t(fixture.width * fixture.components));
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&jpeg, rows, 1);
        // The library's write position gives the number of bytes produced. Aborting afterwards
        // drops the buffered row and adds no end marker, so the file really does stop behind its
        // headers.
        fwrite(memory, 1, size_t(jpeg.dest->next_output_byte - memory), f);
        jpeg_abort_compress(&jpeg);
        free(memory);
    }
    else
    {
        std::vector<uint8_t> row(size_t(fixture.width * fixture.components));
        for (int y = 0; y < fixture.height; ++y)
        {
            // In the first row the sample at index i is i * 5, so the second pixel begins with 5
            // times the component count. The test of component counts relies on this. Larger
            // values wrap at 256.
            for (size_t i = 0; i < row.size(); ++i)
                row[i] = uint8_t(i * 5 + size_t(y) * 3);
            JSAMPROW rows[] = {row.data()};
            jpeg_write_scanlines(&jpeg, rows, 1);
        }
        jpeg_finish_compress(&jpeg);
    }
    jpeg_destroy_compress(&jpeg);
    fclose(f);
}

// Smooth, so that the loss of the compression stays small.
std::shared_ptr<Image::Image> makeGradient(const Image::Info& info)
{
    // The values must not wrap, since a jump from 255 to 0 would be an edge that compresses badly.
    // The largest image used, 37 x 21 in RGB, peaks at 36 * 3 + 20 * 2 + 2 * 30 = 208.
    auto out = Image::Image::create(info);
    const uint8_t channels = Image::getChannelCount(info.type);
    for (uint16_t y = 0; y < info.size.h; ++y)
        for (uint16_t x = 0; x < info.size.w; ++x)
            for (uint8_t c = 0; c < channels; ++c)
                out->getData(y)[x * channels + c] = uint8_t(x * 3 + y * 2 + c * 30);
    return out;
}

// Starts from empty tags on each call, so nothing is left over from an earlier file. The
// placeholder tells a file without a description from one whose description is empty.
std::string readDescription(const std::string& fileName)
{
    Tags tags;
    IO::JPEG::readInfo(fileName, tags, nullptr);
    return tags.hasTag("Description") ? tags.getTag("Description") : "<none>";
}
} // namespace

TEST(JPEG, RoundTripOfEveryStoredTypeWithItsDescription)
{
    TempDir dir;
    for (auto type : {Image::Type::L_U8, Image::Type::RGB_U8})
    {
        SCOPED_TRACE(getLabel(type));
        const std::string fileName = dir.file("roundTrip.jpg");
        auto image = makeGradient(Image::Info(37, 21, type));
        std::vector<std::string> warnings;
        IO::JPEG::write(fileName, *image, 95, "abc", nullptr, warnings);
        EXPECT_TRUE(warnings.empty());

        const auto bytes = readFile(fileName);
        // A comment marker: its code, a big-endian length and the text. The length of 5 counts its
        // own two bytes and the three letters, so no terminating NUL is stored.
        const std::vector<uint8_t> marker = {0xFF, 0xFE, 0, 5, 'a', 'b', 'c'};
        EXPECT_NE(bytes.end(), std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end()));
        Tags tags;
        EXPECT_EQ(image->getInfo(), IO::JPEG::readInfo(fileName, tags, nullptr));
        EXPECT_EQ("abc", tags.getTag("Description"));

        auto read = IO::JPEG::readImage(fileName, nullptr, warnings);
        EXPECT_TRUE(warnings.empty());
        EXPECT_EQ("JPEG", read->getPluginName());
        // An allowance of 8 per sample covers the loss at quality 95.
        EXPECT_EQ(0U, countDifferences(samplesOf(*image, Order::Stored), samplesOf(*read, Order::Stored), 8));

        // The text is empty when the tool gives no answer; only the outside checks are then left
        // out for this type.
        const std::string text = identify(fileName);
        if (text.empty())
            continue;
        EXPECT_PRED2(contains, text, "Geometry: 37x21+0+0");
        EXPECT_PRED2(contains, text, "comment: abc");
        const auto magick = readImageMagick(fileName, rawFormat(Image::getChannelCount(type)), 8);
        // Both sides decode the same file here, so the compression loss cancels out and an
        // allowance of 1 for rounding is enough.
        EXPECT_EQ(0U, countDifferences(samplesOf(*read, Order::Stored), magick, 1));
    }
    // Comes last so that the checks which need no other tool have run by the time the test is
    // marked as skipped.
    if (!hasTool("identify"))
        GTEST_SKIP() << "ImageMagick is not installed: the files were not checked by another decoder";
}

TEST(JPEG, QualityAndEmptyDescription)
{
    TempDir dir;
    auto image = makeImage(Image::Info(64, 64, Image::Type::RGB_U8));
    std::vector<std::string> warnings;
    // Out of range is the library's to limit.
    for (int quality : {0, 10, 95, 1000})
        IO::JPEG::write(dir.file(std::to_string(quality) + ".jpg"), *image, quality, "", nullptr, warnings);
    EXPECT_TRUE(warnings.empty());
    EXPECT_LT(readFile(dir.file("10.jpg")).size(), readFile(dir.file("95.jpg")).size());
    // libjpeg limits the quality to 1 to 100, so 1000 acts as 100 and still gives a larger file
    // than 95.
    EXPECT_EQ(readFile(dir.file("95.jpg")).size() < readFile(dir.file("1000.jpg")).size(), true);

    const auto bytes = readFile(dir.file("95.jpg"));
    // Within compressed data a 0xFF byte is followed by a zero or a restart code, so this pair
    // cannot turn up there by chance. An empty description must write no marker at all, not an
    // empty one.
    const std::vector<uint8_t> marker = {0xFF, 0xFE};
    EXPECT_EQ(bytes.end(), std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end()));
    EXPECT_EQ("<none>", readDescription(dir.file("95.jpg")));
}

// The option is stricter than write(), which takes 1000 and leaves the limiting to the library.
// The option text must be plain digits: signs, spaces, fractions, exponents and hexadecimal are
// refused, as are numbers above 100.
TEST(JPEG, QualityOptionIsAWholeNumberFrom0To100)
{
    const std::pair<const char*, int> accepted[] = {{"0", 0}, {"1", 1}, {"75", 75}, {"100", 100}};
    for (const auto& c : accepted)
    {
        IO::JPEG::Options options;
        fromJSON(picojson::value(picojson::object{{"Quality", picojson::value(c.first)}}), options);
        EXPECT_EQ(c.second, options.quality) << c.first;
    }
    for (const char* text : {"abc", "-5", "101", "1000", "", " 50", "50 ", "+50", "50.5", "5e1", "0x10"})
    {
        IO::JPEG::Options options;
        // A valid value that none of the texts contains, so the check after the exception shows
        // that a refused text leaves the option as it was.
        options.quality = 42;
        try
        {
            fromJSON(picojson::value(picojson::object{{"Quality", picojson::value(text)}}), options);
            ADD_FAILURE() << "no error for \"" << text << "\"";
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_STREQ("error_cannot_parse_the_value", e.what()) << text;
        }
        EXPECT_EQ(42, options.quality) << text;
    }
}

// A marker holds 65,533 bytes: a longer description is cut there, before a character
// that would be split, and the image is written.
TEST(JPEG, DescriptionLongerThanAMarkerIsCut)
{
    TempDir dir;
    const std::string fileName = dir.file("long.jpg");
    auto image = makeGradient(Image::Info(16, 8, Image::Type::RGB_U8));
    // "é" (two bytes) starts at byte 65,532 and would end one byte past the limit.
    const std::string description = std::string(65532, 'a') + "\xC3\xA9" + std::string(10000, 'b');
    // The first text is exactly as long as the limit and must come back whole. The second would
    // fill the limit with only half of its two-byte character, so it is cut one byte lower, to
    // 65,532.
    for (const auto& c : {std::make_pair(std::string(65533, 'x'), std::string(65533, 'x')),
                          std::make_pair(description, std::string(65532, 'a'))})
    {
        std::vector<std::string> warnings;
        IO::JPEG::write(fileName, *image, 90, c.first, nullptr, warnings);
        EXPECT_EQ(c.second, readDescription(fileName));
        std::string comment;
        if (runTool("identify -format '%c' '" + fileName + "'", &comment))
        {
            EXPECT_EQ(c.second, comment);
        }
        // A second decoder, where installed, confirms that the longest possible marker still
        // leaves a readable file.
        if (hasTool("djpeg"))
        {
            EXPECT_TRUE(runTool("djpeg '" + fileName + "' >/dev/null"));
        }
    }
}

// The type an image has to be converted to before writing. Deeper samples become 8-bit and alpha
// is dropped, as LA_U16 to L_U8 shows. None means there is no such type, which includes RGB_U10
// even though it has three colour channels.
TEST(JPEG, WriteTypes)
{
    const std::pair<Image::Type, Image::Type> cases[] = {
        {Image::Type::None, Image::Type::None},       {Image::Type::L_F32, Image::Type::L_U8},
        {Image::Type::LA_U16, Image::Type::L_U8},     {Image::Type::RGB_U10, Image::Type::None},
        {Image::Type::RGB_F16, Image::Type::RGB_U8},  {Image::Type::RGBA_U8, Image::Type::RGB_U8},
        {Image::Type::RGBA_F32, Image::Type::RGB_U8}, {Image::Type::Count, Image::Type::None}};
    for (const auto& i : cases)
        EXPECT_EQ(i.second, IO::JPEG::getWriteType(i.first)) << int(i.first);
}

TEST(JPEG, ReadsOneToThreeComponentsAndRefusesCMYK)
{
    TempDir dir;
    const std::string fileName = dir.file("variant.jpg");
    struct Case
    {
        const char* name;
        JpegFixture fixture;
        Image::Type type; //!< None: refused.
    };
    // The fixture's members in order: width, height, components, input space, file space,
    // comments, progressive, scans, headers only. Two components have no colour space of their own
    // in the library, hence JCS_UNKNOWN, and are read as luminance and alpha.
    const Case cases[] = {
        {"Grey", {16, 8, 1, JCS_GRAYSCALE, JCS_GRAYSCALE, {}, false, {}, false}, Image::Type::L_U8},
        {"TwoComponents", {16, 8, 2, JCS_UNKNOWN, JCS_UNKNOWN, {}, false, {}, false}, Image::Type::LA_U8},
        {"YCbCr", {16, 8, 3, JCS_RGB, JCS_YCbCr, {}, false, {}, false}, Image::Type::RGB_U8},
        {"StoredAsRGB", {16, 8, 3, JCS_RGB, JCS_RGB, {}, false, {}, false}, Image::Type::RGB_U8},
        {"Progressive", {16, 8, 3, JCS_RGB, JCS_YCbCr, {}, true, {}, false}, Image::Type::RGB_U8},
        {"CMYK", {16, 8, 4, JCS_CMYK, JCS_CMYK, {}, false, {}, false}, Image::Type::None},
        {"YCCK", {16, 8, 4, JCS_CMYK, JCS_YCCK, {}, false, {}, false}, Image::Type::None}};
    for (const auto& i : cases)
    {
        SCOPED_TRACE(i.name);
        writeFixture(fileName, i.fixture);
        std::vector<std::string> warnings;
        if (Image::Type::None == i.type)
        {
            // The four-component files are valid and libjpeg can decode them; the refusal comes
            // from the reader.
            EXPECT_EQ(fileName + ": error_unsupported_color_components",
                      errorOf([&] { IO::JPEG::readImage(fileName, nullptr, warnings); }));
            continue;
        }
        auto image = IO::JPEG::readImage(fileName, nullptr, warnings);
        EXPECT_TRUE(warnings.empty());
        EXPECT_EQ(Image::Info(16, 8, i.type), image->getInfo());
        // The fixture's first row, as the library coded it.
        EXPECT_NEAR(0, image->getData(0)[0], 6);
        // The first sample of the second pixel: 5, 10 or 15 for one, two or three components. It
        // would be wrong if the reader mistook the number of bytes per pixel.
        EXPECT_NEAR(uint8_t(i.fixture.components * 5), image->getData(0)[i.fixture.components], 6);
    }
}

TEST(JPEG, TheFirstCommentIsTheDescription)
{
    TempDir dir;
    const std::string fileName = dir.file("comments.jpg");
    JpegFixture fixture;
    // The length is given because a plain C string would end before the NUL. The second comment
    // must not replace the first or be joined to it.
    fixture.comments = {std::string("first\0", 6), "second"};
    writeFixture(fileName, fixture);
    // Taken as stored, a trailing NUL included.
    EXPECT_EQ(std::string("first\0", 6), readDescription(fileName));
    fixture.comments.clear();
    writeFixture(fileName, fixture);
    EXPECT_EQ("<none>", readDescription(fileName));
}

TEST(JPEG, RefusedAndDamagedFiles)
{
    TempDir dir;
    const std::string fileName = dir.file("bad.jpg");
    std::vector<std::string> warnings;

    // The error has three parts: the file name, the reader's own code and, where the library has
    // one, its message. A file that cannot be opened, as in the third check, has no message to
    // add.
    writeFile(fileName, {'G', 'I', 'F', '8', '9', 'a', 0, 0});
    EXPECT_THAT(errorOf([&] { IO::JPEG::readImage(fileName, nullptr, warnings); }),
                StartsWith(fileName + ": error_file_open Not a JPEG file"));
    writeFile(fileName, {});
    EXPECT_THAT(errorOf([&] { IO::JPEG::readImage(fileName, nullptr, warnings); }),
                StartsWith(fileName + ": error_file_open "));
    EXPECT_EQ(dir.file("missing.jpg") + ": error_file_open",
              errorOf([&] { IO::JPEG::readImage(dir.file("missing.jpg"), nullptr, warnings); }));

    // Gigabytes of pixels announced by a file of a few hundred bytes.
    JpegFixture huge{65500, 65500, 3, JCS_RGB, JCS_YCbCr, {}, false, {}, true};
    // The pixels would take 65500 * 65500 * 3 bytes, almost 12.9 billion. The expected error means
    // the reader compares such a claim with what the file holds and does not go on to decode it.
    writeFixture(fileName, huge);
    EXPECT_EQ(fileName + ": error_incomplete_file",
              errorOf([&] { IO::JPEG::readImage(fileName, nullptr, warnings); }));

    // Each band of coefficients refined bit by bit: valid, but far more scans
    // than any encoder writes; each costs a pass over the whole image.
    JpegFixture scans{16, 16, 1, JCS_GRAYSCALE, JCS_GRAYSCALE, {}, false, {}, false};
    // The members are the component count and indices, the first and last coefficient, then the
    // previous and the new bit position. This first scan sends the DC coefficient at full
    // precision, which has to come before any AC scan.
    scans.scans.push_back({1, {0}, 0, 0, 0, 0});
    for (int band = 1; band < 64; ++band)
    {
        // Each of the 63 AC coefficients starts at bit position 10 and is refined one bit at a
        // time down to 0. That makes 11 scans per coefficient, and 1 + 63 * 11 = 694 in all.
        scans.scans.push_back({1, {0}, band, band, 0, 10});
        for (int bit = 10; bit > 0; --bit)
            scans.scans.push_back({1, {0}, band, band, bit, bit - 1});
    }
    writeFixture(fileName, scans);
    EXPECT_EQ(fileName + ": error_file_open",
              errorOf([&] { IO::JPEG::readImage(fileName, nullptr, warnings); }));

    // A header cut short: the library reads past the end again and again, with a warning each
    // time, before it gives up; the error tells each warning once.
    writeFixture(fileName, JpegFixture());
    const auto whole = readFile(fileName);
    const std::string premature = ": error_file_open Premature end of JPEG file ";
    const std::string noImage = "JPEG datastream contains no image";
    // Where the data ends, the library may also find a marker where it expected none.
    const std::string extraneous = "Corrupt JPEG data: 1 extraneous bytes before marker 0xd9 ";
    // All three lengths end before the frame header, so the library never learns the image size
    // and reports that there is no image. The marker 0xd9 in the extra warning is the end-of-image
    // code.
    const std::vector<std::pair<size_t, std::string>> cuts = {{4, premature + extraneous + noImage},
                                                              {30, premature + extraneous + noImage},
                                                              {100, premature + noImage}};
    for (const auto& cut : cuts)
    {
        SCOPED_TRACE(cut.first);
        // Cut from the whole file each time, so the lengths do not build on one another.
        writeFile(fileName, std::vector<uint8_t>(whole.begin(), whole.begin() + long(cut.first)));
        EXPECT_EQ(fileName + cut.second, errorOf([&] { IO::JPEG::readImage(fileName, nullptr, warnings); }));
    }

    // Data that ends early is completed by the library, with a warning, also given once.
    auto bytes = whole;
    // Only the end of the compressed data may go: the headers must stay intact, or this would
    // become one of the failures above.
    bytes.resize(bytes.size() - 100);
    writeFile(fileName, bytes);
    // The list was also passed to the failing reads above, so it is emptied to hold only what this
    // read reports.
    warnings.clear();
    auto image = IO::JPEG::readImage(fileName, nullptr, warnings);
    EXPECT_EQ(Image::Info(16, 16, Image::Type::RGB_U8), image->getInfo());
    // An assertion rather than an expectation, because the next lines use the first element.
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ("Premature end of JPEG file", warnings[0]);
    EXPECT_EQ(1, std::count(warnings.begin(), warnings.end(), warnings[0]));
}

TEST(JPEG, WriteFailures)
{
    TempDir dir;
    auto image = makeImage(Image::Info(4, 4, Image::Type::RGB_U8));
    std::vector<std::string> warnings;
    // The directory does not exist, and the writer is expected to report that rather than create
    // it.
    const std::string missing = dir.file("missing/out.jpg");
    EXPECT_EQ(missing + ": error_file_open",
              errorOf([&] { IO::JPEG::write(missing, *image, 90, "", nullptr, warnings); }));
    // This Linux device can be opened but refuses all data for lack of space. So small a file
    // stays in the stream's buffer until the end, so the failure shows up only on closing;
    // ignoring the result of the close would lose it.
    EXPECT_THAT(errorOf([&] { IO::JPEG::write("/dev/full", *image, 90, "", nullptr, warnings); }),
                StartsWith("/dev/full: error_file_close "));

    // The library itself refuses an image without width, so its message follows the error code.
    auto empty = Image::Image::create(Image::Info(0, 4, Image::Type::RGB_U8));
    EXPECT_THAT(errorOf([&] { IO::JPEG::write(dir.file("empty.jpg"), *empty, 90, "", nullptr, warnings); }),
                StartsWith(dir.file("empty.jpg") + ": error_file_open "));
    // The writer does not drop alpha on its own: the image must already have the type that
    // getWriteType() gives.
    auto rgba = makeImage(Image::Info(4, 4, Image::Type::RGBA_U8));
    EXPECT_EQ(dir.file("rgba.jpg") + ": error_unsupported_image_type",
              errorOf([&] { IO::JPEG::write(dir.file("rgba.jpg"), *rgba, 90, "", nullptr, warnings); }));
}

using JPEGFromImageMagick = MagickFixtureTest;

TEST_P(JPEGFromImageMagick, ReadsAsImageMagickDecodesIt)
{
    const MagickFixture& c = GetParam();
    // JPEG stores no alpha, so the source is first flattened onto black. An empty name means the
    // fixture could not be made, and the assertion ends the test there.
    const std::string fileName = writeMagickFixture(c, ".jpg", "-background black -alpha remove -quality 90");
    ASSERT_FALSE(fileName.empty());
    Tags tags;
    EXPECT_EQ(Image::Info(13, 7, c.type), IO::JPEG::readInfo(fileName, tags, nullptr));
    std::vector<std::string> warnings;
    const auto image = IO::JPEG::readImage(fileName, nullptr, warnings);
    EXPECT_TRUE(warnings.empty());
    // The tolerance is on a 16-bit scale, where one 8-bit step is 257, since 255 * 257 = 65535.
    // Two steps are thus 514.
    EXPECT_EQ(0U, countImageMagickDifferences(*image, fileName, c.tolerance));
}

// Decoders may round the colour conversion and the upsampling of the chroma differently:
// two 8-bit steps.
INSTANTIATE_TEST_SUITE_P(
    JPEG, JPEGFromImageMagick,
    ::testing::Values(MagickFixture{"Grey", "-colorspace Gray", Image::Type::L_U8, 2 * 257},
                      MagickFixture{"RGB420", "-sampling-factor 2x2", Image::Type::RGB_U8, 2 * 257},
                      MagickFixture{"RGB444", "-sampling-factor 1x1", Image::Type::RGB_U8, 2 * 257},
                      MagickFixture{"Progressive", "-interlace JPEG", Image::Type::RGB_U8, 2 * 257}),
    CaseName());
