#include <zylAV/Audio/System.h>

#include <zylAV/Audio/PulseServerInfo.h>

#include <zylCore/Context.h>
#include <zylCore/CoreSystem.h>
#include <zylCore/LogSystem.h>
#include <zylCore/TextSystem.h>

#include <RtAudio.h>
#include <alsa/asoundlib.h>

#include <condition_variable>
#include <csignal>
#include <functional>
#include <iomanip>
#include <limits>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include <pthread.h>

namespace zyl
{
namespace AV::Audio
{
namespace
{
// A live server answers in milliseconds, a machine with many ALSA devices in well under a second.
const std::chrono::milliseconds answerTime(5000);

// Each library would otherwise print its own diagnostics on standard error, which
// belongs to the program's messages; whatever matters reaches the log instead.
void alsaQuiet(const char*, int, const char*, int, const char*, ...) {}

//! What one look at the back end found: the devices and the defaults among them, and the log
//! lines that tell of it.
struct Listing
{
    std::vector<Device> devices;
    unsigned int defaultInput = 0;
    unsigned int defaultOutput = 0;
    std::vector<std::pair<std::string, Core::LogLevel>> log;
};

//! Shared by the system and its listing thread, which may outlive the system when the back end
//! never answers.
struct Answer
{
    std::mutex mutex;
    std::condition_variable changed;
    //! The back end being asked, for the log.
    std::string api = "(none yet: an earlier listing in the program has not ended)";
    //! When the system started, for the log.
    std::chrono::steady_clock::time_point start;
    bool answered = false;  //!< The listing is there to be taken.
    bool abandoned = false; //!< No one takes the listing any more.
    bool finished = false;  //!< The thread has nothing left to do.
    Listing listing;
};

//! Logs for the listing thread, as the system would, while the context's log system lives.
struct ThreadLog
{
    std::string prefix;
    std::weak_ptr<Core::LogSystem> logSystem;
    std::weak_ptr<Core::TextSystem> textSystem;

    void operator()(const std::string& text, Core::LogLevel level = Core::LogLevel::Information) const
    {
        if (auto logSystem = this->logSystem.lock())
        {
            logSystem->log(prefix, text, level);
        }
    }

