/*
 * Checks the byte-count labels, enumeration text, byte order and byte swapping of Memory. Most
 * tests walk a table of inputs and expected results, and stream the input into each check so that
 * a failure names its case. The swapping test runs each case through both forms of endian, in
 * place and copying, against the same expected bytes.
 */
#include <zylCore/Memory.h>

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <stdexcept>
#include <vector>

using namespace zyl;
using namespace zyl::Core;

TEST(Memory, SizeAndUnitLabels)
{
    struct Case
    {
        size_t bytes;
        const char* size;
        const char* unit;
    };
    // The unit follows from the byte count, not from the rounded number: 1048575 / 1024 is
    // 1023.999, which prints as 1024.00 but is still in kilobytes. With a 64-bit size_t the
    // largest value is just under 2^64, and divided by 2^40 it rounds to 2^24, or 16777216.00, as
    // there is no unit above terabytes.
    const Case cases[] = {
        {0, "0.00", "memory_unit_kilobyte"},
        {512, "0.50", "memory_unit_kilobyte"},
        {1048575, "1024.00", "memory_unit_kilobyte"},
        {size_t(1) << 20, "1.00", "memory_unit_megabyte"},
        {(size_t(3) << 29), "1.50", "memory_unit_gigabyte"},
        {size_t(1) << 40, "1.00", "memory_unit_terabyte"},
        {std::numeric_limits<size_t>::max(), "16777216.00", "memory_unit_terabyte"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.size, Memory::getSizeLabel(c.bytes)) << c.bytes;
        EXPECT_EQ(c.unit, Memory::getUnitLabel(c.bytes)) << c.bytes;
    }
}

TEST(Memory, EnumerationLabels)
{
    std::stringstream out;
    out << Memory::Endian::MSB << " " << Memory::Endian::LSB << " " << Memory::Unit::TB;
    EXPECT_EQ("endian_msb endian_lsb memory_unit_terabyte", out.str());

    std::stringstream in("endian_lsb ENDIAN_MSB");
    Memory::Endian endian = Memory::Endian::MSB;
    in >> endian;
    EXPECT_EQ(Memory::Endian::LSB, endian);
    // Labels match by case, and a failed read leaves the target as it was.
    EXPECT_THROW(in >> endian, std::invalid_argument);
    EXPECT_EQ(Memory::Endian::LSB, endian);

    std::stringstream unitIn("memory_unit_megabyte");
    Memory::Unit unit = Memory::Unit::KB;
    unitIn >> unit;
    EXPECT_EQ(Memory::Unit::MB, unit);
}

TEST(Memory, MachineByteOrder)
{
    // The byte at the lowest address is 1 when the high byte comes first and 2 when the low byte
    // does.
    const uint16_t word = 0x0102;
    const Memory::Endian actual =
        1 == *reinterpret_cast<const uint8_t*>(&word) ? Memory::Endian::MSB : Memory::Endian::LSB;
    // Compiles only while getEndian is a constant expression; its value is checked below at run
    // time.
    static_assert(Memory::getEndian() == Memory::getEndian(), "usable as a constant");
    EXPECT_EQ(actual, Memory::getEndian());
}

TEST(Memory, ByteSwapping)
{
    // 16 bytes with a guard byte after them, so that a run past the words shows.
    const std::vector<uint8_t> data = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0xEE};
    struct Case
    {
        size_t wordSize;
        size_t count;
        std::vector<uint8_t> expected;
    };
    // Word sizes 1 and 3 leave the bytes as they are, and a count of 1 with size 4 turns only the
    // first four.
    const Case cases[] = {
        {2, 8, {1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 0xEE}},
        {4, 4, {3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 0xEE}},
        {8, 2, {7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 0xEE}},
        {4, 1, {3, 2, 1, 0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0xEE}},
        {4, 0, data},
        {1, 16, data},
        {3, 5, data},
    };
    for (const auto& c : cases)
    {
        std::vector<uint8_t> inPlace = data;
        Memory::endian(inPlace.data(), c.count, c.wordSize);
        EXPECT_EQ(c.expected, inPlace) << c.wordSize << " x " << c.count;

        // The copying form writes exactly count words (or copies count x size
        // bytes) and nothing beyond them.
        std::vector<uint8_t> out(data.size(), 0xEE);
        Memory::endian(data.data(), out.data(), c.count, c.wordSize);
        const size_t n = c.count * c.wordSize;
        for (size_t i = 0; i < out.size(); ++i)
        {
            // For 3 x 5, n is 15: bytes 0 to 14 are copied unswapped and out[15] must still hold
            // the 0xEE fill.
            EXPECT_EQ(i < n ? c.expected[i] : 0xEE, out[i]) << c.wordSize << " x " << c.count << " at " << i;
        }
    }
}

TEST(Memory, ByteSwappingUnalignedData)
{
    std::vector<uint8_t> data = {0xFF, 1, 2, 3, 4, 5, 6, 7, 8};
    // Starting one byte into the buffer puts the 8-byte word at an odd address, and the 0xFF
    // before it must survive.
    Memory::endian(data.data() + 1, 1, 8);
    EXPECT_EQ((std::vector<uint8_t>{0xFF, 8, 7, 6, 5, 4, 3, 2, 1}), data);
}
