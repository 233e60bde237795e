#include <zylAV/Audio/System.h>

#include <zylAV/tests/IOTestUtil.h>
#include <zylAV/tests/JackStandIn.h>
#include <zylAV/tests/PulseServer.h>
#include <zylAV/tests/SignalState.h>
#include <zylAV/tests/Spawn.h>

#include <RtAudio.h>
#include <gmock/gmock.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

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
        std::vector<unsigned int> counts;
        unsigned int result;
    };
    for (const auto& c : std::vector<Case>{{0, {2, 2}, 0},
                                           {0, {0, 0, 2, 4}, 2},
                                           {1, {0, 0, 0}, 3},
                                           // Counts that do not fit in a byte are counts all the same.
                                           {0, {256, 2}, 0},
                                           // A default that is not in the list (it did not probe) is
                                           // replaced like one without channels: every answer is a
                                           // position in the list, or its size.
                                           {5, {0, 2}, 1},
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

namespace
{
//! Runs the call on a thread of its own and waits for it for the time given. On code that waits
//! for a back end the test then fails instead of hanging: `release` frees the back end, after
//! which the call returns.
template <typename T>
T within(std::chrono::milliseconds time, const std::function<T()>& call, const std::function<void()>& release)
{
    auto future = std::async(std::launch::async, call);
    if (future.wait_for(time) != std::future_status::ready)
    {
        ADD_FAILURE() << "still waiting for the audio back end after " << time.count() << " ms";
        release();
    }
    return future.get();
}

// Start-up holds no one up; the device getters wait for the answer time at most.
const std::chrono::milliseconds startUpTime(2000);
const std::chrono::milliseconds getterTime = Audio::System::getAnswerTime() + std::chrono::milliseconds(5000);

//! A PulseAudio server of the test's own, which the context's audio system is to ask.
class AudioServerTest : public AudioSystemTest
{
protected:
    //! A server with the devices that these lines of its start-up script make (nullSink, say);
    //! check the answer: a machine where no server can start has none.
    bool startServer(const std::vector<std::string>& script)
    {
        server = std::make_unique<zyl::Test::PulseServer>(script);
        if (!server->isRunning())
        {
            return false;
        }
        env.set("PULSE_SERVER", server->getAddress());
        return true;
    }

    void TearDown() override
    {
        // The context first, whose audio system may ask the server until it ends.
        textSystem.reset();
        context.reset();
        server.reset();
    }

    std::unique_ptr<zyl::Test::PulseServer> server;
};

//! The start-up script's line for a null sink.
std::string nullSink(const std::string& name, const std::string& description, int channels)
{
    return "load-module module-null-sink sink_name=" + name +
           " sink_properties=device.description=" + description + " channels=" + std::to_string(channels);
}

// The child's part of listsInAProcessOfItsOwn: the variable names the file for its answer.
const char* const childAnswerVariable = "ZYL_TEST_AUDIO_ANSWER";

//! The devices and defaults that an audio system lists in a new process of this program, as text.
//! RtAudio's PulseAudio back end keeps the devices that it found once, and reports them again when
//! its server has gone, so a test of another back end after one of PulseAudio needs a process in
//! which RtAudio has not been used. The process has half a minute.
std::string listsInAProcessOfItsOwn(const zyl::Test::TempDir& dir)
{
    const std::string answer = dir.file("answer");
    std::remove(answer.c_str());
    TestUtil::Env env;
    env.set(childAnswerVariable, answer);
    std::vector<std::string> args = {"/proc/self/exe",
                                     "--gtest_filter=AudioSystemChild.ListsDevicesForItsParent"};
    const auto argv = zyl::Test::toArgv(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int r = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0)
    {
        return std::string("cannot start: ") + std::strerror(r);
    }
    int status = 0;
    pid_t waited = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (0 == (waited = ::waitpid(pid, &status, WNOHANG)) && std::chrono::steady_clock::now() < end)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (0 == waited)
    {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return "no answer";
    }
    if (WIFSIGNALED(status))
    {
        return std::string("ended by the signal ") + strsignal(WTERMSIG(status));
    }
    if (WEXITSTATUS(status) != 0)
    {
        return "ended with the exit code " + std::to_string(WEXITSTATUS(status));
    }
    return TestUtil::readFile(answer);
}

//! An ALSA configuration whose default device is a multi device of so many channels over ALSA's own
//! null device, or one that cannot be opened with none; the PulseAudio server gives the control
//! device, which RtAudio needs.
std::string alsaConfig(const std::string& serverAddress, unsigned int channels)
{
    std::stringstream config;
    config << "ctl.!default { type pulse server \"" << serverAddress << "\" }\n";
    if (channels > 0)
    {
        config << "pcm.nul { type null }\npcm.!default { type multi slaves.a { pcm \"nul\" channels "
               << channels << " } bindings {";
        for (unsigned int i = 0; i < channels; ++i)
        {
            config << " " << i << " { slave a channel " << i << " }";
        }
        config << " } }\n";
    }
    else
    {
        config << "pcm.!default { type hw card 31 }\n";
    }
    return config.str();
}

//! The threads of the process.
size_t countThreads()
{
    std::error_code ec;
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task", ec),
                                             std::filesystem::directory_iterator()));
}

//! Where a log line starting with the text is, or the log's size.
size_t findLine(const std::vector<std::string>& log, const std::string& start)
{
    return std::find_if(log.begin(), log.end(),
                        [&start](const std::string& line) { return 0 == line.find(start); }) -
           log.begin();
}
} // namespace

