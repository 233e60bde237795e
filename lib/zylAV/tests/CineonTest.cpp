/*
 * Tests the Cineon header and pixel code by writing small 10-bit images and checking bytes at
 * fixed offsets, and by editing valid files in memory and decoding them. Tags are the link between
 * both directions: the writer parses their text into header fields, and the reader turns valid
 * fields back into text. A field without a value holds a marker for its type, and the reader gives
 * no tag for it. Malformed headers and tag values have to end in an exact error message.
 */
#include "FormatTools.h"

#include <zylAV/IO/Cineon/CineonHeader.h>
#include <zylAV/IO/Cineon/CineonRead.h>
#include <zylAV/IO/Cineon/CineonWrite.h>
#include <zylAV/IO/IO.h>

#include <zylAV/Image/Image.h>

#include <zylCore/FileIO.h>

#include <gtest/gtest.h>

using namespace zyl;
using namespace zyl::AV;
using namespace zyl::FormatTest;

namespace
{
using Read = CineonDecoded;

// The name given here leads the error messages expected of the header checks below.
const CineonDecoder readBytes("t.cin", IO::Cineon::ColorProfile::FilmPrint, IO::Cineon::read);

// Returns the bytes of the finished file. The name matters only to a test that opens the file
// again afterwards, as the round trip does with back.cin.
std::vector<uint8_t> writeCineon(const Image::Image& image, IO::Cineon::ColorProfile profile,
                                 const std::string& name = "a.cin")
{
    return writeThrough(tempPath(name), [&](const auto& io) { IO::Cineon::writeImage(io, image, profile); });
}
} // namespace

TEST(Cineon, WritesHeaderAtItsOffsets)
{
    auto image = makeU10(4, 2);
    Tags tags;
    tags.setTag("Time", "2024:01:02:03:04:05");
    tags.setTag("Source Offset", "-10 20");
    // Longer than its 100-byte field, to show that the text is cut and that the byte after the
    // field, at 820, stays 0.
    tags.setTag("Source File", std::string(150, 'f'));
    tags.setTag("Keycode", "1:2:123456:7890:3");
    tags.setTag("Film Frame Rate", "23.976");
    tags.setTag("Source Input Pitch", "1.5");
    image->setTags(tags);
    const auto b = writeCineon(*image, IO::Cineon::ColorProfile::Raw);

    // Three 10-bit channels share one 32-bit word, so 4 by 2 pixels take 32 bytes after the
    // 2048-byte header.
    ASSERT_EQ(2048U + 32U, b.size());
    EXPECT_EQ(0x802A5FD7U, get32(b, 0));
    // The lengths have to agree with each other: 1024 + 1024 = 2048 is where the pixels start, and
    // 2048 + 32 = 2080 is the whole file.
    EXPECT_EQ(2048U, get32(b, 4));
    EXPECT_EQ(1024U, get32(b, 8));
    EXPECT_EQ(1024U, get32(b, 12));
    EXPECT_EQ(0U, get32(b, 16));
    EXPECT_EQ(2080U, get32(b, 20));
    EXPECT_EQ(std::string(8, '\0'), getText(b, 24, 8));
    EXPECT_EQ("Default", getText(b, 32, 7));
    EXPECT_EQ("2024:01:02:03:04:05", getText(b, 132, 19));
    EXPECT_EQ(0, b[192]);
    EXPECT_EQ(3, b[193]);
    for (size_t c = 0; c < 3; ++c)
    {
        // Channel records are 28 bytes long and start at 196, so the three in use lie at 196, 224
        // and 252.
        const size_t o = 196 + 28 * c;
        EXPECT_EQ(0, b[o]);
        EXPECT_EQ(0, b[o + 1]);
        EXPECT_EQ(10, b[o + 2]);
        EXPECT_EQ(4U, get32(b, o + 4));
        EXPECT_EQ(2U, get32(b, o + 8));
        EXPECT_EQ(0.F, getFloat(b, o + 12));
        // This bit pattern is infinity as a float and marks a float field as undefined. It is
        // compared as an integer, so that the exact bits count.
        EXPECT_EQ(0x7F800000U, get32(b, o + 16));
        EXPECT_EQ(1023.F, getFloat(b, o + 20));
        EXPECT_EQ(0x7F800000U, get32(b, o + 24));
    }
    // The fourth record, at 280, is not in use: its depth byte holds the undefined marker 0xFF.
    EXPECT_EQ(0xFFU, b[196 + 28 * 3 + 2]);
    EXPECT_EQ(0xFFFFFFFFU, get32(b, 420));
    EXPECT_EQ(std::vector<uint8_t>({0, 5, 0, 0}), std::vector<uint8_t>(b.begin() + 680, b.begin() + 684));
    EXPECT_EQ(0U, get32(b, 684));
    EXPECT_EQ(0U, get32(b, 688));
    // Signed offsets are stored in two's complement, so -10 becomes 0xFFFFFFF6.
    EXPECT_EQ(static_cast<uint32_t>(-10), get32(b, 712));
    EXPECT_EQ(20U, get32(b, 716));
    EXPECT_EQ(std::string(100, 'f'), getText(b, 720, 100));
    EXPECT_EQ(0, b[820]);
    EXPECT_EQ(1.5F, getFloat(b, 972));
    EXPECT_EQ(0x7F800000U, get32(b, 976)); // Not given: undefined.
    EXPECT_EQ(0x7F800000U, get32(b, 980));
    // The parts of the keycode are not stored in the order of its text: the last one, 3, goes to
    // byte 1026, ahead of the two 32-bit numbers at 1028 and 1032.
    EXPECT_EQ(1, b[1024]);
    EXPECT_EQ(2, b[1025]);
    EXPECT_EQ(3, b[1026]);
    EXPECT_EQ(123456U, get32(b, 1028));
    EXPECT_EQ(7890U, get32(b, 1032));
    // No film frame tag was set, and an undefined unsigned field has all bits set.
    EXPECT_EQ(0xFFFFFFFFU, get32(b, 1068));
    EXPECT_FLOAT_EQ(23.976F, getFloat(b, 1072));
    EXPECT_EQ(0, b[1076]);
    EXPECT_EQ(0xFFFFFFFFU, get32(b, 2044));

    // The pixel words follow, big-endian as the writer base made them.
    EXPECT_EQ(std::vector<uint8_t>(image->getData(), image->getData() + 32),
              std::vector<uint8_t>(b.begin() + 2048, b.end()));
}

