#include "FormatTools.h"

#include <zylAV/IO/Cineon/Cineon.h>
#include <zylAV/IO/DPX/DPX.h>
#include <zylAV/IO/PPM/PPM.h>
#include <zylAV/tests/IOTestUtil.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace zyl;
using namespace zyl::AV;

namespace
{
//! A format whose reader is destroyed while it plays, and the bytes of one of its files.
struct Format
{
    const char* name;
    std::function<std::shared_ptr<IO::IPlugin>(const std::shared_ptr<Core::Context>&)> plugin;
    std::string extension;
    std::vector<uint8_t> file;
};

inline void PrintTo(const Format& value, std::ostream* out)
{
    *out << value.name;
}

std::vector<uint8_t> ppmFile()
{
    const std::string header = "P6\n2 2\n255\n";
    std::vector<uint8_t> out(header.begin(), header.end());
    for (uint8_t i = 0; i < 12; ++i)
    {
        out.push_back(uint8_t(i * 20));
    }
    return out;
}

class IOSequenceReadLifetime : public Test::IOContextTest, public ::testing::WithParamInterface<Format>
{
};
} // namespace

// The reader's thread and its read tasks call into the reader until they stop; none of them may
// still run once any part of the reader, its most-derived part first, is being destroyed.
TEST_P(IOSequenceReadLifetime, DestroyedDuringPlayback)
{
    const Format& format = GetParam();
    auto plugin = format.plugin(context);
    zyl::Test::TempDir dir;
    for (int i = 1; i <= 8; ++i)
    {
        FormatTest::writeFile(dir.file("shot." + std::to_string(i) + format.extension), format.file);
    }
    Core::FileSystem::FileInfo fileInfo(Core::FileSystem::Path(dir.file("shot.1-8" + format.extension)),
                                        false);
    fileInfo.evalSequence();
    IO::ReadOptions options;
    options.videoQueueSize = 2;
    for (int i = 0; i < 100; ++i)
    {
        auto read = plugin->read(fileInfo, options);
        read->setPlayback(true);
        read->setLoop(true);
        read->setCacheEnabled(true);
        read->setCacheMaxByteCount(1 << 20);
        size_t taken = 0;
        ASSERT_TRUE(waitFor(
            [&]
            {
                std::lock_guard<std::mutex> lock(read->getMutex());
                auto& queue = read->getVideoQueue();
                while (queue.hasFrames())
                {
                    // An empty image would mean that the fixture is not read at all.
                    EXPECT_TRUE(queue.popFrame().image);
                    ++taken;
                }
                return taken >= 2;
            }));
        read.reset();
    }
}

INSTANTIATE_TEST_SUITE_P(
    IO, IOSequenceReadLifetime,
    ::testing::Values(Format{"Cineon",
                             [](const auto& context) { return IO::Cineon::Plugin::create(context); }, ".cin",
                             FormatTest::cineonFile(FormatTest::MSB).data},
                      Format{"DPX", [](const auto& context) { return IO::DPX::Plugin::create(context); },
                             ".dpx", FormatTest::dpxFile(FormatTest::MSB).data},
                      Format{"PPM", [](const auto& context) { return IO::PPM::Plugin::create(context); },
                             ".ppm", ppmFile()}),
    FormatTest::CaseName());
