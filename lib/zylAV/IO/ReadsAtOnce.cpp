#include <zylAV/IO/ReadsAtOnce.h>

#include <algorithm>

namespace zyl::AV::IO
{
namespace
{
//! The median, or the lower of the two middle values: the first reads of each kind make the
//! buffers they fill, and cost more.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[(values.size() - 1) / 2];
}

double toSeconds(std::chrono::nanoseconds value)
{
    return std::chrono::duration<double>(value).count();
}

//! How far past a bound between two kinds the watched reads must be to be of the other kind.
const double busyMargin = 0.15;
const double decodeMargin = 1.5;
} // namespace

double ReadsAtOnce::Measure::getEnds() const
{
    return static_cast<double>(work.size() - 1);
}

double ReadsAtOnce::Measure::getSpan() const
{
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(lastEnd - firstEnd).count());
}

size_t ReadsAtOnce::get(size_t most, size_t& phase)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (most <= 1)
    {
        // Nothing to decide: measuring would only slow the reads down.
        phase = Decided;
        return 1;
    }
    phase = _phase + 3 * _generation;
    return Alone == _phase || (Decided == _phase && !_pays) ? 1 : most;
}

void ReadsAtOnce::add(size_t phase, Time end, std::chrono::nanoseconds cpu, size_t byteCount)
{
    Read read;
    read.start = Time::min();
    read.end = end;
    read.cpu = cpu;
    read.byteCount = byteCount;
    add(phase, read);
}

void ReadsAtOnce::add(size_t phase, const Read& read)
{
    std::lock_guard<std::mutex> lock(_mutex);
    // A read started in an earlier phase ran beside reads of another kind.
    if (phase != _phase + 3 * _generation)
    {
        return;
    }
    const double work = toSeconds(read.cpu + read.ready);
    const double cpuPerByte =
        read.byteCount > 0 ? static_cast<double>(read.cpu.count()) / static_cast<double>(read.byteCount)
                           : -1.0;
    if (Decided == _phase)
    {
        if (Time::min() == read.start || read.end <= read.start)
        {
            return;
        }
        _watched.emplace_back(std::min(work / toSeconds(read.end - read.start), 1.0), cpuPerByte);
        if (_watched.size() > watchCount)
        {
            _watched.erase(_watched.begin());
        }
        const Kind kind = _getWatchedKind();
        if (kind != Kind::Unknown && kind != _kind)
        {
            _measureAgain();
        }
        return;
    }
    // The first read alone starts the thread and makes a buffer; the first reads at once start the
    // other threads and make the buffers that reads at once need.
    if (Alone == _phase ? _warmUp < aloneWarmUpCount : _warmUp < aloneWarmUpCount + warmUpCount)
    {
        ++_warmUp;
        return;
    }
    Measure& measure = Alone == _phase ? _alone : _atOnce;
    measure.firstEnd = std::min(measure.firstEnd, read.end);
    measure.lastEnd = std::max(measure.lastEnd, read.end);
    measure.work.push_back(work);
    if (cpuPerByte >= 0.0)
    {
        measure.cpuPerByte.push_back(cpuPerByte);
    }
    if (Alone == _phase)
    {
        // Every read must have told its bytes: one image of another size could hide a copy.
        if (measure.work.size() >= decodeCount && measure.cpuPerByte.size() == measure.work.size() &&
            median(measure.cpuPerByte) >= decodeCPUPerByte)
        {
            _decide(true, Kind::Decode);
            return;
        }
        if (measure.work.size() < aloneCount)
        {
            return;
        }
        // The work of the reads after the first to end, against the span to the last.
        if (1e9 * median(measure.work) * measure.getEnds() > busyShare * measure.getSpan())
        {
            _decide(false, Kind::Copy);
            return;
        }
        _phase = AtOnce;
        return;
    }
    if (measure.work.size() < atOnceCount)
    {
        return;
    }
    // Frames a second are the reads after the first to end over the span to the last end,
    // compared crosswise so that no span is divided by.
    _decide(_atOnce.getEnds() * _alone.getSpan() >= _alone.getEnds() * _atOnce.getSpan(), Kind::Wait);
}

bool ReadsAtOnce::pays() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _pays;
}

ReadsAtOnce::Kind ReadsAtOnce::_getWatchedKind() const
{
    if (_watched.size() < watchCount)
    {
        return Kind::Unknown;
    }
    std::vector<double> shares;
    std::vector<double> cpuPerByte;
    for (const auto& i : _watched)
    {
        shares.push_back(i.first);
        if (i.second >= 0.0)
        {
            cpuPerByte.push_back(i.second);
        }
    }
    const double share = median(shares);
    const bool known = cpuPerByte.size() == _watched.size();
    const double perByte = known ? median(cpuPerByte) : 0.0;
    switch (_kind)
    {
    case Kind::Decode:
        if (known && perByte < decodeCPUPerByte / decodeMargin)
        {
            return share >= busyShare ? Kind::Copy : Kind::Wait;
        }
        break;
    case Kind::Copy:
        if (known && perByte >= decodeCPUPerByte * decodeMargin)
        {
            return Kind::Decode;
        }
        if (share < busyShare - busyMargin)
        {
            return Kind::Wait;
        }
        break;
    case Kind::Wait:
        if (known && perByte >= decodeCPUPerByte * decodeMargin)
        {
            return Kind::Decode;
        }
        if (share > busyShare + busyMargin)
        {
            return Kind::Copy;
        }
        break;
    case Kind::Unknown:
        break;
    }
    return _kind;
}

void ReadsAtOnce::_decide(bool pays, Kind kind)
{
    _phase = Decided;
    _pays = pays;
    _kind = kind;
    _watched.clear();
}

void ReadsAtOnce::_measureAgain()
{
    ++_generation;
    _phase = Alone;
    _warmUp = 0;
    _alone = Measure();
    _atOnce = Measure();
    _pays = false;
    _kind = Kind::Unknown;
    _watched.clear();
}
} // namespace zyl::AV::IO
