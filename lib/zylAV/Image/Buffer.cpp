#include <zylAV/Image/Buffer.h>

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace zyl::AV::Image
{
namespace
{
constexpr size_t hugePageSize = size_t(2) << 20;
//! Below two huge pages, the rounding up would waste too much of what is allocated.
constexpr size_t hugeByteCount = 2 * hugePageSize;
} // namespace

void BufferFree::operator()(uint8_t* data) const
{
    std::free(data);
}

Buffer allocateBuffer(size_t byteCount)
{
    if (byteCount >= hugeByteCount)
    {
        const size_t rounded = (byteCount + hugePageSize - 1) / hugePageSize * hugePageSize;
        if (auto data = static_cast<uint8_t*>(std::aligned_alloc(hugePageSize, rounded)))
        {
            // Only advice: where the kernel keeps huge pages off, the buffer has small ones.
            ::madvise(data, rounded, MADV_HUGEPAGE);
            return Buffer(data);
        }
        throw std::bad_alloc();
    }
    // Never null: malloc(0) may return null.
    auto data = static_cast<uint8_t*>(std::malloc(byteCount > 0 ? byteCount : 1));
    if (!data)
        throw std::bad_alloc();
    return Buffer(data);
}
} // namespace zyl::AV::Image
