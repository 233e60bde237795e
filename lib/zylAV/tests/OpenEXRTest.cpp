// The OpenEXR reader on files written with the OpenEXR library itself: channel
// layers, windows, pixel types, header attributes, refusals and damaged files;
// the writer's files read back by our reader, the library and OpenImageIO.
#include "FormatTools.h"

#include <zylAV/IO/OpenEXR/OpenEXR.h>
#include <zylAV/IO/OpenEXR/OpenEXRChunkRead.h>
#include <zylAV/IO/OpenEXR/OpenEXRLayer.h>
#include <zylAV/IO/OpenEXR/OpenEXRRead.h>
#include <zylAV/IO/OpenEXR/OpenEXRTags.h>
#include <zylAV/IO/OpenEXR/OpenEXRWrite.h>
#include <zylAV/IO/OpenEXR/OpenEXRZipBytes.h>
#include <zylAV/tests/IOTestUtil.h>

#include <zylAV/Image/Image.h>

#include <zylCore/FileInfo.h>
#include <zylCore/LogSystem.h>
#include <zylCore/ResourceSystem.h>
#include <zylCore/String.h>
#include <zylCore/TextSystem.h>

#include <OpenEXR/ImfDeepFrameBuffer.h>
#include <OpenEXR/ImfDeepScanLineOutputFile.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfMultiPartOutputFile.h>
#include <OpenEXR/ImfOutputPart.h>
#include <OpenEXR/ImfPartType.h>
#include <OpenEXR/ImfPreviewImage.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfStringVectorAttribute.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfRgbaFile.h>
#include <OpenEXR/ImfTiledOutputFile.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

using namespace zyl;
using namespace zyl::AV;
using namespace zyl::FormatTest;

namespace
{
// One channel for the library to write. The name is the full one, with its layer prefix if it has
// one. The defaults give a half channel with a sample in every pixel, which is why the tables
// below can write {"R"} or {"Y"} alone. A sampling of 2 in both directions stores one sample for a
// block of 2 × 2 pixels.
struct FixtureChannel
{
    std::string name;
    Imf::PixelType type = Imf::HALF;
    int xSampling = 1;
    int ySampling = 1;
};

// Both corners belong to the box, so box(0, 0, 7, 3) is 8 columns by 4 rows, and a width is max -
// min + 1. The corners may be negative: windows of an OpenEXR file need not start at (0, 0).
Imath::Box2i box(int minX, int minY, int maxX, int maxY)
{
    return Imath::Box2i(Imath::V2i(minX, minY), Imath::V2i(maxX, maxY));
}

//! A file to write with the library.
struct Fixture
{
    // A channel's position in this list is the index c that valueAt takes, so it fixes what the
    // channel holds. The library sorts channels by name in the file; code that reads back has to
    // go through indexOf and not through the file's order.
    std::vector<FixtureChannel> channels;
    Imath::Box2i display = box(0, 0, 7, 3);
    Imath::Box2i data = box(0, 0, 7, 3);
    Imf::Compression compression = Imf::ZIP_COMPRESSION;
    bool tiled = false;
    float pixelAspectRatio = 1.F;
    // Runs after write has set the compression and the channels and before the file is opened, so
    // a test can add attributes here. Changing the data window or the channels in it would not
    // reach the sample buffers, which write sizes from the fixture's own fields.
    std::function<void(Imf::Header&)> edit;

    // Searches for the exact full name. An unknown name is recorded as a test failure but still
    // returns 0, so the caller goes on comparing with the first channel's values instead of
    // stopping.
    size_t indexOf(const std::string& name) const
    {
        for (size_t i = 0; i < channels.size(); ++i)
            if (channels[i].name == name)
                return i;
        ADD_FAILURE() << "no channel " << name;
        return 0;
    }
};

//! What channel c (of up to eight) of a fixture holds at pixel (x, y): integers below 2048,
//! exact in every pixel type, different for every channel and for neighbouring pixels.
float valueAt(size_t c, int x, int y)
{
    // The second remainder keeps the inner term between 0 and 250 for negative coordinates too,
    // where C++ gives a negative remainder. At (-5, -3) the sum is -55 - 111 = -166, then (-166 +
    // 251) % 251 = 85, so channel 0 holds 86. Channels lie 256 apart, more than the inner term can
    // span, so two channels never share a value; the eighth ends at 1 + 1792 + 250 = 2043.
    return static_cast<float>(1 + c * 256 + ((x * 11 + y * 37) % 251 + 251) % 251);
}

// A half takes 2 bytes, the two other pixel types, FLOAT and UINT, take 4. The fixture buffers and
// the strides of their slices are computed from this number, so it has to agree with what store
// writes.
size_t byteCount(Imf::PixelType type)
{
    return Imf::HALF == type ? 2 : 4;
}

// Converts one value to the file's pixel type and copies its bytes, so the target needs no
// alignment. UINT takes the default branch and cuts off the fraction: a caller that wants distinct
// integers from small fractional values must scale them first, as writeChunkFixture does with a
// factor of 1000.
void store(Imf::PixelType type, float value, char* out)
{
    switch (type)
    {
    case Imf::HALF:
    {
        const half h(value);
        std::memcpy(out, &h, 2);
        break;
    }
    case Imf::FLOAT:
        std::memcpy(out, &value, 4);
        break;
    default:
    {
        const uint32_t u = static_cast<uint32_t>(value);
        std::memcpy(out, &u, 4);
        break;
    }
    }
}

//! Writes the pixels of the header's data window in scanlines, or in tiles when a tile width is given.
void writePixels(const std::string& fileName, Imf::Header& header, const Imf::FrameBuffer& frameBuffer,
                 int tileWidth, int tileHeight)
{
    // A tile width of 0 selects scanlines, and the tile height then has no effect. The tile
    // description must be in the header before the output file is constructed, as the library
    // writes the header when it opens the file. That is why the header comes by a reference that
    // can be changed.
    if (tileWidth > 0)
    {
        header.setTileDescription(Imf::TileDescription(tileWidth, tileHeight));
        Imf::TiledOutputFile out(fileName.c_str(), header);
        out.setFrameBuffer(frameBuffer);
        // The ranges of tiles include their last index, hence the - 1. One call covers the whole
        // file because the tile description keeps its default mode of a single resolution level.
        out.writeTiles(0, out.numXTiles() - 1, 0, out.numYTiles() - 1);
    }
    else
    {
        Imf::OutputFile out(fileName.c_str(), header);
        out.setFrameBuffer(frameBuffer);
        // The number is a count of rows, taken from the data window and not from the display
        // window. The slices of the frame buffer have to provide this many rows from the data
        // window's top.
        out.writePixels(header.dataWindow().max.y - header.dataWindow().min.y + 1);
    }
}

// Builds the header, then a buffer and a slice for each channel, and leaves the writing to
// writePixels. Every channel has a plane of its own, so each can have its own type and sampling.
// The origin and the size of the data window must be multiples of every channel's sampling, or the
// library refuses the header.
void write(const std::string& fileName, const Fixture& f)
{
    Imf::Header header(f.display, f.data, f.pixelAspectRatio);
    header.compression() = f.compression;
    for (const auto& c : f.channels)
        header.channels().insert(c.name, Imf::Channel(c.type, c.xSampling, c.ySampling));
    if (f.edit)
        f.edit(header);
    const int w = f.data.max.x - f.data.min.x + 1;
    const int h = f.data.max.y - f.data.min.y + 1;
    std::vector<std::vector<char>> samples(f.channels.size());
    Imf::FrameBuffer frameBuffer;
    for (size_t c = 0; c < f.channels.size(); ++c)
    {
        const auto& channel = f.channels[c];
        const size_t bytes = byteCount(channel.type);
        // Samples in a row and in a column of this channel, not pixels: a window of 8 × 4 pixels
        // at sampling 2 holds 4 × 2 samples. The division leaves no remainder as long as the
        // window's size is a multiple of the sampling.
        const int sw = w / channel.xSampling;
        const int sh = h / channel.ySampling;
        samples[c].resize(size_t(sw) * sh * bytes);
        // A subsampled channel takes the value of the pixel that carries the sample, in absolute
        // file coordinates. At sampling 2 its sample (1, 1) is therefore the value at two columns
        // and two rows from the window's corner, so full and subsampled channels follow the same
        // formula.
        for (int sy = 0; sy < sh; ++sy)
            for (int sx = 0; sx < sw; ++sx)
                store(
                    channel.type,
                    valueAt(c, f.data.min.x + sx * channel.xSampling, f.data.min.y + sy * channel.ySampling),
                    samples[c].data() + (size_t(sy) * sw + sx) * bytes);
        // The library finds a sample at base + (x / xSampling) * xStride + (y / ySampling) *
        // yStride with absolute coordinates, so the base has to be where pixel (0, 0) would lie.
        // For a window that starts at (-2, 0) with halves at sampling 1, that is 4 bytes after the
        // buffer's first byte. The sum is done in integers because the result can lie outside the
        // buffer.
        const intptr_t origin = reinterpret_cast<intptr_t>(samples[c].data()) -
                                intptr_t(f.data.min.x / channel.xSampling) * intptr_t(bytes) -
                                intptr_t(f.data.min.y / channel.ySampling) * intptr_t(sw * bytes);
        frameBuffer.insert(channel.name, Imf::Slice(channel.type, reinterpret_cast<char*>(origin), bytes,
                                                    sw * bytes, channel.xSampling, channel.ySampling));
    }
    // Tiles of 3 × 3 do not divide the default window of 8 × 4: the last column of tiles is 2
    // pixels wide and the last row 1 pixel high, so a tiled fixture covers the partial tiles at
    // the edges too.
    writePixels(fileName, header, frameBuffer, f.tiled ? 3 : 0, 3);
}

std::string writeFixture(const std::string& name, const Fixture& f)
{
    // A fixture written under a name used before replaces the earlier file. A test that needs two
    // files at the same time has to give them different names; a test that reads one before it
    // writes the next can reuse the name.
    const std::string fileName = tempPath(name);
    write(fileName, f);
    return fileName;
}

//! A scanline file of parts of half channels R, G and B, written by the library, whose channel c
//! of a part holds value(part, c, x, y).
void writeMultiPart(const std::string& fileName, size_t partCount, const Imath::Box2i& window,
                    const std::function<float(size_t part, size_t c, int x, int y)>& value)
{
    const int w = window.max.x - window.min.x + 1;
    const int h = window.max.y - window.min.y + 1;
    std::vector<Imf::Header> headers(partCount, Imf::Header(window, window));
    std::vector<std::vector<half>> pixels(partCount, std::vector<half>(size_t(w) * h * 3));
    for (size_t part = 0; part < partCount; ++part)
    {
        // The headers start as copies of one header and must differ in their names, as a
        // multi-part file needs a unique name and an explicit type for each part. All parts share
        // the window here, for both display and data.
        headers[part].setName("part" + std::to_string(part));
        headers[part].setType(Imf::SCANLINEIMAGE);
        headers[part].compression() = Imf::ZIP_COMPRESSION;
        for (const char* c : {"R", "G", "B"})
            headers[part].channels().insert(c, Imf::Channel(Imf::HALF));
        // The samples are interleaved, so index i is channel i % 3 of pixel i / 3. With w = 4,
        // index 17 is channel 2 of pixel 5, which lies at column 1 and row 1. The window's corner
        // is added so that value gets absolute coordinates.
        for (size_t i = 0; i < pixels[part].size(); ++i)
            pixels[part][i] = value(part, i % 3, window.min.x + int(i / 3) % w, window.min.y + int(i / 3) / w);
    }
    Imf::MultiPartOutputFile out(fileName.c_str(), headers.data(), int(partCount));
    for (size_t part = 0; part < partCount; ++part)
    {
        Imf::OutputPart outPart(out, int(part));
        Imf::FrameBuffer frameBuffer;
        const char* names[] = {"R", "G", "B"};
        // Three halves make a pixel of 6 bytes, which is the step between columns, and a row has w
        // of them. The base is the first pixel of the buffer without the shift that write applies,
        // so this helper needs a window that starts at (0, 0).
        for (size_t c = 0; c < 3; ++c)
            frameBuffer.insert(names[c], Imf::Slice(Imf::HALF, reinterpret_cast<char*>(pixels[part].data() + c),
                                                    6, size_t(w) * 6));
        outPart.setFrameBuffer(frameBuffer);
        outPart.writePixels(h);
    }
}

// Shorthand for channels of one type at full sampling. The order of the names is kept and becomes
// the index order that valueAt goes by, even where the library later lists the channels
// alphabetically.
std::vector<FixtureChannel> named(const std::vector<std::string>& names, Imf::PixelType type = Imf::HALF)
{
    std::vector<FixtureChannel> out;
    for (const auto& i : names)
        out.push_back({i, type});
    return out;
}

IO::OpenEXR::Options withChannels(IO::OpenEXR::Channels channels)
{
    IO::OpenEXR::Options out;
    out.channels = channels;
    return out;
}

// Starts from a default speed, drops whatever the reader puts there and passes an empty sequence.
// Tests that care about the frame rate or the sequence call IO::OpenEXR::readInfo themselves, so
// that they can look at the speed afterwards.
IO::Info readInfo(const std::string& fileName, const IO::OpenEXR::Options& options = IO::OpenEXR::Options())
{
    Core::Time::Speed speed;
    return IO::OpenEXR::readInfo(fileName, options, speed, Core::Frame::Sequence(), nullptr);
}

std::shared_ptr<Image::Image> readImage(const std::string& fileName, size_t layer = 0,
                                        const IO::OpenEXR::Options& options = IO::OpenEXR::Options())
{
    return IO::OpenEXR::readImage(fileName, options, layer, nullptr);
}

//! Component k of the image at column x and row y; exact for every data type.
double sampleAt(const Image::Image& image, int x, int y, size_t k)
{
    // Column and row count from the image's own corner, so callers subtract the minimum of the
    // display window first. A double holds every half, float and 32-bit integer without rounding.
    // The default branch reads four bytes as an unsigned integer, so images of 8- or 16-bit
    // integers must not be passed.
    const Image::Info& info = image.getInfo();
    const size_t channels = Image::getChannelCount(info.type);
    const size_t b = Image::getByteCount(Image::getDataType(info.type));
    const uint8_t* p = image.getData(static_cast<uint16_t>(y)) + (size_t(x) * channels + k) * b;
    switch (Image::getDataType(info.type))
    {
    case Image::DataType::F16:
    {
        half h;
        std::memcpy(&h, p, 2);
        return h;
    }
    case Image::DataType::F32:
    {
        float v = 0.F;
        std::memcpy(&v, p, 4);
        return v;
    }
    default:
    {
        uint32_t v = 0;
        std::memcpy(&v, p, 4);
        return v;
    }
    }
}

//! The first pixel that differs from the fixture (zero outside the data window), as text;
//! empty when every pixel of the display window matches.
std::string compare(const Image::Image& image, const Fixture& f, const std::vector<std::string>& channels)
{
    const Image::Info& info = image.getInfo();
    // The size is compared first because the loops below walk the display window and index the
    // image by it. With a smaller image they would read outside its data.
    if (info.size.w != f.display.max.x - f.display.min.x + 1 ||
        info.size.h != f.display.max.y - f.display.min.y + 1)
        return "size";
    for (int y = f.display.min.y; y <= f.display.max.y; ++y)
        for (int x = f.display.min.x; x <= f.display.max.x; ++x)
            for (size_t k = 0; k < channels.size(); ++k)
            {
                // Display and data window share one coordinate system, and the expected value
                // depends on the place in the file, not in the image. An image that is shifted by
                // a column or a row therefore fails, although it holds plausible values. A channel
                // is looked up just for pixels inside the data window.
                const bool inside =
                    x >= f.data.min.x && x <= f.data.max.x && y >= f.data.min.y && y <= f.data.max.y;
                const float expected = inside ? valueAt(f.indexOf(channels[k]), x, y) : 0.F;
                const double got = sampleAt(image, x - f.display.min.x, y - f.display.min.y, k);
                // Equality without a tolerance works since the fixture values are small integers
                // that half, float and unsigned integer all hold exactly. A fixture written with a
                // compression that changes values could not be compared this way; compareRgba and
                // the round trips below have their own rules.
                if (got != expected)
                {
                    std::stringstream s;
                    s << "pixel (" << x << ", " << y << ") channel " << channels[k] << ": " << got
                      << " instead of " << expected;
                    return s.str();
                }
            }
    return std::string();
}

// The order of the components in an image, not in the file: the library lists the same four
// channels as A, B, G, R. Tests pass this to compare, which expects the names in component order.
const std::vector<std::string> rgba = {"R", "G", "B", "A"};
} // namespace

// Channel lists grouped into layers, each layer written as name[channels] with a * for the
// luminance/chroma group.
struct LayerCase
{
    const char* name;
    // May be given in any sequence: the library's channel list sorts by name, so the expected text
    // below follows the sorted names and not this order.
    std::vector<FixtureChannel> channels;
    IO::OpenEXR::Channels grouping;
    std::string layers;
};

// GoogleTest finds this overload by the argument's type and uses it in its messages. Without it a
// failing case would be shown as the raw bytes of the structure. The other parameter types below
// have the same helper.
inline void PrintTo(const LayerCase& value, std::ostream* out)
{
    *out << value.name;
}

class OpenEXRLayers : public ::testing::TestWithParam<LayerCase>
{
};

// Calls the grouping on a channel list in memory, without a file. The result is flattened to one
// string so that a single comparison covers the number and order of the layers, their names, the
// component order in the brackets and the luminance/chroma mark. No layers at all give an empty
// string.
TEST_P(OpenEXRLayers, Grouping)
{
    Imf::ChannelList list;
    for (const auto& c : GetParam().channels)
        list.insert(c.name, Imf::Channel(c.type, c.xSampling, c.ySampling));
    std::string layers;
    for (const auto& layer : IO::OpenEXR::getLayers(list, GetParam().grouping))
    {
        std::vector<std::string> names;
        for (const auto& c : layer.channels)
            names.push_back(c.name);
        layers += (layers.empty() ? "" : " ") + layer.name + "[" + Core::String::join(names, ',') + "]" +
                  (layer.luminanceChroma ? "*" : "");
    }
    EXPECT_EQ(GetParam().layers, layers);
}

namespace
{
// As the cases below show, None makes a layer of every channel; Known joins recognised sets such
// as R, G, B with or without A, luminance with alpha, X, Y, Z and AR, AG, AB; All also joins
// neighbouring channels of equal type that no such set has taken.
const auto None = IO::OpenEXR::Channels::None;
const auto Known = IO::OpenEXR::Channels::Known;
const auto All = IO::OpenEXR::Channels::All;
} // namespace

