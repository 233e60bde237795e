// Writes the seed files of the fuzz targets with our own writers: small images of
// every type and variant that each writer stores, in <folder>/<Format>/.
#include <zylAV/IO/Cineon/CineonHeader.h>
#include <zylAV/IO/Cineon/CineonWrite.h>
#include <zylAV/IO/DPX/DPXWrite.h>
#include <zylAV/IO/JPEG/JPEGWrite.h>
#include <zylAV/IO/PNG/PNGWrite.h>
#include <zylAV/IO/PPM/PPMWrite.h>
#include <zylAV/IO/TIFF/TIFFWrite.h>

#include <zylAV/Image/Image.h>

#include <zylCore/FileIO.h>

#include <tiffio.h>

#include <cstdio>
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
        auto out = Image::Image::create(Image::Info(5, 3, type, layout));
        uint8_t* p = out->getData();
        for (size_t i = 0; i < out->getDataByteCount(); ++i)
        {
            p[i] = static_cast<uint8_t>(i * 37 + 11);
        }
        return out;
    }

    std::shared_ptr<Core::FileSystem::FileIO> openWrite(const std::string& fileName)
    {
        auto io = Core::FileSystem::FileIO::create();
        io->open(fileName, Core::FileSystem::FileIO::Mode::Write);
        return io;
    }

    // "l_u8" of the label "av_image_type_l_u8".
    std::string typeName(Image::Type type)
    {
        std::stringstream s;
        s << type;
        const std::string prefix = "av_image_type_";
        const std::string label = s.str();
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
            const Image::Layout msb(Image::Mirror(), 1, Core::Memory::Endian::MSB);
            IO::PPM::writeImage(openWrite(ppm + typeName(type) + "_binary.ppm"), *makeImage(type, msb),
                                IO::PPM::Data::Binary);
            IO::PPM::writeImage(openWrite(ppm + typeName(type) + "_ascii.ppm"), *makeImage(type),
                                IO::PPM::Data::ASCII);
        }

        const Image::Layout msb(Image::Mirror(), 1, Core::Memory::Endian::MSB);
        auto tagged = makeImage(Image::Type::RGB_U10, msb);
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
            IO::TIFF::write(tiff + typeName(i.type) + "_" + i.name + ".tif",
                            *makeImage(i.type, IO::TIFF::getWriteLayout()), i.compression, tiffTags, getText);
        }
    }
    catch (const std::exception& e)
    {
        std::cerr << "ERROR: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
