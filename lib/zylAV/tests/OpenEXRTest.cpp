// The OpenEXR reader on files written with the OpenEXR library itself: channel
// layers, windows, pixel types, header attributes, refusals and damaged files.
#include "FormatTools.h"

#include <zylAV/IO/OpenEXR/OpenEXR.h>
#include <zylAV/IO/OpenEXR/OpenEXRLayer.h>
#include <zylAV/IO/OpenEXR/OpenEXRRead.h>
#include <zylAV/IO/OpenEXR/OpenEXRTags.h>
#include <zylAV/IO/OpenEXR/OpenEXRWrite.h>
#include <zylAV/tests/IOTestUtil.h>

#include <zylAV/Image/Image.h>

#include <zylCore/FileInfo.h>
#include <zylCore/String.h>

#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfTiledOutputFile.h>

#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <sstream>

using namespace zyl;
using namespace zyl::AV;
using namespace zyl::FormatTest;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace
{
    struct FixtureChannel
    {
        std::string name;
        Imf::PixelType type = Imf::HALF;
        int xSampling = 1;
        int ySampling = 1;
    };

    Imath::Box2i box(int minX, int minY, int maxX, int maxY)
    {
        return Imath::Box2i(Imath::V2i(minX, minY), Imath::V2i(maxX, maxY));
    }

    //! A file to write with the library.
    struct Fixture
    {
        std::vector<FixtureChannel> channels;
        Imath::Box2i display = box(0, 0, 7, 3);
        Imath::Box2i data = box(0, 0, 7, 3);
        Imf::Compression compression = Imf::ZIP_COMPRESSION;
        bool tiled = false;
        float pixelAspectRatio = 1.F;
        std::function<void(Imf::Header&)> edit;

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
        return static_cast<float>(1 + c * 256 + ((x * 11 + y * 37) % 251 + 251) % 251);
    }

    size_t byteCount(Imf::PixelType type)
    {
        return Imf::HALF == type ? 2 : 4;
    }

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
            const int sw = w / channel.xSampling;
            const int sh = h / channel.ySampling;
            samples[c].resize(size_t(sw) * sh * bytes);
            for (int sy = 0; sy < sh; ++sy)
                for (int sx = 0; sx < sw; ++sx)
                    store(channel.type,
                          valueAt(c, f.data.min.x + sx * channel.xSampling,
                                  f.data.min.y + sy * channel.ySampling),
                          samples[c].data() + (size_t(sy) * sw + sx) * bytes);
            const intptr_t origin = reinterpret_cast<intptr_t>(samples[c].data()) -
                                    intptr_t(f.data.min.x / channel.xSampling) * intptr_t(bytes) -
                                    intptr_t(f.data.min.y / channel.ySampling) * intptr_t(sw * bytes);
            frameBuffer.insert(channel.name, Imf::Slice(channel.type, reinterpret_cast<char*>(origin), bytes,
                                                        sw * bytes, channel.xSampling, channel.ySampling));
        }
        if (f.tiled)
        {
            header.setTileDescription(Imf::TileDescription(3, 3));
            Imf::TiledOutputFile out(fileName.c_str(), header);
            out.setFrameBuffer(frameBuffer);
            out.writeTiles(0, out.numXTiles() - 1, 0, out.numYTiles() - 1);
        }
        else
        {
            Imf::OutputFile out(fileName.c_str(), header);
            out.setFrameBuffer(frameBuffer);
            out.writePixels(h);
        }
    }

    std::string writeFixture(const std::string& name, const Fixture& f)
    {
        const std::string fileName = tempPath(name);
        write(fileName, f);
        return fileName;
    }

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

    IO::Info readInfo(const std::string& fileName,
                      const IO::OpenEXR::Options& options = IO::OpenEXR::Options())
    {
        Core::Time::Speed speed;
        return IO::OpenEXR::readInfo(fileName, options, speed, Core::Frame::Sequence(), nullptr);
    }

    std::shared_ptr<Image::Image> readImage(const std::string& fileName, size_t layer = 0,
                                            const IO::OpenEXR::Options& options = IO::OpenEXR::Options())
    {
        return IO::OpenEXR::readImage(fileName, options, layer, nullptr);
    }

    //! Component k of the image at column x and row y, as a float.
    float sampleAt(const Image::Image& image, int x, int y, size_t k)
    {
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
            return static_cast<float>(v);
        }
        }
    }

    //! The first pixel that differs from the fixture (zero outside the data window), as text;
    //! empty when every pixel of the display window matches.
    std::string compare(const Image::Image& image, const Fixture& f, const std::vector<std::string>& channels)
    {
        const Image::Info& info = image.getInfo();
        if (info.size.w != f.display.max.x - f.display.min.x + 1 ||
            info.size.h != f.display.max.y - f.display.min.y + 1)
            return "size";
        for (int y = f.display.min.y; y <= f.display.max.y; ++y)
            for (int x = f.display.min.x; x <= f.display.max.x; ++x)
                for (size_t k = 0; k < channels.size(); ++k)
                {
                    const bool inside =
                        x >= f.data.min.x && x <= f.data.max.x && y >= f.data.min.y && y <= f.data.max.y;
                    const float expected = inside ? valueAt(f.indexOf(channels[k]), x, y) : 0.F;
                    const float got = sampleAt(image, x - f.display.min.x, y - f.display.min.y, k);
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

    const std::vector<std::string> rgba = {"R", "G", "B", "A"};
} // namespace

// Channel lists grouped into layers, each layer written as name[channels] with a * for the
// luminance/chroma group.
struct LayerCase
{
    const char* name;
    std::vector<FixtureChannel> channels;
    IO::OpenEXR::Channels grouping;
    std::string layers;
};

inline void PrintTo(const LayerCase& value, std::ostream* out) { *out << value.name; }

class OpenEXRLayers : public ::testing::TestWithParam<LayerCase>
{
};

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
    const auto None = IO::OpenEXR::Channels::None;
    const auto Known = IO::OpenEXR::Channels::Known;
    const auto All = IO::OpenEXR::Channels::All;
} // namespace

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
    [](const auto& info) { return std::string(info.param.name); });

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

