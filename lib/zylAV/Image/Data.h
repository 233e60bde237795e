// A pixel buffer laid out as an image description says.
#pragma once

#include <zylAV/Image/Buffer.h>
#include <zylAV/Image/Info.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zyl
{
namespace Core::FileSystem
{
class FileIO;
} // namespace Core::FileSystem

namespace AV::Image
{
class Pool;

//! Pixels of one image with a process-wide unique identifier. Every row
//! is width × bytes per pixel rounded up to a multiple of the layout's
//! alignment; the pixels of a new buffer are not cleared, the bytes
//! after each row's last pixel are zero. Holds no lock: its producer
//! writes it before handing it to another thread.
class Data
{
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;

protected:
    Data() = default;

    //! Throws std::invalid_argument for an alignment below 1, and
    //! std::bad_alloc when the buffer cannot be allocated.
    void _init(const Info&, const std::shared_ptr<Core::FileSystem::FileIO>& = nullptr);

    //! As above, with the buffer taken from the pool (from the heap when there is none); it goes
    //! back to the pool when this buffer is destroyed, unless the pool is gone by then.
    void _init(const Info&, const std::shared_ptr<Pool>&);

public:
    ~Data();

    static std::shared_ptr<Data> create(const Info&);

    uint64_t getUID() const { return _uid; }
    const Info& getInfo() const { return _info; }
    const Size& getSize() const { return _info.size; }
    uint16_t getWidth() const { return _info.size.w; }
    uint16_t getHeight() const { return _info.size.h; }
    Type getType() const { return _info.type; }
    const Layout& getLayout() const { return _info.layout; }
    uint8_t getPixelByteCount() const { return _pixelByteCount; }
    size_t getScanlineByteCount() const { return _scanlineByteCount; }
    size_t getDataByteCount() const { return _dataByteCount; }

    //! The first byte, or null when the buffer is empty.
    const uint8_t* getData() const { return _data.get(); }
    uint8_t* getData() { return _data.get(); }

    //! The first byte of row y.
    const uint8_t* getData(uint16_t y) const { return _data.get() + y * _scanlineByteCount; }
    uint8_t* getData(uint16_t y) { return _data.get() + y * _scanlineByteCount; }

    //! Sets every byte to 0.
    void zero();

    //! Compares the descriptions (but the name and the pixel aspect ratio)
    //! and the bytes; for RGB_U10 only the three fields of each pixel.
    bool operator==(const Data&) const;
    bool operator!=(const Data&) const;

private:
    uint64_t _uid = 0;
    Info _info;
    uint8_t _pixelByteCount = 0;
    size_t _scanlineByteCount = 0;
    size_t _dataByteCount = 0;
    Buffer _data;
    std::weak_ptr<Pool> _pool;
};
} // namespace AV::Image
} // namespace zyl