// A set holds together when its members agree in type and sampling: a FLOAT red beside HALF green
// and blue leaves three single channels, and an alpha of other sampling stays outside.
// Luminance/chroma is the exception, which needs chroma at half resolution; with full chroma Y and
// A pair up and the rest stays single. One alpha may serve two sets, as in AlphaInTwoGroups. Names
// that begin or end in a dot, apart from the dot alone, yield no layer.
INSTANTIATE_TEST_SUITE_P(
    OpenEXR, OpenEXRLayers,
    ::testing::Values(
        LayerCase{"RGBA", named({"R", "G", "B", "A"}), Known, "A,B,G,R[R,G,B,A]"},
        LayerCase{"LongNames", named({"red", "green", "blue"}), Known, "blue,green,red[red,green,blue]"},
        LayerCase{"LongNamesAnyCase", named({"Red", "GREEN", "Blue"}), Known,
                  "Blue,GREEN,Red[Red,GREEN,Blue]"},
        LayerCase{"UnequalColour",
                  {{"R", Imf::FLOAT}, {"G", Imf::HALF}, {"B", Imf::HALF}},
                  Known,
                  "B[B] G[G] R[R]"},
        LayerCase{
            "AlphaOtherSampling", {{"R"}, {"G"}, {"B"}, {"A", Imf::HALF, 2, 2}}, Known, "B,G,R[R,G,B] A[A]"},
        LayerCase{
            "TwoNamedLayers",
            named({"diffuse.R", "diffuse.G", "diffuse.B", "specular.R", "specular.G", "specular.B"}), Known,
            "diffuse.R,G,B[diffuse.R,diffuse.G,diffuse.B] specular.R,G,B[specular.R,specular.G,specular.B]"},
        LayerCase{"DefaultAndNamed", named({"R", "G", "B", "A", "diffuse.R", "diffuse.G", "diffuse.B"}),
                  Known, "A,B,G,R[R,G,B,A] diffuse.R,G,B[diffuse.R,diffuse.G,diffuse.B]"},
        LayerCase{"LuminanceAlpha", named({"Y", "A"}), Known, "A,Y[Y,A]"},
        LayerCase{"LuminanceChroma",
                  {{"Y"}, {"RY", Imf::HALF, 2, 2}, {"BY", Imf::HALF, 2, 2}},
                  Known,
                  "BY,RY,Y[Y,RY,BY]*"},
        LayerCase{"LuminanceChromaAlpha",
                  {{"Y"}, {"RY", Imf::HALF, 2, 2}, {"BY", Imf::HALF, 2, 2}, {"A"}},
                  Known,
                  "A,BY,RY,Y[Y,RY,BY,A]*"},
        LayerCase{"LuminanceChromaAlphaOtherSampling",
                  {{"Y"}, {"RY", Imf::HALF, 2, 2}, {"BY", Imf::HALF, 2, 2}, {"A", Imf::HALF, 2, 2}},
                  Known,
                  "BY,RY,Y[Y,RY,BY]* A[A]"},
        LayerCase{"LuminanceChromaAlphaOfANamedLayer",
                  {{"left.Y"}, {"left.RY", Imf::HALF, 2, 2}, {"left.BY", Imf::HALF, 2, 2}, {"left.A"}},
                  Known,
                  "left.Y,RY,BY,A[left.Y,left.RY,left.BY,left.A]*"},
        LayerCase{"LuminanceAlphaWithFullChroma", named({"Y", "RY", "BY", "A"}), Known,
                  "A,Y[Y,A] BY[BY] RY[RY]"},
        LayerCase{"ColourAndLuminanceChromaAlpha",
                  {{"R"}, {"G"}, {"B"}, {"A"}, {"Y"}, {"RY", Imf::HALF, 2, 2}, {"BY", Imf::HALF, 2, 2}},
                  Known,
                  "A,B,G,R[R,G,B,A] A,BY,RY,Y[Y,RY,BY,A]*"},
        LayerCase{"LuminanceChromaAlphaGroupingNone",
                  {{"Y"}, {"RY", Imf::HALF, 2, 2}, {"BY", Imf::HALF, 2, 2}, {"A"}},
                  None,
                  "A[A] BY[BY] RY[RY] Y[Y]"},
        LayerCase{"LuminanceChromaAlphaGroupingAll",
                  {{"Y"},
                   {"RY", Imf::HALF, 2, 2},
                   {"BY", Imf::HALF, 2, 2},
                   {"A"},
                   {"Z1", Imf::FLOAT},
                   {"Z2", Imf::FLOAT}},
                  All,
                  "A,BY,RY,Y[Y,RY,BY,A]* Z1,Z2[Z1,Z2]"},
        LayerCase{"AlphaInTwoGroups", named({"R", "G", "B", "A", "Y"}), Known, "A,B,G,R[R,G,B,A] A,Y[Y,A]"},
        LayerCase{"XYZ", named({"X", "Y", "Z"}, Imf::FLOAT), Known, "X,Y,Z[X,Y,Z]"},
        LayerCase{"XYUnequalZ", {{"X"}, {"Y"}, {"Z", Imf::FLOAT}}, Known, "X,Y[X,Y] Z[Z]"},
        LayerCase{"XUnequalY", {{"X"}, {"Y", Imf::FLOAT}}, Known, "X[X] Y[Y]"},
        LayerCase{"ColourAlphas", named({"AR", "AG", "AB"}), Known, "AB,AG,AR[AR,AG,AB]"},
        LayerCase{"GroupingNone", named({"R", "G", "B", "A"}), None, "A[A] B[B] G[G] R[R]"},
        LayerCase{"GroupingAllRun", named({"Z1", "Z2", "Z3"}, Imf::FLOAT), All, "Z1,Z2,Z3[Z1,Z2,Z3]"},
        LayerCase{"GroupingKnownNoRun", named({"Z1", "Z2", "Z3"}, Imf::FLOAT), Known, "Z1[Z1] Z2[Z2] Z3[Z3]"},
        LayerCase{"GroupingAllRunEndsAtDifference",
                  {{"P", Imf::FLOAT}, {"Q", Imf::FLOAT}, {"S", Imf::HALF}, {"T", Imf::HALF}},
                  All,
                  "P,Q[P,Q] S,T[S,T]"},
        LayerCase{"GroupingAllSkipsUsed", named({"B", "G", "P", "R"}), All, "B,G,R[R,G,B] P[P]"},
        LayerCase{"NestedLayerInBoth", named({"a.G", "a.b.R"}), Known, "a.G[a.G] a.b.R[a.b.R] a.b.R[a.b.R]"},
        LayerCase{"DotAlone", named({"."}), Known, ".[.]"},
        LayerCase{"DotsAtTheEnds", named({".R", "G."}), Known, ""}, LayerCase{"NoChannels", {}, Known, ""}),
    CaseName());

// The part before the final dot of the result collects prefixes, or whole names that have no dot,
// sorted and without repeats; the part after it keeps the last components in the given order,
// repeats included. So left.R and right.R give left,right.R,R, while R, G, B, A without prefixes
// give the sorted A,B,G,R. No names give an empty text.
TEST(OpenEXR, LayerNames)
{
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"R", "G", "B", "A"}, "A,B,G,R"},
        {{"diffuse.R", "diffuse.G", "diffuse.B"}, "diffuse.R,G,B"},
        {{"Y"}, "Y"},
        {{"left.R", "right.R"}, "left,right.R,R"},
        {{"a.b.c", "d"}, "a.b,d.c"},
        {{}, ""}};
    for (const auto& i : cases)
        EXPECT_EQ(i.second, IO::OpenEXR::getLayerName(i.first));
}

// The name is input and output at once: a match replaces it by the channel's full name, and a miss
// leaves it as it was. Letter case is ignored, but the whole last component has to agree: r finds
// diffuse.r and passes over beauty.RED, which sorts before it.
TEST(OpenEXR, FindMatchesTheLastComponentAndGivesTheFullName)
{
    Imf::ChannelList list;
    list.insert("beauty.RED", Imf::Channel());
    list.insert("diffuse.r", Imf::Channel(Imf::FLOAT));
    std::string name = "r";
    const Imf::Channel* found = IO::OpenEXR::find(list, name);
    ASSERT_TRUE(found);
    EXPECT_EQ("diffuse.r", name);
    EXPECT_EQ(Imf::FLOAT, found->type);
    name = "Red";
    EXPECT_TRUE(IO::OpenEXR::find(list, name));
    EXPECT_EQ("beauty.RED", name);
    name = "g";
    EXPECT_FALSE(IO::OpenEXR::find(list, name));
    EXPECT_EQ("g", name);
}

// Sends the tags into a header in memory and back, so both directions are checked together and no
// file is involved. The attributes that the reader would hide, such as the owner under its own
// name, are looked at in the header between the two steps.
TEST(OpenEXR, TagsFromAndToTheHeader)
{
    Tags tags;
    tags.setTag("Owner", "studio");
    // The writer is given Owner and Creator with different texts on purpose: Owner wins in the
    // header, and this text is not written. Reading back then gives the owner's text under
    // Creator.
    tags.setTag("Creator", "not written");
    tags.setTag("Description", "a comment");
    tags.setTag("Time", "2024:01:02 03:04:05");
    tags.setTag("UTC Offset", "-3600");
    tags.setTag("Longitude", "12.5");
    tags.setTag("Latitude", "-45.25");
    tags.setTag("Altitude", "100");
    tags.setTag("Focus", "2.5");
    tags.setTag("Exposure Time", "0.004");
    tags.setTag("Aperture", "2.8");
    tags.setTag("ISO Speed", "800");
    // The text is four pairs of x and y for red, green, blue and white. The space at the end
    // belongs to it, because the reader puts one after the last number too and the tags are
    // compared as exact text.
    tags.setTag("Chromaticities", "0.64 0.33 0.3 0.6 0.15 0.06 0.3127 0.329 ");
    tags.setTag("White Luminance", "100");
    tags.setTag("X Density", "72");
    tags.setTag("Keycode", "1:2:123456:7890:3");
    tags.setTag("Timecode", "01:02:03:04");
    Imf::Header header;
    IO::OpenEXR::writeTags(tags, Core::Time::Speed(24000, 1001), header);
    EXPECT_EQ("studio", Imf::owner(header));
    EXPECT_EQ(72.F, Imf::xDensity(header));
    // The tag has five numbers, but the library's key code also holds perforations per frame and
    // per count. These two are not in the text, so they keep the library's defaults of 4 and 64.
    EXPECT_EQ(4, Imf::keyCode(header).perfsPerFrame());
    EXPECT_EQ(64, Imf::keyCode(header).perfsPerCount());

    Tags read;
    Core::Time::Speed speed(1, 1);
    IO::OpenEXR::readTags(header, read, speed);
    Tags expected = tags;
    expected.setTag("Creator", "studio");
    Tags withoutOwner;
    // The reader gives the owner just as Creator, so the expected tags are copied without Owner.
    // The other tags have to return letter for letter, numbers included, which also checks how the
    // floats are formatted.
    for (const auto& i : expected.getTags())
        if (i.first != "Owner")
            withoutOwner.setTag(i.first, i.second);
    EXPECT_EQ(withoutOwner, read);
    EXPECT_EQ(Core::Time::Speed(24000, 1001), speed);
}

// A new header already holds the attributes that the library requires, such as its windows. None
// of them may turn into a tag, and a tag or a speed that was there before the call has to stay
// when the header has nothing to say about it.
TEST(OpenEXR, TagsOfAPlainHeader)
{
    Imf::Header header;
    Tags tags;
    tags.setTag("Other", "kept");
    Core::Time::Speed speed(25, 1);
    IO::OpenEXR::readTags(header, tags, speed);
    EXPECT_EQ(1U, tags.getCount());
    EXPECT_EQ(Core::Time::Speed(25, 1), speed);

    // A longitude alone gives no UTC offset.
    Imf::addLongitude(header, 7.F);
    IO::OpenEXR::readTags(header, tags, speed);
    EXPECT_EQ("7", tags.getTag("Longitude"));
    EXPECT_FALSE(tags.hasTag("UTC Offset"));

    // Only the frame rate is added when there are no tags.
    const auto countAttributes = [](const Imf::Header& h)
    {
        size_t out = 0;
        for (auto i = h.begin(); i != h.end(); ++i)
            ++out;
        return out;
    };
    Imf::Header empty;
    // Counted beforehand, as even a new header is not empty. Comparing with count + 1 shows that
    // writing no tags adds the frame rate and nothing else, with no assumption about how many
    // attributes the library starts with.
    const size_t count = countAttributes(empty);
    IO::OpenEXR::writeTags(Tags(), Core::Time::Speed(30, 1), empty);
    EXPECT_EQ(count + 1, countAttributes(empty));
    EXPECT_EQ(Imf::Rational(30, 1), Imf::framesPerSecond(empty));
}

TEST(OpenEXR, WriteTagsRefusesBadTextAndReadsShortChromaticities)
{
    // Each text has the wrong shape for its tag: a word in place of a number, three fields where
    // the key code takes five, and five where the time code takes four. A header is made anew for
    // each, so one refusal cannot influence the next.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"Aperture", "wide"}, {"Keycode", "1:2:3"}, {"Timecode", "1:2:3:4:5"}};
    for (const auto& i : bad)
    {
        Tags tags;
        tags.setTag(i.first, i.second);
        Imf::Header header;
        EXPECT_THROW(IO::OpenEXR::writeTags(tags, Core::Time::Speed(), header), std::invalid_argument)
            << i.first;
    }
    // Six numbers cover red, green and blue and leave out white. This is accepted, and the missing
    // pair becomes (0, 0), not the library's default white point.
    Tags tags;
    tags.setTag("Chromaticities", "0.64 0.33 0.3 0.6 0.15 0.06");
    Imf::Header header;
    IO::OpenEXR::writeTags(tags, Core::Time::Speed(), header);
    EXPECT_EQ(Imath::V2f(0.15F, 0.06F), Imf::chromaticities(header).blue);
    EXPECT_EQ(Imath::V2f(0.F, 0.F), Imf::chromaticities(header).white);
}

// Pixel types, compressions and tiles, each read back exactly.
struct PixelCase
{
    const char* name;
    // The first of these get the lowest values of valueAt, and compare finds them again by name.
    // The order here is therefore free, while the next field has to follow the image.
    std::vector<FixtureChannel> channels;
    std::vector<std::string> order; //!< The fixture's channels in the image's component order.
    Image::Type type;
    Imf::Compression compression;
    bool tiled;
};

inline void PrintTo(const PixelCase& value, std::ostream* out)
{
    *out << value.name;
}

class OpenEXRPixels : public ::testing::TestWithParam<PixelCase>
{
};

// Reads the header alone first, then the pixels, and expects the same size and type from both, as
// callers allocate and choose by the information before an image exists. The 8 × 4 is the default
// window of a fixture.
TEST_P(OpenEXRPixels, ReadExactly)
{
    Fixture f;
    f.channels = GetParam().channels;
    f.compression = GetParam().compression;
    f.tiled = GetParam().tiled;
    const std::string fileName = writeFixture(std::string(GetParam().name) + ".exr", f);
    const IO::Info info = readInfo(fileName);
    ASSERT_EQ(1U, info.video.size());
    EXPECT_EQ(Image::Info(8, 4, GetParam().type), info.video[0].info);
    const auto image = readImage(fileName);
    EXPECT_EQ(Image::Info(8, 4, GetParam().type), image->getInfo());
    EXPECT_EQ("OpenEXR", image->getPluginName());
    EXPECT_EQ("", compare(*image, f, GetParam().order));
}

// The compressions vary along with the pixel types. PXR24 rounds 32-bit floats to 24 bits but
// keeps halves, and its case has half channels, so equality holds there as well. The last case
// takes the tiled path with the 3 × 3 tiles of write.
INSTANTIATE_TEST_SUITE_P(OpenEXR, OpenEXRPixels,
                         ::testing::Values(PixelCase{"RGBAHalf", named({"R", "G", "B", "A"}), rgba,
                                                     Image::Type::RGBA_F16, Imf::ZIP_COMPRESSION, false},
                                           PixelCase{"RGBFloat",
                                                     named({"R", "G", "B"}, Imf::FLOAT),
                                                     {"R", "G", "B"},
                                                     Image::Type::RGB_F32,
                                                     Imf::NO_COMPRESSION,
                                                     false},
                                           PixelCase{"DepthFloat",
                                                     named({"Z"}, Imf::FLOAT),
                                                     {"Z"},
                                                     Image::Type::L_F32,
                                                     Imf::PIZ_COMPRESSION,
                                                     false},
                                           PixelCase{"UintRGB",
                                                     named({"R", "G", "B"}, Imf::UINT),
                                                     {"R", "G", "B"},
                                                     Image::Type::RGB_U32,
                                                     Imf::RLE_COMPRESSION,
                                                     false},
                                           PixelCase{"LuminanceAlpha",
                                                     named({"Y", "A"}),
                                                     {"Y", "A"},
                                                     Image::Type::LA_F16,
                                                     Imf::PXR24_COMPRESSION,
                                                     false},
                                           PixelCase{"LayeredOnly",
                                                     named({"diffuse.R", "diffuse.G", "diffuse.B"}),
                                                     {"diffuse.R", "diffuse.G", "diffuse.B"},
                                                     Image::Type::RGB_F16,
                                                     Imf::ZIPS_COMPRESSION,
                                                     false},
                                           PixelCase{"TiledRGBA", named({"R", "G", "B", "A"}), rgba,
                                                     Image::Type::RGBA_F16, Imf::ZIP_COMPRESSION, true}),
                         CaseName());

// Data windows that differ from the display window: the image has the display window's size and
// is zero outside the data window.
struct WindowCase
{
    const char* name;
    // Both windows are in the file's coordinates. The image is to have the size of this one,
    // whatever the data window is, so its pixel (0, 0) is the corner display.min.
    Imath::Box2i display;
    Imath::Box2i data;
};

inline void PrintTo(const WindowCase& value, std::ostream* out)
{
    *out << value.name;
}

class OpenEXRWindows : public ::testing::TestWithParam<WindowCase>
{
};

TEST_P(OpenEXRWindows, ZeroOutsideTheDataWindow)
{
    // Both rounds use the same file name: the tiled file replaces the scanline file after that has
    // been read and compared. The expectation is the same, since the way the pixels are stored
    // must not show in the image.
    for (const bool tiled : {false, true})
    {
        SCOPED_TRACE(tiled ? "tiled" : "scanlines");
        Fixture f;
        f.channels = named({"R", "G", "B", "A"});
        f.display = GetParam().display;
        f.data = GetParam().data;
        f.tiled = tiled;
        const std::string fileName = writeFixture(std::string(GetParam().name) + ".exr", f);
        const auto image = readImage(fileName);
        EXPECT_EQ("", compare(*image, f, rgba));
    }
}