TEST(OpenEXR, TagsFromAndToTheHeader)
{
    Tags tags;
    tags.setTag("Owner", "studio");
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
    tags.setTag("Chromaticities", "0.64 0.33 0.3 0.6 0.15 0.06 0.3127 0.329 ");
    tags.setTag("White Luminance", "100");
    tags.setTag("X Density", "72");
    tags.setTag("Keycode", "1:2:123456:7890:3");
    tags.setTag("Timecode", "01:02:03:04");
    Imf::Header header;
    IO::OpenEXR::writeTags(tags, Core::Time::Speed(24000, 1001), header);
    EXPECT_EQ("studio", Imf::owner(header));
    EXPECT_EQ(72.F, Imf::xDensity(header));
    EXPECT_EQ(4, Imf::keyCode(header).perfsPerFrame());
    EXPECT_EQ(64, Imf::keyCode(header).perfsPerCount());

    Tags read;
    Core::Time::Speed speed(1, 1);
    IO::OpenEXR::readTags(header, read, speed);
    Tags expected = tags;
    expected.setTag("Creator", "studio");
    Tags withoutOwner;
    for (const auto& i : expected.getTags())
        if (i.first != "Owner")
            withoutOwner.setTag(i.first, i.second);
    EXPECT_EQ(withoutOwner, read);
    EXPECT_EQ(Core::Time::Speed(24000, 1001), speed);
}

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
    const size_t count = countAttributes(empty);
    IO::OpenEXR::writeTags(Tags(), Core::Time::Speed(30, 1), empty);
    EXPECT_EQ(count + 1, countAttributes(empty));
    EXPECT_EQ(Imf::Rational(30, 1), Imf::framesPerSecond(empty));
}

TEST(OpenEXR, WriteTagsRefusesBadTextAndReadsShortChromaticities)
{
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
    std::vector<FixtureChannel> channels;
    std::vector<std::string> order; //!< The fixture's channels in the image's component order.
    Image::Type type;
    Imf::Compression compression;
    bool tiled;
};

inline void PrintTo(const PixelCase& value, std::ostream* out) { *out << value.name; }

class OpenEXRPixels : public ::testing::TestWithParam<PixelCase>
{
};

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
                         [](const auto& info) { return std::string(info.param.name); });

// Data windows that differ from the display window: the image has the display window's size and
// is zero outside the data window.
struct WindowCase
{
    const char* name;
    Imath::Box2i display;
    Imath::Box2i data;
};

inline void PrintTo(const WindowCase& value, std::ostream* out) { *out << value.name; }

class OpenEXRWindows : public ::testing::TestWithParam<WindowCase>
{
};

