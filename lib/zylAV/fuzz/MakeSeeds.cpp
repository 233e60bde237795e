// Writes the seed files of the fuzz targets with our own writers: small images of
// every type and variant that each writer stores, in <folder>/<Format>/. OpenEXR
// files, which our writer does not store, are written with the library itself, and
// the movies with the FFmpeg libraries, as the reader's tests write theirs.
#include <zylAV/IO/Cineon/CineonHeader.h>
#include <zylAV/IO/Cineon/CineonWrite.h>
#include <zylAV/IO/DPX/DPXWrite.h>
#include <zylAV/IO/JPEG/JPEGWrite.h>
#include <zylAV/IO/OpenEXR/OpenEXRLibrary.h>
#include <zylAV/IO/PNG/PNGWrite.h>
#include <zylAV/IO/PPM/PPMWrite.h>
#include <zylAV/IO/TIFF/TIFFWrite.h>

#include <zylAV/Image/Image.h>

#include <zylAV/tests/MovieWriter.h>

#include <zylCore/FileIO.h>

#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfTiledOutputFile.h>

#include <tiffio.h>

// Takes one folder argument and fills a subfolder for each format with deterministic test files,
// so that every run starts from the same pixels. The single-image formats other than OpenEXR share
// makeImage, whose result goes to that format's writer, either through a file opened by openWrite
// or by path. OpenEXR seeds go through writeExr, which builds header, samples and frame buffer
// itself, and the movies are described by a Test::Movie and handed to Test::writeMovie. main runs
// the formats one after another inside a single try, so the first exception ends the run with exit
// code 1 and the files already written stay.
extern "C"
{
#include <libavutil/log.h>
}

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

using namespace zyl;
using namespace zyl::AV;