// The cases named Beside share no pixel with the display window, so the whole image has to be
// zero. In DisplayAtNegativeOrigin the data starts 2 columns in, leaves one row free above and one
// below, and runs 11 columns past the right edge, so clipping and filling occur in one image.
INSTANTIATE_TEST_SUITE_P(
    OpenEXR, OpenEXRWindows,
    ::testing::Values(WindowCase{"Inside", box(0, 0, 99, 99), box(10, 20, 59, 39)},
                      WindowCase{"LargerOnEverySide", box(0, 0, 19, 9), box(-5, -3, 30, 14)},
                      WindowCase{"OverlapsTopLeft", box(0, 0, 19, 9), box(-5, -3, 4, 2)},
                      WindowCase{"OverlapsBottomRight", box(0, 0, 19, 9), box(15, 6, 25, 12)},
                      WindowCase{"BesideNoSharedRow", box(0, 0, 19, 9), box(0, 10, 19, 12)},
                      WindowCase{"BesideNoSharedColumn", box(0, 0, 19, 9), box(-8, 0, -1, 9)},
                      WindowCase{"EqualAtNegativeOrigin", box(-50, -50, -41, -45), box(-50, -50, -41, -45)},
                      WindowCase{"DisplayAtNegativeOrigin", box(-50, -50, -41, -45),
                                 box(-48, -49, -30, -46)}),
    CaseName());

// Two layers in one file: the information lists both with a type of their own, four components and
// three, and the pixel aspect ratio of the header reaches the entry of the second layer as well.
TEST(OpenEXR, LayersPixelAspectAndLayerChoice)
{
    Fixture f;
    f.channels = named({"R", "G", "B", "A", "diffuse.R", "diffuse.G", "diffuse.B"});
    f.pixelAspectRatio = 2.F;
    const std::string fileName = writeFixture("layers.exr", f);
    const IO::Info info = readInfo(fileName);
    EXPECT_EQ(fileName, info.fileName);
    ASSERT_EQ(2U, info.video.size());
    EXPECT_EQ("A,B,G,R", info.video[0].info.name);
    EXPECT_EQ(Image::Type::RGBA_F16, info.video[0].info.type);
    EXPECT_EQ("diffuse.R,G,B", info.video[1].info.name);
    EXPECT_EQ(Image::Type::RGB_F16, info.video[1].info.type);
    EXPECT_EQ(2.F, info.video[1].info.pixelAspectRatio);
    EXPECT_EQ("", compare(*readImage(fileName, 0), f, rgba));
    // The file has layers 0 and 1. Number 5 is past the end and gives the last layer, not the
    // first one and not an error, so both rounds expect the same image.
    for (const size_t layer : {1, 5})
    {
        const auto image = readImage(fileName, layer);
        EXPECT_EQ("diffuse.R,G,B", image->getInfo().name);
        EXPECT_EQ("", compare(*image, f, {"diffuse.R", "diffuse.G", "diffuse.B"}));
    }
}

TEST(OpenEXR, AttributesBecomeTagsAndTheFrameRateTheSpeed)
{
    Fixture f;
    f.channels = named({"Y"});
    f.edit = [](Imf::Header& h)
    {
        Imf::addOwner(h, "me");
        Imf::addUtcOffset(h, -3600.F);
        Imf::addExpTime(h, 0.004F);
        // The library's default chromaticities are the Rec. 709 primaries with a D65 white point,
        // which is where the numbers expected below come from.
        Imf::addChromaticities(h, Imf::Chromaticities());
        Imf::addTimeCode(h, Imf::TimeCode(1, 0, 0, 0));
        Imf::addFramesPerSecond(h, Imf::Rational(30, 1));
    };
    const std::string fileName = writeFixture("tags.exr", f);
    // The speed goes in and comes out. It starts at 24 so that the header's rate of 30 has to
    // replace it; the second file, without a rate, leaves the same start value alone and passes it
    // on to its video entry.
    Core::Time::Speed speed(24, 1);
    Core::Frame::Sequence sequence;
    // The sequence does not come from the file. It is handed in by the caller and has to appear
    // unchanged in the video entry, which a range other than the empty default can show.
    sequence.ranges.push_back(Core::Range::Range<int64_t>(1, 10));
    const IO::Info info = IO::OpenEXR::readInfo(fileName, IO::OpenEXR::Options(), speed, sequence, nullptr);
    EXPECT_EQ("me", info.tags.getTag("Creator"));
    EXPECT_EQ("-3600", info.tags.getTag("UTC Offset"));
    EXPECT_EQ("0.004", info.tags.getTag("Exposure Time"));
    EXPECT_EQ("0.64 0.33 0.3 0.6 0.15 0.06 0.3127 0.329 ", info.tags.getTag("Chromaticities"));
    EXPECT_EQ("01:00:00:00", info.tags.getTag("Timecode"));
    EXPECT_EQ(Core::Time::Speed(30, 1), speed);
    ASSERT_EQ(1U, info.video.size());
    EXPECT_EQ(Core::Time::Speed(30, 1), info.video[0].speed);
    EXPECT_EQ(sequence, info.video[0].sequence);
    // The information and the image are read by separate calls, each of which opens the file, so
    // this checks that both take the tags from the header in the same way.
    EXPECT_EQ(info.tags, readImage(fileName)->getTags());

    Fixture plain;
    plain.channels = named({"Y"});
    const std::string plainName = writeFixture("plain.exr", plain);
    Core::Time::Speed unchanged(24, 1);
    const IO::Info plainInfo =
        IO::OpenEXR::readInfo(plainName, IO::OpenEXR::Options(), unchanged, sequence, nullptr);
    EXPECT_EQ(Core::Time::Speed(24, 1), unchanged);
    EXPECT_EQ(Core::Time::Speed(24, 1), plainInfo.video[0].speed);
    EXPECT_TRUE(plainInfo.tags.isEmpty());
}

namespace
{
//! The pixels of the data window as the library's colour interface reads the layer, row by row.
std::vector<Imf::Rgba> readRgba(const std::string& fileName, const std::string& layer = std::string())
{
    // This interface turns luminance and chroma into RGB itself and gives 1 for an alpha that the
    // file lacks, so it serves as the reference for our conversion. An empty layer name selects
    // the channels without a prefix.
    Imf::RgbaInputFile in(fileName.c_str(), layer);
    const Imath::Box2i& data = in.dataWindow();
    const int w = data.max.x - data.min.x + 1;
    const int h = data.max.y - data.min.y + 1;
    std::vector<Imf::Rgba> out(size_t(w) * h);
    // The interface addresses pixel (x, y) as base + x + y * w, counted in whole pixels and
    // absolute coordinates. The base is moved so that the data window's corner falls on the first
    // element: for a corner at (-2, -2) and w = 12 it lies 26 pixels after the start.
    const intptr_t origin = reinterpret_cast<intptr_t>(out.data()) -
                            (intptr_t(data.min.x) + intptr_t(data.min.y) * w) * intptr_t(sizeof(Imf::Rgba));
    in.setFrameBuffer(reinterpret_cast<Imf::Rgba*>(origin), 1, size_t(w));
    in.readPixels(data.min.y, data.max.y);
    return out;
}

//! The first pixel where the image (RGB or RGBA) differs from the colour interface's reading
//! (zero outside the data window), as text; empty when all match.
std::string compareRgba(const Image::Image& image, const Imath::Box2i& display, const Imath::Box2i& data,
                        const std::vector<Imf::Rgba>& expected)
{
    const int w = data.max.x - data.min.x + 1;
    const size_t channels = Image::getChannelCount(image.getInfo().type);
    for (int y = display.min.y; y <= display.max.y; ++y)
        for (int x = display.min.x; x <= display.max.x; ++x)
        {
            const bool inside = x >= data.min.x && x <= data.max.x && y >= data.min.y && y <= data.max.y;
            // Outside the data window there is no pixel to refer to; the reference then goes to
            // element 0 merely to be valid, and the zeros in want replace its values.
            const Imf::Rgba& e = expected[inside ? size_t(y - data.min.y) * w + (x - data.min.x) : 0];
            const float want[] = {inside ? float(e.r) : 0.F, inside ? float(e.g) : 0.F,
                                  inside ? float(e.b) : 0.F, inside ? float(e.a) : 0.F};
            // Runs over the components that the image has. For an RGB image the fourth expected
            // value, the 1 that the interface gives for a missing alpha, is therefore not
            // compared.
            for (size_t k = 0; k < channels; ++k)
            {
                const double got = sampleAt(image, x - display.min.x, y - display.min.y, k);
                if (got != want[k])
                {
                    std::stringstream s;
                    s << "pixel (" << x << ", " << y << ") component " << k << ": " << got << " instead of "
                      << want[k];
                    return s.str();
                }
            }
        }
    return std::string();
}
} // namespace

namespace
{
int floorDiv(int value, int divisor)
{
    // Division in C++ rounds towards zero; this rounds down, for a divisor above 0. -3 / 2 is -1
    // with the remainder -1, so the result is -2, while 3 / 2 stays 1. Sample positions left of or
    // above the origin come out wrong without it.
    return value / divisor - (value % divisor < 0 ? 1 : 0);
}

//! A copy of a file whose channels are renamed into a layer: the library's colour interface
//! writes only channels without a prefix.
void copyIntoLayer(const std::string& from, const std::string& to, const std::string& layer)
{
    Imf::InputFile in(from.c_str());
    Imf::Header header = in.header();
    const Imath::Box2i& data = header.dataWindow();
    Imf::ChannelList channels;
    std::vector<std::vector<char>> samples;
    Imf::FrameBuffer read;
    Imf::FrameBuffer write;
    for (auto i = in.header().channels().begin(); i != in.header().channels().end(); ++i)
    {
        const Imf::Channel& c = i.channel();
        channels.insert(layer + "." + i.name(), c);
        const size_t bytes = byteCount(c.type);
        // First sample inside the window, so the bound is rounded up by adding the sampling less
        // one before rounding down. For columns -4 to 3 at sampling 2 that gives floor(-3 / 2) =
        // -2; the last sample is floor(3 / 2) = 1, so the row has 4 samples.
        const int x0 = floorDiv(data.min.x + c.xSampling - 1, c.xSampling);
        const int y0 = floorDiv(data.min.y + c.ySampling - 1, c.ySampling);
        const int w = floorDiv(data.max.x, c.xSampling) - x0 + 1;
        const int h = floorDiv(data.max.y, c.ySampling) - y0 + 1;
        // Each slice keeps an address into its channel's buffer. The outer vector may move its
        // elements as it grows, but a moved vector keeps its heap block, so addresses taken in
        // earlier rounds stay valid.
        samples.emplace_back(size_t(w) * h * bytes);
        char* origin = reinterpret_cast<char*>(reinterpret_cast<intptr_t>(samples.back().data()) -
                                               intptr_t(x0) * intptr_t(bytes) -
                                               intptr_t(y0) * intptr_t(w) * intptr_t(bytes));
        const Imf::Slice slice(c.type, origin, bytes, size_t(w) * bytes, c.xSampling, c.ySampling);
        // The same slice serves for reading under the old name and for writing under the new one.
        // It has the file's own pixel type and sampling, so the samples pass through without
        // conversion or filtering.
        read.insert(i.name(), slice);
        write.insert(layer + "." + i.name(), slice);
    }
    in.setFrameBuffer(read);
    in.readPixels(data.min.y, data.max.y);
    // Replaces the channel list and keeps the rest of the header, such as the windows and the
    // compression. The output file must be opened after this step, as its frame buffer has the
    // prefixed names.
    header.channels() = channels;
    Imf::OutputFile out(to.c_str(), header);
    out.setFrameBuffer(write);
    out.writePixels(data.max.y - data.min.y + 1);
}
} // namespace

// Files written by the library's colour interface, which stores luminance at full and chroma at
// half resolution, read back as that interface reads them. The windows also check that nothing
// lands outside the image or the row buffer, which the address sanitizer sees.
struct LuminanceChromaCase
{
    const char* name;
    Imf::RgbaChannels channels;
    Imath::Box2i display;
    Imath::Box2i data;
    // Empty for the file as the colour interface wrote it; otherwise the prefix that copyIntoLayer
    // gives the channels, and the layer that readRgba is then asked for.
    std::string layer;
    Image::Type type;
    std::string layerName;
};

inline void PrintTo(const LuminanceChromaCase& value, std::ostream* out)
{
    *out << value.name;
}

class OpenEXRLuminanceChroma : public ::testing::TestWithParam<LuminanceChromaCase>
{
};

