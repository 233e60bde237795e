// The records that readers and writers share: what a file holds, the options a
// reader or writer is made with, and the frames and queues that carry images
// and audio between a worker thread and its user.
#pragma once

#include <zylAV/Audio/Info.h>
#include <zylAV/Image/Info.h>
#include <zylAV/Image/Tags.h>

#include <zylCore/Frame.h>
#include <zylCore/Speed.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zyl::AV
{
namespace Audio
{
class Data;
} // namespace Audio

namespace Image
{
class Image;
} // namespace Image

namespace IO
{
//! One image layer or video stream.
struct VideoInfo
{
    Image::Info info;
    Core::Time::Speed speed;
    Core::Frame::Sequence sequence;
    std::string codec; //!< Empty for image files.
};

//! One audio stream.
struct AudioInfo
{
    Audio::Info info;
    std::string codec;
};

//! What a file holds.
struct Info
{
    std::string fileName;
    std::vector<VideoInfo> video;
    std::vector<AudioInfo> audio;
    Tags tags;
};

//! How many frames the queues hold.
struct IOOptions
{
    size_t videoQueueSize = 1;
    size_t audioQueueSize = 30;
};

//! The streams whose queues a reader's user takes from. A reader may leave the queue of a
//! stream that is not taken empty and need not decode that stream; the Info and the positions
//! stay those of the whole file.
enum class ReadStreams
{
    VideoAndAudio,
    Video,
    Audio
};

struct ReadOptions : IOOptions
{
    size_t layer = 0; //!< Which entry of Info::video the reader delivers.
    std::string colorSpace;
    //! A user that takes one stream says so: before its first frame arrives it cannot be told
    //! from a paused player, for which the reader keeps the other stream too.
    ReadStreams streams = ReadStreams::VideoAndAudio;
};

struct WriteOptions : IOOptions
{
    std::string colorSpace;
};

//! An image with its position; the producer says what the position means. An empty image
//! marks a frame that could not be read, with the reason when the producer has one.
struct VideoFrame
{
    VideoFrame() = default;
    VideoFrame(int64_t frame, const std::shared_ptr<Image::Image>& image, std::exception_ptr error = nullptr)
        : frame(frame), image(image), error(std::move(error))
    {
    }

    int64_t frame = 0;
    std::shared_ptr<Image::Image> image;
    std::exception_ptr error;
};

struct AudioFrame
{
    std::shared_ptr<Audio::Data> audio;
};

//! The playback direction. It has no labels.
enum class Direction
{
    Forward,
    Reverse
};

//! A range of positions that playback keeps to; ignored when not enabled.
struct InOutPoints
{
    bool enabled = false;
    int64_t in = Core::Frame::invalid;
    int64_t out = Core::Frame::invalid;

    bool operator==(const InOutPoints& other) const
    {
        return enabled == other.enabled && in == other.in && out == other.out;
    }
    bool operator!=(const InOutPoints& other) const { return !(*this == other); }
};

//! A first-in first-out list of frames with a maximum and a flag that no more will come.
//! It has no lock of its own: every access holds the owner's mutex.
template <typename T> class Queue
{
public:
    size_t getMax() const { return _max; }
    //! The number of frames producers may hold in the queue; addFrame() does not test it.
    void setMax(size_t value) { _max = value; }

    size_t getFrameCount() const { return _frames.size(); }
    bool hasFrames() const { return !_frames.empty(); }
    bool isFinished() const { return _finished; }

    //! The oldest frame; only called when hasFrames() is true.
    const T& getFrame() const { return _frames.front(); }

    void addFrame(const T& frame)
    {
        _frames.push_back(frame);
        _notifyAdd();
    }

    //! Removes and returns the oldest frame; a default frame when the queue is empty.
    T popFrame()
    {
        T out;
        if (!_frames.empty())
        {
            out = std::move(_frames.front());
            _frames.pop_front();
            ++_popCount;
            if (_popCV)
            {
                _popCV->notify_one();
            }
        }
        return out;
    }

    //! How many frames popFrame() has taken out; a producer tells from it whether its user
    //! takes from the queue at all.
    size_t getPopCount() const { return _popCount; }

    //! Every popFrame() notifies this condition variable, on which a producer waits with the
    //! owner's mutex for room instead of polling; null (the default) for none. The owner sets
    //! its own, held beside the mutex, so that both live as long as the queue.
    void setPopCV(std::condition_variable* value) { _popCV = value; }

    //! Every addFrame() and setFinished(true) notifies this condition variable, on which users
    //! that take frames as they come wait with the owner's mutex instead of polling; null (the
    //! default) for none. Every waiter is woken: the owner's two queues share one.
    void setAddCV(std::condition_variable* value) { _addCV = value; }

    //! Removes every frame; the finished flag keeps its value.
    void clearFrames() { _frames.clear(); }

    void setFinished(bool value)
    {
        _finished = value;
        if (value)
        {
            _notifyAdd();
        }
    }

private:
    void _notifyAdd()
    {
        if (_addCV)
        {
            _addCV->notify_all();
        }
    }

    size_t _max = 0;
    std::deque<T> _frames;
    bool _finished = false;
    size_t _popCount = 0;
    std::condition_variable* _popCV = nullptr;
    std::condition_variable* _addCV = nullptr;
};

typedef Queue<VideoFrame> VideoQueue;
typedef Queue<AudioFrame> AudioQueue;
} // namespace IO
} // namespace zyl::AV