TEST(Cineon, WritesUndefinedFieldsWithoutTagsAndDesignatorsByProfile)
{
    const auto raw = writeCineon(*makeU10(1, 1), IO::Cineon::ColorProfile::Raw);
    // The marker depends on the field's type: only the top bit for signed offsets, all bits for
    // unsigned numbers, infinity for floats and zero bytes for text. A reader that tested for the
    // wrong one would turn an unset field into a tag.
    EXPECT_EQ(0x80000000U, get32(raw, 712));
    EXPECT_EQ(0x80000000U, get32(raw, 716));
    EXPECT_EQ(std::string(100, '\0'), getText(raw, 720, 100));
    EXPECT_EQ(0xFFFFFFFFU, get32(raw, 1028));
    EXPECT_EQ(0xFF, raw[1024]);
    EXPECT_EQ(0x7F800000U, get32(raw, 1072));
    EXPECT_EQ(0x7F800000U, get32(raw, 972));

    const auto film = writeCineon(*makeU10(1, 1), IO::Cineon::ColorProfile::FilmPrint);
    // Film print numbers the channels 1, 2 and 3, where the raw profile stores 0 in each. This is
    // how the profile survives in the file.
    EXPECT_EQ(1, film[196 + 1]);
    EXPECT_EQ(2, film[196 + 28 + 1]);
    EXPECT_EQ(3, film[196 + 56 + 1]);
}