TEST_P(OpenEXRLuminanceChroma, ReadAsColour)
{
    const LuminanceChromaCase& c = GetParam();
    const int w = c.data.max.x - c.data.min.x + 1;
    const int h = c.data.max.y - c.data.min.y + 1;
    // A colour that the eye tells from grey and from swapped channels, and an alpha that is not
    // opaque, which is what the interface gives for a missing alpha.
    std::vector<Imf::Rgba> pixels(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels[size_t(y) * w + x] =
                Imf::Rgba(0.8F, 0.4F + 0.01F * x, 0.2F + 0.01F * y, 0.25F + 0.05F * x);
    std::string fileName = tempPath(std::string(c.name) + ".exr");
    {
        // The file object lives in a block of its own because the library completes the file when
        // the object is destroyed. The copy into a layer and the reads that follow need the
        // finished file.
        Imf::RgbaOutputFile out(fileName.c_str(), c.display, c.data, c.channels);
        const intptr_t origin =
            reinterpret_cast<intptr_t>(pixels.data()) -
            (intptr_t(c.data.min.x) + intptr_t(c.data.min.y) * w) * intptr_t(sizeof(Imf::Rgba));
        out.setFrameBuffer(reinterpret_cast<Imf::Rgba*>(origin), 1, size_t(w));
        out.writePixels(h);
    }
    if (!c.layer.empty())
    {
        const std::string layerName = tempPath(std::string(c.name) + "Layer.exr");
        copyIntoLayer(fileName, layerName, c.layer);
        fileName = layerName;
    }

    const IO::Info info = readInfo(fileName);
    ASSERT_EQ(1U, info.video.size());
    EXPECT_EQ(c.type, info.video[0].info.type);
    EXPECT_EQ(c.layerName, info.video[0].info.name);
    const auto image = readImage(fileName);
    // Reads the same file as our reader, including the renamed copy, so both start from identical
    // samples. The exact comparison that follows asks for the library's own arithmetic, down to
    // the last bit.
    const std::vector<Imf::Rgba> expected = readRgba(fileName, c.layer);
    EXPECT_EQ("", compareRgba(*image, c.display, c.data, expected));
    // Colour, not luminance and colour differences.
    const int x = std::max(c.display.min.x, c.data.min.x) + 1 - c.display.min.x;
    const int y = std::max(c.display.min.y, c.data.min.y) + 1 - c.display.min.y;
    // Chroma was filtered to half resolution and the colours vary slightly from pixel to pixel,
    // hence the wide tolerances. They still tell colour from its parts: the luminance of this
    // pixel is about 0.47, far from the 0.8 expected of red. The probed pixel lies one column and
    // one row inside the area that both windows share.
    EXPECT_NEAR(0.8, sampleAt(*image, x, y, 0), 0.05);
    EXPECT_NEAR(0.4, sampleAt(*image, x, y, 1), 0.1);
    EXPECT_NEAR(0.2, sampleAt(*image, x, y, 2), 0.1);
    if (Image::getChannelCount(c.type) > 3)
    {
        // Alpha is stored at full resolution, so its tolerance covers little more than the
        // rounding to half. The image column is turned back into a column of the data window,
        // which alpha was computed from: with the display starting at -3 and the data at -4, image
        // column 1 is data column 2, and alpha is 0.35.
        EXPECT_NEAR(0.25 + 0.05 * (x + c.display.min.x - c.data.min.x), sampleAt(*image, x, y, 3), 0.001);
    }
}

// The data windows have even corners and even sizes, which chroma at half resolution needs. The
// display window has no such limit: in the overlapping cases it starts at -3, so the chroma
// samples do not line up with the image's even columns and rows.
INSTANTIATE_TEST_SUITE_P(
    OpenEXR, OpenEXRLuminanceChroma,
    ::testing::Values(LuminanceChromaCase{"Colour", Imf::WRITE_YC, box(0, 0, 7, 3), box(0, 0, 7, 3), "",
                                          Image::Type::RGB_F16, "BY,RY,Y"},
                      LuminanceChromaCase{"ColourDataWindowLarger", Imf::WRITE_YC, box(0, 0, 7, 3),
                                          box(-2, -2, 9, 5), "", Image::Type::RGB_F16, "BY,RY,Y"},
                      LuminanceChromaCase{"ColourWindowsOverlapping", Imf::WRITE_YC, box(-3, -3, 6, 2),
                                          box(-4, -4, 3, 1), "", Image::Type::RGB_F16, "BY,RY,Y"},
                      LuminanceChromaCase{"ColourOfANamedLayer", Imf::WRITE_YC, box(0, 0, 7, 3),
                                          box(-2, 0, 9, 5), "left", Image::Type::RGB_F16, "left.Y,RY,BY"},
                      LuminanceChromaCase{"ColourAlpha", Imf::WRITE_YCA, box(0, 0, 7, 3), box(0, 0, 7, 3), "",
                                          Image::Type::RGBA_F16, "A,BY,RY,Y"},
                      LuminanceChromaCase{"ColourAlphaDataWindowLarger", Imf::WRITE_YCA, box(0, 0, 7, 3),
                                          box(-2, -2, 9, 5), "", Image::Type::RGBA_F16, "A,BY,RY,Y"},
                      LuminanceChromaCase{"ColourAlphaWindowsOverlapping", Imf::WRITE_YCA, box(-3, -3, 6, 2),
                                          box(-4, -4, 3, 1), "", Image::Type::RGBA_F16, "A,BY,RY,Y"},
                      LuminanceChromaCase{"ColourAlphaOfANamedLayer", Imf::WRITE_YCA, box(0, 0, 7, 3),
                                          box(-2, 0, 9, 5), "left", Image::Type::RGBA_F16, "left.Y,RY,BY,A"}),
    CaseName());

TEST(OpenEXR, LuminanceChromaOfANamedLayer)
{
    // Float luminance in a layer of its own, beside colour channels of the default layer.
    Fixture f;
    f.channels = {{"R"},
                  {"G"},
                  {"B"},
                  {"left.Y", Imf::FLOAT},
                  {"left.RY", Imf::HALF, 2, 2},
                  {"left.BY", Imf::HALF, 2, 2}};
    // Even in origin and size for the subsampled chroma, and larger than the default display
    // window on the left, right and bottom, so both layers are also clipped.
    f.data = box(-2, 0, 9, 5);
    const std::string fileName = writeFixture("yclayer.exr", f);
    const IO::Info info = readInfo(fileName);
    ASSERT_EQ(2U, info.video.size());
    EXPECT_EQ("left.Y,RY,BY", info.video[1].info.name);
    EXPECT_EQ(Image::Type::RGB_F32, info.video[1].info.type);
    const auto image = readImage(fileName, 1);
    EXPECT_EQ("", compareRgba(*image, f.display, f.data, readRgba(fileName, "left")));
    EXPECT_EQ("", compare(*readImage(fileName, 0), f, {"R", "G", "B"}));

    // Alpha beside float luminance: the type follows the luminance, as without alpha.
    Fixture a;
    a.channels = {{"Y", Imf::FLOAT}, {"RY", Imf::HALF, 2, 2}, {"BY", Imf::HALF, 2, 2}, {"A"}};
    const std::string alphaName = writeFixture("ycafloat.exr", a);
    const IO::Info alphaInfo = readInfo(alphaName);
    ASSERT_EQ(1U, alphaInfo.video.size());
    EXPECT_EQ(Image::Type::RGBA_F32, alphaInfo.video[0].info.type);
    EXPECT_EQ("", compareRgba(*readImage(alphaName), a.display, a.data, readRgba(alphaName)));

    // Unsigned integers are no light to turn into colour, and the library's colour interface knows
    // the channels only by their names in capitals.
    Fixture u;
    u.channels = {{"Y", Imf::UINT}, {"RY", Imf::HALF, 2, 2}, {"BY", Imf::HALF, 2, 2}};
    const std::string uintName = writeFixture("ycuint.exr", u);
    EXPECT_EQ(uintName + ": error_unsupported_image_type", errorOf([&] { readImage(uintName); }));
    Fixture lower;
    lower.channels = {{"y"}, {"ry", Imf::HALF, 2, 2}, {"by", Imf::HALF, 2, 2}};
    const std::string lowerName = writeFixture("yclower.exr", lower);
    // The layer is still listed in the information, as the grouping ignores letter case; it is the
    // pixel read that refuses it. A caller can therefore see such a layer and get an error on
    // choosing it.
    ASSERT_EQ(1U, readInfo(lowerName).video.size());
    EXPECT_EQ(lowerName + ": error_unsupported_image_type", errorOf([&] { readImage(lowerName); }));
    Fixture lowerAlpha;
    lowerAlpha.channels = {{"Y"}, {"RY", Imf::HALF, 2, 2}, {"BY", Imf::HALF, 2, 2}, {"alpha"}};
    const std::string lowerAlphaName = writeFixture("ycalower.exr", lowerAlpha);
    ASSERT_EQ(1U, readInfo(lowerAlphaName).video.size());
    EXPECT_EQ(lowerAlphaName + ": error_unsupported_image_type", errorOf([&] { readImage(lowerAlphaName); }));
}

TEST(OpenEXR, LayersWithoutAnImageTypeAreRefused)
{
    {
        // Five equal channels form one layer under the grouping All.
        Fixture f;
        f.channels = named({"P", "Q", "S", "T", "U"}, Imf::FLOAT);
        const std::string fileName = writeFixture("five.exr", f);
        EXPECT_EQ(fileName + ": error_unsupported_image_type",
                  errorOf([&] { readInfo(fileName, withChannels(All)); }));
        EXPECT_EQ(fileName + ": error_unsupported_image_type",
                  errorOf([&] { readImage(fileName, 0, withChannels(All)); }));
        // The same file under the default options: the five channels stay five layers of one
        // channel, which have an image type, so the refusal above belongs to the grouping and not
        // to the file.
        EXPECT_EQ(5U, readInfo(fileName).video.size());
    }
    {
        // No channel belongs to any layer: no video entry, and no image.
        Fixture f;
        f.channels = named({".R", "G."});
        const std::string fileName = writeFixture("nolayer.exr", f);
        EXPECT_TRUE(readInfo(fileName).video.empty());
        EXPECT_EQ(fileName + ": error_unsupported_image_type", errorOf([&] { readImage(fileName); }));
    }
}

TEST(OpenEXR, DisplayWindowsBeyondTheImageModelAreRefused)
{
    // Written by the library with a small data window inside.
    struct Case
    {
        const char* name;
        Imath::Box2i display;
        bool infoFails;
        std::string error;
    };
    // The limit lies between the first and third case: columns 0 to 65535 are 65536 and refused,
    // columns 0 to 65534 are 65535 and accepted. The tall window has 70001 rows, counting row 0,
    // and a negative corner, so the size has to be computed from both corners.
    const Case cases[] = {{"wide.exr", box(0, 0, 65535, 3), true, "error_unsupported_file"},
                          {"tall.exr", box(-10, -70000, 10, 0), true, "error_unsupported_file"},
                          {"widest.exr", box(0, 0, 65534, 0), false, ""},
                          // 60000 x 60000 RGBA half is far more than the file could hold.
                          {"huge.exr", box(0, 0, 59999, 59999), false, "error_incomplete_file"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.channels = named({"R", "G", "B", "A"});
        f.display = c.display;
        // Four pixels, so that the library writes a tiny file however large the display window is.
        // The part of the image outside them would be zeros.
        f.data = box(0, 0, 3, 0);
        const std::string fileName = writeFixture(c.name, f);
        const std::string expected = c.error.empty() ? "" : fileName + ": " + c.error;
        // The huge window passes here because both of its sides fit an image. Just the pixel read
        // weighs the image against the file: 3.6 billion pixels of 8 bytes are 28.8 GB. The other
        // refused cases fail in both calls with the same text.
        EXPECT_EQ(c.infoFails ? expected : "", errorOf([&] { readInfo(fileName); }));
        EXPECT_EQ(expected, errorOf([&] { readImage(fileName); }));
    }
}

TEST(OpenEXR, DamagedFilesFailWithTheFileName)
{
    Fixture f;
    f.channels = named({"R", "G", "B", "A"});
    f.display = f.data = box(0, 0, 63, 31);
    const std::string good = writeFixture("good.exr", f);
    const std::vector<uint8_t> bytes = readFile(good);
    ASSERT_GT(bytes.size(), 400U);

    // The copies stop at different stages: nothing at all, the magic number alone, other bytes in
    // its place, a header cut at byte 60, one byte missing at the end, and a cut halfway between
    // byte 400 and the end. The size check above makes sure that this last cut and the flips below
    // stay inside the file.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
        {"empty", {}},
        {"magicOnly", {0x76, 0x2f, 0x31, 0x01}},
        {"notEXR", std::vector<uint8_t>(100, 'x')},
        {"header", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 60)},
        {"lastByte", std::vector<uint8_t>(bytes.begin(), bytes.end() - 1)},
        {"halfPixels", std::vector<uint8_t>(bytes.begin(), bytes.begin() + (bytes.size() + 400) / 2)}};
    std::vector<uint8_t> flipped = bytes;
    // Changes every seventh of the last 200 bytes and keeps the file's length, so a check of sizes
    // alone cannot notice the damage; it has to come out when the pixels are decoded.
    for (size_t i = bytes.size() - 200; i < bytes.size(); i += 7)
        flipped[i] ^= 0x5A;
    files.push_back({"flippedPixels", flipped});
    for (const auto& i : files)
    {
        SCOPED_TRACE(i.first);
        const std::string fileName = tempPath(i.first + ".exr");
        writeFile(fileName, i.second);
        // Each fails either in the information or in the pixels, with the file name first.
        std::string error = errorOf([&] { readInfo(fileName); });
        // The pixels are tried just when the information could be read, so the first failure is
        // the one that is checked. If neither call fails, the text stays empty and the expectation
        // below reports it.
        if (error.empty())
            error = errorOf([&] { readImage(fileName); });
        EXPECT_THAT(error, StartsWith(fileName + ": "));
    }
    EXPECT_THAT(errorOf([] { readInfo(tempPath("missing.exr")); }),
                StartsWith(tempPath("missing.exr") + ": "));
    // A missing file has to throw the file system's own error type, which callers can tell from
    // other exceptions; the check before it looks at the text alone.
    EXPECT_THROW(readInfo(tempPath("missing.exr")), Core::FileSystem::Error);
}

TEST(OpenEXR, HeadersClaimingFarMoreThanTheFileHoldsAreRefused)
{
    // Small files written by the library, changed in their header to sizes that their few hundred
    // bytes cannot hold: of the data window, of the compression's blocks of rows, of a tile, of the
    // chunks of a part. They are refused before the library sizes its tables and buffers from them.
    Fixture f;
    f.channels = named({"R"});
    f.display = f.data = box(0, 0, 3, 1);
    const std::vector<uint8_t> scanlines = readFile(writeFixture("small.exr", f));
    f.tiled = true;
    const std::vector<uint8_t> tiles = readFile(writeFixture("smallTiles.exr", f));
    // Both parts hold the same constant, as this file is used for its header. Its second header is
    // what the last case needs, since a chunk count there belongs to the second part.
    writeMultiPart(tempPath("smallParts.exr"), 2, f.data, [](size_t, size_t, int, int) { return 0.5F; });
    const std::vector<uint8_t> parts = readFile(tempPath("smallParts.exr"));
    // The bytes are in the machine's order, and OpenEXR files are little endian, so the patches
    // assume a little-endian machine.
    const auto int32 = [](int32_t value)
    {
        std::vector<uint8_t> out(4);
        std::memcpy(out.data(), &value, 4);
        return out;
    };
    struct Patch
    {
        std::string key; //!< An attribute's name and type; the value follows its size.
        size_t skip;     //!< Bytes of the value before the patch.
        std::vector<uint8_t> value;
        size_t occurrence = 0; //!< Of the key in the file: 1 is the second part's.
    };
    // The length is passed because the text contains zero bytes, at which a string made from the
    // literal alone would end. Here it is 10 letters, a zero, 5 letters and a zero, 17 in all.
    // Searching for name and type together avoids a chance hit on the name.
    const std::string dataWindow("dataWindow\0box2i\0", 17);
    const std::string compression("compression\0compression\0", 24);
    struct Case
    {
        const char* name;
        // A reference to one of the three byte vectors above, so they have to outlive the table.
        // The loop makes a copy before it patches, which keeps the vectors intact for the next
        // case.
        const std::vector<uint8_t>& bytes;
        std::vector<Patch> patches;
        bool refused; //!< Else the library finds the pixel data missing.
    };
    // The value of a window is four 32-bit numbers, min x, min y, max x and max y, so a skip of 8
    // reaches max x and one of 12 max y. The first case claims 1001 columns, few enough to pass
    // the check of the header, and so fails when the pixels are read.
    const Case cases[] = {
        {"Wider", scanlines, {{dataWindow, 8, int32(1000)}}, false},
        {"MillionsWide", scanlines, {{dataWindow, 8, int32(1 << 24)}}, true},
        {"AllButIntWide", scanlines, {{dataWindow, 8, int32(0x7FFFFFF0)}}, true},
        {"MillionsTall", scanlines, {{dataWindow, 12, int32(1 << 28)}}, true},
        // 20,000 chunks, whose table alone would take 160 kB.
        {"MoreChunksThanTheFileHolds", scanlines, {{dataWindow, 12, int32(16 * 20000 - 1)}}, true},
        // The B44 decoder sizes two buffers from a block of 32 of these rows of 6 MB.
        {"B44BlocksOfAWideRow",
         scanlines,
         {{dataWindow, 8, int32(3000000)}, {compression, 0, {uint8_t(Imf::B44_COMPRESSION)}}},
         true},
        // The RLE decoder sizes its buffer at one and a half times a row of 240 MB.
        {"RLERowOfMillions",
         scanlines,
         {{dataWindow, 8, int32(120000000)}, {dataWindow, 12, int32(0)}, {compression, 0, {uint8_t(Imf::RLE_COMPRESSION)}}},
         true},
        // A tile of 3 × 2^25 pixels, read as rows of tiles as wide as the data window.
        {"TallTiles", tiles, {{std::string("tiles\0tiledesc\0", 15), 4, int32(1 << 25)}}, true},
        // The library sizes the second part's table of chunks from its count.
        {"PartWithMoreChunksThanTheFileHolds",
         parts,
         {{std::string("chunkCount\0int\0", 15), 0, int32(1 << 28), 1}},
         true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> patched = c.bytes;
        for (const auto& p : c.patches)
        {
            auto at = patched.begin();
            for (size_t i = 0; i <= p.occurrence; ++i)
            {
                // From the second search on it starts one byte after the last hit, as it would
                // find the same place again otherwise. An occurrence of 1 thus ends at the second
                // hit. A key that is not found stops the test before anything is written.
                at = std::search(i ? at + 1 : at, patched.end(), p.key.begin(), p.key.end());
                ASSERT_NE(patched.end(), at);
            }
            // An attribute is its name, its type, a size of 4 bytes and the value. For max x of
            // the data window the patch therefore goes 17 + 4 + 8 = 29 bytes behind the start of
            // the name. The new bytes replace as many old ones, so the chunk offsets stay right.
            std::copy(p.value.begin(), p.value.end(), at + std::ptrdiff_t(p.key.size() + 4 + p.skip));
        }
        const std::string fileName = tempPath(std::string(c.name) + ".exr");
        writeFile(fileName, patched);
        std::string error = errorOf([&] { readInfo(fileName); });
        if (c.refused)
        {
            // The refusal comes from the information already, so the pixels need not be tried.
            // Both texts are compared in full: the reason must be our own check and not an error
            // that the library met later.
            EXPECT_EQ(fileName + ": error_incomplete_file", error);
            continue;
        }
        EXPECT_EQ("", error);
        error = errorOf([&] { readImage(fileName); });
        EXPECT_THAT(error, StartsWith(fileName + ": "));
        // Our own reasons are keys that start with error_. Their absence shows that the check of
        // the header let this file pass and that the message is the library's.
        EXPECT_THAT(error, ::testing::Not(HasSubstr("error_")));
    }
}

// A data window far larger than the display window and than what the reader believes of any
// file unchecked, of one value, which compresses to a few hundred kB: the file holds what it
// claims, and reads.
TEST(OpenEXR, LargeWindowsOfFewBytesRead)
{
    const Imath::Box2i display = box(0, 0, 1919, 1079);
    // Columns -9000 to 10999 are 20000, rows -3000 to 4999 are 8000, together 160 million halves.
    // The display window lies well inside, so the image has no zero border and every sampled pixel
    // must be the one value.
    const Imath::Box2i data = box(-9000, -3000, 10999, 4999);
    struct Case
    {
        const char* name;
        Imf::Compression compression;
        int tileSize;
    };
    const Case cases[] = {{"Zip", Imf::ZIP_COMPRESSION, 0},
                          {"Piz", Imf::PIZ_COMPRESSION, 0},
                          {"ZipTiles", Imf::ZIP_COMPRESSION, 256}};
    const half value(0.25F);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string fileName = tempPath(std::string("sparse") + c.name + ".exr");
        Imf::Header header(display, data);
        header.compression() = c.compression;
        header.channels().insert("Y", Imf::Channel(Imf::HALF));
        // One row, which every row of the data window reads.
        std::vector<half> row(size_t(data.max.x - data.min.x + 1), value);
        // The slice's base is moved by the data window's left edge, so column -9000 is the first
        // element of the row. The step between rows is 0, so the top edge needs no such shift and
        // the test needs no buffer for the whole window.
        Imf::FrameBuffer frameBuffer;
        frameBuffer.insert("Y", Imf::Slice(Imf::HALF, reinterpret_cast<char*>(row.data() - data.min.x), 2, 0));
        writePixels(fileName, header, frameBuffer, c.tileSize, c.tileSize);
        // 320 MB of pixels in less than a hundredth of that.
        ASSERT_LT(std::filesystem::file_size(fileName), 3200000U);
        std::shared_ptr<Image::Image> image;
        ASSERT_EQ("", errorOf([&] { image = readImage(fileName); }));
        EXPECT_EQ(Image::Size(1920, 1080), image->getInfo().size);
        size_t wrong = 0;
        // Looks at every seventh row and fifth column. The steps are smaller than the 16 rows of a
        // ZIP block, the 32 of a PIZ block and a tile's 256 pixels, so each block and tile inside
        // the display window is still visited. Counting gives one message instead of thousands.
        for (int y = 0; y < 1080; y += 7)
            for (int x = 0; x < 1920; x += 5)
                wrong += sampleAt(*image, x, y, 0) != 0.25;
        EXPECT_EQ(0U, wrong);
    }
}

// Lengths in the header that claim far more than the file holds (a text attribute of 1.86 GB, a
// string of a string vector, a preview's pixels), or that do not fit what their values hold, are
// refused before anything is allocated for them.
TEST(OpenEXR, HeaderLengthsBeyondTheFileAreRefused)
{
    Fixture f;
    f.channels = named({"R"});
    f.display = f.data = box(0, 0, 3, 1);
    f.edit = [](Imf::Header& header)
    {
        // These three attributes are there to be damaged below: a text, a list of texts with a
        // length before each, and a preview whose pixel count follows from its width and height.
        header.insert("note", Imf::StringAttribute("hello"));
        header.insert("names", Imf::StringVectorAttribute({"one", "two"}));
        Imf::PreviewImage preview(2, 2);
        header.setPreviewImage(preview);
    };
    const std::vector<uint8_t> bytes = readFile(writeFixture("lengths.exr", f));
    // Gives the offset just behind the key, where the attribute's size of 4 bytes stands; 4 more
    // is the start of the value. The check is an EXPECT because an ASSERT returns without a value,
    // which a lambda that returns an offset does not allow.
    const auto find = [&bytes](const std::string& key)
    {
        const auto at = std::search(bytes.begin(), bytes.end(), key.begin(), key.end());
        EXPECT_NE(bytes.end(), at);
        return size_t(at - bytes.begin()) + key.size();
    };
    struct Case
    {
        const char* name;
        size_t offset;
        uint32_t value;
    };
    // 1860 << 20 is 1,950,351,360, still positive as a signed 32-bit size, so a test for negative
    // sizes does not catch it. The channel list holds one entry of 18 bytes, the name R with its
    // zero and 16 bytes of description, and then a zero that ends the list; a size of 18 leaves
    // out that end.
    const Case cases[] = {{"TextSize", find(std::string("note\0string\0", 12)), 1860U << 20},
                          {"VectorSize", find(std::string("names\0stringvector\0", 19)), 1860U << 20},
                          {"VectorString", find(std::string("names\0stringvector\0", 19)) + 4, 1U << 30},
                          {"PreviewWidth", find(std::string("preview\0preview\0", 16)) + 4, 1U << 16},
                          {"PreviewHeight", find(std::string("preview\0preview\0", 16)) + 8, 1U << 16},
                          // The list's end is then the first byte of the next attribute: the library
                          // would read the rest of the header from the wrong place.
                          {"ChannelListShort", find(std::string("channels\0chlist\0", 16)), 18}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> patched = bytes;
        // Four bytes are overwritten in place, so the file keeps its length and everything behind
        // the field keeps its position. The offsets were found in the undamaged bytes and hold for
        // each copy.
        std::memcpy(patched.data() + c.offset, &c.value, 4);
        const std::string fileName = tempPath(std::string(c.name) + ".exr");
        writeFile(fileName, patched);
        EXPECT_THAT(errorOf([&] { readInfo(fileName); }), StartsWith(fileName + ": "));
        const std::string error = errorOf([&] { readImage(fileName); });
        EXPECT_THAT(error, StartsWith(fileName + ": "));
        // Any of the three reasons will do, as they belong to different kinds of damage: a length
        // that passes the end of the file, one that does not fit in its attribute, and a value
        // that leaves bytes over or takes too many.
        EXPECT_THAT(error, ::testing::AnyOf(HasSubstr("ends early"), HasSubstr("not in the attribute"),
                                            HasSubstr("bytes after its end")));
    }
}

