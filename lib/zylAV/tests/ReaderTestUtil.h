// What the tests of the read-only image formats share: the pixels of an image,
// in memory and as shown, reading a file through a plugin's reader, and images as
// ImageMagick and OpenImageIO's oiiotool write and read them.
#pragma once

#include "FormatFixture.h"

#include <zylAV/IO/IO.h>
#include <zylAV/IO/IIO.h>
#include <zylAV/Image/Image.h>

#include <zylCore/Context.h>
#include <zylCore/FileInfo.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

namespace zyl
{
    namespace FormatTest
    {
        //! The pixel bytes from the top row down, as the layout's mirror y says
        //! the picture is shown.
        inline std::vector<uint8_t> topRowFirst(const AV::Image::Image& image)
        {
            std::vector<uint8_t> out;
            const size_t rowByteCount = size_t(image.getWidth()) * image.getPixelByteCount();
            for (uint16_t i = 0; i < image.getHeight(); ++i)
            {
                const uint8_t* row =
                    image.getData(image.getLayout().mirror.y ? image.getHeight() - 1 - i : i);
                out.insert(out.end(), row, row + rowByteCount);
            }
            return out;
        }

        inline std::vector<uint8_t> pixelsOf(const AV::Image::Image& image)
        {
            return std::vector<uint8_t>(image.getData(), image.getData() + image.getDataByteCount());
        }

        //! What a plugin's reader gave for a file: the information (or its
        //! error) and the first frame's image (null when that read failed).
        struct PluginRead
        {
            AV::IO::Info info;
            std::string error;
            std::shared_ptr<AV::Image::Image> image;
        };

        template <typename Plugin>
        PluginRead readThroughPlugin(const std::shared_ptr<Core::Context>& context,
                                     const std::string& fileName)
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

        //! Runs a shell command; true when it succeeded. Its standard output goes to out.
        inline bool runCommand(const std::string& command, std::vector<uint8_t>* out = nullptr)
        {
            FILE* f = ::popen((command + " 2>/dev/null").c_str(), "r");
            if (!f)
            {
                return false;
            }
            uint8_t buffer[4096];
            size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
            {
                if (out)
                {
                    out->insert(out->end(), buffer, buffer + n);
                }
            }
            return 0 == ::pclose(f);
        }

        //! A file that ImageMagick writes from 8-bit samples of the given raw
        //! format ("rgb", "rgba", "gray") with the extra options.
        inline bool writeWithImageMagick(const std::vector<uint8_t>& samples, const std::string& format,
                                         int w, int h, int depth, const std::string& options,
                                         const std::string& fileName)
        {
            const std::string raw = fileName + ".raw";
            writeFile(raw, samples);
            return runCommand("convert -size " + std::to_string(w) + "x" + std::to_string(h) + " -depth " +
                              std::to_string(depth) + " -endian MSB " + format + ":'" + raw + "' " + options +
                              " '" + fileName + "'");
        }

        //! The samples of a file as ImageMagick reads it, top row first.
        inline std::vector<uint8_t> readWithImageMagick(const std::string& fileName,
                                                        const std::string& format, int depth)
        {
            std::vector<uint8_t> out;
            EXPECT_TRUE(runCommand("convert '" + fileName + "' -set colorspace sRGB -depth " +
                                       std::to_string(depth) + " -endian MSB " + format + ":-",
                                   &out))
                << fileName;
            return out;
        }

        //! The channel values of an 8- or 16-bit image as the picture shows them:
        //! the top row first, each row from the left, 16-bit values in the byte
        //! order of the layout.
        inline std::vector<uint32_t> samplesOf(const AV::Image::Image& image)
        {
            std::vector<uint32_t> out;
            const AV::Image::Info& info = image.getInfo();
            const size_t channelCount = AV::Image::getChannelCount(info.type);
            const size_t byteCount = AV::Image::getByteCount(AV::Image::getDataType(info.type));
            const bool msb = Core::Memory::Endian::MSB == info.layout.endian;
            for (uint16_t i = 0; i < info.size.h; ++i)
            {
                const uint8_t* row = image.getData(info.layout.mirror.y ? info.size.h - 1 - i : i);
                for (uint16_t j = 0; j < info.size.w; ++j)
                {
                    const uint8_t* p = row + size_t(info.layout.mirror.x ? info.size.w - 1 - j : j) *
                                                 channelCount * byteCount;
                    for (size_t c = 0; c < channelCount; ++c, p += byteCount)
                    {
                        out.push_back(1 == byteCount ? p[0] : msb ? (p[0] << 8) | p[1] : p[0] | (p[1] << 8));
                    }
                }
            }
            return out;
        }

        //! The arguments of oiiotool for a picture of the size and channel count
        //! that holds both long runs of one value and stretches of noise: noise
        //! on a checker board of zeros.
        inline std::string oiioPattern(int w, int h, int channelCount)
        {
            const std::string size =
                " " + std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(channelCount);
            std::string one = "1";
            std::string zero = "0";
            for (int c = 1; c < channelCount; ++c)
            {
                one += ",1";
                zero += ",0";
            }
            return "--pattern noise:type=uniform:min=0:max=1:seed=7" + size +
                   " --pattern checker:width=16:height=8:color1=" + one + ":color2=" + zero + size + " --mul";
        }

        //! A file that oiiotool writes from its arguments (a pattern and a data
        //! type, say).
        inline bool writeWithOIIO(const std::string& arguments, const std::string& fileName)
        {
            return runCommand("oiiotool " + arguments + " -o '" + fileName + "'");
        }

        //! The channel values of an 8- or 16-bit file as oiiotool reads it, the
        //! top row first. Alpha is left as stored: by default oiiotool would
        //! multiply the colour of some formats by it.
        inline std::vector<uint32_t> readWithOIIO(const std::string& fileName)
        {
            std::vector<uint8_t> dump;
            EXPECT_TRUE(runCommand(
                "oiiotool --iconfig oiio:UnassociatedAlpha 1 --dumpdata '" + fileName + "'", &dump))
                << fileName;
            std::istringstream lines(std::string(dump.begin(), dump.end()));
            std::vector<uint32_t> out;
            std::string line;
            while (std::getline(lines, line))
            {
                // "    Pixel (x, y): 65535 0 0 (1 0 0)": the integers, then the same as fractions.
                const size_t pixel = line.find("Pixel (");
                if (pixel != std::string::npos)
                {
                    std::istringstream values(line.substr(line.find(':', pixel) + 1));
                    uint32_t v = 0;
                    while (values >> v)
                    {
                        out.push_back(v);
                    }
                }
            }
            return out;
        }
    } // namespace FormatTest
} // namespace zyl
