/*
 * Runs the PNG, JPEG and TIFF plugins end to end: files made by the write functions are read back
 * through each plugin's reader, and its information, tags and first image are compared with the
 * source. A second test covers failure, where an unreadable file gives an error through the
 * reader's future, while a truncated JPEG gives an image and a log entry. The fixture supplies the
 * context that the plugins need and a scratch folder.
 */
#include <zylAV/IO/JPEG/JPEG.h>
#include <zylAV/IO/JPEG/JPEGWrite.h>
#include <zylAV/IO/PNG/PNG.h>
#include <zylAV/IO/PNG/PNGWrite.h>
#include <zylAV/IO/TIFF/TIFF.h>
#include <zylAV/IO/TIFF/TIFFWrite.h>
#include <zylAV/IO/IIO.h>
#include <zylAV/tests/IOTestUtil.h>

#include "FormatTools.h"

#include <zylCore/FileInfo.h>

#include <gmock/gmock.h>

#include <tiffio.h>

using namespace zyl;
using namespace zyl::AV;
using ::testing::Contains;

namespace
{
class CodecPluginTest : public Test::IOContextTest
{
protected:
    zyl::Test::TempDir dir;
};
} // namespace

TEST_F(CodecPluginTest, ReadersDeliverInformationTagsAndImages)
{
    auto image = FormatTest::makeImage(Image::Info(8, 4, Image::Type::RGB_U8));
    std::vector<std::string> warnings;
    Tags tags;
    tags.setTag("Description", "abc");

    const std::string png = dir.file("a.png");
    IO::PNG::write(png, *image, nullptr, warnings);
    const std::string jpeg = dir.file("a.jpg");
    IO::JPEG::write(jpeg, *image, 90, "abc", nullptr, warnings);
    const std::string tiff = dir.file("a.tif");
    IO::TIFF::write(tiff, *image, COMPRESSION_LZW, tags, nullptr);

    const std::pair<std::shared_ptr<IO::IPlugin>, std::string> cases[] = {
        {IO::PNG::Plugin::create(context), png},
        {IO::JPEG::Plugin::create(context), jpeg},
        {IO::TIFF::Plugin::create(context), tiff}};
    for (const auto& i : cases)
    {
        SCOPED_TRACE(i.first->getPluginName());
        const auto result = readFirst(*i.first, i.second);
        EXPECT_EQ(i.second, result.first.fileName);
        ASSERT_EQ(1U, result.first.video.size());
        EXPECT_EQ(image->getInfo(), result.first.video[0].info);
        // The description went into the JPEG as an argument and into the TIFF as a tag, but the
        // PNG was written without one, so its tags have to be empty.
        EXPECT_EQ(i.first->getPluginName() == "PNG" ? Tags() : tags, result.first.tags);
        ASSERT_TRUE(result.second);
        EXPECT_EQ(i.first->getPluginName(), result.second->getPluginName());
        EXPECT_EQ(image->getInfo(), result.second->getInfo());
    }
}

TEST_F(CodecPluginTest, ReaderErrorsAndWarnings)
{
    auto plugin = IO::JPEG::Plugin::create(context);
    const std::string bad = dir.file("bad.jpg");
    FormatTest::writeFile(bad, {'n', 'o'});
    auto reader = plugin->read(Core::FileSystem::FileInfo(Core::FileSystem::Path(bad)), IO::ReadOptions());
    // The read call itself does not report the failure; it is thrown when the future's result is
    // fetched.
    EXPECT_THAT(FormatTest::errorOf([&] { reader->getInfo().get(); }),
                ::testing::StartsWith(bad + ": " + text("error_file_open") + " "));
    reader.reset();

    // A file that ends early is read, and what the library said of it is logged.
    auto image = FormatTest::makeImage(Image::Info(16, 16, Image::Type::RGB_U8));
    std::vector<std::string> warnings;
    const std::string cut = dir.file("cut.jpg");
    IO::JPEG::write(cut, *image, 90, "", nullptr, warnings);
    auto bytes = FormatTest::readFile(cut);
    // Drops the end marker along with the last of the image data. The JPEG library then supplies
    // an end of its own and warns instead of failing.
    bytes.resize(bytes.size() - 50);
    FormatTest::writeFile(cut, bytes);
    EXPECT_TRUE(readFirst(*plugin, cut).second);
    plugin.reset();
    EXPECT_THAT(endAndReadLog("JPEG"), Contains(::testing::HasSubstr(cut + ": Premature end of JPEG file")));
}