// A second data window before the one the C++ interface keeps, which the C core would take: of 20
// million columns, which the chunks would be decoded by.
TEST(OpenEXR, AttributesNamedTwiceAreRefused)
{
    Fixture f;
    f.channels = named({"R"});
    f.display = f.data = box(0, 0, 3, 1);
    std::vector<uint8_t> bytes = readFile(writeFixture("twice.exr", f));
    const std::string key("dataWindow\0box2i\0", 17);
    const auto at = std::search(bytes.begin(), bytes.end(), key.begin(), key.end());
    ASSERT_NE(bytes.end(), at);
    // A copy of the whole attribute: name and type, 4 bytes of size and 16 bytes of value, 37 in
    // all.
    std::vector<uint8_t> wide(at, at + std::ptrdiff_t(key.size() + 4 + 16));
    const int32_t maxX = 20000000;
    // Eight bytes into the value is max x. The copy now claims columns 0 to 20,000,000, while the
    // original behind it still says 3.
    std::memcpy(wide.data() + key.size() + 4 + 8, &maxX, 4);
    // The copy goes before the original, so a reader that keeps the first and one that keeps the
    // last see different windows. The insertion invalidates the iterator, which is not used
    // afterwards. The chunk offsets no longer fit, but the refusal has to come from the header,
    // before they matter.
    bytes.insert(at, wide.begin(), wide.end());
    const std::string fileName = tempPath("twiceWide.exr");
    writeFile(fileName, bytes);
    const std::string expected = fileName + ": Invalid header: two attributes named dataWindow.";
    EXPECT_EQ(expected, errorOf([&] { readInfo(fileName); }));
    EXPECT_EQ(expected, errorOf([&] { readImage(fileName); }));
}

// The writer's pixel types.
class TestWrite : public IO::OpenEXR::Write
{
public:
    // Both functions pass on to members of the writer, so that a test can ask for its choices
    // directly, without a context, a thread or a file.
    Image::Type getImageType(Image::Type value) const { return _getImageType(value); }
    Image::Layout getImageLayout() const { return _getImageLayout(); }
};

TEST(OpenEXR, WriterAsksForHalfFloatsInPlaceOfSmallIntegers)
{
    const TestWrite write;
    using T = Image::Type;
    // Integers of 8, 10 and 16 bits become half floats with the same number of channels; 32-bit
    // integers and both float types stay as they are. The enumeration's end marker and a number
    // outside it give None, so a bad value is answered and not passed on.
    const std::pair<T, T> cases[] = {
        {T::None, T::None},         {T::L_U8, T::L_F16},        {T::L_U16, T::L_F16},
        {T::L_U32, T::L_U32},       {T::L_F16, T::L_F16},       {T::L_F32, T::L_F32},
        {T::LA_U8, T::LA_F16},      {T::LA_U16, T::LA_F16},     {T::LA_U32, T::LA_U32},
        {T::LA_F16, T::LA_F16},     {T::LA_F32, T::LA_F32},     {T::RGB_U8, T::RGB_F16},
        {T::RGB_U10, T::RGB_F16},   {T::RGB_U16, T::RGB_F16},   {T::RGB_U32, T::RGB_U32},
        {T::RGB_F16, T::RGB_F16},   {T::RGB_F32, T::RGB_F32},   {T::RGBA_U8, T::RGBA_F16},
        {T::RGBA_U16, T::RGBA_F16}, {T::RGBA_U32, T::RGBA_U32}, {T::RGBA_F16, T::RGBA_F16},
        {T::RGBA_F32, T::RGBA_F32}, {T::Count, T::None},        {static_cast<T>(99), T::None}};
    for (const auto& i : cases)
        EXPECT_EQ(i.second, write.getImageType(i.first)) << static_cast<int>(i.first);
    EXPECT_EQ(Image::Layout(), write.getImageLayout());
}

// Through the plugin: the reader's thread, its speed and the chosen layer.
using OpenEXRPluginTest = Test::IOContextTest;

TEST_F(OpenEXRPluginTest, ReaderDeliversTheChosenLayerAtTheFileRate)
{
    Fixture f;
    f.channels = named({"R", "G", "B", "A", "diffuse.R", "diffuse.G", "diffuse.B"});
    f.edit = [](Imf::Header& h) { Imf::addFramesPerSecond(h, Imf::Rational(30, 1)); };
    const std::string fileName = writeFixture("plugin.exr", f);
    auto plugin = IO::OpenEXR::Plugin::create(context);
    EXPECT_TRUE(plugin->canRead(Core::FileSystem::FileInfo(Core::FileSystem::Path(fileName))));
    IO::ReadOptions options;
    // The second layer, so that the result differs from what a reader gives that ignores the
    // option: three components in place of four, and other values in them.
    options.layer = 1;
    const auto result = readFirst(*plugin, fileName, options);
    ASSERT_EQ(2U, result.first.video.size());
    // The rate is a property of the file, so both layers must report it, not just the chosen one.
    // Likewise the information lists both layers although one is read.
    for (const auto& video : result.first.video)
        EXPECT_EQ(Core::Time::Speed(30, 1), video.speed);
    ASSERT_TRUE(result.second);
    EXPECT_EQ("OpenEXR", result.second->getPluginName());
    EXPECT_EQ(Image::Type::RGB_F16, result.second->getInfo().type);
    EXPECT_EQ("", compare(*result.second, f, {"diffuse.R", "diffuse.G", "diffuse.B"}));

    // The grouping of the plugin's options reaches readers created afterwards.
    picojson::value pluginOptions = plugin->getOptions();
    pluginOptions.get<picojson::object>()["Channels"] = picojson::value("exr_channel_grouping_none");
    plugin->setOptions(pluginOptions);
    // With no grouping every channel is a layer of its own: four of the default layer and three of
    // diffuse make 7, where the same file gave 2 before.
    EXPECT_EQ(7U, readFirst(*plugin, fileName).first.video.size());
}

namespace
{
//! The reader, with the speed that its thread leaves it at to look at.
class SpeedRead : public IO::OpenEXR::Read
{
public:
    // Does what is needed to start the reader without a plugin: the object is made first and then
    // initialised with the file, default options and the three systems taken from the context.
    static std::shared_ptr<SpeedRead> create(const std::string& fileName,
                                             const std::shared_ptr<Core::Context>& context)
    {
        auto out = _own(new SpeedRead);
        out->_init(Core::FileSystem::FileInfo(Core::FileSystem::Path(fileName)), IO::ReadOptions(),
                   context->getSystemT<Core::TextSystem>(), context->getSystemT<Core::ResourceSystem>(),
                   context->getSystemT<Core::LogSystem>());
        return out;
    }

    // Reads the member without a lock while the reader has a thread of its own. It is meant to be
    // called after getInfo().get() has returned, as the test below does.
    const Core::Time::Speed& getSpeed() const { return _speed; }
};
} // namespace

TEST_F(OpenEXRPluginTest, FileRateBecomesTheReadersSpeed)
{
    Fixture f;
    f.channels = named({"Y"});
    f.edit = [](Imf::Header& h) { Imf::addFramesPerSecond(h, Imf::Rational(24000, 1001)); };
    const std::string fileName = writeFixture("rate.exr", f);
    Fixture plain;
    plain.channels = named({"Y"});
    const std::string plainName = writeFixture("norate.exr", plain);
    // A rate that is not a whole number shows that the fraction is kept. The file without a rate
    // has to end at the default speed, so the reader's own start value is checked as well.
    const std::pair<std::string, Core::Time::Speed> cases[] = {{fileName, Core::Time::Speed(24000, 1001)},
                                                               {plainName, Core::Time::Speed()}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first);
        auto read = SpeedRead::create(c.first, context);
        const IO::Info info = read->getInfo().get();
        ASSERT_EQ(1U, info.video.size());
        EXPECT_EQ(c.second, info.video[0].speed);
        // Read after the information is handed out, which the reader's thread sets after it.
        EXPECT_EQ(c.second, read->getSpeed());
    }
}

TEST_F(OpenEXRPluginTest, ReaderFailureCarriesTheTranslatedText)
{
    Fixture f;
    f.channels = named({"P", "Q", "S", "T", "U"}, Imf::FLOAT);
    const std::string fileName = writeFixture("pluginfive.exr", f);
    auto plugin = IO::OpenEXR::Plugin::create(context);
    // The grouping goes through the plugin's options, where it is a label in JSON, in contrast to
    // the earlier test that passes the enumeration value directly. The five equal channels then
    // form a layer that no image type fits.
    plugin->setOptions(
        picojson::value(picojson::object{{"Channels", picojson::value("exr_channel_grouping_all")}}));
    auto reader =
        plugin->read(Core::FileSystem::FileInfo(Core::FileSystem::Path(fileName)), IO::ReadOptions());
    // The free functions throw the key of the message; through the plugin's reader the key is
    // replaced by its text. The failure is stored in the future and comes out at get().
    EXPECT_EQ(fileName + ": " + text("error_unsupported_image_type"),
              errorOf([&] { reader->getInfo().get(); }));
    // Guards the check above: if the text could not be found and the key came back in its place,
    // both sides would hold the key and the comparison would prove nothing.
    EXPECT_NE("error_unsupported_image_type", text("error_unsupported_image_type"));
}

// Our pixels against OpenImageIO's reading of the same file.
TEST(OpenEXR, OpenImageIOReadsTheSamePixels)
{
    ZYL_REQUIRE_TOOL("oiiotool");
    Fixture f;
    f.channels = named({"R", "G", "B", "A"});
    f.display = box(0, 0, 11, 7);
    // Smaller than the display window on all four sides, with an odd row as its top, so an offset
    // mistaken between the two windows would move the pixels against the other reader's.
    f.data = box(2, 1, 9, 5);
    f.compression = Imf::PIZ_COMPRESSION;
    const std::string fileName = writeFixture("oiio.exr", f);
    const auto image = readImage(fileName);
    const auto pixels = dumpOIIO(fileName);
    // The dump lists the pixels of the data window with their file coordinates. They can be used
    // for our image as they are because the display window starts at (0, 0).
    for (const auto& pixel : pixels)
    {
        ASSERT_EQ(4U, pixel.values.size());
        for (size_t k = 0; k < 4; ++k)
            EXPECT_EQ(pixel.values[k], sampleAt(*image, pixel.x, pixel.y, k)) << pixel.x << ", " << pixel.y;
    }
    // Columns 2 to 9 and rows 1 to 5 are 8 × 5 pixels. Without this count an empty dump would
    // pass, since the loop above would compare nothing.
    EXPECT_EQ(8U * 5U, pixels.size());
}

namespace
{
// These are the types that the writer's choice above leaves unchanged, so a written image comes
// back with the type it had. Smaller integers are not here, as the writer asks for halves in their
// place.
const std::vector<Image::Type> writeTypes = {
    Image::Type::L_F16,   Image::Type::L_F32,    Image::Type::L_U32,    Image::Type::LA_F16,
    Image::Type::LA_F32,  Image::Type::LA_U32,   Image::Type::RGB_F16,  Image::Type::RGB_F32,
    Image::Type::RGB_U32, Image::Type::RGBA_F16, Image::Type::RGBA_F32, Image::Type::RGBA_U32};

//! What component c of pixel (x, y) of a written image holds: smooth, so that the lossy
//! compressions stay close, and different for every component, row and column; floats that no
//! half holds, negative ones and ones above 1; integers above 2^24, which a float would round.
double writtenValue(Image::DataType type, size_t c, int x, int y)
{
    switch (type)
    {
    case Image::DataType::U32:
        // Component 1 at (2, 1) is 0xF0000000 + 1048576 + 4096 + 6 = 0xF0101006. Floats of this
        // size lie 256 apart, so the steps of 3 between columns would vanish if the value went
        // through one anywhere.
        return 0xF0000000U + uint32_t(c) * (1U << 20) + uint32_t(y) * 4096U + uint32_t(x) * 3U;
    case Image::DataType::F32:
        // 1 / 3000 has no finite binary form, so the sum is rounded to float here; that is the
        // number the image can hold and the reader has to return. As a double alone it would
        // differ from the stored value.
        return double(float(c * 0.25 - 0.25 + x / 64.0 + y / 128.0 + 1.0 / 3000.0));
    default:
        // Without the odd fraction these are multiples of 1/128 between -0.25 and 2 for the sizes
        // used here. A half holds them exactly, so a lossless round trip can be compared without a
        // tolerance.
        return c * 0.25 - 0.25 + x / 64.0 + y / 128.0;
    }
}

std::shared_ptr<Image::Image> makeWriteImage(Image::Type type, uint16_t w, uint16_t h)
{
    auto out = Image::Image::create(Image::Info(w, h, type));
    const Image::DataType dataType = Image::getDataType(type);
    const size_t channels = Image::getChannelCount(type);
    const size_t b = Image::getByteCount(dataType);
    for (uint16_t y = 0; y < h; ++y)
        for (uint16_t x = 0; x < w; ++x)
            for (size_t c = 0; c < channels; ++c)
            {
                uint8_t* p = out->getData(y) + (size_t(x) * channels + c) * b;
                const double v = writtenValue(dataType, c, x, y);
                // Unsigned integers are copied here and not through store, which takes a float and
                // would round them. A double holds any 32-bit integer, so the way from
                // writtenValue loses nothing. The two float types can use store.
                if (Image::DataType::U32 == dataType)
                {
                    const uint32_t u = uint32_t(v);
                    std::memcpy(p, &u, 4);
                }
                else
                    store(Image::DataType::F32 == dataType ? Imf::FLOAT : Imf::HALF, float(v),
                          reinterpret_cast<char*>(p));
            }
    return out;
}

std::string labelOf(const std::string& label, const std::string& prefix)
{
    // Cuts off as many characters as the prefix has, without looking whether the label starts with
    // it. A label shorter than the prefix makes substr throw. The upper-case rest names files and
    // test cases.
    return Core::String::toUpper(label.substr(prefix.size()));
}

// Streams the value to get its label and leaves the rest to the overload for strings. That one is
// not a template and is therefore preferred for a string argument; without it this call would come
// back here without end.
template <typename T> std::string labelOf(T value, const std::string& prefix)
{
    std::stringstream s;
    s << value;
    return labelOf(s.str(), prefix);
}

//! The layer name under which the reader finds the written channels again.
std::string getWrittenLayerName(Image::Type type)
{
    // Indexed by the number of channels, 1 to 4, so the first entry is a filler. The names are
    // sorted, as the layer name of channels without a prefix is: luminance with alpha is A,Y,
    // although Y is the first component.
    const std::string names[] = {"", "Y", "A,Y", "B,G,R", "A,B,G,R"};
    return names[Image::getChannelCount(type)];
}

void writeImage(const std::string& fileName, const Image::Image& image,
                IO::OpenEXR::Compression compression = IO::OpenEXR::Compression::None,
                const Tags& tags = Tags(), const Core::Time::Speed& speed = Core::Time::Speed())
{
    // Sets the compression and leaves the other options at their defaults. Tests that need another
    // option, such as the DWA level, build the options themselves and call IO::OpenEXR::write.
    IO::OpenEXR::Options options;
    options.compression = compression;
    IO::OpenEXR::write(fileName, image, options, tags, speed, nullptr);
}
} // namespace

// Every type the writer stores under the main compressions: read back by our reader as written
// (close for the lossy one) and by OpenImageIO to the same values as by our reader.
class OpenEXRRoundTrip : public ::testing::TestWithParam<std::tuple<Image::Type, IO::OpenEXR::Compression>>
{
};

