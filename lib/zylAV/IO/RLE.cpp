/*
 * Expands packets in one loop with two cursors, p in input bytes and done in output elements, and
 * checks each packet against the remaining input before copying it.
 */
#include <zylAV/IO/RLE.h>

#include <algorithm>
#include <cstring>

namespace zyl::AV::IO::RLE
{
bool decode(const uint8_t* in, size_t inSize, size_t& consumed, uint8_t* out, size_t count,
            size_t elementSize)
{
    size_t p = 0;
    size_t done = 0;
    bool ok = true;
    while (done < count)
    {
        if (p >= inSize)
        {
            ok = false;
            break;
        }
        const uint8_t header = in[p++];
        const size_t n = (header & 0x7F) + 1;
        // The header 0x84 gives n = 5; with 3 elements left to fill, 3 are stored, yet p still
        // passes the whole packet.
        const size_t stored = std::min(n, count - done);
        uint8_t* o = out + done * elementSize;
        if (header & 0x80)
        {
            // p is at most inSize here, so the subtraction cannot wrap.
            if (elementSize > inSize - p)
            {
                ok = false;
                break;
            }
            const uint8_t* value = in + p;
            if (1 == elementSize)
            {
                std::memset(o, *value, stored);
            }
            else
            {
                for (size_t i = 0; i < stored; ++i, o += elementSize)
                {
                    std::memcpy(o, value, elementSize);
                }
            }
            p += elementSize;
        }
        else
        {
            if (n * elementSize > inSize - p)
            {
                ok = false;
                break;
            }
            std::memcpy(o, in + p, stored * elementSize);
            p += n * elementSize;
        }
        done += stored;
    }
    // Added rather than assigned, so successive calls sum up; after a failure it includes the
    // header of the packet that did not fit.
    consumed += p;
    return ok;
}
} // namespace zyl::AV::IO::RLE
