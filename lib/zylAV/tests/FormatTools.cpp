/*
 * Makes image files by hand or with command-line programs, decodes them, and reduces both sides to
 * flat lists of integers that can be compared. samplesOf turns an image into channel values, pixel
 * by pixel with the top row first, and the ImageMagick, oiiotool and ffmpeg readers bring a tool's
 * output into the same interleaved order, so countDifferences can match them index by index. The
 * tools are run through runTool, and they exchange files with the tests in the one scratch folder
 * behind tempPath. A tool that fails to decode a file is recorded as a test failure, not thrown,
 * and the helper then goes on with whatever output it got.
 */
#include "FormatTools.h"

#include <zylCore/tests/PeerCommand.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace zyl::FormatTest
{
// Places each byte at its own shift, so the result does not depend on the byte order of the
// machine: 12 34 (hex) read with n = 2 gives 0x1234 for MSB and 0x3412 for LSB. n may be at most
// 8, the width of the result. Reading past the end throws std::out_of_range, because at() checks
// each offset.
uint64_t getN(const std::vector<uint8_t>& data, size_t offset, size_t n, Core::Memory::Endian endian)
{
    uint64_t out = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const size_t shift = Core::Memory::Endian::MSB == endian ? (n - 1 - i) * 8 : i * 8;
        out |= uint64_t(data.at(offset + i)) << shift;
    }
    return out;
}

float getFloat(const std::vector<uint8_t>& data, size_t offset, Core::Memory::Endian endian)
{
    const uint32_t bits = get32(data, offset, endian);
    float out = 0.F;
    // Copying the bits keeps them exactly, NaN patterns included, and avoids reading an integer
    // through a float pointer.
    std::memcpy(&out, &bits, 4);
    return out;
}

std::string tempPath(const std::string& name)
{
    // Created at the first call and shared by all later ones, so the same name always gives the
    // same path and a second write to it replaces the first file.
    static const TempDir dir;
    return dir.file(name);
}

