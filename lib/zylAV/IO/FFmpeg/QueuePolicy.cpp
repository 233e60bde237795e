#include <zylAV/IO/FFmpeg/QueuePolicy.h>

#include <algorithm>

namespace zyl::AV::IO::FFmpeg
{
namespace
{
bool isOver(const QueueState& value)
{
    return value.filled && value.count > value.limit;
}

bool givesWay(const QueueState& value, const QueueState& other)
{
    return value.filled && value.count > std::min(value.untakenLimit, value.limit) && !value.taken &&
           other.filled && other.taken;
}

bool wantsMore(const QueueState& value)
{
    return value.filled && !value.finished && value.count < value.max;
}
} // namespace

QueueAction getQueueAction(const QueueState& video, const QueueState& audio)
{
    QueueAction out;
    out.dropVideo = givesWay(video, audio);
    out.dropAudio = givesWay(audio, video);
    out.heldBack = (isOver(video) && !out.dropVideo) || (isOver(audio) && !out.dropAudio);
    out.read = !out.heldBack && (wantsMore(video) || wantsMore(audio));
    return out;
}
} // namespace zyl::AV::IO::FFmpeg
