#include "FormatTools.h"

#include <zylAV/IO/Cineon/Cineon.h>
#include <zylAV/IO/DPX/DPX.h>
#include <zylAV/IO/PPM/PPM.h>
#include <zylAV/tests/IOTestUtil.h>

#include <gtest/gtest.h>

#include <string>

using namespace zyl;
using namespace zyl::AV;

namespace
{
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

using IOSequenceReadLifetime = Test::IOContextTest;
} // namespace

// The reader's thread and its read tasks call into the reader until they stop; none of them may
// still run once any part of the reader, its most-derived part first, is being destroyed. The
// formats stand for the ways a reader is made: a class derived from the file-read template
// (Cineon), the template itself (DPX) and the byte-source template (PPM).
TEST_F(IOSequenceReadLifetime, DestroyedDuringPlayback)
{
    const struct
    {
        std::shared_ptr<IO::IPlugin> plugin;
        std::string extension;
        std::vector<uint8_t> file;
    } formats[] = {
        {IO::Cineon::Plugin::create(context), ".cin", FormatTest::cineonFile(FormatTest::MSB).data},
        {IO::DPX::Plugin::create(context), ".dpx", FormatTest::dpxFile(FormatTest::MSB).data},
        {IO::PPM::Plugin::create(context), ".ppm", ppmFile()}};
    IO::ReadOptions options;
    options.videoQueueSize = 2;
    for (const auto& format : formats)
    {
        SCOPED_TRACE(format.extension);
        zyl::Test::TempDir dir;
        for (int i = 1; i <= 8; ++i)
        {
            FormatTest::writeFile(dir.file("shot." + std::to_string(i) + format.extension), format.file);
        }
        Core::FileSystem::FileInfo fileInfo(Core::FileSystem::Path(dir.file("shot.1-8" + format.extension)),
                                            false);
        fileInfo.evalSequence();
        for (int i = 0; i < 100; ++i)
        {
            auto read = format.plugin->read(fileInfo, options);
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
}
