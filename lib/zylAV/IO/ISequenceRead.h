// The threaded base of the still-image readers: a numbered run of files, or one
// file, read as a stream of frames.
#pragma once

#include <zylAV/IO/IIO.h>

#include <zylCore/Frame.h>
#include <zylCore/Speed.h>

#include <future>
#include <memory>
#include <string>

namespace zyl::AV::IO
{
//! A thread of its own reads the information once (handed out by getInfo()), then keeps the
//! video queue filled in playback order and, with the cache on, fills the cache around the
//! current position. Positions are 0-based indices into the file sequence. Every file is read
//! by _readImage in a task of its own on threads that the reader keeps, several at once where
//! that pays (ReadsAtOnce), which makes its images from the reader's pool of buffers (_imagePool).
class ISequenceRead : public IRead
{
protected:
    //! Called by the concrete reader's create after it has stored its own settings; starts
    //! the thread.
    void _init(const Core::FileSystem::FileInfo&, const ReadOptions&,
               const std::shared_ptr<Core::TextSystem>&, const std::shared_ptr<Core::ResourceSystem>&,
               const std::shared_ptr<Core::LogSystem>&);

    ISequenceRead();

public:
    //! Expects _finish() to have run, as the owner that _own gives makes sure.
    ~ISequenceRead() override;

    bool isRunning() const override;

    //! Can be taken once; a second call throws std::future_error.
    std::future<Info> getInfo() override;

    //! No range test: a position outside the sequence ends the stream, however far outside it
    //! lies. The queue is cleared and no longer finished when this returns.
    void seek(int64_t position, Direction) override;

    bool hasCache() const override;

protected:
    //! Opens the named file (the first of the sequence) and returns its information; throws
    //! on failure. Runs on the reader's thread.
    virtual Info _readInfo(const std::string& fileName) = 0;

    //! Reads the named file into an image made from _imagePool; throws on failure. Runs in
    //! several tasks at once, so it keeps its state local and only reads _speed, _sequence and
    //! the read options.
    virtual std::shared_ptr<Image::Image> _readImage(const std::string& fileName) = 0;

    //! Stops the thread and waits for it and for every read it started.
    void _finish() override;

    //! The default speed, for the video information; _readInfo may change it.
    Core::Time::Speed _speed;

    //! The file sequence being read (empty for a single file), set before _readInfo runs.
    Core::Frame::Sequence _sequence;

public:
    //! The result of one read task; an empty image when the read failed.
    struct Future
    {
        int64_t frame = 0;
        std::shared_ptr<Image::Image> image;
        std::exception_ptr error;
    };

private:
    //! The settings that decide which position follows which.
    struct Playing
    {
        bool loop = false;
        InOutPoints inOutPoints;

        bool operator!=(const Playing& other) const
        {
            return loop != other.loop || inOutPoints != other.inOutPoints;
        }
    };

    void _run();
    bool _hasWork() const;
    //! Whether a seek or a change of direction waits for the thread, which then has frames of the
    //! old order only. Called with the mutex held.
    bool _isSeekWaiting() const;
    size_t _getQueueCount(size_t) const;
    //! A read tells its cost to the reads-at-once decision unless it is not `measured` (those of
    //! the cache, which run beside the others).
    std::future<Future> _getFuture(int64_t position, const std::string& fileName, bool measured = true);
    size_t _readQueue(size_t count, const Playing&, bool cacheEnabled);
    void _readAhead(size_t count, const Playing&, bool cacheEnabled);
    void _dropAhead(bool cacheEnabled);
    void _readCache(size_t count, const InOutPoints&);
    //! The position that follows in the thread's direction: at an end of the sequence, or of the
    //! in/out points when they are enabled, the other end with loop, else a position outside.
    int64_t _step(int64_t position, const Playing&) const;
    std::string _getFileName(int64_t position) const;

    struct Private;
    std::unique_ptr<Private> _p;
};
} // namespace zyl::AV::IO