// The chain is image, our writer, file, our reader and then OpenImageIO on the same file. Our
// reader alone could hide a mistake that our writer makes in the same way; the second reader would
// show it.
TEST_P(OpenEXRRoundTrip, ReadBackByUsAndOpenImageIO)
{
    const Image::Type type = std::get<0>(GetParam());
    const IO::OpenEXR::Compression compression = std::get<1>(GetParam());
    const Image::DataType dataType = Image::getDataType(type);
    const size_t channels = Image::getChannelCount(type);
    // More rows than one block of the compressions that take 32 at once, an odd width.
    const uint16_t w = 37;
    const uint16_t h = 35;
    // The name is built from both parameters, so each combination writes a file of its own and a
    // failed one can be found by its name.
    const std::string fileName =
        tempPath(labelOf(type, "av_image_type_") + "_" + labelOf(compression, "exr_compression_") + ".exr");
    writeImage(fileName, *makeWriteImage(type, w, h), compression);

    const IO::Info info = readInfo(fileName);
    ASSERT_EQ(1U, info.video.size());
    EXPECT_EQ(Image::Info(w, h, type), info.video[0].info);
    EXPECT_EQ(getWrittenLayerName(type), info.video[0].info.name);
    const auto image = readImage(fileName);
    ASSERT_EQ(Image::Info(w, h, type), image->getInfo());
    // Only colour and luminance in floats are compressed with losses; alpha and integers never are.
    const bool lossy = IO::OpenEXR::Compression::DWAA == compression && Image::DataType::U32 != dataType;
    // Counts the wrong values but reports the first five at most, so that one broken case does not
    // fill the log. Errors of lossy components are kept apart as a maximum, for which a small
    // difference is allowed.
    size_t wrong = 0;
    double maxError = 0.0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (size_t c = 0; c < channels; ++c)
            {
                const double error = std::abs(sampleAt(*image, x, y, c) - writtenValue(dataType, c, x, y));
                // Alpha is the last component of images with two or four channels. It has to be
                // exact even under the lossy compression, so it goes with the exact values.
                const bool alpha = (2 == channels || 4 == channels) && c == channels - 1;
                if (lossy && !alpha)
                    maxError = std::max(maxError, error);
                else if (error != 0.0 && wrong++ < 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") component " << c << " differs by "
                                  << error;
            }
    EXPECT_EQ(0U, wrong);
    // For lossless cases nothing is collected in the maximum, so it stays 0 and this line holds by
    // itself; the count above decides them.
    EXPECT_LT(maxError, 0.02);

    ZYL_REQUIRE_TOOL("oiiotool");
    const auto pixels = dumpOIIO(fileName);
    // The writer uses one window from (0, 0) for display and data, so the dump must list every
    // pixel of the image, 37 × 35 = 1295 of them.
    ASSERT_EQ(size_t(w) * h, pixels.size());
    wrong = 0;
    for (const auto& pixel : pixels)
    {
        ASSERT_EQ(channels, pixel.values.size());
        for (size_t c = 0; c < channels; ++c)
        {
            // Compared with our reader's value and not with what was written, so the same rule
            // fits the lossy compression: both decoders start from the same bytes and have to
            // agree.
            const double ours = sampleAt(*image, pixel.x, pixel.y, c);
            const double theirs = pixel.values[c];
            // Floats are printed with nine decimals; halves and integers exactly.
            const bool same = Image::DataType::F32 == dataType   ? std::abs(ours - theirs) <= 6e-10
                              : Image::DataType::F16 == dataType ? double(float(half(float(theirs)))) == ours
                                                                 : theirs == ours;
            if (!same && wrong++ < 5)
                ADD_FAILURE() << "pixel (" << pixel.x << ", " << pixel.y << ") component " << c << ": "
                              << theirs << " instead of " << ours;
        }
    }
    EXPECT_EQ(0U, wrong);
}

// Twelve types by four compressions give 48 cases. The last argument names them; GoogleTest wants
// names that are unique and made of letters, digits and underscores, which the two labels give
// once their prefixes are gone.
INSTANTIATE_TEST_SUITE_P(
    OpenEXR, OpenEXRRoundTrip,
    ::testing::Combine(::testing::ValuesIn(writeTypes),
                       ::testing::Values(IO::OpenEXR::Compression::None, IO::OpenEXR::Compression::ZIP,
                                         IO::OpenEXR::Compression::PIZ, IO::OpenEXR::Compression::DWAA)),
    [](const auto& info)
    {
        return labelOf(std::get<0>(info.param), "av_image_type_") + "_" +
               labelOf(std::get<1>(info.param), "exr_compression_");
    });

TEST(OpenEXR, WrittenHeaderHoldsTheWindowsCompressionAndChannels)
{
    const auto image = makeWriteImage(Image::Type::RGBA_F16, 40, 36);
    // In the order of the writer's own enumeration, as the loop uses its number as the index up to
    // Count. A compression added to that enumeration needs its counterpart here at the same place.
    const Imf::Compression codes[] = {Imf::NO_COMPRESSION,  Imf::RLE_COMPRESSION,  Imf::ZIPS_COMPRESSION,
                                      Imf::ZIP_COMPRESSION, Imf::PIZ_COMPRESSION,  Imf::PXR24_COMPRESSION,
                                      Imf::B44_COMPRESSION, Imf::B44A_COMPRESSION, Imf::DWAA_COMPRESSION,
                                      Imf::DWAB_COMPRESSION};
    for (size_t i = 0; i < static_cast<size_t>(IO::OpenEXR::Compression::Count); ++i)
    {
        const auto compression = static_cast<IO::OpenEXR::Compression>(i);
        SCOPED_TRACE(labelOf(compression, "exr_compression_"));
        const std::string fileName = tempPath("compression.exr");
        writeImage(fileName, *image, compression);
        // Opened with the library and not with our reader, so that the header is seen as other
        // programs see it. The written image has 40 × 36 pixels, which gives the last column 39
        // and the last row 35.
        Imf::InputFile in(fileName.c_str());
        const Imf::Header& header = in.header();
        EXPECT_EQ(codes[i], header.compression());
        EXPECT_EQ(box(0, 0, 39, 35), header.displayWindow());
        EXPECT_EQ(box(0, 0, 39, 35), header.dataWindow());
        EXPECT_EQ(Imf::INCREASING_Y, header.lineOrder());
        EXPECT_FALSE(header.hasTileDescription());
        std::vector<std::string> names;
        for (auto c = header.channels().begin(); c != header.channels().end(); ++c)
        {
            names.push_back(c.name());
            EXPECT_EQ(Imf::HALF, c.channel().type);
        }
        EXPECT_EQ(std::vector<std::string>({"A", "B", "G", "R"}), names);
        // Every compression reads back near what was written; the first row first.
        const auto read = readImage(fileName);
        EXPECT_NEAR(writtenValue(Image::DataType::F16, 0, 0, 0), sampleAt(*read, 0, 0, 0), 0.01);
        // The last pixel in both directions: component 2 is 0.25 + 39 / 64 + 35 / 128, about
        // 1.133. Together with the first pixel it would show rows in reversed order or a cut last
        // block. The tolerance allows for the lossy compressions among the ten.
        EXPECT_NEAR(writtenValue(Image::DataType::F16, 2, 39, 35), sampleAt(*read, 39, 35, 2), 0.01);
    }
}

TEST(OpenEXR, DwaLevelOfTheOptionsIsUsed)
{
    // Noise, which the lossy compression keeps less of at a higher level.
    auto image = Image::Image::create(Image::Info(64, 64, Image::Type::RGB_F16));
    uint32_t seed = 1;
    // Fills the pixels as one run of 64 × 64 × 3 halves, which takes the rows to follow each other
    // without a gap.
    half* p = reinterpret_cast<half*>(image->getData());
    for (size_t i = 0; i < size_t(64) * 64 * 3; ++i)
    {
        // A linear generator that wraps at 32 bits and starts from a fixed seed, so the noise, and
        // with it the file sizes, are the same in every run. The upper 24 bits divided by 2^24
        // give values from 0 to 1.
        seed = seed * 1664525U + 1013904223U;
        p[i] = float(seed >> 8) / float(1 << 24);
    }
    std::vector<uint64_t> sizes;
    for (const auto compression : {IO::OpenEXR::Compression::DWAA, IO::OpenEXR::Compression::DWAB})
        for (const float level : {5.F, 45.F, 500.F})
        {
            IO::OpenEXR::Options options;
            options.compression = compression;
            options.dwaCompressionLevel = level;
            const std::string fileName = tempPath("dwa.exr");
            IO::OpenEXR::write(fileName, *image, options, Tags(), Core::Time::Speed(), nullptr);
            sizes.push_back(std::filesystem::file_size(fileName));
        }
    // The first three sizes are DWAA at the levels 5, 45 and 500, the next three DWAB at the same
    // ones. Strictly falling sizes show that each level took effect; an option that was ignored
    // would give equal files.
    EXPECT_GT(sizes[0], sizes[1]);
    EXPECT_GT(sizes[1], sizes[2]);
    EXPECT_GT(sizes[3], sizes[4]);
    EXPECT_GT(sizes[4], sizes[5]);
}

TEST(OpenEXR, WrittenTagsAndFrameRateAreReadBack)
{
    Tags tags;
    tags.setTag("Owner", "studio");
    tags.setTag("Description", "a comment");
    tags.setTag("Time", "2024:01:02 03:04:05");
    tags.setTag("UTC Offset", "-3600");
    tags.setTag("Exposure Time", "0.004");
    tags.setTag("Chromaticities", "0.64 0.33 0.3 0.6 0.15 0.06 0.3127 0.329 ");
    tags.setTag("Keycode", "1:2:123456:7890:3");
    tags.setTag("Timecode", "01:02:03:04");
    const std::string fileName = tempPath("tagged.exr");
    writeImage(fileName, *makeWriteImage(Image::Type::RGB_F16, 4, 2), IO::OpenEXR::Compression::ZIP, tags,
               Core::Time::Speed(24000, 1001));
    // Starts at a rate that is not the written one, so the value found at the end has to come from
    // the file's header.
    Core::Time::Speed speed(25, 1);
    const IO::Info info =
        IO::OpenEXR::readInfo(fileName, IO::OpenEXR::Options(), speed, Core::Frame::Sequence(), nullptr);
    // The owner comes back under the name that every reader gives the author.
    Tags expected;
    // The expected tags are the written ones with one name changed. They are compared as a whole,
    // so an extra tag that the reader made up would fail as well as a lost one.
    for (const auto& i : tags.getTags())
        expected.setTag("Owner" == i.first ? "Creator" : i.first, i.second);
    EXPECT_EQ(expected, info.tags);
    EXPECT_EQ(Core::Time::Speed(24000, 1001), speed);
    EXPECT_EQ(Core::Time::Speed(24000, 1001), info.video[0].speed);
}

TEST(OpenEXR, FailedWritesLeaveNoFileBehind)
{
    // Each refusal gives the file name and the reason, before the file is opened: a file that was
    // there before keeps its bytes and nothing else appears in the folder. (A write that fails
    // later is the writer's to clean up, as for every format.)
    const auto image = makeWriteImage(Image::Type::RGBA_F16, 64, 48);
    // A folder of the test's own, as the last case leaves a folder in the file's place.
    const TempDir dir;
    const std::string folder = dir.path();
    const std::string fileName = folder + "/out.exr";
    const std::vector<uint8_t> before = {'o', 'l', 'd'};
    struct Case
    {
        const char* name;
        // May differ from the old file's name, as in the first case. The old file is checked
        // either way, so a write to a wrong place shows too.
        std::string fileName;
        std::function<void(const std::string&)> call;
        std::string error; //!< The reason after the file name; empty for any.
    };
    const auto plain = [&](const std::string& name) { writeImage(name, *image); };
    const Case cases[] = {
        {"MissingFolder", folder + "/missing/out.exr", plain, "error_file_open"},
        {"RefusedTag", fileName,
         [&](const std::string& name)
         {
             Tags tags;
             tags.setTag("Aperture", "wide");
             writeImage(name, *image, IO::OpenEXR::Compression::None, tags);
         },
         "error_cannot_parse_the_value"},
        {"UnsupportedType", fileName,
         [&](const std::string& name)
         { writeImage(name, *Image::Image::create(Image::Info(4, 4, Image::Type::RGBA_U8))); },
         "error_unsupported_image_type"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Written afresh for each case, so that a case which damaged the old file cannot make the
        // next one fail.
        writeFile(fileName, before);
        // Stays empty when the call throws nothing, and the check for the file name then fails.
        // Just the file system's error type is caught: any other exception ends the test.
        std::string error;
        try
        {
            c.call(c.fileName);
        }
        catch (const Core::FileSystem::Error& e)
        {
            error = e.what();
        }
        EXPECT_THAT(error, StartsWith(c.fileName + ": "));
        if (!c.error.empty())
        {
            EXPECT_EQ(c.fileName + ": " + c.error, error);
        }
        EXPECT_EQ(before, readFile(fileName));
        // The folder may hold the old file and nothing else, so a temporary file left beside it is
        // noticed as well as a folder made for the missing path.
        EXPECT_EQ(std::vector<std::string>({"out.exr"}), zyl::Test::listFolder(folder));
    }

    // A folder in the file's place cannot be replaced.
    std::filesystem::remove(fileName);
    // A folder now stands under the file's name. The write has to fail with the name first, and
    // the folder has to be there afterwards and still be a folder.
    std::filesystem::create_directories(fileName);
    EXPECT_THAT(errorOf([&] { writeImage(fileName, *image); }), StartsWith(fileName + ": "));
    EXPECT_EQ(std::vector<std::string>({"out.exr"}), zyl::Test::listFolder(folder));
    EXPECT_TRUE(std::filesystem::is_directory(fileName));
}

TEST(OpenEXR, OwnerSurvivesAReadAndAWrite)
{
    // The library's file with an owner, read by us (the tag "Creator") and written again.
    Fixture f;
    f.channels = named({"R", "G", "B"});
    f.edit = [](Imf::Header& h) { Imf::addOwner(h, "Alice Example"); };
    const std::string from = writeFixture("owner.exr", f);
    const auto image = readImage(from);
    ASSERT_EQ("Alice Example", image->getTags().getTag("Creator"));
    const std::string to = tempPath("owner-written.exr");
    writeImage(to, *image, IO::OpenEXR::Compression::None, image->getTags());
    // The library opens the result so that our reader's renaming stays out of the check: the
    // attribute itself must be the owner, not a free text called Creator.
    Imf::InputFile in(to.c_str());
    ASSERT_TRUE(Imf::hasOwner(in.header()));
    EXPECT_EQ("Alice Example", Imf::owner(in.header()));
}

TEST(OpenEXR, DwaLevelsThatAreNoQualityAreRefused)
{
    // An infinite level quantises the whole picture away; each of these leaves the level as it was.
    for (const char* text : {"inf", "-inf", "nan", "-5", "-0.001", "abc", "1e40"})
    {
        SCOPED_TRACE(text);
        // A start value that none of the refused texts stands for. If parsing wrote to the options
        // before it checked the number, the 30 would be gone. Among the texts, 1e40 is a proper
        // number that no float can hold, and -0.001 is just below the lowest level allowed.
        IO::OpenEXR::Options options;
        options.dwaCompressionLevel = 30.F;
        try
        {
            fromJSON(picojson::value(picojson::object{{"DWACompressionLevel", picojson::value(text)}}),
                     options);
            ADD_FAILURE() << "accepted";
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_STREQ("error_cannot_parse_the_value", e.what());
        }
        EXPECT_EQ(30.F, options.dwaCompressionLevel);
    }
    // Zero is accepted although everything below it is refused, so this fixes the lower bound.
    // Each round uses new options, and the comparison is exact because these numbers have exact
    // floats.
    for (const auto& i :
         std::vector<std::pair<const char*, float>>{{"0", 0.F}, {"45.5", 45.5F}, {"1000", 1000.F}})
    {
        IO::OpenEXR::Options options;
        fromJSON(picojson::value(picojson::object{{"DWACompressionLevel", picojson::value(i.first)}}),
                 options);
        EXPECT_EQ(i.second, options.dwaCompressionLevel) << i.first;
    }
}

namespace
{
// A picture for the chunk decoder: a gradient with noise in every other row, so that the lossy
// compressions have work to do and some ZIP chunks do not compress and are stored as they are.
float chunkValueAt(size_t c, int x, int y)
{
    // The hash uses the channel and the absolute position alone, with unsigned numbers that wrap,
    // so a pixel has the same value in whatever window it is written. Even rows have no noise:
    // channel 0 at (50, 80) is 50 / 50 + 80 / 80 = 2. Odd rows add up to 0.999.
    uint32_t n = uint32_t(x * 7919 + y * 104729 + int(c) * 31337);
    n ^= n >> 13;
    n *= 0x5bd1e995U;
    n ^= n >> 15;
    const float noise = y % 2 ? float(n % 1000) / 1000.F : 0.F;
    return float(x) / 50.F + float(y) / 80.F + float(c) + noise;
}

void writeChunkFixture(const std::string& fileName, const std::vector<std::string>& names,
                       Imf::PixelType type, Imf::Compression compression, bool tiled,
                       const Imath::Box2i& display, const Imath::Box2i& data)
{
    Imf::Header header(display, data);
    header.compression() = compression;
    const int w = data.max.x - data.min.x + 1;
    const int h = data.max.y - data.min.y + 1;
    const size_t b = byteCount(type);
    // Bytes of one pixel with its channels side by side, all of one type. Each slice starts at its
    // channel's offset in the pixel and steps by this size, in contrast to write, which has a
    // plane for each channel.
    const size_t p = names.size() * b;
    std::vector<char> pixels(size_t(w) * h * p);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (size_t c = 0; c < names.size(); ++c)
            {
                const float v = chunkValueAt(c, data.min.x + x, data.min.y + y);
                // Unsigned integers would lose the fraction and with it most of the picture, so
                // they hold the value times 1000. The noise in steps of a thousandth then still
                // changes the integer.
                store(type, Imf::UINT == type ? v * 1000.F : v,
                      pixels.data() + (size_t(y) * w + x) * p + c * b);
            }
    // The address that absolute pixel (0, 0) would have, as the library adds x and y times the
    // strides to it. For the corner (-20, -9) it lies 20 pixels and 9 rows after the buffer's
    // start.
    const intptr_t origin = reinterpret_cast<intptr_t>(pixels.data()) - intptr_t(data.min.x) * intptr_t(p) -
                            intptr_t(data.min.y) * intptr_t(w) * intptr_t(p);
    Imf::FrameBuffer frameBuffer;
    for (size_t c = 0; c < names.size(); ++c)
    {
        header.channels().insert(names[c], Imf::Channel(type));
        frameBuffer.insert(names[c],
                           Imf::Slice(type, reinterpret_cast<char*>(origin) + c * b, p, size_t(w) * p));
    }
    // Tiles are 32 × 16, wider than high, so that width and height cannot be mixed up unnoticed.
    // The height is passed for scanlines too, where a width of 0 makes it irrelevant.
    writePixels(fileName, header, frameBuffer, tiled ? 32 : 0, 16);
}

// The library's C++ decode of the display window, zero outside the data window.
std::vector<uint8_t> readWithTheLibrary(const std::string& fileName, const std::vector<std::string>& names,
                                        Imf::PixelType type)
{
    // Decodes the entire data window and then copies the part that the display window shows, so
    // the library does no clipping of its own here. A damaged file makes it throw, which the tests
    // of damaged PIZ chunks rely on.
    Imf::InputFile in(fileName.c_str());
    const Imath::Box2i display = in.header().displayWindow();
    const Imath::Box2i data = in.header().dataWindow();
    const int w = data.max.x - data.min.x + 1;
    const int h = data.max.y - data.min.y + 1;
    const size_t b = byteCount(type);
    const size_t p = names.size() * b;
    std::vector<char> pixels(size_t(w) * h * p);
    const intptr_t origin = reinterpret_cast<intptr_t>(pixels.data()) - intptr_t(data.min.x) * intptr_t(p) -
                            intptr_t(data.min.y) * intptr_t(w) * intptr_t(p);
    Imf::FrameBuffer frameBuffer;
    for (size_t c = 0; c < names.size(); ++c)
        frameBuffer.insert(names[c],
                           Imf::Slice(type, reinterpret_cast<char*>(origin) + c * b, p, size_t(w) * p));
    in.setFrameBuffer(frameBuffer);
    in.readPixels(data.min.y, data.max.y);
    const int dw = display.max.x - display.min.x + 1;
    const int dh = display.max.y - display.min.y + 1;
    std::vector<uint8_t> out(size_t(dw) * dh * p, 0);
    // The bounds are the overlap of both windows. If there is none, the upper bound lies below the
    // lower one and the loops copy nothing, which leaves the zeros. Source and target use
    // different corners for the same file position.
    for (int y = std::max(display.min.y, data.min.y); y <= std::min(display.max.y, data.max.y); ++y)
        for (int x = std::max(display.min.x, data.min.x); x <= std::min(display.max.x, data.max.x); ++x)
            std::memcpy(out.data() + (size_t(y - display.min.y) * dw + (x - display.min.x)) * p,
                        pixels.data() + (size_t(y - data.min.y) * w + (x - data.min.x)) * p, p);
    return out;
}

// The pixels of the display window decoded through the C core alone; the buffer is first filled
// with a pattern that must not show through.
bool readThroughTheCore(const std::string& fileName, const Imath::Box2i& display,
                        const std::vector<std::string>& names, Imf::PixelType type,
                        std::vector<uint8_t>& pixels, std::string& error)
{
    // The target describes a buffer with the channels side by side in the order of names, without
    // gaps between rows. Type and channels must fit the file, as this helper sets the sizes from
    // its arguments and does not look at the header.
    IO::OpenEXR::ChunkTarget target;
    target.displayWindow = IO::OpenEXR::fromImath(display);
    target.channels = names;
    target.channelBytes = byteCount(type);
    target.pixelBytes = names.size() * target.channelBytes;
    target.rowBytes = size_t(display.max.x - display.min.x + 1) * target.pixelBytes;
    pixels.assign(target.rowBytes * size_t(display.max.y - display.min.y + 1), 0xA5);
    // Set after the buffer has its final size, because assign may move it to another address.
    target.data = pixels.data();
    // Any result other than Read becomes false, so a file that the core leaves to the C++
    // interface and a damaged one look the same to the caller.
    return IO::OpenEXR::ChunkResult::Read == IO::OpenEXR::readChunks(fileName, target, error);
}

// Sets the size of the library's global pool for a scope and puts the old one back, also when a
// failed ASSERT leaves the test early. With 0 threads the work is done in the calling thread. The
// pool is shared by the process, so two of these must not overlap in different threads.
struct ThreadCount
{
    explicit ThreadCount(int value) : previous(Imf::globalThreadCount()) { Imf::setGlobalThreadCount(value); }
    ~ThreadCount() { Imf::setGlobalThreadCount(previous); }
    int previous;
};
} // namespace

// Every compression, scanlines and tiles, each pixel type and windows that differ: the reader's
// pixels are the library's own C++ decode byte for byte, on the pool and without it. Where the C
// core decodes the file (all but DWA and B44, which it gets wrong at partial blocks), it does so
// itself.
TEST(OpenEXR, PixelsAreTheLibrarysDecodeForEveryCompression)
{
    const Imf::Compression compressions[] = {
        Imf::NO_COMPRESSION,   Imf::RLE_COMPRESSION,   Imf::ZIPS_COMPRESSION, Imf::ZIP_COMPRESSION,
        Imf::PIZ_COMPRESSION,  Imf::PXR24_COMPRESSION, Imf::B44_COMPRESSION,  Imf::B44A_COMPRESSION,
        Imf::DWAA_COMPRESSION, Imf::DWAB_COMPRESSION};
    struct Layout
    {
        const char* name;
        std::vector<std::string> channels; //!< In the image's component order.
        Imf::PixelType type;
        bool tiled;
        Imath::Box2i display;
        Imath::Box2i data;
    };
    // 151 × 70 pixels: 70 is no multiple of 16 or 32, and 151 none of the tile width 32, so the
    // last block of rows and the last tiles are partial in both directions.
    const Imath::Box2i frame = box(0, 0, 150, 69);
    const Layout layouts[] = {
        {"HalfRGBA", {"R", "G", "B", "A"}, Imf::HALF, false, frame, frame},
        {"FloatRGB", {"R", "G", "B"}, Imf::FLOAT, false, frame, frame},
        {"UintDepth", {"Z"}, Imf::UINT, false, frame, frame},
        {"HalfTiled", {"R", "G", "B", "A"}, Imf::HALF, true, frame, frame},
        {"FloatTiledLargerData", {"R", "G", "B"}, Imf::FLOAT, true, box(0, 0, 99, 49), box(-20, -9, 130, 60)},
        {"HalfDataInside", {"R", "G", "B", "A"}, Imf::HALF, false, box(-5, -5, 120, 80), box(10, 3, 90, 70)}};
    // The whole set runs twice, with four threads and without a pool. The thread count is part of
    // the file name, so both rounds write their own files.
    for (const int threads : {4, 0})
    {
        const ThreadCount threadCount(threads);
        for (const auto& layout : layouts)
            for (const Imf::Compression compression : compressions)
            {
                std::stringstream name;
                name << layout.name << "_" << int(compression) << "_" << threads;
                SCOPED_TRACE(name.str());
                const std::string fileName = tempPath(name.str() + ".exr");
                writeChunkFixture(fileName, layout.channels, layout.type, compression, layout.tiled,
                                  layout.display, layout.data);
                const std::vector<uint8_t> expected =
                    readWithTheLibrary(fileName, layout.channels, layout.type);

                const auto image = readImage(fileName);
                // The size has to be equal before the bytes are compared, since memcmp reads as
                // many bytes as the library's result has from our image.
                ASSERT_EQ(expected.size(), image->getDataByteCount());
                EXPECT_EQ(0, std::memcmp(expected.data(), image->getData(), expected.size()));

                // For the other four the core has to decline, which is expected just as firmly
                // below as its success is for these. The image read above has to be right in both
                // cases, whichever way the reader took.
                const bool core = compression != Imf::DWAA_COMPRESSION &&
                                  compression != Imf::DWAB_COMPRESSION &&
                                  compression != Imf::B44_COMPRESSION && compression != Imf::B44A_COMPRESSION;
                std::vector<uint8_t> got;
                std::string error;
                EXPECT_EQ(core, readThroughTheCore(fileName, layout.display, layout.channels, layout.type,
                                                   got, error))
                    << error;
                if (core)
                {
                    // Written as a truth test and not as an equality, so that a failure does not
                    // print two vectors of many thousand bytes.
                    EXPECT_TRUE(expected == got);
                }
            }
    }
}

namespace
{
struct PizChannel
{
    std::string name;
    Imf::PixelType type;
    int sampling;
};

// A PIZ file made by the library: smooth values, or noise in the low 16 bits of 32-bit values and
// a ramp through most half floats, so that a chunk holds more than 2^14 values and takes the
// wavelet of full 16-bit values, and still compresses.
void writePiz(const std::string& fileName, const std::vector<PizChannel>& channels, const Imath::Box2i& data,
              bool noise, int tileWidth, int tileHeight)
{
    Imf::Header header(data, data);
    header.compression() = Imf::PIZ_COMPRESSION;
    const int w = data.max.x - data.min.x + 1;
    const int h = data.max.y - data.min.y + 1;
    std::vector<std::vector<uint32_t>> planes;
    Imf::FrameBuffer frameBuffer;
    for (size_t c = 0; c < channels.size(); ++c)
    {
        const PizChannel& channel = channels[c];
        header.channels().insert(channel.name,
                                 Imf::Channel(channel.type, channel.sampling, channel.sampling));
        // One slot of 32 bits for each pixel, whatever the channel's type; a half uses the first
        // two bytes of its slot. That is why the slices step by 4 bytes even for halves.
        planes.emplace_back(size_t(w) * h);
        std::vector<uint32_t>& plane = planes.back();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                // Mixes column, row and channel into noise that is the same in every run. The
                // numbers are unsigned, so the products wrap. It is used for the low bits of the
                // 32-bit types when noise is asked for.
                uint32_t n =
                    uint32_t((x + 1) * 2654435761U) ^ uint32_t((y + 7) * 40503U) ^ uint32_t(c * 977U);
                n ^= n >> 15;
                n *= 0x2c1b3c6dU;
                n ^= n >> 12;
                const float v = chunkValueAt(c, data.min.x + x, data.min.y + y);
                char* at = reinterpret_cast<char*>(plane.data() + size_t(y) * w + x);
                store(channel.type, Imf::UINT == channel.type ? v * 1000.F : v, at);
                // Keeps the upper 16 bits of the smooth value and replaces the lower ones. PIZ
                // works on words of 16 bits, so half of the words are spread over the whole range
                // while the other half stays smooth and keeps the chunk compressible.
                if (noise && Imf::HALF != channel.type)
                    plane[size_t(y) * w + x] = (plane[size_t(y) * w + x] & 0xFFFF0000U) | (n & 0xFFFFU);
                else if (noise)
                {
                    // A ramp through most half floats.
                    const uint16_t ramp = uint16_t(uint32_t(x * 37 + y * 101 + int(c) * 5) % 0x7800U);
                    // The remainder stays below 0x7800, which is 32768 as a half, so the ramp
                    // gives finite values of zero or more and no infinities or NaNs. At up to
                    // 30720 different patterns it can pass the 2^14 that matter here.
                    std::memcpy(at, &ramp, 2);
                }
            }
        // Subsampled channels take every sampling-th value of the plane.
        const size_t s = size_t(channel.sampling);
        // The base is moved to where sample (0, 0) would lie, with the window's corner in samples.
        // A row of the slice is w / s slots long: a window 122 pixels wide at sampling 2 has rows
        // of 61 slots, one behind the other from the start of the plane.
        const intptr_t origin = reinterpret_cast<intptr_t>(plane.data()) -
                                intptr_t(data.min.x / channel.sampling) * 4 -
                                intptr_t(data.min.y / channel.sampling) * intptr_t(w / channel.sampling) * 4;
        frameBuffer.insert(channel.name, Imf::Slice(channel.type, reinterpret_cast<char*>(origin), 4,
                                                    size_t(w) / s * 4, channel.sampling, channel.sampling));
    }
    writePixels(fileName, header, frameBuffer, tileWidth, tileHeight);
}

// How many of the first level's chunks are compressed, not stored as they are.
int compressedChunks(const std::string& fileName)
{
    exr_context_t context = nullptr;
    exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
    // A file that cannot be opened gives -1, which differs from the 0 of a file whose chunks are
    // all stored as they are. Nothing has been opened then, so there is no context to finish.
    if (exr_start_read(&context, fileName.c_str(), &init) != EXR_ERR_SUCCESS)
        return -1;
    int count = 0;
    exr_storage_t storage = EXR_STORAGE_SCANLINE;
    exr_attr_box2i_t window = {};
    exr_get_storage(context, 0, &storage);
    exr_get_data_window(context, 0, &window);
    exr_chunk_info_t chunk;
    if (EXR_STORAGE_TILED == storage)
    {
        int32_t tileWidth = 1;
        int32_t tileHeight = 1;
        exr_get_tile_sizes(context, 0, 0, 0, &tileWidth, &tileHeight);
        // Tiles in a row, rounded up. The window's last column is part of it, so max - min is one
        // less than the width and adding the tile width rounds correctly: for columns 0 to 150 and
        // tiles of 32 it is 182 / 32 = 5, the last one partial.
        const int countX = (window.max.x - window.min.x + tileWidth) / tileWidth;
        const int countY = (window.max.y - window.min.y + tileHeight) / tileHeight;
        for (int y = 0; y < countY; ++y)
            for (int x = 0; x < countX; ++x)
                if (EXR_ERR_SUCCESS == exr_read_tile_chunk_info(context, 0, x, y, 0, 0, &chunk))
                    count += chunk.packed_size < chunk.unpacked_size;
    }
    else
    {
        int32_t rows = 1;
        exr_get_scanlines_per_chunk(context, 0, &rows);
        // Steps from one chunk's first row to the next, starting at the window's top, as chunks
        // are counted from there and not from row 0. The library stores a chunk as it is when
        // compressing does not make it smaller, and then both sizes are equal.
        for (int y = window.min.y; y <= window.max.y; y += rows)
            if (EXR_ERR_SUCCESS == exr_read_scanline_chunk_info(context, 0, y, &chunk))
                count += chunk.packed_size < chunk.unpacked_size;
    }
    // Closes the file, which the tests read again or replace afterwards. The queries above do not
    // return early, so this line is reached whenever the file was opened.
    exr_finish(&context);
    return count;
}
} // namespace

// PIZ files of every kind the library writes, read by our own decoder in the core's pipeline:
// the pixels are the C++ interface's byte for byte.
TEST(OpenEXR, PizReadsAsTheLibraryReadsIt)
{
    struct Case
    {
        const char* name;
        std::vector<PizChannel> channels; //!< Those of the image first, in its component order.
        size_t imageChannels;
        Imath::Box2i data;
        bool noise;
        int tileWidth; //!< 0 for scanlines.
        int tileHeight;
        bool stored; //!< Too small to compress: every chunk is stored as it is.
    };
    const Imath::Box2i frame = box(0, 0, 150, 69);
    const std::vector<PizChannel> halfRGBA = {
        {"R", Imf::HALF, 1}, {"G", Imf::HALF, 1}, {"B", Imf::HALF, 1}, {"A", Imf::HALF, 1}};
    const std::vector<PizChannel> floatRGB = {
        {"R", Imf::FLOAT, 1}, {"G", Imf::FLOAT, 1}, {"B", Imf::FLOAT, 1}};
    // The wide-range case has 1500 × 32 pixels of four channels in its first chunk, 192,000 words,
    // enough to hold more than 2^14 different ones. One pixel, one column, one row and tiles of
    // one column leave a dimension of 1, where the wavelet has nothing to pair, and odd sizes
    // leave a remainder.
    const Case cases[] = {
        {"HalfRGBA", halfRGBA, 4, frame, false, 0, 0, false},
        {"HalfRGBAWideRange", halfRGBA, 4, box(0, 0, 1499, 39), true, 0, 0, false},
        {"FloatRGB", floatRGB, 3, frame, false, 0, 0, false},
        {"FloatRGBNoise", floatRGB, 3, box(-3, 5, 500, 140), true, 0, 0, false},
        {"UintNoise", {{"Z", Imf::UINT, 1}}, 1, box(0, 0, 1023, 70), true, 0, 0, false},
        {"UintSmooth", {{"Z", Imf::UINT, 1}}, 1, frame, false, 0, 0, false},
        {"OnePixel", floatRGB, 3, box(0, 0, 0, 0), true, 0, 0, true},
        {"OneColumn", halfRGBA, 4, box(4, 0, 4, 40), false, 0, 0, true},
        {"OneRow", floatRGB, 3, box(0, 9, 76, 9), false, 0, 0, true},
        {"HalfTiled", halfRGBA, 4, frame, false, 32, 16, false},
        {"UintTiledOdd", {{"Z", Imf::UINT, 1}}, 1, box(-7, -2, 293, 60), false, 64, 24, false},
        {"UintTiledOneWide", {{"Z", Imf::UINT, 1}}, 1, box(0, 0, 40, 233), false, 1, 64, true},
        // Channels that the image does not take are decoded with the chunk: other types, and
        // subsampled ones.
        {"HalfWithFloatDepth",
         {{"R", Imf::HALF, 1}, {"G", Imf::HALF, 1}, {"B", Imf::HALF, 1}, {"Z", Imf::FLOAT, 1}},
         3,
         frame,
         false,
         0,
         0,
         false},
        {"FloatWithSubsampled",
         {{"R", Imf::FLOAT, 1}, {"G", Imf::FLOAT, 1}, {"B", Imf::FLOAT, 1}, {"mask", Imf::HALF, 2}},
         3,
         box(0, 0, 121, 95),
         false,
         0,
         0,
         false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string fileName = tempPath(std::string("piz-") + c.name + ".exr");
        writePiz(fileName, c.channels, c.data, c.noise, c.tileWidth, c.tileHeight);
        std::vector<std::string> names;
        // The image's channels come first in the list, so the first imageChannels names are its
        // components. The channels behind them are in the file and its chunks but not in the
        // image.
        for (size_t i = 0; i < c.imageChannels; ++i)
            names.push_back(c.channels[i].name);
        const Imf::PixelType type = c.channels[0].type;
        const std::vector<uint8_t> expected = readWithTheLibrary(fileName, names, type);
        // Small files must have no compressed chunk and the others at least one. Without this a
        // case could pass on stored chunks alone and say nothing about the decoder.
        EXPECT_EQ(c.stored, 0 == compressedChunks(fileName));

        std::vector<uint8_t> got;
        std::string error;
        // The first pass calls the core alone, the second one the whole reader. If just the second
        // fails, the mistake lies outside the decoding of the chunks.
        ASSERT_TRUE(readThroughTheCore(fileName, c.data, names, type, got, error)) << error;
        EXPECT_TRUE(expected == got);
        const auto image = readImage(fileName);
        ASSERT_EQ(expected.size(), image->getDataByteCount());
        EXPECT_EQ(0, std::memcmp(expected.data(), image->getData(), expected.size()));
    }
}

// Damaged PIZ chunks, each in one field of the stream: our decoder refuses them, as the library does,
// and the read fails without reading outside the chunk.
TEST(OpenEXR, DamagedPizChunksFailTheRead)
{
    const std::string source = tempPath("piz-damaged-source.exr");
    // 48 columns and 21 rows. A PIZ chunk takes up to 32 rows, so the file has a single chunk, and
    // the table of offsets has one entry.
    const Imath::Box2i data = box(0, 0, 47, 20);
    writePiz(source, {{"B", Imf::HALF, 1}, {"G", Imf::HALF, 1}, {"R", Imf::HALF, 1}}, data, false, 0, 0);
    const std::vector<uint8_t> bytes = readFile(source);
    // One chunk: the table of offsets, one entry, comes just before it.
    size_t chunk = 0;
    // Looks for a number of 8 bytes that equals the position right behind it. The table's entry
    // has this property, as it points to the chunk that follows the table, so the header's length
    // need not be known.
    for (size_t i = 8; i + 8 <= bytes.size() && !chunk; ++i)
    {
        uint64_t offset = 0;
        std::memcpy(&offset, bytes.data() + i - 8, 8);
        if (offset == i)
            chunk = i;
    }
    ASSERT_NE(0U, chunk);
    // The chunk starts with its first row and its size, 4 bytes each; the compressed stream comes
    // after these 8.
    const size_t piz = chunk + 8;
    uint32_t chunkSize = 0;
    std::memcpy(&chunkSize, bytes.data() + chunk + 4, 4);
    // The single chunk is the last thing in the file, so its stream must end where the file does.
    // This confirms that the search found the real chunk and not a chance match.
    ASSERT_EQ(bytes.size(), piz + chunkSize);
    uint16_t minByte = 0;
    uint16_t maxByte = 0;
    std::memcpy(&minByte, bytes.data() + piz, 2);
    std::memcpy(&maxByte, bytes.data() + piz + 2, 2);
    ASSERT_LE(minByte, maxByte);
    // The stream begins with the first and last byte of a bitmap of the values in use, 2 bytes
    // each, followed by that range of the bitmap, both ends included. Then come the length of the
    // Huffman data in 4 bytes and the data itself.
    const size_t length = piz + 4 + (maxByte - minByte + 1U);
    const size_t huffman = length + 4;
    auto put32 = [](std::vector<uint8_t>& to, size_t at, uint32_t value)
    { std::memcpy(to.data() + at, &value, 4); };

    struct Damage
    {
        // Becomes part of the file's name and of the trace, so a failure can be traced to its
        // field and the damaged file looked at.
        const char* name;
        std::function<void(std::vector<uint8_t>&)> apply;
    };
    const Damage damages[] = {
        {"BitmapPastItsSize",
         [&](std::vector<uint8_t>& b)
         {
             // The last byte of the bitmap becomes 65535. A bitmap with a bit for each 16-bit
             // value has 8192 bytes, so this is past its end wherever the chunk ends.
             b[piz + 2] = 0xFF;
             b[piz + 3] = 0xFF;
         }},
        {"BitmapPastTheChunk",
         [&](std::vector<uint8_t>& b)
         {
             // First byte 0 and last byte 0x1FFF = 8191, the full range that a bitmap may have. It
             // passes a check of the range but needs 8192 bytes, while the whole picture of 48 ×
             // 21 × 3 halves has just 6048.
             b[piz] = 0;
             b[piz + 1] = 0;
             b[piz + 2] = 0xFF;
             b[piz + 3] = 0x1F;
         }},
        {"StreamPastTheChunk", [&](std::vector<uint8_t>& b) { put32(b, length, 0x7FFFFFFF); }},
        {"NegativeStreamLength", [&](std::vector<uint8_t>& b) { put32(b, length, 0xFFFFFFFF); }},
        {"ShortStream", [&](std::vector<uint8_t>& b) { put32(b, length, 12); }},
        {"SymbolsPastTheRange", [&](std::vector<uint8_t>& b) { put32(b, huffman + 4, 70000); }},
        {"BitsPastTheStream", [&](std::vector<uint8_t>& b) { put32(b, huffman + 12, 0xFFFFFF00); }},
        {"CodesTooShortForTheirCount", [&](std::vector<uint8_t>& b)
         {
             // Every code length 1: three codes of one bit.
             const uint8_t ones[] = {0x04, 0x10, 0x41};
             // A code length takes 6 bits, so three bytes hold four lengths and the pattern
             // repeats every three bytes. The lengths begin behind the 20 bytes of the Huffman
             // header, and the rest of the stream is overwritten with them.
             for (size_t i = huffman + 20; i < b.size(); ++i)
                 b[i] = ones[(i - huffman - 20) % 3];
         }}};
    for (const auto& damage : damages)
    {
        SCOPED_TRACE(damage.name);
        std::vector<uint8_t> damaged = bytes;
        damage.apply(damaged);
        const std::string fileName = tempPath(std::string("piz-damaged-") + damage.name + ".exr");
        writeFile(fileName, damaged);
        // The library has to refuse the file too. This shows that the damage is real, so our
        // refusal below is no stricter than the library's.
        EXPECT_ANY_THROW(readWithTheLibrary(fileName, {"B", "G", "R"}, Imf::HALF));
        std::vector<uint8_t> pixels;
        std::string error;
        EXPECT_FALSE(readThroughTheCore(fileName, data, {"B", "G", "R"}, Imf::HALF, pixels, error));
        // The reason must not be empty, as the reader has nothing else to tell the user. Its words
        // are not compared, since they differ with the field that was damaged.
        EXPECT_NE("", error);
        EXPECT_THAT(errorOf([&] { readImage(fileName); }), StartsWith(fileName + ": "));
    }
}

// Through the reader: a damaged chunk that the C core refuses fails the read with the library's
// reason, the file name first, as ever.
TEST(OpenEXR, DamagedChunksFailWithTheLibraryText)
{
    const std::string fileName = tempPath("damaged-chunk.exr");
    writeChunkFixture(fileName, {"B", "G", "R"}, Imf::HALF, Imf::ZIP_COMPRESSION, false, box(0, 0, 63, 63),
                      box(0, 0, 63, 63));
    std::vector<uint8_t> bytes = readFile(fileName);
    // The last chunk's stream, past its 8-byte leader.
    for (size_t i = bytes.size() - 40; i < bytes.size(); ++i)
        bytes[i] ^= 0x3C;
    writeFile(fileName, bytes);
    std::vector<uint8_t> pixels;
    std::string error;
    EXPECT_FALSE(readThroughTheCore(fileName, box(0, 0, 63, 63), {"B", "G", "R"}, Imf::HALF, pixels, error));
    EXPECT_NE("", error);
    EXPECT_THAT(errorOf([&] { readImage(fileName); }), StartsWith(fileName + ": "));
}

// Several images read at once, as the sequence reader does, each decoding its chunks on the one
// pool: every read gets the library's pixels.
TEST(OpenEXR, ImagesReadAtOnceShareThePool)
{
    const ThreadCount threadCount(4);
    struct File
    {
        std::string name;
        std::vector<std::string> channels;
        Imf::PixelType type;
        // Left empty in the list below and filled once the files are written, before the threads
        // start.
        std::vector<uint8_t> expected;
    };
    std::vector<File> files = {{tempPath("atOnceZip.exr"), {"R", "G", "B", "A"}, Imf::HALF, {}},
                               {tempPath("atOnceTiled.exr"), {"R", "G", "B"}, Imf::FLOAT, {}}};
    writeChunkFixture(files[0].name, files[0].channels, files[0].type, Imf::ZIP_COMPRESSION, false,
                      box(0, 0, 200, 99), box(0, 0, 200, 99));
    writeChunkFixture(files[1].name, files[1].channels, files[1].type, Imf::ZIPS_COMPRESSION, true,
                      box(0, 0, 150, 79), box(-7, 3, 160, 70));
    // Decoded one after the other before any thread runs, so the threads just read the list and
    // need no lock for it.
    for (auto& f : files)
        f.expected = readWithTheLibrary(f.name, f.channels, f.type);
    std::atomic<size_t> wrong{0};
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (size_t i = 0; i < 10; ++i)
                {
                    // Each thread changes the file in every round, and neighbouring threads start
                    // with different ones: thread 0 goes zip, tiled, zip, thread 1 the other way
                    // round. Scanline and tiled files thus tend to be decoded on the pool at the
                    // same time.
                    const File& f = files[(t + i) % files.size()];
                    const auto image = readImage(f.name);
                    // The sizes are compared first, which keeps memcmp inside the image. Results
                    // are counted in an atomic and checked after the join, so the threads make no
                    // test assertions themselves.
                    if (image->getDataByteCount() != f.expected.size() ||
                        std::memcmp(image->getData(), f.expected.data(), f.expected.size()) != 0)
                        ++wrong;
                }
            });
    // The threads use the locals of this test by reference, so they have to end before the count
    // is read and before those locals are destroyed.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(0U, wrong);
}

