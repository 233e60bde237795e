/*
 * Works out the row and buffer sizes of an image, gets the memory from a pool or the heap, and
 * hands pooled memory back on destruction. Initialisation must run once before anything else,
 * since the row addresses, clearing and comparison all rest on the sizes it stores. Comparison in
 * turn relies on the zeroed row padding.
 */
#include <zylAV/Image/Data.h>

#include <zylAV/Image/Bytes.h>
#include <zylAV/Image/Pool.h>

#include <zylCore/Core.h>

#include <cstring>
#include <stdexcept>

namespace zyl::AV::Image
{
// Only a weak reference is held, so an image can outlive its pool; the buffer's own deleter then
// frees the memory.
Data::~Data()
{
    if (auto pool = _pool.lock())
    {
        pool->release(std::move(_data), _dataByteCount);
    }
}

void Data::_init(const Info& info, const std::shared_ptr<Core::FileSystem::FileIO>&)
{
    // The typed empty pointer picks the pool overload, where a plain nullptr would fit both.
    _init(info, std::shared_ptr<Pool>());
}

void Data::_init(const Info& info, const std::shared_ptr<Pool>& pool)
{
    // The row length is rounded up by dividing by the alignment.
    if (info.layout.alignment < 1)
    {
        throw std::invalid_argument("error_image_alignment");
    }
    _uid = Core::createUID();
    _info = info;
    _pixelByteCount = static_cast<uint8_t>(getByteCount(info.type));
    const uint64_t alignment = static_cast<uint64_t>(info.layout.alignment);
    const uint64_t pixels = uint64_t(info.size.w) * _pixelByteCount;
    // Division rounds down, then one alignment is added if anything was lost: 5 RGB_U8 pixels are
    // 15 bytes, which at alignment 4 gives 12, then 16.
    uint64_t scanline = pixels / alignment * alignment;
    if (scanline != pixels)
    {
        scanline += alignment;
    }
    _scanlineByteCount = static_cast<size_t>(scanline);
    _dataByteCount = static_cast<size_t>(uint64_t(info.size.h) * scanline);
    // An image without bytes allocates nothing and never joins the pool, so its data pointer stays
    // null.
    if (_dataByteCount > 0)
    {
        if (pool)
        {
            _data = pool->take(_dataByteCount);
            _pool = pool;
        }
        else
        {
            _data = allocateBuffer(_dataByteCount);
        }

        // Zero padding keeps two buffers with equal pixels equal byte for byte; a buffer from
        // the pool may have held other bytes there.
        const size_t padding = _scanlineByteCount - static_cast<size_t>(pixels);
        if (padding > 0)
        {
            for (uint16_t y = 0; y < info.size.h; ++y)
            {
                std::memset(getData(y) + pixels, 0, padding);
            }
        }
    }
}

std::shared_ptr<Data> Data::create(const Info& info)
{
    // The constructor is protected, out of reach of std::make_shared.
    auto out = std::shared_ptr<Data>(new Data);
    out->_init(info);
    return out;
}

void Data::zero()
{
    if (_dataByteCount > 0)
    {
        std::memset(_data.get(), 0, _dataByteCount);
    }
}

bool Data::operator==(const Data& other) const
{
    // Equal descriptions mean equal row lengths and sizes, which lets the code below walk both
    // buffers with one set of counts.
    if (_info != other._info)
    {
        return false;
    }
    if (Type::RGB_U10 == _info.type)
    {
        // Bits 1..0 of each word and the bytes after a row's last pixel carry no data.
        for (uint16_t y = 0; y < _info.size.h; ++y)
        {
            const uint8_t* a = getData(y);
            const uint8_t* b = other.getData(y);
            for (uint16_t x = 0; x < _info.size.w; ++x, a += 4, b += 4)
            {
                if ((Bytes::load<uint32_t>(a) & ~3U) != (Bytes::load<uint32_t>(b) & ~3U))
                {
                    return false;
                }
            }
        }
        return true;
    }
    // Empty buffers are equal without passing their null pointers to memcmp.
    return 0 == _dataByteCount || 0 == std::memcmp(_data.get(), other._data.get(), _dataByteCount);
}

bool Data::operator!=(const Data& other) const
{
    return !(*this == other);
}
} // namespace zyl::AV::Image
