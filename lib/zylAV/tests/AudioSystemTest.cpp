#include <zylAV/Audio/System.h>

#include <zylAV/tests/IOTestUtil.h>

#include <RtAudio.h>
#include <gmock/gmock.h>

#include <sstream>

using namespace zyl;
using namespace zyl::AV;
using ::testing::ElementsAre;

TEST(AudioDevice, FormatsFromTheBackEndMask)
{
    EXPECT_THAT(Audio::getDeviceFormats(0x2 | 0x10),
                ElementsAre(Audio::DeviceFormat::S16, Audio::DeviceFormat::F32));
    EXPECT_THAT(Audio::getDeviceFormats(0x3f),
                ElementsAre(Audio::DeviceFormat::S8, Audio::DeviceFormat::S16, Audio::DeviceFormat::S24,
                            Audio::DeviceFormat::S32, Audio::DeviceFormat::F32, Audio::DeviceFormat::F64));
    // Bits the table does not know are ignored.
    EXPECT_TRUE(Audio::getDeviceFormats(0x40 | 0x80000000UL).empty());

    Audio::DeviceFormat format = Audio::DeviceFormat::S8;
    std::stringstream in("av_audio_device_format_f32");
    in >> format;
    EXPECT_EQ(Audio::DeviceFormat::F32, format);
    std::stringstream ss("f32");
    EXPECT_THROW(ss >> format, std::invalid_argument);
    std::stringstream out;
    out << Audio::DeviceFormat::F64;
    EXPECT_EQ("av_audio_device_format_f64", out.str());
}

TEST(AudioDevice, DefaultDeviceFallsBackToOneWithChannels)
{
    struct Case
    {
        unsigned int defaultIndex;
        std::vector<uint8_t> counts;
        unsigned int result;
    };
    for (const auto& c : std::vector<Case>{{0, {2, 2}, 0},
                                           {0, {0, 0, 2, 4}, 2},
                                           {1, {0, 0, 0}, 3},
                                           // An index past the list is never looked up.
                                           {5, {0, 2}, 5},
                                           {0, {}, 0}})
    {
        EXPECT_EQ(c.result, Audio::getDefaultDevice(c.defaultIndex, c.counts)) << c.defaultIndex;
    }
}

namespace
{
class AudioSystemTest : public Test::IOContextTest
{
};
} // namespace

TEST_F(AudioSystemTest, ListsTheBackEndsAndDevicesInTheLog)
{
    auto system = Audio::System::create(context);
    const auto apis = system->getAPIs();
    const auto devices = system->getDevices();
    // Whatever this machine has, the defaults are indices that can be checked against the list.
    EXPECT_LE(system->getDefaultOutputDevice(), devices.size());
    EXPECT_LE(system->getDefaultInputDevice(), devices.size());
    const auto deviceCount = static_cast<unsigned int>(devices.size());
    const std::string defaultInput =
        Audio::getDefaultDeviceText(system->getDefaultInputDevice(), deviceCount);
    const std::string defaultOutput =
        Audio::getDefaultDeviceText(system->getDefaultOutputDevice(), deviceCount);
    system.reset();

    const auto log = endAndReadLog("zyl::AV::Audio::System");
    ASSERT_GE(log.size(), 2u + apis.size());
    EXPECT_EQ("zyl::AV::Audio::System starting...", log[0]);
    EXPECT_EQ("RtAudio version: " + RtAudio::getVersion(), log[1]);
    for (size_t i = 0; i < apis.size(); ++i)
    {
        EXPECT_EQ("Audio API: " + apis[i], log[2 + i]);
    }
    EXPECT_EQ(devices.size(), static_cast<size_t>(std::count_if(log.begin(), log.end(),
                                                                [](const std::string& line)
                                                                { return 0 == line.find("Device: "); })));
    const bool failed =
        std::any_of(log.begin(), log.end(),
                    [](const std::string& line) { return line.find("[ERROR]") != std::string::npos; });
    if (!failed)
    {
        // The defaults that the getters give, in words ("none" on a machine without a device).
        ASSERT_GE(log.size(), 3u);
        EXPECT_EQ("    Default input device: " + defaultInput, log[log.size() - 3]);
        EXPECT_EQ("    Default output device: " + defaultOutput, log[log.size() - 2]);
        if (devices.empty())
        {
            EXPECT_EQ("none", defaultInput);
            EXPECT_EQ("none", defaultOutput);
        }
    }
    EXPECT_EQ("zyl::AV::Audio::System exiting...", log.back());
}
