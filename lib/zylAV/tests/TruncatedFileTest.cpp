// The readers of the formats that the system decodes itself refuse a file that
// ends early with the text that says so: a read cut short by the end of the file
// leaves no error number whose description could tell it.
#include "FormatTools.h"

#include <zylAV/IO/Cineon/Cineon.h>
#include <zylAV/IO/DPX/DPX.h>
#include <zylAV/IO/PPM/PPM.h>
#include <zylAV/IO/RLA/RLA.h>
#include <zylAV/IO/SGI/SGI.h>
#include <zylAV/IO/Targa/Targa.h>

#include <zylAV/tests/IOTestUtil.h>

#include <gtest/gtest.h>

using namespace zyl;
using namespace zyl::AV;
using namespace zyl::FormatTest;
using namespace std::string_literals;

namespace
{
//! A format, the reader of its plugin and the first ten bytes of one of its
//! headers, which the reader takes for its format's before it runs out of bytes.
struct Format
{
    const char* name;
    const char* extension;
    PluginRead (*read)(const std::shared_ptr<Core::Context>&, const std::string&);
    std::string tenBytes;
};

void PrintTo(const Format& value, std::ostream* out)
{
    *out << value.name;
}

class TruncatedFile : public Test::IOContextTest, public ::testing::WithParamInterface<Format>
{
};
} // namespace

TEST_P(TruncatedFile, IsRefusedAsEndingEarly)
{
    const Format& format = GetParam();
    ASSERT_EQ(10U, format.tenBytes.size());
    TempDir dir;
    for (const std::string& text : {std::string(), format.tenBytes})
    {
        const std::vector<uint8_t> bytes(text.begin(), text.end());
        const std::string fileName =
            dir.file(std::to_string(bytes.size()) + "-bytes" + std::string(format.extension));
        writeFile(fileName, bytes);
        EXPECT_EQ(fileName + ": Cannot read. The file ends early.", format.read(context, fileName).error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Readers, TruncatedFile,
    ::testing::Values(
        Format{"DPX", ".dpx", readThroughPlugin<IO::DPX::Plugin>, "SDPX\0\0\x08\0V2"s},
        Format{"Cineon", ".cin", readThroughPlugin<IO::Cineon::Plugin>, "\x80\x2A\x5F\xD7\0\0\x08\0\0\0"s},
        Format{"PPM", ".ppm", readThroughPlugin<IO::PPM::Plugin>, "P6 2 2 255"s},
        Format{"Targa", ".tga", readThroughPlugin<IO::Targa::Plugin>, "\0\0\x02\0\0\0\0\0\0\0"s},
        Format{"SGI", ".sgi", readThroughPlugin<IO::SGI::Plugin>, "\x01\xDA\0\x01\0\x03\0\x02\0\x02"s},
        Format{"RLA", ".rla", readThroughPlugin<IO::RLA::Plugin>, "\0\0\0\x01\0\0\0\x01\0\0"s}),
    [](const auto& info) { return std::string(info.param.name); });
