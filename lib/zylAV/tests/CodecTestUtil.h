// Shared by the codec tests: a scratch folder, test images and the
// independent reader that checks what the writers store.
#pragma once

#include <zylAV/Image/Image.h>

#include <zylCore/tests/TempDir.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace zyl
{
    namespace CodecTest
    {
        using Test::TempDir;

        inline std::string getLabel(AV::Image::Type type)
        {
            std::stringstream s;
            s << type;
            return s.str();
        }

        //! Every byte a different function of its position and a seed, so that a
        //! swapped channel, row or byte shows.
        inline std::shared_ptr<AV::Image::Image> makeImage(const AV::Image::Info& info, unsigned seed = 0)
        {
            auto out = AV::Image::Image::create(info);
            uint8_t* p = out->getData();
            for (size_t i = 0; i < out->getDataByteCount(); ++i)
                p[i] = uint8_t((i * 7 + i / 13 + seed * 31) & 0xFF);
            return out;
        }

        inline std::vector<uint8_t> readFile(const std::string& fileName)
        {
            std::ifstream in(fileName, std::ios::binary);
            return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }

        inline void writeFile(const std::string& fileName, const std::vector<uint8_t>& data)
        {
            std::ofstream out(fileName, std::ios::binary);
            out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        }

        inline std::vector<uint8_t> getBytes(const AV::Image::Image& image)
        {
            return std::vector<uint8_t>(image.getData(), image.getData() + image.getDataByteCount());
        }

        inline bool hasProgram(const std::string& name)
        {
            const std::string command = "command -v " + name + " >/dev/null 2>&1";
            return 0 == system(command.c_str());
        }

        //! The pixels as ImageMagick decodes them, in the raw form that the
        //! channel layout and bit depth give (16-bit samples little-endian).
        //! Empty when the program fails.
        inline std::vector<uint8_t> readWithImageMagick(const std::string& fileName, uint8_t channels,
                                                        int depth, const TempDir& dir)
        {
            const char* formats[] = {"gray", "gray", "graya", "rgb", "rgba"};
            const std::string out = dir.file("magick.raw");
            const std::string command = "convert '" + fileName + "' -endian LSB -depth " +
                                        std::to_string(depth) + " " + formats[channels] + ":'" + out +
                                        "' >/dev/null 2>&1";
            if (system(command.c_str()) != 0)
                return {};
            return readFile(out);
        }

        //! The text `identify -verbose` prints, or empty.
        inline std::string identify(const std::string& fileName)
        {
            std::string out;
            const std::string command = "identify -verbose '" + fileName + "' 2>/dev/null";
            if (FILE* f = popen(command.c_str(), "r"))
            {
                char buffer[4096];
                size_t n = 0;
                while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
                    out.append(buffer, n);
                pclose(f);
            }
            return out;
        }

        //! A predicate, so that a failure does not print the whole text.
        inline bool contains(const std::string& text, const std::string& part)
        {
            return text.find(part) != std::string::npos;
        }

        //! A file that ImageMagick writes, decoded by ImageMagick itself: the case and the
        //! command line that makes it from a source picture.
        struct MagickFixture
        {
            const char* name;
            std::string options; //!< Between the source and the output name.
            AV::Image::Type type; //!< What our reader must deliver.
            int tolerance = 0;    //!< In 16-bit steps: decoders of lossy files round differently.
        };

        //! Runs ImageMagick's convert with the arguments; false when it fails.
        inline bool runConvert(const std::string& arguments)
        {
            const std::string command = "convert " + arguments + " >/dev/null 2>&1";
            return 0 == system(command.c_str());
        }

        //! A small picture with every channel running through its range at its own pace,
        //! alpha included, stored by ImageMagick as a 16-bit RGBA PNG: the source of the
        //! other files it writes. Empty when ImageMagick fails.
        inline std::string writeMagickSource(const TempDir& dir)
        {
            const int w = 13;
            const int h = 7;
            std::vector<uint8_t> raw;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (const int v : {x * 5000 + y * 300, 65535 - y * 9000 - x * 100,
                                        (x * y * 1234 + 99) % 65536, 65535 - x * 4000 - y * 20})
                    {
                        raw.push_back(uint8_t(v));
                        raw.push_back(uint8_t(v >> 8));
                    }
            const std::string rawFile = dir.file("magickSource.rgba");
            writeFile(rawFile, raw);
            const std::string out = dir.file("magickSource.png");
            if (!runConvert("-size " + std::to_string(w) + "x" + std::to_string(h) +
                            " -depth 16 -endian LSB 'rgba:" + rawFile + "' -define png:color-type=6 '" + out +
                            "'"))
                return std::string();
            return out;
        }

        //! The pixels as ImageMagick decodes them, as 16-bit RGBA, the colour space set
        //! to sRGB so that no transfer function changes the values. Empty on failure.
        inline std::vector<uint16_t> decodeWithImageMagick(const std::string& fileName, const TempDir& dir)
        {
            const std::string out = dir.file("magickDecode.rgba");
            if (!runConvert("'" + fileName + "' -set colorspace sRGB -depth 16 -endian LSB 'rgba:" + out +
                            "'"))
                return {};
            const auto bytes = readFile(out);
            std::vector<uint16_t> values(bytes.size() / 2);
            for (size_t i = 0; i < values.size(); ++i)
                values[i] = uint16_t(bytes[i * 2] | (bytes[i * 2 + 1] << 8));
            return values;
        }

        //! The image as 16-bit RGBA from the top row down: grey repeated into red, green
        //! and blue, a missing alpha opaque, 8-bit samples scaled by 257.
        inline std::vector<uint16_t> toRGBA16(const AV::Image::Image& image)
        {
            const AV::Image::Info& info = image.getInfo();
            const size_t channels = AV::Image::getChannelCount(info.type);
            const bool wide = AV::Image::DataType::U16 == AV::Image::getDataType(info.type);
            const bool swap = info.layout.endian != Core::Memory::getEndian();
            std::vector<uint16_t> out;
            for (uint16_t i = 0; i < info.size.h; ++i)
            {
                const uint8_t* row = image.getData(info.layout.mirror.y ? info.size.h - 1 - i : i);
                for (uint16_t x = 0; x < info.size.w; ++x)
                {
                    uint16_t v[4] = {0, 0, 0, 65535};
                    for (size_t c = 0; c < channels; ++c)
                    {
                        const size_t k = size_t(x) * channels + c;
                        uint16_t value = row[k] * 257;
                        if (wide)
                        {
                            value = uint16_t(row[k * 2] | (row[k * 2 + 1] << 8));
                            if (swap)
                                value = uint16_t((value >> 8) | (value << 8));
                        }
                        v[c] = value;
                    }
                    if (channels <= 2)
                    {
                        v[3] = 2 == channels ? v[1] : 65535;
                        v[1] = v[2] = v[0];
                    }
                    out.insert(out.end(), v, v + 4);
                }
            }
            return out;
        }

        //! How many samples differ by more than the tolerance; the first one is reported.
        inline size_t countDifferences(const std::vector<uint16_t>& ours, const std::vector<uint16_t>& theirs,
                                       int tolerance)
        {
            EXPECT_EQ(theirs.size(), ours.size());
            size_t out = 0;
            for (size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i)
            {
                if (std::abs(int(ours[i]) - int(theirs[i])) > tolerance)
                {
                    if (0 == out)
                        ADD_FAILURE() << "pixel " << i / 4 << " channel " << i % 4 << ": ours " << ours[i]
                                      << ", theirs " << theirs[i];
                    ++out;
                }
            }
            return out;
        }

        //! The text of the error a call throws; empty when it throws none.
        template <typename F> std::string getErrorText(F&& f)
        {
            try
            {
                f();
            }
            catch (const std::exception& e)
            {
                return e.what();
            }
            return std::string();
        }
    } // namespace CodecTest
} // namespace zyl