std::vector<uint8_t> readFile(const std::string& fileName)
{
    // A file that cannot be opened gives an empty vector, not an error.
    std::ifstream f(fileName, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& fileName, const std::vector<uint8_t>& data)
{
    std::ofstream f(fileName, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

std::vector<uint8_t>
writeThrough(const std::string& fileName,
             const std::function<void(const std::shared_ptr<Core::FileSystem::FileIO>&)>& write)
{
    {
        // The inner scope drops this handle before the file is read back below; the callback
        // should not keep a copy of it.
        auto io = Core::FileSystem::FileIO::create();
        io->open(fileName, Core::FileSystem::FileIO::Mode::Write);
        write(io);
    }
    return readFile(fileName);
}

std::string getLabel(AV::Image::Type type)
{
    std::stringstream s;
    s << type;
    return s.str();
}

std::shared_ptr<AV::Image::Image> makeImage(const AV::Image::Info& info, unsigned seed)
{
    auto out = AV::Image::Image::create(info);
    uint8_t* p = out->getData();
    // The i / 13 term breaks the 256-byte period that i * 7 alone would have: with seed 0, byte 0
    // is 0 and byte 256 is 19. The seed shifts the whole pattern by 31 a step.
    for (size_t i = 0; i < out->getDataByteCount(); ++i)
        p[i] = uint8_t((i * 7 + i / 13 + seed * 31) & 0xFF);
    return out;
}

void setCineonChannels(Bytes& b, size_t field, uint32_t value, size_t first, size_t end)
{
    for (size_t c = first; c < end; ++c)
    {
        // The descriptors are 28 bytes apart from offset 196, so field 4 of channel 1 lies at 228.
        // Field 2 is a single byte; writing four there would run over the field at 4.
        if (2 == field)
            b.put8(196 + 28 * c + field, static_cast<uint8_t>(value));
        else
            b.put32(196 + 28 * c + field, value);
    }
}

Bytes cineonFile(Core::Memory::Endian endian, uint32_t w, uint32_t h)
{
    // Starts as a header of 0xFF bytes, and only the fields set below get other values. The pixel
    // words follow from offset 2048, the same number that is stored at offset 4.
    Bytes b(2048, 0xFF, endian);
    // Stored in the file's byte order like the other numbers, so a little-endian file begins with
    // D7 5F 2A 80, which is how a reader can tell the order.
    b.put32(0, 0x802A5FD7);
    b.put32(4, 2048);
    b.put8(192, 0);
    b.put8(193, 3);
    setCineonChannels(b, 2, 10);
    setCineonChannels(b, 4, w);
    setCineonChannels(b, 8, h);
    b.put32(684, 0);
    b.put32(688, 0);
    b.put32(712, 0x80000000);
    b.put32(716, 0x80000000);
    for (uint32_t i = 0; i < w * h; ++i)
    {
        // One 32-bit word a pixel, each put32 growing the file by four bytes. The step changes all
        // four bytes of the word: pixel 1 is 0x13355779.
        b.put32(2048 + 4 * i, 0x12345678 + i * 0x01010101);
    }
    return b;
}

Bytes dpxFile(Core::Memory::Endian endian, uint8_t descriptor, uint8_t bitDepth, uint16_t packing, uint32_t w,
              uint32_t h)
{
    Bytes b(2048, 0xFF, endian);
    // putText ignores the byte order, so the reversed magic of a little-endian file has to be
    // spelled out.
    b.putText(0, MSB == endian ? "SDPX" : "XPDS");
    b.put32(4, 2048);
    b.put16(770, 1);
    b.put32(772, w);
    b.put32(776, h);
    b.put8(780 + 20, descriptor);
    b.put8(780 + 23, bitDepth);
    b.put16(780 + 24, packing);
    b.put16(780 + 26, 0);
    b.put32(780 + 32, 0);
    // Used only for the row size below: descriptor 6 has one channel, 51 has four, and any other
    // value is taken as three.
    const size_t channels = 6 == descriptor ? 1 : (51 == descriptor ? 4 : 3);
    // At 10 bits a pixel takes one 32-bit word whatever the descriptor. Other depths pack the
    // channels and round the row up to a multiple of four bytes: two 8-bit RGB pixels are 6 bytes,
    // stored as 8.
    const size_t rowBytes = 10 == bitDepth ? w * 4 : (w * channels * bitDepth / 8 + 3) / 4 * 4;
    // Must come before the loop, which fills only up to the current size. Rows are whole words, so
    // no pixel byte is left unset.
    b.grow(2048 + rowBytes * h);
    for (size_t i = 2048; i + 4 <= b.data.size(); i += 4)
    {
        b.put32(i, static_cast<uint32_t>(0x10203040 + i));
    }
    return b;
}

std::shared_ptr<AV::Image::Image> makeU10(uint16_t w, uint16_t h, Core::Memory::Endian endian)
{
    // The byte order goes into the layout only. makeImage writes the same bytes for either order,
    // so the channel values differ between them while the memory does not.
    return makeImage(
        AV::Image::Info(w, h, AV::Image::Type::RGB_U10, AV::Image::Layout(AV::Image::Mirror(), 4, endian)));
}

std::vector<uint8_t> pixelsOf(const AV::Image::Image& image)
{
    return std::vector<uint8_t>(image.getData(), image.getData() + image.getDataByteCount());
}

std::vector<uint32_t> samplesOf(const AV::Image::Image& image, Order order)
{
    std::vector<uint32_t> out;
    const AV::Image::Info& info = image.getInfo();
    const AV::Image::DataType dataType = AV::Image::getDataType(info.type);
    const size_t channelCount = AV::Image::getChannelCount(info.type);
    const bool msb = Core::Memory::Endian::MSB == info.layout.endian;
    // Stored order ignores the mirror flags, so the same image can give two different lists.
    const bool mirrorX = Order::Shown == order && info.layout.mirror.x;
    const bool mirrorY = Order::Shown == order && info.layout.mirror.y;
    for (uint16_t i = 0; i < info.size.h; ++i)
    {
        // With mirrorY and a height of 7, the first row returned is row 6 of memory.
        const uint8_t* row = image.getData(mirrorY ? info.size.h - 1 - i : i);
        for (uint16_t j = 0; j < info.size.w; ++j)
        {
            const size_t x = mirrorX ? info.size.w - 1 - j : j;
            switch (dataType)
            {
            case AV::Image::DataType::U8:
                for (size_t c = 0; c < channelCount; ++c)
                    out.push_back(row[x * channelCount + c]);
                break;
            case AV::Image::DataType::U16:
                for (size_t c = 0; c < channelCount; ++c)
                {
                    const uint8_t* p = row + (x * channelCount + c) * 2;
                    out.push_back(msb ? (p[0] << 8) | p[1] : p[0] | (p[1] << 8));
                }
                break;
            case AV::Image::DataType::U10:
            {
                const uint8_t* p = row + x * 4;
                const uint32_t v = msb ? (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]
                                       : (uint32_t(p[3]) << 24) | (p[2] << 16) | (p[1] << 8) | p[0];
                // The channels sit in the top 30 bits, red highest, and the lowest two bits are
                // dropped: the word 0x12345678 gives 72, 837 and 414.
                out.insert(out.end(), {(v >> 22) & 1023, (v >> 12) & 1023, (v >> 2) & 1023});
                break;
            }
            default:
                // The type is the same for all pixels, so this is reached at the first one and the
                // list returned is empty.
                ADD_FAILURE() << "no channel values for the type " << getLabel(info.type);
                return out;
            }
        }
    }
    return out;
}

std::vector<uint32_t> bigEndianSamples(const std::vector<uint8_t>& bytes, int depth)
{
    std::vector<uint32_t> out;
    if (8 == depth)
        return std::vector<uint32_t>(bytes.begin(), bytes.end());
    // Another depth fails the test, yet the bytes are still read as 16-bit pairs. An odd last byte
    // is left out.
    EXPECT_EQ(16, depth);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        out.push_back((uint32_t(bytes[i]) << 8) | bytes[i + 1]);
    return out;
}

std::vector<uint32_t> asRGBA16(const AV::Image::Image& image)
{
    const size_t channelCount = AV::Image::getChannelCount(image.getType());
    // 257 maps the 8-bit range exactly onto the 16-bit one, as 255 * 257 = 65535. Values of other
    // depths pass unchanged.
    const uint32_t scale = 8 == AV::Image::getBitDepth(image.getType()) ? 257 : 1;
    const std::vector<uint32_t> samples = samplesOf(image);
    std::vector<uint32_t> out;
    for (size_t i = 0; i + channelCount <= samples.size(); i += channelCount)
    {
        uint32_t v[4] = {0, 0, 0, 65535};
        for (size_t c = 0; c < channelCount; ++c)
            v[c] = samples[i + c] * scale;
        if (channelCount <= 2)
        {
            // Alpha has to be taken from v[1] before the next line overwrites it with grey. An
            // 8-bit grey and alpha pixel (10, 128) becomes 2570, 2570, 2570, 32896.
            v[3] = 2 == channelCount ? v[1] : 65535;
            v[1] = v[2] = v[0];
        }
        out.insert(out.end(), v, v + 4);
    }
    return out;
}

std::vector<uint32_t> scaleDown(const std::vector<uint32_t>& values, uint32_t max)
{
    std::vector<uint32_t> out;
    // Rounds to the nearest step instead of cutting off: 32768 with a max of 255 is about 127.5019
    // and gives 128.
    for (const auto v : values)
        out.push_back(static_cast<uint32_t>(std::lround(v * double(max) / 65535.0)));
    return out;
}

size_t countDifferences(const std::vector<uint32_t>& ours, const std::vector<uint32_t>& theirs,
                        uint32_t tolerance)
{
    // A size mismatch fails the test here but is not part of the returned count, which covers only
    // the values both lists have.
    EXPECT_EQ(theirs.size(), ours.size());
    size_t out = 0;
    for (size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i)
    {
        // Subtracting the smaller from the larger keeps the unsigned difference from wrapping
        // around.
        if (std::max(ours[i], theirs[i]) - std::min(ours[i], theirs[i]) > tolerance)
        {
            if (0 == out)
                ADD_FAILURE() << "value " << i << ": ours " << ours[i] << ", theirs " << theirs[i];
            ++out;
        }
    }
    return out;
}

bool runTool(const std::string& command, std::string* out)
{
    FILE* f = ::popen(Test::inCLocale(command + " 2>/dev/null").c_str(), "r");
    if (!f)
        return false;
    char buffer[4096];
    size_t n = 0;
    // Reads to the end even when the caller wants no output, so that the tool is not stopped by a
    // full or closed pipe. Output is appended, so out keeps what it held before.
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
    {
        if (out)
            out->append(buffer, n);
    }
    // pclose waits for the command, so its files are complete on return. The status is 0 only for
    // a normal exit with code 0.
    return 0 == ::pclose(f);
}

bool hasTool(const std::string& name)
{
    // Looks the name up in the shell without running the tool.
    return 0 == std::system(("command -v " + name + " >/dev/null 2>&1").c_str());
}

std::string missingTool(const std::string& name)
{
    struct Package
    {
        const char* tool;
        const char* what;
        const char* package;
    };
    const Package packages[] = {{"convert", "ImageMagick's convert", "imagemagick"},
                                {"identify", "ImageMagick's identify", "imagemagick"},
                                {"oiiotool", "OpenImageIO's oiiotool", "openimageio-tools"},
                                {"ffmpeg", "ffmpeg", "ffmpeg"},
                                {"setfacl", "setfacl", "acl"}};
    for (const auto& i : packages)
    {
        if (name == i.tool)
            return std::string(i.what) + " is not installed (Debian package " + i.package + ")";
    }
    return name + " is not installed";
}

std::string rawFormat(size_t channelCount)
{
    const char* formats[] = {"gray", "gray", "graya", "rgb", "rgba"};
    // A count above 4 fails the test, and the clamp below keeps the index inside the table. The
    // first entry makes a count of 0 read as "gray".
    EXPECT_LE(channelCount, 4U);
    return formats[std::min(channelCount, size_t(4))];
}

std::vector<uint8_t> gradient(uint16_t width, uint16_t height)
{
    std::vector<uint8_t> out;
    for (int i = 0; i < width * height * 3; ++i)
    {
        // Wraps modulo 65536: the first samples are 7 and 1407, stored as 00 07 and 05 7F. Since
        // 1400 is a multiple of 8, values start to repeat after 8192 samples, so a picture must
        // stay within that to have them all different.
        const uint16_t v = static_cast<uint16_t>(i * 1400 + 7);
        out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

bool writeImageMagick(const std::vector<uint8_t>& samples, const std::string& format, int width, int height,
                      int depth, const std::string& options, const std::string& output)
{
    // One fixed name is enough because convert has finished before this function returns; the next
    // call replaces the file.
    const std::string raw = tempPath("magickSource.raw");
    writeFile(raw, samples);
    // Raw samples have no header, so the size, depth and byte order must stand before the input
    // name for convert to read them.
    return runTool("convert -size " + std::to_string(width) + "x" + std::to_string(height) + " -depth " +
                   std::to_string(depth) + " -endian MSB " + format + ":'" + raw + "' " + options + " '" +
                   output + "'");
}

std::vector<uint32_t> readImageMagick(const std::string& fileName, const std::string& format, int depth)
{
    std::string out;
    EXPECT_TRUE(runTool("convert '" + fileName + "' -set colorspace sRGB -depth " + std::to_string(depth) +
                            " -endian MSB " + format + ":-",
                        &out))
        << fileName;
    return bigEndianSamples(std::vector<uint8_t>(out.begin(), out.end()), depth);
}

std::string identify(const std::string& fileName)
{
    std::string out;
    // Output printed before a failure is discarded, so a caller never sees a partial description.
    if (!runTool("identify -verbose '" + fileName + "'", &out))
        out.clear();
    return out;
}

std::string writeMagickFixture(const MagickFixture& fixture, const std::string& extension,
                               const std::string& options)
{
    const int w = 13;
    const int h = 7;
    std::vector<uint8_t> samples;
    // The four values are red, green, blue and alpha; pixel (1, 0) gets 5000, 65435, 99 and 61535.
    // For 13 x 7 all of them fit 16 bits, so a larger size would need other factors.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (const int v : {x * 5000 + y * 300, 65535 - y * 9000 - x * 100, (x * y * 1234 + 99) % 65536,
                                65535 - x * 4000 - y * 20})
            {
                samples.push_back(uint8_t(v >> 8));
                samples.push_back(uint8_t(v));
            }
    const std::string source = tempPath("magickSource.png");
    const std::string out = tempPath(fixture.name + extension);
    // The samples go through a PNG first, with colour type 6 forcing it to keep RGB and alpha. If
    // that step fails, the second convert is not run.
    if (!writeImageMagick(samples, "rgba", w, h, 16, "-define png:color-type=6", source) ||
        !runTool("convert '" + source + "' " + options + " " + fixture.options + " '" + out + "'"))
        return std::string();
    return out;
}

size_t countImageMagickDifferences(const AV::Image::Image& image, const std::string& fileName, int tolerance)
{
    // Both sides are brought to 16-bit RGBA first, so images of any channel count from 1 to 4 line
    // up with the tool's output.
    return countDifferences(asRGBA16(image), readImageMagick(fileName, "rgba", 16), uint32_t(tolerance));
}

std::string oiioPattern(int width, int height, int channelCount)
{
    const std::string size =
        " " + std::to_string(width) + "x" + std::to_string(height) + " " + std::to_string(channelCount);
    std::string one = "1";
    std::string zero = "0";
    for (int c = 1; c < channelCount; ++c)
    {
        one += ",1";
        zero += ",0";
    }
    // --mul multiplies the two pictures, keeping the noise where the checker is 1 and giving 0
    // elsewhere. Colours need one number a channel ("1,1,1" for three), and the fixed seed repeats
    // the same noise on each run.
    return "--pattern noise:type=uniform:min=0:max=1:seed=7" + size +
           " --pattern checker:width=16:height=8:color1=" + one + ":color2=" + zero + size + " --mul";
}

bool writeOIIO(const std::string& arguments, const std::string& fileName)
{
    // The arguments are left unquoted so that the shell splits them into separate options.
    return runTool("oiiotool " + arguments + " -o '" + fileName + "'");
}

OurRead
readOIIOFile(const std::string& name, const std::string& arguments,
             const std::function<std::shared_ptr<AV::Image::Image>(const std::vector<uint8_t>&)>& read)
{
    OurRead out;
    const std::string fileName = tempPath(name);
    if (!writeOIIO(arguments, fileName))
    {
        out.error = "oiiotool cannot write " + fileName;
        ADD_FAILURE() << out.error;
        return out;
    }
    // An error from the reader is only stored, not reported as a failure, so that a test can
    // expect it. The caller has to check the error text, because no comparison is made without an
    // image.
    out.error = errorOf([&] { out.image = read(readFile(fileName)); });
    if (out.image)
    {
        EXPECT_EQ(0U, countDifferences(samplesOf(*out.image), readOIIO(fileName)));
    }
    return out;
}

std::vector<DumpedPixel> dumpOIIO(const std::string& fileName, const std::string& options)
{
    std::string dump;
    EXPECT_TRUE(runTool("oiiotool " + options + " --dumpdata '" + fileName + "'", &dump)) << fileName;
    std::vector<DumpedPixel> out;
    std::istringstream lines(dump);
    std::string line;
    while (std::getline(lines, line))
    {
        // "    Pixel (x, y): 65535 0 0 (1 0 0)": the numbers, then the same as fractions.
        DumpedPixel pixel;
        int end = 0;
        // sscanf does not count %n, so it returns 2 even if the text after the coordinates does
        // not match. end then stays 0, which is why both are checked.
        if (std::sscanf(line.c_str(), " Pixel (%d, %d):%n", &pixel.x, &pixel.y, &end) != 2 || 0 == end)
            continue;
        std::istringstream values(line.substr(static_cast<size_t>(end)));
        double v = 0.0;
        while (values >> v)
            pixel.values.push_back(v);
        // 8-bit signed numbers are printed as characters: the scaled values are read on
        // their own.
        const size_t open = line.rfind('(');
        // The last bracket must lie after the coordinates, or a line without scaled values would
        // take the coordinates' own bracket. In "    Pixel (0, 0): 65535 0 0 (1 0 0)" end is 17
        // and the last bracket is at 28.
        if (open != std::string::npos && open > static_cast<size_t>(end))
        {
            std::istringstream scaled(line.substr(open + 1));
            while (scaled >> v)
                pixel.scaled.push_back(v);
        }
        out.push_back(pixel);
    }
    return out;
}

std::vector<uint32_t> readOIIO(const std::string& fileName)
{
    std::vector<uint32_t> out;
    for (const auto& pixel : dumpOIIO(fileName, "--iconfig oiio:UnassociatedAlpha 1"))
    {
        // The conversion cuts off fractions, so this suits files whose values are printed as
        // integers.
        for (const double v : pixel.values)
            out.push_back(static_cast<uint32_t>(v));
    }
    return out;
}

std::vector<uint32_t> readFFmpeg(const std::string& fileName, const std::string& pixelFormat)
{
    std::string data;
    EXPECT_TRUE(
        runTool("ffmpeg -v error -i '" + fileName + "' -f rawvideo -pix_fmt " + pixelFormat + " -", &data))
        << fileName;
    std::vector<uint32_t> samples;
    if ("rgb24" == pixelFormat || "rgba" == pixelFormat || "gray" == pixelFormat)
    {
        // char may be signed; without the cast to uint8_t the byte 0xFF could become 4294967295
        // instead of 255.
        for (const char c : data)
            samples.push_back(uint8_t(c));
    }
    else
    {
        // Any format not named above is read as 16-bit little-endian, so the caller must pass one
        // that stores its samples so.
        for (size_t i = 0; i + 1 < data.size(); i += 2)
            samples.push_back((uint32_t(uint8_t(data[i + 1])) << 8) | uint8_t(data[i]));
    }
    // These formats store whole planes in the order G, B, R. With two pixels the samples are G0 G1
    // B0 B1 R0 R1, and the first pixel is taken from indices 4, 0 and 2.
    if (0 == pixelFormat.compare(0, 4, "gbrp"))
    {
        const size_t plane = samples.size() / 3;
        std::vector<uint32_t> out;
        for (size_t i = 0; i < plane; ++i)
            out.insert(out.end(), {samples[2 * plane + i], samples[i], samples[plane + i]});
        return out;
    }
    return samples;
}
} // namespace zyl::FormatTest