TEST_P(OpenEXRWindows, ZeroOutsideTheDataWindow)
{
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
    [](const auto& info) { return std::string(info.param.name); });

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
        Imf::addChromaticities(h, Imf::Chromaticities());
        Imf::addTimeCode(h, Imf::TimeCode(1, 0, 0, 0));
        Imf::addFramesPerSecond(h, Imf::Rational(30, 1));
    };
    const std::string fileName = writeFixture("tags.exr", f);
    Core::Time::Speed speed(24, 1);
    Core::Frame::Sequence sequence;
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

TEST(OpenEXR, SubsampledChannelsStayInsideTheImage)
{
    // Y, RY and BY: Y is exact, the chroma samples are delivered unconverted; nothing may land
    // outside the image or the row buffer, which the address sanitizer checks.
    const Imath::Box2i windows[][2] = {{box(0, 0, 7, 3), box(0, 0, 7, 3)},
                                       {box(0, 0, 7, 3), box(-2, -2, 9, 5)},
                                       {box(-3, -3, 6, 2), box(-4, -4, 3, 1)}};
    for (const auto& w : windows)
    {
        Fixture f;
        f.channels = {{"Y"}, {"RY", Imf::HALF, 2, 2}, {"BY", Imf::HALF, 2, 2}};
        f.display = w[0];
        f.data = w[1];
        const std::string fileName = writeFixture("yc.exr", f);
        const IO::Info info = readInfo(fileName);
        ASSERT_EQ(1U, info.video.size());
        EXPECT_EQ(Image::Type::RGB_F16, info.video[0].info.type);
        EXPECT_EQ("BY,RY,Y", info.video[0].info.name);
        const auto image = readImage(fileName);
        EXPECT_EQ("", compare(*image, f, {"Y"}));
        // The first chroma sample of the data window.
        if (w[0] == w[1])
        {
            // The chroma samples fill the first half of the first half of the rows, the rest is zero.
            EXPECT_EQ(valueAt(1, f.data.min.x, f.data.min.y), sampleAt(*image, 0, 0, 1));
            EXPECT_EQ(valueAt(2, f.data.min.x + 6, f.data.min.y + 2), sampleAt(*image, 3, 1, 2));
            EXPECT_EQ(0.F, sampleAt(*image, 4, 0, 1));
            EXPECT_EQ(0.F, sampleAt(*image, 7, 3, 2));
        }
    }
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
        f.data = box(0, 0, 3, 0);
        const std::string fileName = writeFixture(c.name, f);
        const std::string expected = c.error.empty() ? "" : fileName + ": " + c.error;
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

    std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
        {"empty", {}},
        {"magicOnly", {0x76, 0x2f, 0x31, 0x01}},
        {"notEXR", std::vector<uint8_t>(100, 'x')},
        {"header", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 60)},
        {"lastByte", std::vector<uint8_t>(bytes.begin(), bytes.end() - 1)},
        {"halfPixels", std::vector<uint8_t>(bytes.begin(), bytes.begin() + (bytes.size() + 400) / 2)}};
    std::vector<uint8_t> flipped = bytes;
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
        if (error.empty())
            error = errorOf([&] { readImage(fileName); });
        EXPECT_THAT(error, StartsWith(fileName + ": "));
    }
    EXPECT_THAT(errorOf([] { readInfo(tempPath("missing.exr")); }),
                StartsWith(tempPath("missing.exr") + ": "));
    EXPECT_THROW(readInfo(tempPath("missing.exr")), Core::FileSystem::Error);
}