TEST_F(AudioSystemTest, ABackEndThatChangesItsSignalMaskChangesNoOtherThread)
{
    // JACK 2's library blocks SIGPIPE in the thread that connects; a program whose main thread
    // did that would no longer end when the reader of its output goes.
    zyl::Test::JackStandIn jack(zyl::Test::JackStandIn::Mode::BlockSIGPIPE);
    const auto before = zyl::Test::SignalState::get();
    auto system = Audio::System::create(context);
    system->getDevices();
    EXPECT_GE(jack.getCalls(), 1U);
    EXPECT_THAT(zyl::Test::SignalState::get().compare(before), ::testing::IsEmpty());
}

TEST_F(AudioSystemTest, ABackEndThatDoesNotAnswerHoldsUpNoOne)
{
    zyl::Test::JackStandIn jack(zyl::Test::JackStandIn::Mode::Hang);
    const auto release = [&jack] { jack.release(); };
    auto system = within<std::shared_ptr<Audio::System>>(
        startUpTime, [this] { return Audio::System::create(context); }, release);
    // Asked for, the devices come within the answer time, or there are none.
    const auto devices = within<std::vector<Audio::Device>>(
        getterTime, [&system] { return system->getDevices(); }, release);
    EXPECT_TRUE(devices.empty());
    EXPECT_EQ(0U, system->getDefaultInputDevice());
    EXPECT_EQ(0U, system->getDefaultOutputDevice());
    jack.release();
    // A late answer changes nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(system->getDevices().empty());
    system.reset();

    const auto log = endAndReadLog("zyl::AV::Audio::System");
    EXPECT_LT(findLine(log, "[Warning] No answer from the audio back end Jack after "), log.size());
    EXPECT_EQ(log.size(), findLine(log, "Device: "));
}

TEST_F(AudioServerTest, AStoppedServerHoldsUpNoOne)
{
    if (!startServer({nullSink("null1", "NullSink1", 2)}))
    {
        GTEST_SKIP() << server->getError();
    }
    server->stop();
    const auto release = [this] { server->end(); };
    const size_t threads = countThreads();
    auto system = within<std::shared_ptr<Audio::System>>(
        startUpTime, [this] { return Audio::System::create(context); }, release);
    const auto devices = within<std::vector<Audio::Device>>(
        getterTime, [&system] { return system->getDevices(); }, release);
    EXPECT_TRUE(devices.empty());
    EXPECT_EQ(0U, system->getDefaultOutputDevice());
    system.reset();
    // The listing gives up on the server when the getters do: no thread is left waiting for it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (countThreads() > threads && std::chrono::steady_clock::now() < end)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_LE(countThreads(), threads);

    const auto log = endAndReadLog("zyl::AV::Audio::System");
    EXPECT_EQ(1, std::count_if(
                     log.begin(), log.end(),
                     [](const std::string& line)
                     { return 0 == line.find("[Warning] No answer from the audio back end Pulse after "); }));
}

TEST_F(AudioServerTest, TheDefaultsAreThoseOfTheList)
{
    if (!startServer({nullSink("null1", "NullSink1", 2), nullSink("null2", "NullSink2", 20)}))
    {
        GTEST_SKIP() << server->getError();
    }
    auto system = Audio::System::create(context);
    const auto devices = system->getDevices();
    // The server stops answering after the list was made: the defaults come all the same, and
    // name devices of the list, those that were the defaults when it was made.
    server->stop();
    const auto release = [this] { server->end(); };
    const auto output = within<unsigned int>(
        getterTime, [&system] { return system->getDefaultOutputDevice(); }, release);
    const auto input = within<unsigned int>(
        getterTime, [&system] { return system->getDefaultInputDevice(); }, release);
    ASSERT_EQ(4U, devices.size());
    ASSERT_LT(output, devices.size());
    ASSERT_LT(input, devices.size());
    EXPECT_EQ("NullSink1", devices[output].name);
    EXPECT_EQ(2U, devices[output].outputChannels);
    EXPECT_EQ("Monitor of NullSink1", devices[input].name);
    const auto sink2 = std::find_if(devices.begin(), devices.end(),
                                    [](const Audio::Device& device) { return "NullSink2" == device.name; });
    ASSERT_NE(devices.end(), sink2);
    EXPECT_EQ(20U, sink2->outputChannels);
    system.reset();

    const auto log = endAndReadLog("zyl::AV::Audio::System");
    EXPECT_LT(findLine(log, "    Default input device: " + std::to_string(input)), log.size());
    EXPECT_LT(findLine(log, "    Default output device: " + std::to_string(output)), log.size());
}