TEST(Cineon, ReadsBackWhatItWrites)
{
    auto image = makeU10(4, 2);
    Tags tags;
    tags.setTag("Time", "2024:01:02");
    tags.setTag("Source Offset", "-10 20");
    tags.setTag("Source Input Pitch", "1.5 2.25");
    // The tags are compared as text after the round trip, so each value here is spelled just as
    // the reader prints it: 0.00001 would come back as 1e-05 and fail.
    tags.setTag("Source Gamma", "1e-05");
    tags.setTag("Keycode", "1:2:123456:7890:3");
    tags.setTag("Film Format", "35mm");
    tags.setTag("Film Frame", "12");
    tags.setTag("Film Frame Rate", "23.976");
    tags.setTag("Film Frame ID", "id");
    tags.setTag("Film Slate", "slate");
    tags.setTag("Source File", "src.cin");
    tags.setTag("Source Time", "yesterday");
    tags.setTag("Source Input Device", "scanner");
    tags.setTag("Source Input Model", "model");
    tags.setTag("Source Input Serial", "serial");
    image->setTags(tags);
    const auto bytes = writeCineon(*image, IO::Cineon::ColorProfile::FilmPrint, "back.cin");

    // Through the file handle, as the reader does it.
    auto io = Core::FileSystem::FileIO::create();
    io->open(tempPath("back.cin"), Core::FileSystem::FileIO::Mode::Read);
    IO::Info info;
    // The header read fills in the first video entry, so the caller adds it beforehand.
    info.video.emplace_back();
    // Starts as the other profile, so that FilmPrint afterwards can only come from the file.
    IO::Cineon::ColorProfile profile = IO::Cineon::ColorProfile::Raw;
    IO::Cineon::read(io, info, profile, nullptr);
    // The header read has to leave the file at the first pixel, because readImage carries on from
    // there.
    EXPECT_EQ(2048U, io->getPos());
    auto back = IO::Cineon::Read::readImage(info, io);

    EXPECT_EQ(IO::Cineon::ColorProfile::FilmPrint, profile);
    EXPECT_EQ(tempPath("back.cin"), info.fileName);
    EXPECT_EQ(Image::Size(4, 2), back->getSize());
    EXPECT_EQ(Image::Type::RGB_U10, back->getType());
    // The image arrives in little-endian order while the information keeps the order of the file,
    // so the two layouts differ on purpose.
    EXPECT_EQ(LSB, back->getLayout().endian);
    EXPECT_EQ(MSB, info.video[0].info.layout.endian);
    EXPECT_EQ(tags, back->getTags());
    // 23.976 is the standard rate 24000/1001, not 24.
    EXPECT_EQ(Core::Time::Speed(24000, 1001), info.video[0].speed);

    auto expected = std::vector<uint8_t>(image->getData(), image->getData() + 32);
    // Swaps the 8 words of 4 bytes in place, turning the written big-endian pixels into what the
    // reader delivers.
    Core::Memory::endian(expected.data(), 8, 4);
    EXPECT_EQ(expected, std::vector<uint8_t>(back->getData(), back->getData() + 32));
}

TEST(Cineon, BigAndLittleEndianFilesReadAlike)
{
    auto msb = cineonFile(MSB);
    auto lsb = cineonFile(LSB);
    // Both files get the same values through the same calls; only the byte order in which they are
    // stored differs.
    for (auto* b : {&msb, &lsb})
    {
        b->putText(132, "2024:01:02");
        b->put8(1024, 1);
        b->put8(1025, 2);
        b->put8(1026, 3);
        b->put32(1028, 123456);
        b->put32(1032, 7890);
        b->putFloat(1072, 25.F);
        b->putFloat(980, 2.2F);
        b->put32(712, static_cast<uint32_t>(-5));
        b->put32(716, 6);
    }
    // The magic number 0x802A5FD7 with its bytes reversed, from which the reader tells a
    // little-endian file.
    EXPECT_EQ(std::vector<uint8_t>({0xD7, 0x5F, 0x2A, 0x80}),
              std::vector<uint8_t>(lsb.data.begin(), lsb.data.begin() + 4));
    const Read a = readBytes(msb.data);
    const Read b = readBytes(lsb.data);
    EXPECT_EQ(MSB, a.info.video[0].info.layout.endian);
    EXPECT_EQ(LSB, b.info.video[0].info.layout.endian);
    EXPECT_EQ(a.info.tags, b.info.tags);
    EXPECT_EQ("1:2:123456:7890:3", a.info.tags.getTag("Keycode"));
    EXPECT_EQ("-5 6", a.info.tags.getTag("Source Offset"));
    // The nearest float to 2.2 is slightly more than 2.2, so the text has to be rounded to the
    // short form rather than show all digits.
    EXPECT_EQ("2.2", a.info.tags.getTag("Source Gamma"));
    EXPECT_EQ("25", a.info.tags.getTag("Film Frame Rate"));
    EXPECT_EQ(Core::Time::Speed(25, 1), b.info.video[0].speed);
    EXPECT_EQ(IO::Cineon::ColorProfile::Raw, a.profile);
    // Compared as numbers, not bytes. Had one file's pixels not been swapped, its first word would
    // read 0x78563412.
    EXPECT_EQ(valuesOf<uint32_t>(*a.image), valuesOf<uint32_t>(*b.image));
    EXPECT_EQ(0x12345678U, valuesOf<uint32_t>(*a.image)[0]);
}

