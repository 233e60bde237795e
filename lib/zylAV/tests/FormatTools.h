// What the image format tests share: hand-made file bytes, scratch files, test
// pictures and their channel values, decoding bytes through a format's header and
// image functions, the tables of valid and malformed files, reading a file through a
// plugin, and the other programs that write and decode files for comparison
// (ImageMagick, OpenImageIO's oiiotool, ffmpeg), each of which a test skips when it
// is missing.
#pragma once

#include <zylAV/IO/ByteSource.h>
#include <zylAV/IO/Cineon/CineonHeader.h>
#include <zylAV/IO/IIO.h>
#include <zylAV/IO/IO.h>
#include <zylAV/IO/RawImage.h>
#include <zylAV/Image/Image.h>

#include <zylCore/Context.h>
#include <zylCore/FileInfo.h>
#include <zylCore/FileIO.h>
#include <zylCore/Memory.h>
#include <zylCore/tests/TempDir.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

//! Skips the test when the command-line tool is not installed, naming the package that holds it.
#define ZYL_REQUIRE_TOOL(name)                                                                               \
    if (::zyl::FormatTest::hasTool(name))                                                                    \
    {                                                                                                        \
    }                                                                                                        \
    else                                                                                                     \
        GTEST_SKIP() << ::zyl::FormatTest::missingTool(name)

namespace zyl::FormatTest
{
using Test::TempDir;
// The matchers of error texts.
using ::testing::HasSubstr;
using ::testing::StartsWith;

const auto MSB = Core::Memory::Endian::MSB;
const auto LSB = Core::Memory::Endian::LSB;

//! File bytes built field by field at the format's offsets, in one byte order.
struct Bytes
{
    explicit Bytes(size_t size = 0, uint8_t fill = 0, Core::Memory::Endian endian = Core::Memory::Endian::MSB)
        : data(size, fill), endian(endian)
    {
    }

    std::vector<uint8_t> data;
    Core::Memory::Endian endian;

    void grow(size_t size)
    {
        if (data.size() < size)
        {
            data.resize(size, 0);
        }
    }

    void put8(size_t offset, uint8_t value)
    {
        grow(offset + 1);
        data[offset] = value;
    }

    void putN(size_t offset, uint64_t value, size_t n)
    {
        grow(offset + n);
        for (size_t i = 0; i < n; ++i)
        {
            const size_t shift = Core::Memory::Endian::MSB == endian ? (n - 1 - i) * 8 : i * 8;
            data[offset + i] = static_cast<uint8_t>(value >> shift);
        }
    }

    void put16(size_t offset, uint16_t value) { putN(offset, value, 2); }
    void put32(size_t offset, uint32_t value) { putN(offset, value, 4); }

    void putFloat(size_t offset, float value)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, 4);
        put32(offset, bits);
    }

    void putText(size_t offset, const std::string& value)
    {
        grow(offset + value.size());
        std::memcpy(data.data() + offset, value.data(), value.size());
    }
};

//! A number stored at the offset of file bytes.
uint64_t getN(const std::vector<uint8_t>& data, size_t offset, size_t n, Core::Memory::Endian endian);

inline uint32_t get32(const std::vector<uint8_t>& data, size_t offset,
                      Core::Memory::Endian endian = Core::Memory::Endian::MSB)
{
    return static_cast<uint32_t>(getN(data, offset, 4, endian));
}

inline uint16_t get16(const std::vector<uint8_t>& data, size_t offset,
                      Core::Memory::Endian endian = Core::Memory::Endian::MSB)
{
    return static_cast<uint16_t>(getN(data, offset, 2, endian));
}

float getFloat(const std::vector<uint8_t>& data, size_t offset,
               Core::Memory::Endian endian = Core::Memory::Endian::MSB);

inline std::string getText(const std::vector<uint8_t>& data, size_t offset, size_t size)
{
    return std::string(reinterpret_cast<const char*>(data.data() + offset), size);
}

//! A file in a folder of the test program's own, removed when the program ends.
std::string tempPath(const std::string& name);

