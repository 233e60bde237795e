/*
 * Turns the times of packets, pictures and sound blocks after a seek into positions, and decides
 * whether the place where reading landed is kept. Packet times go in first, since a picture
 * without a time of its own falls back on them. Each computed picture position becomes the
 * fallback for the next, and the first one passed to keeps() settles the landing. Sound runs on
 * its own anchor and sample count, while the cut at the start and the silence before the first
 * block are each used up once.
 */
#include <zylAV/IO/FFmpeg/SeekLanding.h>

#include <zylAV/IO/FFmpeg/FFmpegLibrary.h>

#include <algorithm>
#include <limits>

namespace zyl::AV::IO::FFmpeg
{
namespace
{
//! The position after another one; the last of all has none after it.
int64_t getNext(int64_t value)
{
    return value < std::numeric_limits<int64_t>::max() ? value + 1 : value;
}
} // namespace

int64_t getPicturePosition(const PictureTimes& value)
{
    if (value.timestamp != Core::Frame::invalid)
    {
        return value.timestamp;
    }
    if (value.previous != Core::Frame::invalid)
    {
        return getNext(value.previous);
    }
    // Must come before the landing, which is set whenever a packet time is: drained after packets
    // 0 to 99, a lone picture gets 100, not 0.
    if (value.draining && value.lastPacket != Core::Frame::invalid)
    {
        return getNext(value.lastPacket);
    }
    if (value.landing != Core::Frame::invalid)
    {
        return value.landing;
    }
    return 0;
}

SeekLanding::SeekLanding(int64_t target, int64_t soundStart)
    : _target(target), _soundStart(soundStart), _soundDue(soundStart)
{
}

void SeekLanding::addPacket(int64_t position)
{
    _packet = position;
    if (Core::Frame::invalid == _landing)
    {
        _landing = position;
    }
}

int64_t SeekLanding::nextPicture(int64_t timestamp, bool draining)
{
    PictureTimes times;
    times.timestamp = timestamp;
    times.previous = _picture;
    times.lastPacket = _packet;
    times.landing = _landing;
    times.draining = draining;
    // Stored as the next call's previous position, so call this once per picture, in output order.
    _picture = getPicturePosition(times);
    return _picture;
}

bool SeekLanding::keeps(int64_t picture)
{
    if (_refused)
    {
        return false;
    }
    if (isPending())
    {
        // A picture exactly on the target is kept: with target 100, 100 passes and 101 refuses.
        if (picture > _target || _heldCut)
        {
            _refused = true;
            return false;
        }
        // Ends the pending state, so later pictures past the target are not refused.
        _target = Core::Frame::invalid;
    }
    return true;
}

int64_t SeekLanding::nextSound(int64_t timestamp, int sampleCount, int64_t tolerance, int64_t origin)
{
    const int64_t count = std::max(sampleCount, 0);
    int64_t predicted = noTime;
    // The end is computed from the run's anchor rather than the last timestamp, so tick rounding
    // does not add up; an overflow starts a new run.
    if (_soundAnchor != noTime && __builtin_add_overflow(_soundAnchor, _soundAnchorSamples, &predicted))
    {
        predicted = noTime;
    }
    const auto near = [tolerance](int64_t a, int64_t b)
    {
        int64_t distance = 0;
        return !__builtin_sub_overflow(a, b, &distance) && distance >= -tolerance && distance <= tolerance;
    };
    // A frame without a time (of a packet that holds several, as WAV files of ADPCM sound have
    // them) follows the one before it, and so does one whose time is that end rounded to the
    // container's ticks.
    if (noTime == predicted || (timestamp != noTime && !near(timestamp, predicted)))
    {
        _soundAnchor = timestamp != noTime ? timestamp : 0;
        _soundAnchorSamples = 0;
        // The first after the landing, rounded to the ticks, is put back on the grid of blocks of
        // its size from the start of the stream.
        int64_t distance = 0;
        if (tolerance > 1 && count > 0 && timestamp != noTime && origin != noTime &&
            !__builtin_sub_overflow(timestamp, origin, &distance))
        {
            // Rounds to the nearest block, half a block being added away from zero because
            // division truncates. With origin 0, count 1024 and tolerance 48, time 2064 gives
            // (2064 + 512) / 1024 = 2, so 2048, which is 16 away and accepted.
            const int64_t blocks = (distance + (distance >= 0 ? count / 2 : -count / 2)) / count;
            int64_t snapped = 0;
            if (!__builtin_mul_overflow(blocks, count, &snapped) &&
                !__builtin_add_overflow(snapped, origin, &snapped) && near(snapped, timestamp))
            {
                _soundAnchor = snapped;
            }
        }
        predicted = _soundAnchor;
    }
    _soundAnchorSamples += count;
    return predicted;
}

size_t SeekLanding::takeSoundCut(int64_t time, int sampleCount, int sampleRate, const AVRational& timeBase)
{
    const size_t all = static_cast<size_t>(std::max(sampleCount, 0));
    int64_t distance = 0;
    if (noTime == _soundStart || sampleRate <= 0 || time >= _soundStart ||
        __builtin_sub_overflow(_soundStart, time, &distance))
    {
        _soundStart = noTime;
        return 0;
    }
    const int64_t samples = getLibrary().av_rescale_q(distance, timeBase, AVRational{1, sampleRate});
    // The start stays set here, so the following block is measured against it too. For a start at
    // 1000 ms and 1024 samples at 48000 Hz, a block at 900 ms is dropped whole (4800 samples), one
    // at 990 ms loses 480.
    if (samples < 0 || static_cast<uint64_t>(samples) >= all)
    {
        return all;
    }
    _soundStart = noTime;
    return static_cast<size_t>(samples);
}

size_t SeekLanding::takeSilence(int64_t time, int sampleRate, const AVRational& timeBase)
{
    const int64_t due = _soundDue;
    // Cleared before any check, so even a first block that needs no silence uses it up.
    _soundDue = noTime;
    int64_t distance = 0;
    if (noTime == due || sampleRate <= 0 || time <= due || __builtin_sub_overflow(time, due, &distance))
    {
        return 0;
    }
    const int64_t samples = getLibrary().av_rescale_q(distance, timeBase, AVRational{1, sampleRate});
    return samples > 0 ? static_cast<size_t>(samples) : 0;
}

void SeekLanding::hold(const std::shared_ptr<Audio::Data>& value, size_t limit)
{
    if (_held.size() < limit)
    {
        _held.push_back(value);
    }
    else
    {
        // The block is dropped, and the mark makes keeps() refuse a landing still pending.
        _heldCut = true;
    }
}

std::vector<std::shared_ptr<Audio::Data>> SeekLanding::takeHeld()
{
    std::vector<std::shared_ptr<Audio::Data>> out;
    std::swap(out, _held);
    return out;
}
} // namespace zyl::AV::IO::FFmpeg
