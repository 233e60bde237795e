#include <zylAV/IO/ReadsAtOnce.h>

#include <algorithm>

namespace zyl::AV::IO
{
size_t ReadsAtOnce::get(size_t most, size_t& phase)
{
    std::lock_guard<std::mutex> lock(_mutex);
    phase = _phase;
    if (Alone == _phase || (Decided == _phase && !_pays))
    {
        return 1;
    }
    if (AtOnce == _phase || WarmUp == _phase)
    {
        // The most that the reads at once are measured with.
        _most = std::max(_most, most);
    }
    return most;
}

void ReadsAtOnce::add(size_t phase, Time start, Time end, std::chrono::nanoseconds cpu)
{
    std::lock_guard<std::mutex> lock(_mutex);
    // A read started in an earlier phase ran beside reads of another kind.
    if (phase != _phase)
    {
        return;
    }
    switch (_phase)
    {
    case WarmUp:
        if (++_warmUp >= warmUpCount)
        {
            _phase = Alone;
        }
        return;
    case Alone:
    case AtOnce:
    {
        Measure& measure = Alone == _phase ? _alone : _atOnce;
        ++measure.count;
        measure.start = std::min(measure.start, start);
        measure.end = std::max(measure.end, end);
        measure.cpu += cpu;
        if (measure.count < (Alone == _phase ? aloneCount : atOnceCount))
        {
            return;
        }
        break;
    }
    default:
        return;
    }
    if (Alone == _phase)
    {
        _phase = AtOnce;
        return;
    }
    _phase = Decided;
    // Frames a second are counts over spans, compared crosswise so that no span is divided by.
    const double aloneSpan = std::chrono::duration<double>(_alone.end - _alone.start).count();
    const double atOnceSpan = std::chrono::duration<double>(_atOnce.end - _atOnce.start).count();
    const bool faster = _atOnce.count * aloneSpan >= 1.5 * _alone.count * atOnceSpan;
    // A few microseconds a read are no cost: reads that wait (for a disk, a network) take hardly
    // any processor time.
    const double aloneCPU = std::chrono::duration<double>(_alone.cpu).count() / _alone.count;
    const double atOnceCPU = std::chrono::duration<double>(_atOnce.cpu).count() / _atOnce.count;
    const bool cheap = atOnceCPU <= 1.2 * aloneCPU + 20e-6;
    _pays = _most <= 1 || faster || cheap;
}

bool ReadsAtOnce::pays() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _pays;
}
} // namespace zyl::AV::IO