// Files of other kinds than one flat part: the first part of a multi-part file and one of many
// channels through the C core, a deep file through the C++ interface, which flattens it; each
// as the library's C++ interface reads it.
TEST(OpenEXR, OtherKindsOfFilesReadAsTheLibraryReadsThem)
{
    const Imath::Box2i window = box(0, 0, 40, 20);
    const int w = 41;
    const int h = 21;
    // The second part's channels are counted from 3, so its values are higher by 3 than the first
    // part's at the same pixel. Reading the wrong part cannot go unnoticed.
    writeMultiPart(tempPath("multipart.exr"), 2, window, [](size_t part, size_t c, int x, int y)
                   { return chunkValueAt(c + part * 3, x, y); });
    const std::string multiPart = tempPath("multipart.exr");
    const auto image = readImage(multiPart);
    const std::vector<uint8_t> expected = readWithTheLibrary(multiPart, {"R", "G", "B"}, Imf::HALF);
    ASSERT_EQ(expected.size(), image->getDataByteCount());
    EXPECT_EQ(0, std::memcmp(expected.data(), image->getData(), expected.size()));
    std::vector<uint8_t> pixels;
    std::string error;
    EXPECT_TRUE(readThroughTheCore(multiPart, window, {"R", "G", "B"}, Imf::HALF, pixels, error)) << error;
    EXPECT_TRUE(expected == pixels);

    {
        SCOPED_TRACE("many channels");
        std::vector<std::string> names;
        // Names from c100 to c163. With three digits each, alphabetical and numerical order agree,
        // so the last layer, number 63, is the channel c163.
        for (int i = 0; i < 64; ++i)
            names.push_back("c" + std::to_string(100 + i));
        const std::string fileName = tempPath("channels64.exr");
        writeChunkFixture(fileName, names, Imf::FLOAT, Imf::ZIP_COMPRESSION, false, window, window);
        const IO::Info info = readInfo(fileName);
        ASSERT_EQ(64U, info.video.size());
        const auto last = readImage(fileName, 63);
        const std::vector<uint8_t> lastExpected = readWithTheLibrary(fileName, {"c163"}, Imf::FLOAT);
        ASSERT_EQ(lastExpected.size(), last->getDataByteCount());
        EXPECT_EQ(0, std::memcmp(lastExpected.data(), last->getData(), lastExpected.size()));
    }

    {
        SCOPED_TRACE("deep");
        const std::string fileName = tempPath("deep.exr");
        Imf::Header header(window, window);
        header.setType(Imf::DEEPSCANLINE);
        header.compression() = Imf::ZIPS_COMPRESSION;
        // The library flattens the samples of a pixel in the order of their depths.
        for (const char* c : {"R", "G", "B", "A", "Z"})
            header.channels().insert(c, Imf::Channel(Imf::HALF));
        std::vector<unsigned int> counts(size_t(w) * h);
        // One list of samples for each pixel and channel, at index i * 5 + c. The pointers beside
        // it have the same layout, as the library reads deep data through a pointer for each pixel
        // and not from one block.
        std::vector<std::vector<half>> samples(size_t(w) * h * 5);
        std::vector<half*> pointers(size_t(w) * h * 5);
        for (size_t i = 0; i < counts.size(); ++i)
        {
            // Pixels have one or two samples in turn, so both a pixel that needs merging and one
            // that does not occur all over the image.
            counts[i] = 1 + i % 2;
            for (size_t c = 0; c < 5; ++c)
            {
                auto& s = samples[i * 5 + c];
                // Depth falls with the sample's number: the first is at 2, the second at 1, in
                // front of it. The second also has half the colour, so samples merged in their
                // stored order would give another result. Alpha is 0.5 throughout, which lets the
                // sample behind show through.
                for (unsigned int k = 0; k < counts[i]; ++k)
                    s.push_back(4 == c   ? 2.F - float(k)
                                : 3 == c ? 0.5F
                                         : chunkValueAt(c, int(i) % w, int(i) / w) / (1.F + float(k)));
                // Taken after the last push_back, which may move the samples. Later lists do not
                // disturb it, since the outer vector has its final size from the start.
                pointers[i * 5 + c] = s.data();
            }
        }
        Imf::DeepScanLineOutputFile out(fileName.c_str(), header);
        Imf::DeepFrameBuffer frameBuffer;
        frameBuffer.insertSampleCountSlice(
            Imf::Slice(Imf::UINT, reinterpret_cast<char*>(counts.data()), 4, size_t(w) * 4));
        const char* names[] = {"R", "G", "B", "A", "Z"};
        // Five pointers make a pixel, so the steps between columns and rows are those of the
        // pointer table, and the last size is the step from one sample to the next in a list.
        for (size_t c = 0; c < 5; ++c)
            frameBuffer.insert(
                names[c], Imf::DeepSlice(Imf::HALF, reinterpret_cast<char*>(pointers.data() + c),
                                         5 * sizeof(half*), size_t(w) * 5 * sizeof(half*), sizeof(half)));
        out.setFrameBuffer(frameBuffer);
        out.writePixels(h);
    }
    // Read after the block above has ended, as the library completes the deep file when its output
    // object is destroyed.
    const std::string deep = tempPath("deep.exr");
    const auto flattened = readImage(deep);
    const std::vector<uint8_t> flat = readWithTheLibrary(deep, {"R", "G", "B", "A"}, Imf::HALF);
    ASSERT_EQ(flat.size(), flattened->getDataByteCount());
    EXPECT_EQ(0, std::memcmp(flat.data(), flattened->getData(), flat.size()));
}

