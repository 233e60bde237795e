// The audio back ends and devices of the machine.
#pragma once

#include <zylCore/Enum.h>
#include <zylCore/ISystem.h>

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
    uint8_t outputChannels = 0;
    uint8_t inputChannels = 0;
    uint8_t duplexChannels = 0;
    std::vector<size_t> sampleRates;
    size_t preferredSampleRate = 0;
    std::vector<DeviceFormat> nativeFormats;
};

//! The formats whose bits are set in a back end's native-format mask, in enumerator order.
std::vector<DeviceFormat> getDeviceFormats(unsigned long mask);

//! The default device when it has channels of the wanted kind; otherwise the first device
//! that has some, or the device count when none has. A default index outside the list is
//! returned unchanged.
unsigned int getDefaultDevice(unsigned int defaultIndex, const std::vector<uint8_t>& channelCounts);

//! The log's word for a default device: its index, or "none" when it is not a device of the
//! list (no device has channels of the kind).
std::string getDefaultDeviceText(unsigned int index, unsigned int deviceCount);

//! Lists the back ends and probes the devices once, at start-up, and logs them. It opens no
//! stream, so no audio thread ever runs. Main thread only.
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

    //! The devices that probed at start-up, in device-index order.
    const std::vector<Device>& getDevices() const;

    //! Device indices of the back end, asked for again on each call (see getDefaultDevice);
    //! 0 when the back end could not be opened. An index may equal the device count, so
    //! check it against the count before use.
    unsigned int getDefaultInputDevice() const;
    unsigned int getDefaultOutputDevice() const;

private:
    struct Private;
    std::unique_ptr<Private> _p;
};
} // namespace AV::Audio

ZYL_ENUM_DECLARE(AV::Audio::DeviceFormat);
} // namespace zyl