namespace
{
// Not square and not a multiple of four wide, so that row padding and the
// order of width and height both matter.
std::shared_ptr<Image::Image> makeImage(Image::Type type, const Image::Layout& layout = Image::Layout())
{
    // Five by three pixels keep each file small. The layout matters to callers whose format fixes
    // a byte order, since the bytes below are filled without regard to it.
    auto out = Image::Image::create(Image::Info(5, 3, type, layout));
    uint8_t* p = out->getData();
    for (size_t i = 0; i < out->getDataByteCount(); ++i)
    {
        // The factor 37 is odd, so the values run through all 256 bytes before they repeat: 11,
        // 48, 85, 122, 159, 196, 233, then 270 wraps to 14. Samples wider than a byte are simply
        // whatever these bytes spell, floats included.
        p[i] = static_cast<uint8_t>(i * 37 + 11);
    }
    return out;
}

// The writers that take an open file get it from here as a temporary argument, which keeps the
// file object alive until the write call has returned.
std::shared_ptr<Core::FileSystem::FileIO> openWrite(const std::string& fileName)
{
    auto io = Core::FileSystem::FileIO::create();
    io->open(fileName, Core::FileSystem::FileIO::Mode::Write);
    return io;
}

// An OpenEXR file of the channels (name, pixel type, sampling) with pixels that
// differ from each other: bytes in a short cycle, or 32-bit samples that count up (more
// distinct 16-bit values than a byte cycle gives, which PIZ decodes another way).
struct ExrChannel
{
    const char* name;
    Imf::PixelType type;
    // Used for both x and y: 2 stores one sample for each two by two block of pixels, 1 stores
    // every pixel.
    int sampling;
};

// Both windows are inclusive at either end, and data may lie partly outside display. Its minimum,
// width and height have to be multiples of each channel's sampling, since the divisions below drop
// remainders.
void writeExr(const std::string& fileName, const std::vector<ExrChannel>& channels,
              Imf::Compression compression, const Imath::Box2i& display, const Imath::Box2i& data,
              bool tiled = false, bool count = false)
{
    Imf::Header header(display, data);
    header.compression() = compression;
    for (const auto& c : channels)
    {
        header.channels().insert(c.name, Imf::Channel(c.type, c.sampling, c.sampling));
    }
    // Inclusive corners need the added one: x from -2 to 5 gives a width of 8.
    const int w = data.max.x - data.min.x + 1;
    const int h = data.max.y - data.min.y + 1;
    // The frame buffer keeps bare pointers into these vectors, so they have to live until the
    // pixels are written. Growing the outer vector moves the inner ones without moving their
    // bytes, which keeps the earlier pointers valid.
    std::vector<std::vector<char>> samples;
    Imf::FrameBuffer frameBuffer;
    for (const auto& c : channels)
    {
        // Four bytes a sample hold every pixel type; the data window starts at a multiple of
        // every sampling used here.
        const size_t sw = size_t(w / c.sampling);
        // For a channel sampled by 2 in an 8 by 6 window this is 4 * 3 samples, 48 bytes.
        samples.emplace_back(sw * size_t(h / c.sampling) * 4);
        for (size_t i = 0; i < samples.back().size(); ++i)
        {
            samples.back()[i] = static_cast<char>(i * 37 + 11);
        }
        // Replaces the byte pattern completely. That pattern repeats after 256 bytes and so gives
        // at most 64 different four-byte samples, while counting makes every sample different.
        for (size_t i = 0; count && i < samples.back().size() / 4; ++i)
        {
            const uint32_t value = static_cast<uint32_t>(i);
            std::memcpy(samples.back().data() + i * 4, &value, 4);
        }
        // OpenEXR finds a sample at base + (x / sampling) * xStride + (y / sampling) * yStride in
        // absolute coordinates, so the base is shifted back by the window's corner. With the
        // corner at (-2, 1), sampling 1 and 6 samples a row, the origin is the buffer + 8 - 24,
        // and pixel (-2, 1) adds -8 + 24, landing on the first byte. The sum is done on integers
        // because the origin may lie outside the buffer.
        const intptr_t origin = reinterpret_cast<intptr_t>(samples.back().data()) -
                                intptr_t(data.min.x / c.sampling) * 4 -
                                intptr_t(data.min.y / c.sampling) * intptr_t(sw * 4);
        // The stride is 4 even for HALF channels, which then use the first two bytes of each
        // sample and skip the rest.
        frameBuffer.insert(
            c.name, Imf::Slice(c.type, reinterpret_cast<char*>(origin), 4, sw * 4, c.sampling, c.sampling));
    }
    if (tiled)
    {
        // The tile size has to be in the header before the file is created from it. Tiles at the
        // right and bottom edges may be partial.
        header.setTileDescription(Imf::TileDescription(4, 4));
        Imf::TiledOutputFile out(fileName.c_str(), header, 1);
        out.setFrameBuffer(frameBuffer);
        out.writeTiles(0, out.numXTiles() - 1, 0, out.numYTiles() - 1);
    }
    else
    {
        Imf::OutputFile out(fileName.c_str(), header, 1);
        out.setFrameBuffer(frameBuffer);
        // The argument is a number of scan lines, counted from the top of the data window, and not
        // a last coordinate.
        out.writePixels(h);
    }
}

// "l_u8" of the label "av_image_type_l_u8".
std::string typeName(Image::Type type)
{
    std::stringstream s;
    s << type;
    const std::string prefix = "av_image_type_";
    const std::string label = s.str();
    // A label shorter than the prefix compares as different and is returned whole, so substr never
    // starts past the end.
    return 0 == label.compare(0, prefix.size(), prefix) ? label.substr(prefix.size()) : label;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "Usage: " << argv[0] << " folder\n";
        return 1;
    }
    const std::filesystem::path root = argv[1];
    const IO::GetText getText = IO::getTextFunction(nullptr);
    // Creating a folder that exists is no error, so this may be called again for the same format,
    // as Cineon does. The closing slash lets callers append a bare file name.
    const auto dir = [&root](const std::string& format)
    {
        const std::filesystem::path out = root / format;
        std::filesystem::create_directories(out);
        return out.string() + "/";
    };
    try
    {
        const std::string ppm = dir("PPM");
        for (const auto type :
             {Image::Type::L_U8, Image::Type::L_U16, Image::Type::RGB_U8, Image::Type::RGB_U16})
        {
            // Binary PPM stores 16-bit samples with the most significant byte first, so the image
            // is laid out that way. The ASCII variant writes numbers as text and takes the default
            // layout.
            const Image::Layout msb(Image::Mirror(), 1, Core::Memory::Endian::MSB);
            IO::PPM::writeImage(openWrite(ppm + typeName(type) + "_binary.ppm"), *makeImage(type, msb),
                                IO::PPM::Data::Binary);
            IO::PPM::writeImage(openWrite(ppm + typeName(type) + "_ascii.ppm"), *makeImage(type),
                                IO::PPM::Data::ASCII);
        }

        const Image::Layout msb(Image::Mirror(), 1, Core::Memory::Endian::MSB);
        auto tagged = makeImage(Image::Type::RGB_U10, msb);
        // The same tags go into one Cineon file and all the DPX files, so that header fields
        // beyond the picture's description hold values too. The raw Cineon file goes without them.
        Tags tags;
        tags.setTag("Source File", "plate.dpx");
        tags.setTag("Keycode", "1:2:3:4:5");
        tags.setTag("Film Frame Rate", "23.976");
        tags.setTag("Time", "2024:01:02:03:04:05");
        tagged->setTags(tags);
        IO::Cineon::writeImage(openWrite(dir("Cineon") + "rgb_u10.cin"), *tagged,
                               IO::Cineon::ColorProfile::FilmPrint);
        IO::Cineon::writeImage(openWrite(dir("Cineon") + "rgb_u10_raw.cin"),
                               *makeImage(Image::Type::RGB_U10, msb), IO::Cineon::ColorProfile::Raw);

        const std::string dpx = dir("DPX");
        for (const auto version : {IO::DPX::Version::_1_0, IO::DPX::Version::_2_0})
        {
            for (const auto endian : {IO::DPX::Endian::MSB, IO::DPX::Endian::LSB})
            {
                IO::DPX::Options options;
                options.version = version;
                options.endian = endian;
                // The image's byte order has to follow the option's, so both are derived from the
                // same loop variable. Two versions and two orders give four files, the first being
                // rgb_u10_v1_msb.dpx.
                const Image::Layout layout(Image::Mirror(), 1,
                                           IO::DPX::Endian::MSB == endian ? Core::Memory::Endian::MSB
                                                                          : Core::Memory::Endian::LSB);
                auto image = makeImage(Image::Type::RGB_U10, layout);
                image->setTags(tags);
                IO::DPX::writeImage(openWrite(dpx + "rgb_u10_v" +
                                              (IO::DPX::Version::_1_0 == version ? "1" : "2") +
                                              (IO::DPX::Endian::MSB == endian ? "_msb" : "_lsb") + ".dpx"),
                                    *image, options, IO::Cineon::ColorProfile::FilmPrint);
            }
        }

        std::vector<std::string> warnings;
        const std::string png = dir("PNG");
        for (const auto type : {Image::Type::L_U8, Image::Type::LA_U8, Image::Type::RGB_U8,
                                Image::Type::RGBA_U8, Image::Type::L_U16, Image::Type::RGBA_U16})
        {
            IO::PNG::write(png + typeName(type) + ".png", *makeImage(type), getText, warnings);
        }

        const std::string jpeg = dir("JPEG");
        IO::JPEG::write(jpeg + "l_u8.jpg", *makeImage(Image::Type::L_U8), 90, std::string(), getText,
                        warnings);
        IO::JPEG::write(jpeg + "rgb_u8.jpg", *makeImage(Image::Type::RGB_U8), 75, "A description", getText,
                        warnings);

        const std::string tiff = dir("TIFF");
        // Each row pairs a pixel type with a libtiff compression. The name only goes into the file
        // name, where it follows the type, as in la_u16_lzw.tif.
        const struct
        {
            Image::Type type;
            uint16_t compression;
            const char* name;
        } tiffs[] = {
            {Image::Type::L_U8, COMPRESSION_NONE, "none"},
            {Image::Type::LA_U16, COMPRESSION_LZW, "lzw"},
            {Image::Type::RGB_U8, COMPRESSION_PACKBITS, "rle"},
            {Image::Type::RGBA_U8, COMPRESSION_LZW, "lzw"},
            {Image::Type::RGB_F32, COMPRESSION_NONE, "none"},
            {Image::Type::L_U32, COMPRESSION_NONE, "none"},
        };
        Tags tiffTags;
        tiffTags.setTag("Creator", "zyl");
        tiffTags.setTag("Description", "A description");
        for (const auto& i : tiffs)
        {
            IO::TIFF::write(tiff + typeName(i.type) + "_" + i.name + ".tif", *makeImage(i.type),
                            i.compression, tiffTags, getText);
        }

        // A few frames each, with key frames apart where the codec has them, so that a seek
        // decodes and drops frames.
        const std::string ffmpeg = dir("FFmpeg");
        // The level holds for the whole process and keeps FFmpeg's warnings and progress messages
        // off the terminal, leaving errors.
        av_log_set_level(AV_LOG_ERROR);
        {
            Test::Movie movie;
            movie.video = Test::patternVideo(3, 8, 4);
            movie.audio.push_back(Test::patternAudio(2, 300));
            movie.tags["title"] = "zyl";
            Test::writeMovie(ffmpeg + "ffv1_pcm.mkv", movie);
        }
        {
            Test::Movie movie;
            movie.video = Test::markVideo();
            // Rows that end inside a group of pixels of the converter.
            movie.video->w = 26;
            movie.video->h = 16;
            movie.video->frames = 6;
            // Six frames in groups of 3 put frame 2, the lowest position that FFmpegFuzz seeks to,
            // after a key frame and not on one.
            movie.video->gop = 3;
            Test::writeMovie(ffmpeg + "mpeg4.avi", movie);
            // The second file reuses the movie's size, frame count and grouping and changes just
            // the codec and the aspect ratio.
            movie.video->codec = AV_CODEC_ID_MPEG2VIDEO;
            // MPEG-2 stores the aspect ratio as one of a few fixed codes, and square pixels have
            // one.
            movie.video->sar = AVRational{1, 1};
            Test::writeMovie(ffmpeg + "mpeg2.m2v", movie);
        }
        {
            Test::Movie movie;
            movie.video = Test::patternVideo(3, 4, 2);
            movie.video->codec = AV_CODEC_ID_RAWVIDEO;
            movie.video->format = AV_PIX_FMT_RGB24;
            // RGB24 keeps its three components together in plane 0, so a row holds width * 3
            // bytes. Rows are stepped by linesize, which may be larger because of padding. Byte 2
            // of row 1 in frame 1 gets 40 + 1 + 1 = 42, and larger sums wrap at 256.
            movie.video->fill = [](AVFrame* frame, int i)
            {
                for (int y = 0; y < frame->height; ++y)
                {
                    for (int x = 0; x < frame->width * 3; ++x)
                    {
                        frame->data[0][y * frame->linesize[0] + x] = static_cast<uint8_t>(x * 20 + y + i);
                    }
                }
            };
            Test::AudioTrack audio = Test::patternAudio(1, 200);
            audio.codec = AV_CODEC_ID_PCM_S24LE;
            // FFmpeg's 24-bit PCM encoder takes 32-bit samples and stores their upper three bytes.
            audio.format = AV_SAMPLE_FMT_S32;
            movie.audio.push_back(audio);
            Test::writeMovie(ffmpeg + "raw.mov", movie);
        }
        {
            Test::Movie movie;
            // No video is set, so these files try the reader with sound alone, where FFmpegFuzz
            // seeks to its fixed position 2.
            movie.audio.push_back(Test::patternAudio(2, 250));
            Test::writeMovie(ffmpeg + "s16.wav", movie);
            movie.audio[0].codec = AV_CODEC_ID_AAC;
            // FFmpeg's own AAC encoder accepts planar float samples, so the 16-bit track's format
            // has to change along with the codec.
            movie.audio[0].format = AV_SAMPLE_FMT_FLTP;
            movie.audio[0].samples = 2048;
            // A ramp from 0 to 63 / 128 that restarts every 64 samples, the same in each channel
            // and well inside the float range of -1 to 1.
            movie.audio[0].value = [](int64_t i, int) { return static_cast<double>(i % 64) / 128.0; };
            Test::writeMovie(ffmpeg + "aac.mp4", movie);
        }

        const std::string exr = dir("OpenEXR");
        // Corners are inclusive, so this is 6 by 4 pixels.
        const Imath::Box2i small(Imath::V2i(0, 0), Imath::V2i(5, 3));
        const std::vector<ExrChannel> rgba = {
            {"A", Imf::HALF, 1}, {"B", Imf::HALF, 1}, {"G", Imf::HALF, 1}, {"R", Imf::HALF, 1}};
        const struct
        {
            Imf::Compression compression;
            const char* name;
        } compressions[] = {{Imf::NO_COMPRESSION, "none"},   {Imf::RLE_COMPRESSION, "rle"},
                            {Imf::ZIPS_COMPRESSION, "zips"}, {Imf::ZIP_COMPRESSION, "zip"},
                            {Imf::PIZ_COMPRESSION, "piz"},   {Imf::PXR24_COMPRESSION, "pxr24"},
                            {Imf::B44_COMPRESSION, "b44"},   {Imf::B44A_COMPRESSION, "b44a"},
                            {Imf::DWAA_COMPRESSION, "dwaa"}, {Imf::DWAB_COMPRESSION, "dwab"}};
        for (const auto& i : compressions)
        {
            writeExr(exr + "rgba_f16_" + i.name + ".exr", rgba, i.compression, small, small);
        }
        // The data window sticks out of the display window at the left and below, and leaves its
        // row 0 and columns 4 and 5 without pixels.
        writeExr(exr + "windows.exr", {{"R", Imf::FLOAT, 1}, {"G", Imf::FLOAT, 1}, {"B", Imf::FLOAT, 1}},
                 Imf::ZIP_COMPRESSION, small, Imath::Box2i(Imath::V2i(-2, 1), Imath::V2i(3, 6)));
        // The chroma channels have half the resolution both ways, and the window starts at -2 so
        // that negative coordinates meet subsampling. It is 8 by 6 pixels, giving each chroma
        // channel 4 by 3 samples.
        writeExr(exr + "luminance_chroma.exr",
                 {{"BY", Imf::HALF, 2}, {"RY", Imf::HALF, 2}, {"Y", Imf::HALF, 1}}, Imf::PIZ_COMPRESSION,
                 Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(7, 3)),
                 Imath::Box2i(Imath::V2i(-2, -2), Imath::V2i(5, 3)));
        // Mixes all three pixel types in one file, with a dotted layer name beside channels that
        // have none.
        writeExr(exr + "layers.exr",
                 {{"A", Imf::HALF, 1},
                  {"Z", Imf::FLOAT, 1},
                  {"diffuse.B", Imf::UINT, 1},
                  {"diffuse.G", Imf::UINT, 1},
                  {"diffuse.R", Imf::UINT, 1}},
                 Imf::RLE_COMPRESSION, small, small);
        // The window is 9 by 6 pixels, which with 4 by 4 tiles makes 3 by 2 tiles, the last column
        // 1 pixel wide and the last row 2 high.
        writeExr(exr + "tiled.exr", rgba, Imf::ZIP_COMPRESSION, small,
                 Imath::Box2i(Imath::V2i(1, 0), Imath::V2i(9, 5)), true);
        // PIZ chunks large enough to compress, whose values take each of the wavelet's two forms.
        const Imath::Box2i pizWindow(Imath::V2i(0, 0), Imath::V2i(63, 39));
        // PIZ packs 32 scan lines to a chunk, so 40 lines give a full chunk and one of 8. OpenEXR
        // stores a chunk uncompressed when packing doesn't shrink it, which tiny images risk.
        writeExr(exr + "rgba_f16_piz_64x40.exr", rgba, Imf::PIZ_COMPRESSION, pizWindow, pizWindow);
        writeExr(exr + "rgb_f32_piz.exr", {{"B", Imf::FLOAT, 1}, {"G", Imf::FLOAT, 1}, {"R", Imf::FLOAT, 1}},
                 Imf::PIZ_COMPRESSION, pizWindow, pizWindow);
        // 600 * 32 = 19200 samples in a single chunk, counting from 0 to 19199. That is more than
        // the 16384 distinct values up to which PIZ uses its 14-bit wavelet, so this file takes
        // the 16-bit one.
        const Imath::Box2i countWindow(Imath::V2i(0, 0), Imath::V2i(599, 31));
        writeExr(exr + "z_u32_piz_wide_range.exr", {{"Z", Imf::UINT, 1}}, Imf::PIZ_COMPRESSION, countWindow,
                 countWindow, false, true);
    }
    catch (const std::exception& e)
    {
        std::cerr << "ERROR: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