// B44 packs half channels in blocks of 4 × 4 pixels; a chunk whose width or height is not a
// multiple of four ends in partial blocks, and a chunk of one row is all partial block. Every
// size, scanlines and tiles, reads as the library's C++ interface reads it.
TEST(OpenEXR, B44ReadsAsTheLibraryAtEverySize)
{
    const ThreadCount threadCount(2);
    struct Size
    {
        int w;
        int h;
    };
    // Sizes below, at and above a multiple of 4 in both directions. With 33 rows a second chunk
    // holds a single row, since a B44 chunk has 32; 4096 × 1 is a long chunk of partial blocks
    // alone. With three layouts and two compressions the 22 sizes make 132 files.
    const Size sizes[] = {{1, 1},   {2, 1},   {3, 2},   {4, 1},    {5, 1},   {1, 5},   {4, 4},  {5, 5},
                          {6, 7},   {7, 3},   {8, 9},   {3, 17},   {64, 1},  {64, 2},  {4, 33}, {100, 33},
                          {13, 35}, {35, 13}, {33, 64}, {4096, 1}, {17, 31}, {150, 70}};
    struct Layout
    {
        const char* name;
        std::vector<std::string> channels;
        bool tiled;
    };
    const Layout layouts[] = {
        {"RGBA", {"R", "G", "B", "A"}, false}, {"Y", {"Y"}, false}, {"RGBTiled", {"R", "G", "B"}, true}};
    for (const Imf::Compression compression : {Imf::B44_COMPRESSION, Imf::B44A_COMPRESSION})
        for (const auto& layout : layouts)
            for (const auto& size : sizes)
            {
                std::stringstream name;
                name << "b44_" << int(compression) << "_" << layout.name << "_" << size.w << "x" << size.h;
                SCOPED_TRACE(name.str());
                const std::string fileName = tempPath(name.str() + ".exr");
                // A window from (0, 0) for display and data alike, so nothing is clipped or
                // filled: a difference can come from the decoding of the blocks alone.
                const Imath::Box2i window = box(0, 0, size.w - 1, size.h - 1);
                writeChunkFixture(fileName, layout.channels, Imf::HALF, compression, layout.tiled, window,
                                  window);
                const std::vector<uint8_t> expected =
                    readWithTheLibrary(fileName, layout.channels, Imf::HALF);
                const auto image = readImage(fileName);
                ASSERT_EQ(expected.size(), image->getDataByteCount());
                EXPECT_EQ(0, std::memcmp(expected.data(), image->getData(), expected.size()));
            }
}

// Chunks whose sizes do not fit B44's blocks: other compressions' data relabelled as B44 (one
// chunk, so that the chunk table still fits), and B44 files whose data window lost the row or the
// column that made a last row or column of blocks. The read fails with the library's reason, as
// OpenImageIO's does, instead of giving what the decoder made of them.
TEST(OpenEXR, B44ChunksThatDoNotFitTheirBlocksFailTheRead)
{
    struct Case
    {
        const char* name;
        Imf::Compression written;
        uint8_t relabelled;
        Imath::Box2i window;
        Imath::V2i shrink; //!< Taken from the data window's right and bottom.
    };
    // 64 × 16 pixels: ZIP and PXR24 take 16 rows in a chunk and B44 takes 32, so the file is one
    // chunk under either label and the table of offsets has the right length after the change.
    const Imath::Box2i oneChunk = box(0, 0, 63, 15);
    // With 37 rows the second chunk has 5 and stores two rows of blocks; a window cut to 36 leaves
    // it 4 rows, for which one would do. With 65 columns a row has 17 blocks, and 64 columns need
    // 16. In both cases the number of chunks stays, and just the content no longer fits.
    const Case cases[] = {
        {"ZipAsB44", Imf::ZIP_COMPRESSION, Imf::B44_COMPRESSION, oneChunk, {0, 0}},
        {"ZipAsB44A", Imf::ZIP_COMPRESSION, Imf::B44A_COMPRESSION, oneChunk, {0, 0}},
        {"Pxr24AsB44", Imf::PXR24_COMPRESSION, Imf::B44_COMPRESSION, oneChunk, {0, 0}},
        {"Pxr24AsB44A", Imf::PXR24_COMPRESSION, Imf::B44A_COMPRESSION, oneChunk, {0, 0}},
        {"B44OneRowShort", Imf::B44_COMPRESSION, Imf::B44_COMPRESSION, box(0, 0, 63, 36), {0, 1}},
        {"B44OneColumnShort", Imf::B44_COMPRESSION, Imf::B44_COMPRESSION, box(0, 0, 64, 35), {1, 0}},
        {"B44AOneColumnShort", Imf::B44A_COMPRESSION, Imf::B44A_COMPRESSION, box(0, 0, 64, 35), {1, 0}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string fileName = tempPath(std::string(c.name) + ".exr");
        writeChunkFixture(fileName, {"B", "G", "R"}, Imf::HALF, c.written, false, c.window, c.window);
        std::vector<uint8_t> bytes = readFile(fileName);
        const std::string compressionKey("compression\0compression\0", 24);
        auto at = std::search(bytes.begin(), bytes.end(), compressionKey.begin(), compressionKey.end());
        ASSERT_NE(bytes.end(), at);
        // Behind the key come 4 bytes of size and then the value, which is a single byte for the
        // compression. Where the label stays the same, this writes back what was there.
        at[long(compressionKey.size()) + 4] = c.relabelled;
        // Both windows are set to the same smaller size, so the image has no border to fill and
        // the mismatch lies between the window and the chunks alone.
        for (const char* key : {"dataWindow", "displayWindow"})
        {
            const std::string windowKey = key + std::string("\0box2i\0", 7);
            at = std::search(bytes.begin(), bytes.end(), windowKey.begin(), windowKey.end());
            ASSERT_NE(bytes.end(), at);
            const Imath::V2i max = c.window.max - c.shrink;
            // Max x and max y are the third and fourth number of the window, 8 and 12 bytes into
            // the value. When nothing is to be cut they are written back unchanged.
            std::memcpy(&*at + windowKey.size() + 4 + 8, &max.x, 4);
            std::memcpy(&*at + windowKey.size() + 4 + 12, &max.y, 4);
        }
        writeFile(fileName, bytes);
        const std::string error = errorOf([&] { readImage(fileName); });
        EXPECT_THAT(error, StartsWith(fileName + ": "));
        EXPECT_THAT(error, HasSubstr("Error decompressing data"));
    }
}

// The bytes of a ZIP chunk from its stream at every size around the widths the decoder takes at once
// (odd sizes too), as the format defines them: the running difference over the whole stream, then
// the two halves interleaved.
TEST(OpenEXR, ZipBytesAreRestoredAsTheFormatDefinesThem)
{
    // All sizes from 0 to 99 cover every remainder for wide steps up to that length, with few or
    // no full steps before it. The list then adds sizes around powers of two and two large ones,
    // 245760 and the odd number after it.
    std::vector<size_t> sizes;
    for (size_t i = 0; i < 100; ++i)
        sizes.push_back(i);
    for (const size_t i : {255, 256, 257, 1023, 1024, 1025, 245760, 245761})
        sizes.push_back(i);
    uint32_t n = 12345;
    for (const size_t size : sizes)
    {
        SCOPED_TRACE(size);
        std::vector<uint8_t> stream(size);
        for (auto& i : stream)
        {
            // The top byte of a generator that wraps at 32 bits. It is not started anew for each
            // size, so every size has other bytes, and the fixed start makes the run repeatable.
            n = n * 1664525U + 1013904223U;
            i = uint8_t(n >> 24);
        }
        std::vector<uint8_t> t = stream;
        // Each byte was stored as the difference from the one before it plus 128, so it is
        // restored from its already restored neighbour, modulo 256: 10 and then 130 gives 10 and
        // 12. The loop must run forwards for that, and it works on a copy because the stream is
        // still needed for the call below.
        for (size_t i = 1; i < size; ++i)
            t[i] = uint8_t(t[i - 1] + t[i] - 128);
        std::vector<uint8_t> expected(size);
        // The first half holds the bytes of even positions and, for an odd size, one more than the
        // second. For size 5 the halves start at 0 and 3, and the output takes the bytes 0, 3, 1,
        // 4, 2.
        for (size_t i = 0; i < size; ++i)
            expected[i] = i % 2 ? t[(size + 1) / 2 + i / 2] : t[i / 2];
        // Filled with a pattern so that a byte which the decoder leaves out differs from the
        // expected one, unless that happens to have the same value. With zeros, a skipped byte
        // would look like a plausible result more easily.
        std::vector<uint8_t> out(size, 0xA5);
        // The first size is 0, for which the pointers of the empty vectors may be null, so the
        // function has to accept a call that has nothing to restore.
        IO::OpenEXR::restoreZipBytes(stream.data(), size, out.data());
        EXPECT_TRUE(expected == out);
    }
}