    std::string getText(const std::string& id) const
    {
        auto textSystem = this->textSystem.lock();
        return textSystem ? textSystem->getText(id) : id;
    }
};

//! Thrown when a server has not answered in the time a listing has.
struct NoAnswer
{
};

//! Why RtAudio's PulseAudio back end cannot take the server it would reach, or nothing when it
//! can. It reads the names of the server's default sink and source as text, and ends the
//! process on a server that names none. A server that cannot be reached is for RtAudio to find.
//! Throws NoAnswer when the server has not answered in the answer time: RtAudio would wait for
//! it for ever. The time is counted from the question, so that a back end asked before, or a
//! listing of the program before, does not use it up.
std::string whyPulseIsNotUsable()
{
    const auto info = PulseServerInfo::ask(std::chrono::steady_clock::now() + answerTime);
    if (PulseServerInfo::Answer::NoAnswer == info.answer)
    {
        throw NoAnswer();
    }
    std::vector<std::string> missing;
    if (PulseServerInfo::Answer::Answered == info.answer)
    {
        if (!info.hasDefaultSink)
        {
            missing.emplace_back("no output device (no default sink)");
        }
        if (!info.hasDefaultSource)
        {
            missing.emplace_back("no input device (no default source)");
        }
    }
    return missing.empty()
               ? std::string()
               : "its server has " + missing[0] + (missing.size() > 1 ? " and " + missing[1] : "");
}

//! The RtAudio object on the back end that RtAudio itself picks by default (the first
//! compiled one that has devices, else the last), made one back end at a time so that its
//! warnings are off before any device is asked for. A back end that cannot take its server is
//! passed over as one without devices, with a Warning; none is left when every one is.
std::unique_ptr<RtAudio> openDefaultAPI(Answer& answer, Listing& listing)
{
    std::vector<RtAudio::Api> apis;
    RtAudio::getCompiledApi(apis);
    std::unique_ptr<RtAudio> out;
    for (const auto api : apis)
    {
        {
            std::lock_guard<std::mutex> lock(answer.mutex);
            answer.api = RtAudio::getApiDisplayName(api);
        }
        if (RtAudio::LINUX_PULSE == api)
        {
            const std::string why = whyPulseIsNotUsable();
            if (!why.empty())
            {
                listing.log.emplace_back("Audio back end " + RtAudio::getApiDisplayName(api) +
                                             " is not used: " + why,
                                         Core::LogLevel::Warning);
                continue;
            }
        }
        auto rtAudio = std::make_unique<RtAudio>(api);
        rtAudio->showWarnings(false);
        const bool hasDevices = rtAudio->getDeviceCount() > 0;
        out = std::move(rtAudio);
        if (hasDevices)
        {
            break;
        }
    }
    if (apis.empty())
    {
        // No back end compiled in: RtAudio reports that by throwing.
        out = std::make_unique<RtAudio>();
        out->showWarnings(false);
    }
    return out;
}

//! The five log lines of a device.
void logDevice(const Device& device, const ThreadLog& threadLog, Listing& listing)
{
    listing.log.emplace_back("Device: " + device.name, Core::LogLevel::Information);
    {
        std::stringstream ss;
        ss << "    Channels (output, input, duplex): " << device.outputChannels << ", "
           << device.inputChannels << ", " << device.duplexChannels;
        listing.log.emplace_back(ss.str(), Core::LogLevel::Information);
    }
    {
        std::stringstream ss;
        ss << "    Sample rates: ";
        for (const auto rate : device.sampleRates)
        {
            ss << rate << " ";
        }
        listing.log.emplace_back(ss.str(), Core::LogLevel::Information);
    }
    listing.log.emplace_back("    Preferred sample rate: " + std::to_string(device.preferredSampleRate),
                             Core::LogLevel::Information);
    {
        std::stringstream ss;
        ss << "    Native formats: ";
        for (const auto format : device.nativeFormats)
        {
            std::stringstream label;
            label << format;
            ss << threadLog.getText(label.str()) << " ";
        }
        listing.log.emplace_back(ss.str(), Core::LogLevel::Information);
    }
}

//! Probes every device of the default back end in one sweep, so that the list and its defaults
//! tell of one moment. A failure ends the sweep; what was listed before it stays. Nothing when a
//! server did not answer in the time allowed.
std::optional<Listing> listDevices(Answer& answer, const ThreadLog& threadLog)
{
    Listing out;
    // The back end's defaults, as positions in the list; past its end while not known.
    const unsigned int unknown = std::numeric_limits<unsigned int>::max();
    unsigned int defaultInput = unknown;
    unsigned int defaultOutput = unknown;
    try
    {
        auto rtAudio = openDefaultAPI(answer, out);
        const unsigned int deviceCount = rtAudio ? rtAudio->getDeviceCount() : 0;
        std::vector<unsigned int> positions(deviceCount, unknown);
        for (unsigned int i = 0; i < deviceCount; ++i)
        {
            const RtAudio::DeviceInfo info = rtAudio->getDeviceInfo(i);
            if (!info.probed)
            {
                continue;
            }
            const auto position = static_cast<unsigned int>(out.devices.size());
            positions[i] = position;
            if (info.isDefaultInput && unknown == defaultInput)
            {
                defaultInput = position;
            }
            if (info.isDefaultOutput && unknown == defaultOutput)
            {
                defaultOutput = position;
            }
            Device device;
            device.name = info.name;
            device.outputChannels = info.outputChannels;
            device.inputChannels = info.inputChannels;
            device.duplexChannels = info.duplexChannels;
            for (const auto rate : info.sampleRates)
            {
                device.sampleRates.push_back(rate);
            }
            device.preferredSampleRate = info.preferredSampleRate;
            device.nativeFormats = getDeviceFormats(info.nativeFormats);
            logDevice(device, threadLog, out);
            out.devices.push_back(std::move(device));
        }
        // A back end that marks no device as the default answers when asked.
        const auto position = [&](unsigned int index)
        { return index < positions.size() ? positions[index] : unknown; };
        if (unknown == defaultInput && rtAudio)
        {
            defaultInput = position(rtAudio->getDefaultInputDevice());
        }
        if (unknown == defaultOutput && rtAudio)
        {
            defaultOutput = position(rtAudio->getDefaultOutputDevice());
        }
    }
    catch (const NoAnswer&)
    {
        return std::nullopt;
    }
    catch (const std::exception& e)
    {
        out.log.emplace_back(threadLog.getText("error_rtaudio_init") + " " + e.what(), Core::LogLevel::Error);
    }
    std::vector<unsigned int> inputCounts;
    std::vector<unsigned int> outputCounts;
    for (const auto& device : out.devices)
    {
        inputCounts.push_back(device.inputChannels);
        outputCounts.push_back(device.outputChannels);
    }
    out.defaultInput = getDefaultDevice(defaultInput, inputCounts);
    out.defaultOutput = getDefaultDevice(defaultOutput, outputCounts);
    if (out.log.empty() || out.log.back().second != Core::LogLevel::Error)
    {
        const auto deviceCount = static_cast<unsigned int>(out.devices.size());
        out.log.emplace_back("    Default input device: " +
                                 getDefaultDeviceText(out.defaultInput, deviceCount),
                             Core::LogLevel::Information);
        out.log.emplace_back("    Default output device: " +
                                 getDefaultDeviceText(out.defaultOutput, deviceCount),
                             Core::LogLevel::Information);
    }
    return out;
}

void logNoAnswer(const ThreadLog& threadLog, const std::string& api,
                 std::chrono::steady_clock::time_point start)
{
    std::stringstream ss;
    ss << "No answer from the audio back end " << api << " after " << std::fixed << std::setprecision(1)
       << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
       << " seconds: no devices are listed";
    threadLog(ss.str(), Core::LogLevel::Warning);
}

//! The listing thread: hands the listing over, unless the system gave up waiting for it.
void runListing(const std::shared_ptr<Answer>& answer, const ThreadLog& threadLog)
{
    std::optional<Listing> listing;
    {
        // RtAudio's back ends share state in the process (the PulseAudio one keeps the devices it
        // found), so one listing at a time; behind one that never ends, this one never answers.
        static std::mutex rtAudioMutex;
        std::lock_guard<std::mutex> lock(rtAudioMutex);
        listing = listDevices(*answer, threadLog);
    }
    bool taken = false;
    {
        std::lock_guard<std::mutex> lock(answer->mutex);
        if (!answer->abandoned)
        {
            // Logged before it can be taken, so that the log is complete once the system has it.
            if (listing)
            {
                for (const auto& line : listing->log)
                {
                    threadLog(line.first, line.second);
                }
                answer->listing = std::move(*listing);
                answer->answered = true;
            }
            else
            {
                // The thread gives up as the system does, and tells of it once, for both.
                logNoAnswer(threadLog, answer->api, answer->start);
                answer->abandoned = true;
            }
            taken = true;
        }
        answer->finished = true;
    }
    answer->changed.notify_all();
    if (!taken && listing)
    {
        threadLog("Audio back end " + answer->api + " answered too late: its devices are not listed",
                  Core::LogLevel::Warning);
    }
}

//! A thread that no signal reaches and whose signal mask is its own: whatever a back end's
//! library does to it, the process's other threads keep theirs.
std::thread startWithSignalsBlocked(std::function<void()> function)
{
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    std::thread out;
    try
    {
        out = std::thread(std::move(function));
    }
    catch (...)
    {
        ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
        throw;
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return out;
}
} // namespace

std::vector<DeviceFormat> getDeviceFormats(unsigned long mask)
{
    std::vector<DeviceFormat> out;
    for (size_t i = 0; i < static_cast<size_t>(DeviceFormat::Count); ++i)
    {
        if (mask & (1UL << i))
        {
            out.push_back(static_cast<DeviceFormat>(i));
        }
    }
    return out;
}

unsigned int getDefaultDevice(unsigned int defaultIndex, const std::vector<unsigned int>& channelCounts)
{
    const unsigned int count = static_cast<unsigned int>(channelCounts.size());
    if (defaultIndex < count && channelCounts[defaultIndex] != 0)
    {
        return defaultIndex;
    }
    for (unsigned int i = 0; i < count; ++i)
    {
        if (channelCounts[i] != 0)
        {
            return i;
        }
    }
    return count;
}

std::string getDefaultDeviceText(unsigned int index, unsigned int deviceCount)
{
    return index < deviceCount ? std::to_string(index) : "none";
}

struct System::Private
{
    std::vector<std::string> apis;
    std::shared_ptr<Answer> answer;
    std::thread thread;
    ThreadLog threadLog;
    std::chrono::steady_clock::time_point start;
    bool taken = false;
    Listing listing;
};

System::System() : _p(new Private) {}

System::~System()
{
    auto& p = *_p;
    bool finished = true;
    if (p.answer)
    {
        std::string api;
        bool abandon = false;
        {
            std::lock_guard<std::mutex> lock(p.answer->mutex);
            finished = p.answer->finished;
            abandon = !p.answer->answered && !p.answer->abandoned;
            p.answer->abandoned = true;
            api = p.answer->api;
        }
        if (abandon)
        {
            logNoAnswer(p.threadLog, api, p.start);
        }
    }
    if (p.thread.joinable())
    {
        // A back end that never answers keeps its thread; nothing of this system is left for it.
        if (finished)
        {
            p.thread.join();
        }
        else
        {
            p.thread.detach();
        }
    }
    p.listing = Listing();
    p.apis.clear();
}

void System::_init(const std::shared_ptr<Core::Context>& context)
{
    ISystem::_init("zyl::AV::Audio::System", context);
    addDependency(context->getSystemT<Core::CoreSystem>());
    auto& p = *_p;

    snd_lib_error_set_handler(alsaQuiet);

    _log("RtAudio version: " + RtAudio::getVersion());
    std::vector<RtAudio::Api> apis;
    RtAudio::getCompiledApi(apis);
    for (const auto api : apis)
    {
        p.apis.push_back(RtAudio::getApiDisplayName(api));
        _log("Audio API: " + p.apis.back());
    }

    p.start = std::chrono::steady_clock::now();
    p.answer = std::make_shared<Answer>();
    p.answer->start = p.start;
    p.threadLog.prefix = getSystemName();
    p.threadLog.logSystem = context->getSystemT<Core::LogSystem>();
    p.threadLog.textSystem = context->getSystemT<Core::TextSystem>();
    try
    {
        auto answer = p.answer;
        const ThreadLog threadLog = p.threadLog;
        p.thread = startWithSignalsBlocked([answer, threadLog] { runListing(answer, threadLog); });
    }
    catch (const std::exception& e)
    {
        p.answer.reset();
        _log(_getText("error_rtaudio_init") + " " + e.what(), Core::LogLevel::Error);
    }
}

std::shared_ptr<System> System::create(const std::shared_ptr<Core::Context>& context)
{
    auto out = std::shared_ptr<System>(new System);
    out->_init(context);
    return out;
}

const std::vector<std::string>& System::getAPIs() const
{
    return _p->apis;
}

const std::vector<Device>& System::getDevices() const
{
    _takeListing();
    return _p->listing.devices;
}

unsigned int System::getDefaultInputDevice() const
{
    _takeListing();
    return _p->listing.defaultInput;
}

unsigned int System::getDefaultOutputDevice() const
{
    _takeListing();
    return _p->listing.defaultOutput;
}

std::chrono::milliseconds System::getAnswerTime()
{
    return answerTime;
}

void System::_takeListing() const
{
    auto& p = *_p;
    if (!p.taken && p.answer)
    {
        p.taken = true;
        std::string api;
        bool answered = false;
        bool told = false;
        {
            std::unique_lock<std::mutex> lock(p.answer->mutex);
            p.answer->changed.wait_until(lock, p.start + answerTime, [&p] { return p.answer->finished; });
            answered = p.answer->answered;
            if (answered)
            {
                p.listing = std::move(p.answer->listing);
            }
            // The listing thread abandons it itself when it gives up, and has told of it.
            told = p.answer->abandoned;
            p.answer->abandoned = true;
            api = p.answer->api;
        }
        if (!answered && !told)
        {
            logNoAnswer(p.threadLog, api, p.start);
        }
    }
}
} // namespace AV::Audio

ZYL_ENUM_IMPLEMENT(AV::Audio::DeviceFormat, "av_audio_device_format_s8", "av_audio_device_format_s16",
                   "av_audio_device_format_s24", "av_audio_device_format_s32", "av_audio_device_format_f32",
                   "av_audio_device_format_f64");
} // namespace zyl