TEST(Cineon, TagsOnlyFromValidFields)
{
    // One edit to a valid file, and whether the named tag may still appear after it.
    struct Case
    {
        const char* name;
        std::function<void(Bytes&)> edit;
        const char* tag;
        bool present;
    };
    // Strings with a NUL are built with an explicit length, as a plain literal would end there. A
    // control character spoils a text field, but bytes above 0x7F pass as UTF-8, and a text may
    // fill all 24 bytes with no terminator. For numbers the limit lies between 999999, which is
    // kept, and 1000000, which is dropped.
    const Case cases[] = {
        {"TimeFirstByteNUL", [](Bytes& b) { b.putText(132, std::string("\0abc", 4)); }, "Time", false},
        {"TimeWithDEL", [](Bytes& b) { b.putText(132, std::string("ab\x7F", 4)); }, "Time", false},
        {"TimeWithUTF8", [](Bytes& b) { b.putText(132, std::string("ab\xC3\xA9", 4)); }, "Time", true},
        {"TimeFillsField", [](Bytes& b) { b.putText(132, std::string(24, 't')); }, "Time", true},
        {"RateZero", [](Bytes& b) { b.putFloat(1072, 0.F); }, "Film Frame Rate", false},
        {"RateUndefined", [](Bytes& b) { b.put32(1072, 0x7F800000); }, "Film Frame Rate", false},
        {"RateMillion", [](Bytes& b) { b.putFloat(1072, 1000000.F); }, "Film Frame Rate", false},
        {"KeycodeOffsetUndefined",
         [](Bytes& b)
         {
             // Four of the five parts are set and byte 1026 is left alone: an incomplete keycode
             // gives no tag at all.
             b.put8(1024, 1);
             b.put8(1025, 2);
             b.put32(1028, 3);
             b.put32(1032, 4);
         },
         "Keycode", false},
        {"OffsetOutOfRange",
         [](Bytes& b)
         {
             // The second offset is valid, but one part out of range is enough to drop the pair.
             b.put32(712, 1000000);
             b.put32(716, 0);
         },
         "Source Offset", false},
        {"FrameAtLimit", [](Bytes& b) { b.put32(1068, 999999); }, "Film Frame", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes b = cineonFile(MSB);
        c.edit(b);
        const Read r = readBytes(b.data);
        EXPECT_EQ(c.present, r.info.tags.hasTag(c.tag));
        // Each rate case above is a rejected one, so the speed has to stay at its default too and
        // not take the bad value.
        if (std::string("Film Frame Rate") == c.tag)
        {
            EXPECT_EQ(Core::Time::Speed(), r.info.video[0].speed);
        }
    }
}

TEST(Cineon, Orientation)
{
    // Bit 0 sets the second mirror flag and bit 1 the first, so 3 sets both. The value 4 has
    // neither bit and mirrors nothing.
    const std::pair<uint8_t, Image::Mirror> cases[] = {{0, Image::Mirror(false, false)},
                                                       {1, Image::Mirror(false, true)},
                                                       {2, Image::Mirror(true, false)},
                                                       {3, Image::Mirror(true, true)},
                                                       {4, Image::Mirror(false, false)}};
    for (const auto& c : cases)
    {
        Bytes b = cineonFile(MSB);
        b.put8(192, c.first);
        EXPECT_EQ(c.second, readBytes(b.data).info.video[0].info.layout.mirror) << int(c.first);
    }
}

using CineonBad = BadEdit;
using CineonHeaderCheck = BadEditTest;

TEST_P(CineonHeaderCheck, Result)
{
    expectResult(cineonFile(MSB), readBytes);
}

namespace
{
// Gives the further channel records the same depth of 10 and size of 2 by 2 as the first three.
// The check for equal channels then passes, and a count of 255 is refused for the count itself.
void channelCount(Bytes& b, uint8_t count)
{
    b.put8(193, count);
    setCineonChannels(b, 2, 10, 3, 8);
    setCineonChannels(b, 4, 2, 3, 8);
    setCineonChannels(b, 8, 2, 3, 8);
}
} // namespace

// Each case makes its edit to a fresh valid file; an empty message means that the file must still
// be read. The messages also fix the order of the checks: unequal channels are reported before an
// unsupported depth. A width of 65538 would pass as 2 if it were cut to 16 bits before the check.
// Line padding of 0xFFFFFFFF or 1000000 counts as not given, while 1 and 999999 are real values
// and refused.
INSTANTIATE_TEST_SUITE_P(
    Cineon, CineonHeaderCheck,
    ::testing::Values(
        CineonBad{"Valid", [](Bytes&) {}, ""},
        CineonBad{"Empty", [](Bytes& b) { b.data.clear(); }, "t.cin: Cannot read. The file ends early."},
        CineonBad{"TruncatedInFirstSection", [](Bytes& b) { b.data.resize(100); },
                  "t.cin: Cannot read. The file ends early."},
        CineonBad{"TruncatedInFilmSection", [](Bytes& b) { b.data.resize(1500); },
                  "t.cin: Cannot read. The file ends early."},
        CineonBad{"BadMagic", [](Bytes& b) { b.put8(3, 0xD8); }, "t.cin: error_bad_magic_number"},
        CineonBad{"BadMagicInShortFile",
                  [](Bytes& b)
                  {
                      // 300 bytes hold the magic number but not the rest of the section. The bad
                      // number has to be reported, not the early end, so it is checked before more
                      // is read.
                      b.data.resize(300);
                      b.put8(0, 0);
                  },
                  "t.cin: error_bad_magic_number"},
        CineonBad{"NoChannels", [](Bytes& b) { b.put8(193, 0); }, "t.cin: error_no_image_channels"},
        CineonBad{"ChannelTwoOneLineShort", [](Bytes& b) { b.put32(196 + 56 + 8, 1); },
                  "t.cin: error_image_channels_same_size_and_bit_depth"},
        CineonBad{"ChannelOneOtherDepth", [](Bytes& b) { b.put8(196 + 28 + 2, 8); },
                  "t.cin: error_image_channels_same_size_and_bit_depth"},
        CineonBad{"255MatchingChannels", [](Bytes& b) { channelCount(b, 255); },
                  "t.cin: error_unsupported_bit_depth"},
        CineonBad{"OneChannel", [](Bytes& b) { b.put8(193, 1); }, "t.cin: error_unsupported_bit_depth"},
        CineonBad{"EightBits", [](Bytes& b) { setCineonChannels(b, 2, 8); },
                  "t.cin: error_unsupported_bit_depth"},
        CineonBad{"LinePaddingUndefined", [](Bytes& b) { b.put32(684, 0xFFFFFFFF); }, ""},
        CineonBad{"LinePaddingMillion", [](Bytes& b) { b.put32(684, 1000000); }, ""},
        CineonBad{"LinePaddingOne", [](Bytes& b) { b.put32(684, 1); },
                  "t.cin: error_line_padding_unsupported"},
        CineonBad{"LinePadding999999", [](Bytes& b) { b.put32(684, 999999); },
                  "t.cin: error_line_padding_unsupported"},
        CineonBad{"ChannelPadding", [](Bytes& b) { b.put32(688, 4); },
                  "t.cin: error_channel_padding_unsupported"},
        CineonBad{"WidthAbove16Bits", [](Bytes& b) { setCineonChannels(b, 4, 65536 + 2); },
                  "t.cin: error_unsupported_file"},
        CineonBad{"ZeroWidth", [](Bytes& b) { setCineonChannels(b, 4, 0); }, "t.cin: error_unsupported_file"},
        CineonBad{"ZeroHeight", [](Bytes& b) { setCineonChannels(b, 8, 0); },
                  "t.cin: error_unsupported_file"},
        CineonBad{"OffsetOneInsideHeader", [](Bytes& b) { b.put32(4, 1); }, "t.cin: error_unsupported_file"},
        CineonBad{"OffsetInLastHeaderByte", [](Bytes& b) { b.put32(4, 2047); },
                  "t.cin: error_unsupported_file"},
        CineonBad{"PixelsOneByteShort", [](Bytes& b) { b.data.pop_back(); }, "t.cin: error_incomplete_file"},
        CineonBad{"ExtraBytesAfterPixels", [](Bytes& b) { b.data.push_back(0); }, ""},
        CineonBad{"OffsetPastEnd", [](Bytes& b) { b.put32(4, 0xFFFFFFF0); }, "t.cin: error_incomplete_file"},
        CineonBad{"OffsetZeroMeansAfterHeader", [](Bytes& b) { b.put32(4, 0); }, ""},
        CineonBad{"OffsetLeavesTooFewPixels", [](Bytes& b) { b.put32(4, 2052); },
                  "t.cin: error_incomplete_file"},
        CineonBad{"HugeImageInSmallFile",
                  [](Bytes& b)
                  {
                      // The largest size that 16 bits allow needs 65535 * 65535 * 4 = 17179344900
                      // bytes, more than 32 bits can count. The file's length has to rule it out.
                      setCineonChannels(b, 4, 65535);
                      setCineonChannels(b, 8, 65535);
                  },
                  "t.cin: error_incomplete_file"}),
    CaseName());

TEST(Cineon, TextFields)
{
    char field[4] = {'x', 'x', 'x', 'x'};
    // The result is the number of bytes stored. Without a terminator the text may fill the field;
    // with one, "ab" takes 3.
    EXPECT_EQ(4U, IO::Cineon::fromString("abcdef", field, 4, false));
    EXPECT_EQ("abcd", IO::Cineon::toString(field, 4));
    EXPECT_EQ(3U, IO::Cineon::fromString("ab", field, 4, true));
    EXPECT_EQ("ab", IO::Cineon::toString(field, 4));
    EXPECT_EQ('d', field[3]); // the rest of the field stays
    EXPECT_TRUE(IO::Cineon::isValid(field, 4));
    // A field of no bytes is not valid, a control character such as a tab makes one invalid, and
    // whatever follows the first NUL is ignored.
    EXPECT_FALSE(IO::Cineon::isValid(field, 0));
    EXPECT_FALSE(IO::Cineon::isValid("\tab", 3));
    EXPECT_TRUE(IO::Cineon::isValid("ab\0\x01", 4));
}

TEST(Cineon, BadTagValuesNameTheTagAndTheValue)
{
    TempDir dir;
    const std::string fileName = dir.file("bad.cin");
    // Each value breaks one rule: too few parts, 256 in a single byte, a negative frame, no number
    // at all, 2147483648 as one more than a signed 32-bit field holds, and a NaN, which parses as
    // a float but is no usable value.
    const std::pair<const char*, const char*> cases[] = {
        {"Keycode", "1:2:3"},        {"Keycode", "256:2:123456:7890:3"}, {"Film Frame", "-1"},
        {"Film Frame Rate", "fast"}, {"Source Offset", "1 2147483648"},  {"Source Gamma", "nan"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.first) + " = " + c.second);
        EXPECT_EQ(fileName + ": error_tag_value " + c.first + ": \"" + c.second + "\"",
                  tagWriteError(IO::Cineon::writeFile, IO::NoOptions(), fileName, c.first, c.second));
    }
}

TEST(Cineon, UTF8TextRoundTrips)
{
    auto image = makeU10(1, 1);
    Tags tags;
    tags.setTag("Source File", "pl\xC3\xA5n \xE6\x9D\xB1\xE4\xBA\xAC.cin");
    tags.setTag("Film Format", "35mm \xE2\x80\x94 \xC3\xA4");
    // The field holds 32 bytes: the two-byte character at 31 goes whole.
    tags.setTag("Film Frame ID", std::string(31, 'i') + "\xC3\xA9");
    image->setTags(tags);
    const Read r = readBytes(writeCineon(*image, IO::Cineon::ColorProfile::FilmPrint, "utf8.cin"));
    EXPECT_EQ(tags.getTag("Source File"), r.info.tags.getTag("Source File"));
    EXPECT_EQ(tags.getTag("Film Format"), r.info.tags.getTag("Film Format"));
    // 31 + 2 = 33 bytes do not fit into 32. Cutting at the byte would leave half a character, so
    // the text ends before it.
    EXPECT_EQ(std::string(31, 'i'), r.info.tags.getTag("Film Frame ID"));
}
