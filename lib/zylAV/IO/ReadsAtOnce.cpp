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
} // namespace

double ReadsAtOnce::Measure::getEnds() const
{
    return static_cast<double>(cpu.size() - 1);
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
    phase = _phase;
    return Alone == _phase || (Decided == _phase && !_pays) ? 1 : most;
}

void ReadsAtOnce::add(size_t phase, Time end, std::chrono::nanoseconds cpu, size_t byteCount)
{
    std::lock_guard<std::mutex> lock(_mutex);
    // A read started in an earlier phase ran beside reads of another kind.
    if (phase != _phase || Decided == _phase)
    {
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
    measure.firstEnd = std::min(measure.firstEnd, end);
    measure.lastEnd = std::max(measure.lastEnd, end);
    measure.cpu.push_back(std::chrono::duration<double>(cpu).count());
    if (byteCount > 0)
    {
        measure.cpuPerByte.push_back(static_cast<double>(cpu.count()) / static_cast<double>(byteCount));
    }
    if (Alone == _phase)
    {
        // Every read must have told its bytes: one image of another size could hide a copy.
        if (measure.cpu.size() >= decodeCount && measure.cpuPerByte.size() == measure.cpu.size() &&
            median(measure.cpuPerByte) >= decodeCPUPerByte)
        {
            _phase = Decided;
            _pays = true;
            return;
        }
        if (measure.cpu.size() < aloneCount)
        {
            return;
        }
        // The processor time of the reads after the first to end, against the span to the last.
        if (1e9 * median(measure.cpu) * measure.getEnds() > 0.5 * measure.getSpan())
        {
            _phase = Decided;
            _pays = false;
            return;
        }
        _phase = AtOnce;
        return;
    }
    if (measure.cpu.size() < atOnceCount)
    {
        return;
    }
    _phase = Decided;
    // Frames a second are the reads after the first to end over the span to the last end,
    // compared crosswise so that no span is divided by.
    _pays = _atOnce.getEnds() * _alone.getSpan() >= _alone.getEnds() * _atOnce.getSpan();
}

bool ReadsAtOnce::pays() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _pays;
}
} // namespace zyl::AV::IO