TEST_F(AudioServerTest, DevicesAsALSAReportsThem)
{
    // ALSA's own null device behind a multi device of as many channels as asked for, and a
    // default device that cannot be opened. ALSA is the back end, as PulseAudio's client finds no
    // server (RtAudio needs a control device, which the server gives ALSA).
    if (!startServer({nullSink("null1", "NullSink1", 2)}))
    {
        GTEST_SKIP() << server->getError();
    }
    zyl::Test::TempDir dir;
    env.set("PULSE_SERVER", "unix:" + dir.file("none"));
    struct Case
    {
        const char* name;
        unsigned int channels; //!< 0: a device that cannot be opened.
    };
    for (const auto& c : std::vector<Case>{{"256", 256}, {"512", 512}, {"2000", 2000}, {"unprobed", 0}})
    {
        SCOPED_TRACE(c.name);
        env.set("ALSA_CONFIG_PATH", dir.write(std::string("asound") + c.name + ".conf",
                                              alsaConfig(server->getAddress(), c.channels)));
        const std::string expected =
            c.channels > 0 ? "1 device of " + std::to_string(c.channels) + ", " + std::to_string(c.channels) +
                                 ", " + std::to_string(c.channels) + " channels, defaults 0, 0"
                           : "0 devices, defaults 0, 0";
        EXPECT_EQ(expected, listsInAProcessOfItsOwn(dir));
        const auto log = TestUtil::logLines(dir.file("iotest.log"), "zyl::AV::Audio::System");
        const std::string channels = std::to_string(c.channels);
        EXPECT_EQ(c.channels > 0 ? 1 : 0, std::count(log.begin(), log.end(),
                                                     "    Channels (output, input, duplex): " + channels +
                                                         ", " + channels + ", " + channels));
        EXPECT_LT(findLine(log, "    Default output device: " + std::string(c.channels > 0 ? "0" : "none")),
                  log.size());
    }
}

TEST_F(AudioServerTest, AServerWithoutAnOutputOrAnInputDeviceEndsNoProgram)
{
    // A PulseAudio server without a sink (a headless box, a container) names no default sink, and
    // one without a source no default source; RtAudio's back end cannot take a server that names
    // none. The program goes on with the next back end, here ALSA with a device of two channels.
    // Each in a process of its own, which a crash ends instead of the test program.
    struct Case
    {
        const char* name;
        std::vector<std::string> script;
        std::string answer;
        std::string warning; //!< Empty: none.
    };
    const std::string fromALSA = "1 device of 2, 2, 2 channels, defaults 0, 0";
    const std::string skipped = "[Warning] Audio back end Pulse is not used: its server has ";
    for (const auto& c : std::vector<Case>{
             {"NoDevice",
              {},
              fromALSA,
              skipped + "no output device (no default sink) and no input device (no default source)"},
             {"ASourceOnly",
              {"load-module module-null-source source_name=source1"},
              fromALSA,
              skipped + "no output device (no default sink)"},
             // A sink comes with its monitor, the server's input device: listed as ever.
             {"ASinkAndItsMonitor",
              {nullSink("null1", "NullSink1", 2)},
              "2 devices of 0, 2, 0 channels of 2, 0, 0 channels, defaults 1, 0",
              ""}})
    {
        SCOPED_TRACE(c.name);
        if (!startServer(c.script))
        {
            GTEST_SKIP() << server->getError();
        }
        zyl::Test::TempDir dir;
        env.set("ALSA_CONFIG_PATH", dir.write("asound.conf", alsaConfig(server->getAddress(), 2)));
        EXPECT_EQ(c.answer, listsInAProcessOfItsOwn(dir));
        const auto log = TestUtil::logLines(dir.file("iotest.log"), "zyl::AV::Audio::System");
        if (c.warning.empty())
        {
            EXPECT_EQ(log.size(), findLine(log, "[Warning]"));
            EXPECT_LT(findLine(log, "Device: NullSink1"), log.size());
        }
        else
        {
            EXPECT_LT(findLine(log, c.warning), log.size());
        }
    }
}

TEST(AudioSystemChild, ListsDevicesForItsParent)
{
    const char* answer = getenv(childAnswerVariable);
    if (!answer)
    {
        GTEST_SKIP() << "the part of a child process that another test starts";
    }
    // The log beside the answer.
    TestUtil::Env env;
    env.set("ZYL_DOCUMENTS_PATH", std::filesystem::path(answer).parent_path().string());
    auto context = Core::Context::create("iotest");
    auto system = Audio::System::create(context);
    const auto& devices = system->getDevices();
    std::stringstream ss;
    ss << devices.size() << (1 == devices.size() ? " device" : " devices");
    for (const auto& device : devices)
    {
        ss << " of " << device.outputChannels << ", " << device.inputChannels << ", " << device.duplexChannels
           << " channels";
    }
    ss << ", defaults " << system->getDefaultOutputDevice() << ", " << system->getDefaultInputDevice();
    std::ofstream(answer) << ss.str();
}
