// Helpers for the tests that check our formats against other programs: running
// a tool and the channel values of its decode and of our images.
#pragma once

#include "FormatFixture.h"

#include <zylAV/Image/Image.h>

#include <zylCore/Memory.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace zyl
{
    namespace FormatTest
    {
        //! The standard output of a command; the exit status in status.
        inline std::string run(const std::string& command, int& status)
        {
            std::string out;
            FILE* f = ::popen((command + " 2>/dev/null").c_str(), "r");
            if (!f)
            {
                status = -1;
                return out;
            }
            char buffer[4096];
            size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
            {
                out.append(buffer, n);
            }
            status = ::pclose(f);
            return out;
        }

        //! Every channel value of the image, as the integers of its type.
        inline std::vector<uint32_t> valuesOf(const AV::Image::Image& image)
        {
            std::vector<uint32_t> out;
            const AV::Image::Info& info = image.getInfo();
            const size_t channels = AV::Image::getChannelCount(info.type);
            for (uint16_t y = 0; y < info.size.h; ++y)
            {
                const uint8_t* p = image.getData(y);
                for (uint16_t x = 0; x < info.size.w; ++x)
                {
                    switch (AV::Image::getDataType(info.type))
                    {
                    case AV::Image::DataType::U8:
                        for (size_t c = 0; c < channels; ++c)
                            out.push_back(p[x * channels + c]);
                        break;
                    case AV::Image::DataType::U16:
                        for (size_t c = 0; c < channels; ++c)
                        {
                            uint16_t v = 0;
                            std::memcpy(&v, p + (x * channels + c) * 2, 2);
                            if (info.layout.endian != Core::Memory::getEndian())
                                v = static_cast<uint16_t>((v >> 8) | (v << 8));
                            out.push_back(v);
                        }
                        break;
                    case AV::Image::DataType::U10:
                    {
                        uint32_t v = 0;
                        std::memcpy(&v, p + x * 4, 4);
                        if (info.layout.endian != Core::Memory::getEndian())
                            Core::Memory::endian(&v, 1, 4);
                        out.push_back((v >> 22) & 1023);
                        out.push_back((v >> 12) & 1023);
                        out.push_back((v >> 2) & 1023);
                        break;
                    }
                    default:
                        break;
                    }
                }
            }
            return out;
        }

        //! 16-bit values scaled down to the bit depth.
        inline std::vector<uint32_t> scaleDown(const std::vector<uint32_t>& values, uint32_t max)
        {
            std::vector<uint32_t> out;
            for (const auto v : values)
                out.push_back(static_cast<uint32_t>(std::lround(v * double(max) / 65535.0)));
            return out;
        }

        //! The RGB values of a file as ImageMagick reads it, 16 bits each; the colour
        //! space is set so that no transfer function is applied.
        inline std::vector<uint32_t> readImageMagick(const std::string& fileName)
        {
            int status = 0;
            const std::string data =
                run("convert '" + fileName + "' -set colorspace sRGB -depth 16 -endian MSB rgb:-", status);
            EXPECT_EQ(0, status) << fileName;
            std::vector<uint32_t> out;
            for (size_t i = 0; i + 1 < data.size(); i += 2)
                out.push_back((uint32_t(uint8_t(data[i])) << 8) | uint8_t(data[i + 1]));
            return out;
        }

        //! The 16-bit values of oiiotool's pixel dump.
        inline std::vector<uint32_t> readOIIO(const std::string& fileName)
        {
            int status = 0;
            std::istringstream s(run("oiiotool --dumpdata '" + fileName + "'", status));
            EXPECT_EQ(0, status) << fileName;
            std::vector<uint32_t> out;
            std::string line;
            while (std::getline(s, line))
            {
                const size_t colon = line.find("Pixel (");
                if (colon == std::string::npos)
                    continue;
                std::istringstream values(line.substr(line.find(':', colon) + 1));
                uint32_t v = 0;
                while (values >> v)
                    out.push_back(v);
            }
            return out;
        }

        //! A raw file of RGB samples, 16 bits each, most significant byte first, of
        //! known values: the source from which the tools write their files.
        inline std::string writeGradient(uint16_t width, uint16_t height)
        {
            const std::string raw =
                tempPath("source" + std::to_string(width) + "x" + std::to_string(height) + ".rgb");
            std::vector<uint8_t> bytes;
            for (int i = 0; i < width * height * 3; ++i)
            {
                const uint16_t v = static_cast<uint16_t>(i * 1400 + 7);
                bytes.push_back(static_cast<uint8_t>(v >> 8));
                bytes.push_back(static_cast<uint8_t>(v));
            }
            writeFile(raw, bytes);
            return raw;
        }

        //! The samples of ffmpeg's own decode of a file in one of its raw pixel
        //! formats: 8 bits a sample for "rgb24", "rgba" and "gray", 16 bits (little-endian)
        //! otherwise; the planes of a "gbrp" format are put back into R, G, B order.
        inline std::vector<uint32_t> readFFmpeg(const std::string& fileName, const std::string& pixelFormat)
        {
            int status = 0;
            const std::string data =
                run("ffmpeg -v error -i '" + fileName + "' -f rawvideo -pix_fmt " + pixelFormat + " -", status);
            EXPECT_EQ(0, status) << fileName;
            std::vector<uint32_t> samples;
            if ("rgb24" == pixelFormat || "rgba" == pixelFormat || "gray" == pixelFormat)
            {
                for (const char c : data)
                    samples.push_back(uint8_t(c));
            }
            else
            {
                for (size_t i = 0; i + 1 < data.size(); i += 2)
                    samples.push_back((uint32_t(uint8_t(data[i + 1])) << 8) | uint8_t(data[i]));
            }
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
    } // namespace FormatTest
} // namespace zyl
