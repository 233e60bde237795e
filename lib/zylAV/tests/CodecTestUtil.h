// Shared by the codec tests: a scratch folder, test images and the
// independent reader that checks what the writers store.
#pragma once

#include <zylAV/Image/Image.h>

#include <zylCore/tests/TempDir.h>

#include <gtest/gtest.h>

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
