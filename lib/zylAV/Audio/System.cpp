#include <zylAV/Audio/System.h>

#include <zylCore/Context.h>
#include <zylCore/CoreSystem.h>

#include <RtAudio.h>
#include <alsa/asoundlib.h>

#include <sstream>

namespace zyl
{
namespace AV::Audio
{
namespace
{
// Each library would otherwise print its own diagnostics on standard error, which
// belongs to the program's messages; whatever matters reaches the log instead.
void alsaQuiet(const char*, int, const char*, int, const char*, ...) {}

//! The RtAudio object on the back end that RtAudio itself picks by default (the first
//! compiled one that has devices, else the last), made one back end at a time so that its
//! warnings are off before any device is asked for.
std::unique_ptr<RtAudio> openDefaultAPI()
{
    std::vector<RtAudio::Api> apis;
    RtAudio::getCompiledApi(apis);
    std::unique_ptr<RtAudio> out;
    for (const auto api : apis)
    {
        auto rtAudio = std::make_unique<RtAudio>(api);
        rtAudio->showWarnings(false);
        const bool hasDevices = rtAudio->getDeviceCount() > 0;
        out = std::move(rtAudio);
        if (hasDevices)
        {
            break;
        }
    }
    if (!out)
    {
        // No back end compiled in: RtAudio reports that by throwing.
        out = std::make_unique<RtAudio>();
        out->showWarnings(false);
    }
    return out;
}

//! The low 8 bits of each device's count of the chosen kind; a device that cannot be asked
//! counts as having none.
std::vector<uint8_t> getChannelCounts(RtAudio& rtAudio, unsigned int RtAudio::DeviceInfo::*count)
{
    std::vector<uint8_t> out;
    const unsigned int deviceCount = rtAudio.getDeviceCount();
    for (unsigned int i = 0; i < deviceCount; ++i)
    {
        uint8_t value = 0;
        try
        {
            value = static_cast<uint8_t>(rtAudio.getDeviceInfo(i).*count);
        }
        catch (const std::exception&)
        {
        }
        out.push_back(value);
    }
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

unsigned int getDefaultDevice(unsigned int defaultIndex, const std::vector<uint8_t>& channelCounts)
{
    const unsigned int count = static_cast<unsigned int>(channelCounts.size());
    if (defaultIndex < count && 0 == channelCounts[defaultIndex])
    {
        for (unsigned int i = 0; i < count; ++i)
        {
            if (channelCounts[i] != 0)
            {
                return i;
            }
        }
        return count;
    }
    return defaultIndex;
}

std::string getDefaultDeviceText(unsigned int index, unsigned int deviceCount)
{
    return index < deviceCount ? std::to_string(index) : "none";
}

struct System::Private
{
    std::unique_ptr<RtAudio> rtAudio;
    std::vector<std::string> apis;
    std::vector<Device> devices;
};

System::System() : _p(new Private) {}

System::~System()
{
    _p->devices.clear();
    _p->apis.clear();
    _p->rtAudio.reset();
}

void System::_init(const std::shared_ptr<Core::Context>& context)
{
    ISystem::_init("zyl::AV::Audio::System", context);
    addDependency(context->getSystemT<Core::CoreSystem>());

    snd_lib_error_set_handler(alsaQuiet);

    _log("RtAudio version: " + RtAudio::getVersion());
    std::vector<RtAudio::Api> apis;
    RtAudio::getCompiledApi(apis);
    for (const auto api : apis)
    {
        _p->apis.push_back(RtAudio::getApiDisplayName(api));
        _log("Audio API: " + _p->apis.back());
    }

    try
    {
        _p->rtAudio = openDefaultAPI();
        const unsigned int deviceCount = _p->rtAudio->getDeviceCount();
        for (unsigned int i = 0; i < deviceCount; ++i)
        {
            const RtAudio::DeviceInfo info = _p->rtAudio->getDeviceInfo(i);
            if (!info.probed)
            {
                continue;
            }
            Device device;
            device.name = info.name;
            device.outputChannels = static_cast<uint8_t>(info.outputChannels);
            device.inputChannels = static_cast<uint8_t>(info.inputChannels);
            device.duplexChannels = static_cast<uint8_t>(info.duplexChannels);
            for (const auto rate : info.sampleRates)
            {
                device.sampleRates.push_back(rate);
            }
            device.preferredSampleRate = info.preferredSampleRate;
            device.nativeFormats = getDeviceFormats(info.nativeFormats);
            _p->devices.push_back(device);

            _log("Device: " + device.name);
            {
                std::stringstream ss;
                ss << "    Channels (output, input, duplex): " << static_cast<int>(device.outputChannels)
                   << ", " << static_cast<int>(device.inputChannels) << ", "
                   << static_cast<int>(device.duplexChannels);
                _log(ss.str());
            }
            {
                std::stringstream ss;
                ss << "    Sample rates: ";
                for (const auto rate : device.sampleRates)
                {
                    ss << rate << " ";
                }
                _log(ss.str());
            }
            _log("    Preferred sample rate: " + std::to_string(device.preferredSampleRate));
            {
                std::stringstream ss;
                ss << "    Native formats: ";
                for (const auto format : device.nativeFormats)
                {
                    std::stringstream label;
                    label << format;
                    ss << _getText(label.str()) << " ";
                }
                _log(ss.str());
            }
        }
        // What the getters answer, in words: with no device of the kind there is no default,
        // though the back end still names index 0.
        _log("    Default input device: " + getDefaultDeviceText(getDefaultInputDevice(), deviceCount));
        _log("    Default output device: " + getDefaultDeviceText(getDefaultOutputDevice(), deviceCount));
    }
    catch (const std::exception& e)
    {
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
    return _p->devices;
}

unsigned int System::getDefaultInputDevice() const
{
    if (!_p->rtAudio)
    {
        return 0;
    }
    return getDefaultDevice(_p->rtAudio->getDefaultInputDevice(),
                            getChannelCounts(*_p->rtAudio, &RtAudio::DeviceInfo::inputChannels));
}

unsigned int System::getDefaultOutputDevice() const
{
    if (!_p->rtAudio)
    {
        return 0;
    }
    return getDefaultDevice(_p->rtAudio->getDefaultOutputDevice(),
                            getChannelCounts(*_p->rtAudio, &RtAudio::DeviceInfo::outputChannels));
}
} // namespace AV::Audio

ZYL_ENUM_IMPLEMENT(AV::Audio::DeviceFormat, "av_audio_device_format_s8", "av_audio_device_format_s16",
                   "av_audio_device_format_s24", "av_audio_device_format_s32", "av_audio_device_format_f32",
                   "av_audio_device_format_f64");
} // namespace zyl
