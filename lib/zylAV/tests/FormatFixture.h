// Helpers for the image format tests: hand-made file bytes, scratch files and
// the error texts of failed reads.
#pragma once

#include <zylAV/IO/ByteSource.h>

#include <zylCore/Memory.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace zyl
{
    namespace FormatTest
    {
        //! File bytes built field by field at the format's offsets, in one byte order.
        struct Bytes
        {
            // The fill value applies only to the initial size; bytes added later by growing are 0.
            explicit Bytes(size_t size = 0, uint8_t fill = 0,
                           Core::Memory::Endian endian = Core::Memory::Endian::MSB)
                : data(size, fill), endian(endian)
            {
            }

            std::vector<uint8_t> data;
            // Read at each put, so it can be switched between fields.
            Core::Memory::Endian endian;

            // Never shrinks, so fields can be put in any order and gaps between them read as 0.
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
                // Writes the lowest n bytes of the value and drops the rest; n is at most 8. For
                // 0x0102 in two bytes the shifts are 8 and 0 with MSB, giving 01 02, and 0 and 8
                // otherwise, giving 02 01.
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
                // Copies the bit pattern into an integer, so that put32() arranges the bytes in
                // the chosen order whatever the order of the host.
                std::memcpy(&bits, &value, 4);
                put32(offset, bits);
            }

            void putText(size_t offset, const std::string& value)
            {
                grow(offset + value.size());
                // Writes the characters alone, without a terminating zero; a format that needs one
                // gets it from a gap or a separate put8().
                std::memcpy(data.data() + offset, value.data(), value.size());
            }
        };

        //! A number stored at the offset of file bytes.
        inline uint64_t getN(const std::vector<uint8_t>& data, size_t offset, size_t n,
                             Core::Memory::Endian endian)
        {
            uint64_t out = 0;
            for (size_t i = 0; i < n; ++i)
            {
                const size_t shift = Core::Memory::Endian::MSB == endian ? (n - 1 - i) * 8 : i * 8;
                // The widening comes before the shift, since a byte would otherwise be shifted as
                // an int and fail at 32 bits and more. The checked access throws std::out_of_range
                // when the data is too short.
                out |= uint64_t(data.at(offset + i)) << shift;
            }
            return out;
        }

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

        inline float getFloat(const std::vector<uint8_t>& data, size_t offset,
                              Core::Memory::Endian endian = Core::Memory::Endian::MSB)
        {
            const uint32_t bits = get32(data, offset, endian);
            float out = 0.F;
            std::memcpy(&out, &bits, 4);
            return out;
        }

        inline std::string getText(const std::vector<uint8_t>& data, size_t offset, size_t size)
        {
            // The range must lie within the data, as it is not checked here, unlike in getN().
            // Zero bytes inside it stay in the text.
            return std::string(reinterpret_cast<const char*>(data.data() + offset), size);
        }

        //! A folder of its own for the files of one test program run, removed when
        //! the program ends.
        inline std::string tempPath(const std::string& name)
        {
            // The process id in the name keeps test programs that run at the same time apart.
            struct Folder
            {
                Folder()
                    : path(std::filesystem::temp_directory_path() /
                           ("zyl-format-test-" + std::to_string(::getpid())))
                {
                    std::filesystem::create_directories(path);
                }
                ~Folder()
                {
                    std::error_code error;
                    // The overload with an error code does not report a failed removal by
                    // throwing, which would end the program from inside a destructor.
                    std::filesystem::remove_all(path, error);
                }
                std::filesystem::path path;
            };
            // Created at the first call and shared by all later ones. The same name therefore
            // gives the same path, and no file is made for it yet.
            static const Folder folder;
            return (folder.path / name).string();
        }

        inline void writeFile(const std::string& fileName, const std::vector<uint8_t>& data)
        {
            // Replaces an existing file. The stream closes on return, so the file can be read
            // right after the call.
            std::ofstream f(fileName, std::ios::binary | std::ios::trunc);
            f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        }

        inline std::vector<uint8_t> readFile(const std::string& fileName)
        {
            // A file that cannot be opened gives an empty result, the same as an empty file.
            std::ifstream f(fileName, std::ios::binary);
            return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        }

        //! The text of the exception that the call throws, or "" when it throws none.
        inline std::string errorOf(const std::function<void()>& call)
        {
            // Only exceptions derived from std::exception are turned into text; others pass
            // through to the caller.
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

        //! Whether a command-line tool can be run.
        inline bool hasTool(const std::string& name)
        {
            // The shell does the lookup and its exit status is 0 when the name is found; the tool
            // itself is not started.
            return 0 == std::system(("command -v " + name + " > /dev/null 2>&1").c_str());
        }
    } // namespace FormatTest
} // namespace zyl
