// The audio back ends and devices of the machine.
#pragma once

#include <zylCore/Enum.h>
#include <zylCore/ISystem.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zyl
{
namespace AV::Audio
{
//! A native sample format of a device.
enum class DeviceFormat
{
    S8,
    S16,
    S24,
    S32,
    F32,
    F64,

    Count,
    First = S8
};

//! What a device reported when it was probed.
struct Device
{
    std::string name;
    unsigned int outputChannels = 0;
    unsigned int inputChannels = 0;
    unsigned int duplexChannels = 0;
    std::vector<size_t> sampleRates;
    size_t preferredSampleRate = 0;
    std::vector<DeviceFormat> nativeFormats;
};

//! The formats whose bits are set in a back end's native-format mask, in enumerator order.
std::vector<DeviceFormat> getDeviceFormats(unsigned long mask);

//! The position in a device list of the default device when it has channels of the wanted kind;
//! otherwise the first device that has some, or the list's size when none has. The default is a
//! position in the list, or any index past it when the back end's default is not in the list
//! (it did not probe).
unsigned int getDefaultDevice(unsigned int defaultIndex, const std::vector<unsigned int>& channelCounts);

//! The log's word for a default device: its index, or "none" when it is not a device of the
//! list (no device has channels of the kind).
std::string getDefaultDeviceText(unsigned int index, unsigned int deviceCount);

//! Lists the back ends at start-up, and probes the devices of one of them once, on a thread of
//! its own, so that a sound server that does not answer holds up no program and a back end that
//! changes its calling thread's signal mask changes no other thread's. It logs what it finds, or
//! that the back end did not answer. A back end that would end the program on its server (RtAudio's
//! PulseAudio one on a server without a sink or a source) is passed over. It opens no stream, so
//! no audio thread ever runs. The getters are for the main thread.
class System : public Core::ISystem
{
    System(const System&) = delete;
    System& operator=(const System&) = delete;

protected:
    void _init(const std::shared_ptr<Core::Context>&);
    System();

public:
    ~System() override;

    //! A failure of the back end is logged, not thrown.
    static std::shared_ptr<System> create(const std::shared_ptr<Core::Context>&);

    //! The display names of the back ends compiled in.
    const std::vector<std::string>& getAPIs() const;

    //! The devices that probed, in device-index order. The first call of this or of a default
    //! getter waits for the back end's answer, but no longer than the time allowed after
    //! start-up (getAnswerTime()); without an answer by then the list stays empty.
    const std::vector<Device>& getDevices() const;

    //! Positions in getDevices() of the default devices (see getDefaultDevice), found in the
    //! same look at the back end as the list, so the two always agree; the list's size (0 with
    //! no device) when there is no device of that kind. Check an index against the list's size
    //! before use.
    unsigned int getDefaultInputDevice() const;
    unsigned int getDefaultOutputDevice() const;

    //! How long after start-up the getters wait for the back end.
    static std::chrono::milliseconds getAnswerTime();

private:
    //! Takes the listing once, when it is there or the time allowed has passed.
    void _takeListing() const;

    struct Private;
    std::unique_ptr<Private> _p;
};
} // namespace AV::Audio

ZYL_ENUM_DECLARE(AV::Audio::DeviceFormat);
} // namespace zyl