TEST(OpenEXR, HeadersClaimingFarMoreThanTheFileHoldsAreRefused)
{
    // The data window of a small file changed to sizes that its few hundred bytes cannot hold;
    // they are refused before the library sizes its buffers from them.
    Fixture f;
    f.channels = named({"R"});
    f.display = f.data = box(0, 0, 3, 1);
    const std::vector<uint8_t> bytes = readFile(writeFixture("small.exr", f));
    const std::string key("dataWindow\0box2i\0", 17);
    const auto at = std::search(bytes.begin(), bytes.end(), key.begin(), key.end());
    ASSERT_NE(bytes.end(), at);
    const size_t offset = size_t(at - bytes.begin()) + key.size() + 4;
    struct Case
    {
        const char* name;
        int32_t maxX;
        int32_t maxY;
        bool refused; //!< Else the library finds the pixel data missing.
    };
    const Case cases[] = {{"Wider", 1000, 1, false},
                          {"MillionsWide", 1 << 24, 1, true},
                          {"AllButIntWide", 0x7FFFFFF0, 1, true},
                          {"MillionsTall", 3, 1 << 28, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> patched = bytes;
        std::memcpy(patched.data() + offset + 8, &c.maxX, 4);
        std::memcpy(patched.data() + offset + 12, &c.maxY, 4);
        const std::string fileName = tempPath(std::string(c.name) + ".exr");
        writeFile(fileName, patched);
        std::string error = errorOf([&] { readInfo(fileName); });
        if (c.refused)
        {
            EXPECT_EQ(fileName + ": error_incomplete_file", error);
            continue;
        }
        EXPECT_EQ("", error);
        error = errorOf([&] { readImage(fileName); });
        EXPECT_THAT(error, StartsWith(fileName + ": "));
        EXPECT_THAT(error, ::testing::Not(HasSubstr("error_")));
    }
}

// The writer's pixel types; it stores nothing.
class TestWrite : public IO::OpenEXR::Write
{
public:
    Image::Type getImageType(Image::Type value) const { return _getImageType(value); }
    Image::Layout getImageLayout() const { return _getImageLayout(); }
};

TEST(OpenEXR, WriterAsksForHalfFloatsInPlaceOfSmallIntegers)
{
    const TestWrite write;
    using T = Image::Type;
    const std::pair<T, T> cases[] = {
        {T::None, T::None},         {T::L_U8, T::L_F16},        {T::L_U16, T::L_F16},
        {T::L_U32, T::L_U32},       {T::L_F16, T::L_F16},       {T::L_F32, T::L_F32},
        {T::LA_U8, T::LA_F16},      {T::LA_U16, T::LA_U16},     {T::LA_U32, T::LA_U32},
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
    options.layer = 1;
    const auto result = readFirst(*plugin, fileName, options);
    ASSERT_EQ(2U, result.first.video.size());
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
    EXPECT_EQ(7U, readFirst(*plugin, fileName).first.video.size());
}

TEST_F(OpenEXRPluginTest, ReaderFailureCarriesTheTranslatedText)
{
    Fixture f;
    f.channels = named({"P", "Q", "S", "T", "U"}, Imf::FLOAT);
    const std::string fileName = writeFixture("pluginfive.exr", f);
    auto plugin = IO::OpenEXR::Plugin::create(context);
    plugin->setOptions(
        picojson::value(picojson::object{{"Channels", picojson::value("exr_channel_grouping_all")}}));
    auto reader =
        plugin->read(Core::FileSystem::FileInfo(Core::FileSystem::Path(fileName)), IO::ReadOptions());
    EXPECT_EQ(fileName + ": " + text("error_unsupported_image_type"),
              errorOf([&] { reader->getInfo().get(); }));
    EXPECT_NE("error_unsupported_image_type", text("error_unsupported_image_type"));
}

// Our pixels against OpenImageIO's reading of the same file.
TEST(OpenEXR, OpenImageIOReadsTheSamePixels)
{
    if (!hasTool("oiiotool"))
        GTEST_SKIP() << "OpenImageIO's oiiotool is not installed (Debian package openimageio-tools)";
    Fixture f;
    f.channels = named({"R", "G", "B", "A"});
    f.display = box(0, 0, 11, 7);
    f.data = box(2, 1, 9, 5);
    f.compression = Imf::PIZ_COMPRESSION;
    const std::string fileName = writeFixture("oiio.exr", f);
    std::string dump;
    if (FILE* p = ::popen(("oiiotool --dumpdata '" + fileName + "' 2>/dev/null").c_str(), "r"))
    {
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof(buffer), p)) > 0)
            dump.append(buffer, n);
        EXPECT_EQ(0, ::pclose(p));
    }
    const auto image = readImage(fileName);
    std::istringstream lines(dump);
    std::string line;
    size_t pixels = 0;
    while (std::getline(lines, line))
    {
        int x = 0;
        int y = 0;
        float v[4] = {0.F, 0.F, 0.F, 0.F};
        if (std::sscanf(line.c_str(), " Pixel (%d, %d): %f %f %f %f", &x, &y, &v[0], &v[1], &v[2], &v[3]) !=
            6)
            continue;
        ++pixels;
        for (size_t k = 0; k < 4; ++k)
            EXPECT_EQ(v[k], sampleAt(*image, x, y, k)) << x << ", " << y;
    }
    EXPECT_EQ(8U * 5U, pixels) << dump;
}
