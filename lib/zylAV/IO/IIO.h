// The bases of every reader and writer: the state that a worker thread shares
// with its user, and the one mutex that guards it.
#pragma once

#include <zylAV/IO/Cache.h>
#include <zylAV/IO/IO.h>

#include <zylCore/FileInfo.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>

namespace zyl
{
namespace Core
{
class LogSystem;
class ResourceSystem;
class TextSystem;
} // namespace Core

namespace AV::Image
{
class Pool;
} // namespace AV::Image

namespace AV::IO
{
//! The log text of a file that could not be read or written: "{0}: {1}" with the file name and
//! the error, unless the error begins with the name already, as most format errors do.
std::string getFileErrorText(const std::string& fileName, const std::string& error);

//! A reader or writer. The mutex guards both queues, the thread count and, in a reader, its
//! settings and cache statistics; users lock it (getMutex()) around every queue access.
//!
//! Every reader and writer is made by _own: its worker and the worker's tasks call into the
//! object, the parts derived from any base included, so they stop (_finish) before any part of it
//! is destroyed. A destructor cannot do that for the classes derived from its own.
class IIO : public std::enable_shared_from_this<IIO>
{
    IIO(const IIO&) = delete;
    IIO& operator=(const IIO&) = delete;

protected:
    //! Runs before the derived class starts its thread, so it takes no lock. The object must
    //! already be held by the pointer that _own gave.
    void _init(const Core::FileSystem::FileInfo&, const IOOptions&, const std::shared_ptr<Core::TextSystem>&,
               const std::shared_ptr<Core::ResourceSystem>&, const std::shared_ptr<Core::LogSystem>&);

    IIO();

    //! Holds a reader or writer that was just constructed, before its _init: when the last
    //! reference goes, _finish runs on the whole object, and only then is it destroyed.
    template <typename T> static std::shared_ptr<T> _own(T* value)
    {
        return std::shared_ptr<T>(value, Finish());
    }

    //! Stops the worker and waits for it and for every task that it started; more than one call
    //! does no harm. The default has no worker to stop.
    virtual void _finish();

public:
    //! The worker and its tasks have stopped before this runs (see _own).
    virtual ~IIO() = 0;

    //! Whether the worker thread is still at work.
    virtual bool isRunning() const = 0;

    //! How many frames the worker handles in one pass.
    void setThreadCount(size_t);

    std::mutex& getMutex() { return _mutex; }
    VideoQueue& getVideoQueue() { return _videoQueue; }
    AudioQueue& getAudioQueue() { return _audioQueue; }

    //! Notified whenever a frame is added to either queue or a queue is marked finished: a user
    //! that takes frames as fast as they come waits on it with getMutex() rather than polling.
    std::condition_variable& getFrameCV() { return _frameCV; }

protected:
    std::shared_ptr<Core::LogSystem> _logSystem;
    std::shared_ptr<Core::ResourceSystem> _resourceSystem;
    std::shared_ptr<Core::TextSystem> _textSystem;
    Core::FileSystem::FileInfo _fileInfo;
    std::mutex _mutex;
    //! The worker waits on it with the mutex for room in a queue or for other work.
    std::condition_variable _queueCV;
    std::condition_variable _frameCV;
    VideoQueue _videoQueue;
    AudioQueue _audioQueue;
    size_t _threadCount = 4;

private:
    struct Finish
    {
        void operator()(IIO*) const;
    };
};

//! A reader: its thread fills the video (and audio) queue in playback order.
class IRead : public IIO
{
protected:
    //! The read options travel on as the IOOptions of the base.
    void _init(const Core::FileSystem::FileInfo&, const ReadOptions&,
               const std::shared_ptr<Core::TextSystem>&, const std::shared_ptr<Core::ResourceSystem>&,
               const std::shared_ptr<Core::LogSystem>&);

    IRead();

public:
    ~IRead() override = 0;

    //! Fulfilled once by the reader's thread, with the information or with the exception
    //! that stopped it.
    virtual std::future<Info> getInfo() = 0;

    //! Asks the reader's thread to go on from a position in a direction.
    virtual void seek(int64_t position, Direction) = 0;

    virtual bool hasCache() const;

    //! Each setter stores its value under the mutex; the reader's thread takes them when it
    //! next looks for work, together with a seek made after them.
    void setPlayback(bool);
    void setLoop(bool);
    void setInOutPoints(const InOutPoints&);
    void setCacheEnabled(bool);
    void setCacheMaxByteCount(size_t);

    bool isCacheEnabled();
    size_t getCacheMaxByteCount();

    //! The cache statistics as the reader's thread last published them.
    size_t getCacheByteCount();
    Core::Frame::Sequence getCacheSequence();
    Core::Frame::Sequence getCachedFrames();

protected:
    ReadOptions _options;
    InOutPoints _inOutPoints;
    Direction _direction = Direction::Forward;
    bool _playback = false;
    bool _loop = false;
    bool _cacheEnabled = false;
    size_t _cacheMaxByteCount = 0;
    size_t _cacheByteCount = 0;
    Core::Frame::Sequence _cacheSequence;
    Core::Frame::Sequence _cachedFrames;

    //! Used by the reader's own thread only, so not under the mutex.
    Cache _cache;

    //! The buffers of the images that the reader makes for its frames (Image::create with this
    //! pool), reused once their last holder lets them go.
    std::shared_ptr<Image::Pool> _imagePool;
};

//! A writer: its user feeds the video queue and marks it finished after the last frame.
class IWrite : public IIO
{
protected:
    void _init(const Core::FileSystem::FileInfo&, const Info&, const WriteOptions&,
               const std::shared_ptr<Core::TextSystem>&, const std::shared_ptr<Core::ResourceSystem>&,
               const std::shared_ptr<Core::LogSystem>&);

    IWrite();

public:
    ~IWrite() override = 0;

    //! The text of the first failure that stopped the writer; empty when none did. Read it
    //! once isRunning() has turned false to tell a finished writer from a failed one.
    std::string getError() const;

protected:
    //! Keeps the text when it is the first failure; callable from any thread.
    void _setError(const std::string&);

    //! What is to be written (the tags among it) and the options the writer was made with.
    Info _info;
    WriteOptions _options;

private:
    // A lock of its own: the writer thread never waits for the queue's mutex.
    mutable std::mutex _errorMutex;
    std::string _error;
};
} // namespace AV::IO
} // namespace zyl