std::vector<uint8_t> readFile(const std::string& fileName);
void writeFile(const std::string& fileName, const std::vector<uint8_t>& data);

//! The bytes of the file that the call writes through a file handle open on it.
std::vector<uint8_t>
writeThrough(const std::string& fileName,
             const std::function<void(const std::shared_ptr<Core::FileSystem::FileIO>&)>&);

//! The text of the exception that the call throws, or "" when it throws none.
template <typename F> std::string errorOf(F&& call)
{
    try
    {
        call();
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return std::string();
}

//! A predicate, so that a failure does not print the whole text.
inline bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

//! A malformed file of a table, named after the fault it shows, and the error text its read gives.
struct BadFile
{
    const char* name;
    std::vector<uint8_t> file;
    std::string error;
};

//! A change to the bytes of a valid file, named after the fault it makes, and the error text its
//! read gives ("" when the file is still read).
struct BadEdit
{
    const char* name;
    std::function<void(Bytes&)> edit;
    std::string error;
};

inline void PrintTo(const BadFile& value, std::ostream* out)
{
    *out << value.name;
}

inline void PrintTo(const BadEdit& value, std::ostream* out)
{
    *out << value.name;
}

//! A table of malformed files, each refused with its text.
class BadFileTest : public ::testing::TestWithParam<BadFile>
{
protected:
    template <typename Read> void expectRefused(Read&& read)
    {
        const BadFile& c = GetParam();
        EXPECT_EQ(c.error, errorOf([&] { read(c.file); }));
    }
};

//! A table of changes to a valid file, each giving its error text or none.
class BadEditTest : public ::testing::TestWithParam<BadEdit>
{
protected:
    template <typename Read> void expectResult(Bytes b, Read&& read)
    {
        GetParam().edit(b);
        EXPECT_EQ(GetParam().error, errorOf([&] { read(b.data); }));
    }
};

//! The name of a table's case, for the test's name.
struct CaseName
{
    template <typename T> std::string operator()(const ::testing::TestParamInfo<T>& info) const
    {
        return std::string(info.param.name);
    }
};

//! What a reader of header and pixels from a byte source gave for file bytes.
struct Decoded
{
    AV::IO::Info info;
    std::shared_ptr<AV::Image::Image> image;
};

//! Reads file bytes, named as the file name, through a format's header and image functions.
template <typename Storage> class SourceDecoder
{
public:
    SourceDecoder(std::string fileName,
                  AV::IO::Info (*readHeader)(AV::IO::ByteSource&, Storage&,
                                             const std::shared_ptr<Core::TextSystem>&),
                  std::shared_ptr<AV::Image::Image> (*readImage)(AV::IO::ByteSource&, const AV::IO::Info&,
                                                                 const Storage&,
                                                                 const std::shared_ptr<Core::TextSystem>&,
                                                                 const std::shared_ptr<AV::Image::Pool>&))
        : _fileName(std::move(fileName)), _readHeader(readHeader), _readImage(readImage)
    {
    }

    Decoded operator()(const std::vector<uint8_t>& bytes) const
    {
        AV::IO::MemorySource source(bytes.data(), bytes.size(), _fileName);
        Decoded out;
        Storage storage;
        out.info = _readHeader(source, storage, nullptr);
        out.image = _readImage(source, out.info, storage, nullptr, nullptr);
        return out;
    }

private:
    std::string _fileName;
    AV::IO::Info (*_readHeader)(AV::IO::ByteSource&, Storage&, const std::shared_ptr<Core::TextSystem>&);
    std::shared_ptr<AV::Image::Image> (*_readImage)(AV::IO::ByteSource&, const AV::IO::Info&, const Storage&,
                                                    const std::shared_ptr<Core::TextSystem>&,
                                                    const std::shared_ptr<AV::Image::Pool>&);
};

//! What a Cineon or DPX header read gave for file bytes, and the raw pixels after it.
struct CineonDecoded
{
    AV::IO::Info info;
    AV::IO::Cineon::ColorProfile profile;
    std::shared_ptr<AV::Image::Image> image;
};

//! Reads the bytes of a Cineon or DPX file, named as the file name, with the format's header read;
//! the profile starts as given, so that a test sees the read set it.
template <typename Header> class CineonDecoder
{
public:
    CineonDecoder(std::string fileName, AV::IO::Cineon::ColorProfile profile,
                  Header (*readHeader)(AV::IO::ByteSource&, AV::IO::Info&, AV::IO::Cineon::ColorProfile&,
                                       const std::shared_ptr<Core::TextSystem>&, bool*))
        : _fileName(std::move(fileName)), _profile(profile), _readHeader(readHeader)
    {
    }

    CineonDecoded operator()(const std::vector<uint8_t>& bytes) const
    {
        AV::IO::MemorySource source(bytes.data(), bytes.size(), _fileName);
        CineonDecoded out;
        out.profile = _profile;
        out.info.video.emplace_back();
        _readHeader(source, out.info, out.profile, nullptr, nullptr);
        out.image = AV::IO::readRawImage(source, out.info);
        return out;
    }

private:
    std::string _fileName;
    AV::IO::Cineon::ColorProfile _profile;
    Header (*_readHeader)(AV::IO::ByteSource&, AV::IO::Info&, AV::IO::Cineon::ColorProfile&,
                          const std::shared_ptr<Core::TextSystem>&, bool*);
};

//! A field of the Cineon channel descriptors from first up to end: at 2 the bit depth, at 4 the
//! width, at 8 the height.
void setCineonChannels(Bytes&, size_t field, uint32_t value, size_t first = 0, size_t end = 3);

//! A valid Cineon file: every field undefined but those that a reader needs.
Bytes cineonFile(Core::Memory::Endian, uint32_t w = 2, uint32_t h = 2);

//! A valid DPX file of one image element (RGB by default): every field undefined but those that a
//! reader needs.
Bytes dpxFile(Core::Memory::Endian, uint8_t descriptor = 50, uint8_t bitDepth = 10, uint16_t packing = 1,
              uint32_t w = 2, uint32_t h = 2);

//! A 10-bit RGB image, every word a different value, its words stored in the byte order.
std::shared_ptr<AV::Image::Image> makeU10(uint16_t w, uint16_t h, Core::Memory::Endian endian = MSB);

//! The error that a format's writeFile gives for a one-pixel 10-bit image carrying one tag,
//! without a text system ("" when it writes the file).
template <typename WriteFile, typename Options>
std::string tagWriteError(WriteFile writeFile, const Options& options, const std::string& fileName,
                          const std::string& tag, const std::string& value)
{
    auto image = makeU10(1, 1);
    AV::Tags tags;
    tags.setTag(tag, value);
    image->setTags(tags);
    const AV::IO::Info info;
    const AV::IO::WriteOptions writeOptions;
    std::vector<std::string> warnings;
    return errorOf([&] { writeFile(fileName, *image, options, {info, writeOptions, nullptr}, warnings); });
}

//! The pixel data as values of the type, as memory holds them.
template <typename T> std::vector<T> valuesOf(const AV::Image::Image& image)
{
    std::vector<T> out(image.getDataByteCount() / sizeof(T));
    std::memcpy(out.data(), image.getData(), out.size() * sizeof(T));
    return out;
}

std::string getLabel(AV::Image::Type);

//! Every byte a different function of its position and a seed, so that a
//! swapped channel, row or byte shows.
std::shared_ptr<AV::Image::Image> makeImage(const AV::Image::Info&, unsigned seed = 0);

//! The pixel bytes as stored.
std::vector<uint8_t> pixelsOf(const AV::Image::Image&);

//! A valid file of a table, named after what it shows, and the image that its read must give.
struct GoodFile
{
    const char* name;
    std::vector<uint8_t> file;
    AV::Image::Type type;
    uint16_t w;
    uint16_t h;
    AV::Image::Mirror mirror;
    std::vector<uint8_t> pixels; //!< As memory holds them.
};

inline void PrintTo(const GoodFile& value, std::ostream* out)
{
    *out << value.name;
}

//! A table of valid files, each read into the image it describes.
class GoodFileTest : public ::testing::TestWithParam<GoodFile>
{
protected:
    //! Checks what the reader decoded from the case's bytes, named as the file name: one video
    //! track of the case's image in rows of the alignment and the byte order, no tags, and the
    //! case's pixels in an image of the plugin.
    void expectDecoded(const Decoded& p, const std::string& fileName, const std::string& pluginName,
                       int alignment, Core::Memory::Endian endian)
    {
        const GoodFile& c = GetParam();
        ASSERT_EQ(1U, p.info.video.size());
        EXPECT_EQ(fileName, p.info.fileName);
        EXPECT_TRUE(p.info.tags.isEmpty());
        const AV::Image::Info& info = p.info.video[0].info;
        EXPECT_EQ(AV::Image::Info(c.w, c.h, c.type, AV::Image::Layout(c.mirror, alignment, endian)), info);
        EXPECT_EQ(info, p.image->getInfo());
        EXPECT_EQ(pluginName, p.image->getPluginName());
        EXPECT_EQ(c.pixels, pixelsOf(*p.image));
    }
};

enum class Order
{
    Shown,  //!< The top row first, each row from the left, as the layout's mirror says.
    Stored, //!< The rows as the memory holds them.
};

//! The channel values of an 8-, 10- or 16-bit image, as the integers of its type.
std::vector<uint32_t> samplesOf(const AV::Image::Image&, Order = Order::Shown);

//! The values of raw samples of the bit depth (8 or 16), 16-bit ones most significant byte first.
std::vector<uint32_t> bigEndianSamples(const std::vector<uint8_t>& bytes, int depth);

//! The image as shown, as 16-bit RGBA: grey repeated into red, green and blue,
//! a missing alpha opaque, 8-bit values scaled by 257.
std::vector<uint32_t> asRGBA16(const AV::Image::Image&);

//! 16-bit values scaled down to the full scale max.
std::vector<uint32_t> scaleDown(const std::vector<uint32_t>& values, uint32_t max);

//! How many values differ by more than the tolerance; the sizes must match, and
//! the first difference is reported.
size_t countDifferences(const std::vector<uint32_t>& ours, const std::vector<uint32_t>& theirs,
                        uint32_t tolerance = 0);

//! Runs a shell command, its error output dropped; true when it succeeds. Its
//! standard output goes to out.
bool runTool(const std::string& command, std::string* out = nullptr);

//! Whether a command-line tool can be run.
bool hasTool(const std::string& name);

//! Why a test that needs the tool is skipped.
std::string missingTool(const std::string& name);

//! The raw format of ImageMagick for samples of the channel count: "gray", "graya", "rgb", "rgba".
std::string rawFormat(size_t channelCount);

//! A source picture of known values: RGB samples, 16 bits each, most
//! significant byte first, every one different.
std::vector<uint8_t> gradient(uint16_t width, uint16_t height);

//! A file that ImageMagick's convert writes from raw samples of one of its raw
//! formats, of the bit depth (16-bit ones most significant byte first), with
//! the options between the source and the output name (which may start with a
//! coder, "pgm:"). False when convert fails.
bool writeImageMagick(const std::vector<uint8_t>& samples, const std::string& format, int width, int height,
                      int depth, const std::string& options, const std::string& output);

//! The channel values of a file as ImageMagick decodes it, top row first, in one
//! of its raw formats and 8 or 16 bits each. The colour space is set so that no
//! transfer function changes the values.
std::vector<uint32_t> readImageMagick(const std::string& fileName, const std::string& format = "rgb",
                                      int depth = 16);

//! The text `identify -verbose` prints, or "".
std::string identify(const std::string& fileName);

//! A file that ImageMagick writes from a picture of its own (13 x 7, every
//! channel running through its range at its own pace, alpha included): the
//! case and the options that make it.
struct MagickFixture
{
    const char* name;
    std::string options;  //!< Between the source and the output name.
    AV::Image::Type type; //!< What our reader must deliver.
    int tolerance = 0;    //!< In 16-bit steps: decoders of lossy files round differently.
};

inline void PrintTo(const MagickFixture& value, std::ostream* out)
{
    *out << value.name;
}

//! A table of such files; each case is skipped when ImageMagick is missing.
class MagickFixtureTest : public ::testing::TestWithParam<MagickFixture>
{
protected:
    void SetUp() override { ZYL_REQUIRE_TOOL("convert"); }
};

//! Writes the fixture's file with the extension; the options before the
//! fixture's own come first. "" when ImageMagick fails.
std::string writeMagickFixture(const MagickFixture&, const std::string& extension,
                               const std::string& options = std::string());

//! How many values of the image, as 16-bit RGBA, differ from ImageMagick's
//! decode of the file by more than the tolerance.
size_t countImageMagickDifferences(const AV::Image::Image&, const std::string& fileName, int tolerance);

//! The arguments of oiiotool for a picture of the size and channel count
//! that holds both long runs of one value and stretches of noise: noise
//! on a checker board of zeros.
std::string oiioPattern(int width, int height, int channelCount);

//! A file of oiiotool's pattern of a channel count in a data type, what our reader must deliver
//! for it and the error it gives instead ("" when it reads the file).
struct OIIOPatternCase
{
    const char* name;
    int channels;
    const char* dataType;
    AV::Image::Type type;
    std::string error = std::string();
};

//! A file that oiiotool writes from its arguments (a pattern and a data type, say).
bool writeOIIO(const std::string& arguments, const std::string& fileName);

//! What our reader gave for a file: the text of the error it threw ("" when
//! it threw none) and the image.
struct OurRead
{
    std::string error;
    std::shared_ptr<AV::Image::Image> image;
};

//! Reads a file that oiiotool writes from the arguments with our reader (from
//! the file's bytes), and checks the channel values of the image, as shown,
//! against oiiotool's decode.
OurRead
readOIIOFile(const std::string& name, const std::string& arguments,
             const std::function<std::shared_ptr<AV::Image::Image>(const std::vector<uint8_t>&)>& read);

//! A pixel of oiiotool's dump: its numbers as printed (for unsigned integer channels
//! the integers, not the scaled values in brackets after them).
struct DumpedPixel
{
    int x = 0;
    int y = 0;
    std::vector<double> values;
    std::vector<double> scaled; //!< The values in brackets: fractions of the full scale.
};

//! The pixels of oiiotool's reading of a file (with the options before it), in its
//! order; empty when it fails.
std::vector<DumpedPixel> dumpOIIO(const std::string& fileName, const std::string& options = std::string());

//! The channel values of an 8- or 16-bit file as oiiotool reads it, the top row
//! first. Alpha is left as stored: by default oiiotool would multiply the colour
//! of some formats by it.
std::vector<uint32_t> readOIIO(const std::string& fileName);

//! The samples of ffmpeg's own decode of a file in one of its raw pixel
//! formats: 8 bits a sample for "rgb24", "rgba" and "gray", 16 bits (little-endian)
//! otherwise; the planes of a "gbrp" format are put back into R, G, B order.
std::vector<uint32_t> readFFmpeg(const std::string& fileName, const std::string& pixelFormat);

//! What a plugin's reader gave for a file: the information (or its
//! error) and the first frame's image (null when that read failed).
struct PluginRead
{
    AV::IO::Info info;
    std::string error;
    std::shared_ptr<AV::Image::Image> image;
};

template <typename Plugin>
PluginRead readThroughPlugin(const std::shared_ptr<Core::Context>& context, const std::string& fileName)
{
    PluginRead out;
    auto plugin = Plugin::create(context);
    auto read = plugin->read(Core::FileSystem::FileInfo(Core::FileSystem::Path(fileName), false),
                             AV::IO::ReadOptions());
    try
    {
        out.info = read->getInfo().get();
    }
    catch (const std::exception& e)
    {
        out.error = e.what();
        return out;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end)
    {
        {
            std::lock_guard<std::mutex> lock(read->getMutex());
            auto& queue = read->getVideoQueue();
            if (queue.hasFrames())
            {
                out.image = queue.popFrame().image;
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return out;
}
} // namespace zyl::FormatTest
