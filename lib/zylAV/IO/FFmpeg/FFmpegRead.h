// The FFmpeg movie and audio reader.
#pragma once

#include <zylAV/IO/FFmpeg/FFmpeg.h>

#include <zylAV/IO/IIO.h>

#include <zylCore/Frame.h>

#include <deque>
#include <memory>

struct AVFormatContext;
struct AVInputFormat;
struct AVRational;
struct AVPacket;

namespace zyl::AV::IO::FFmpeg
{
struct LastPicture;
struct QueueAction;
struct QueueState;

//! Reads one movie or sound file on a worker thread of its own, which alone uses the
//! FFmpeg objects: it publishes the file's information, then keeps the video queue filled
//! with RGBA 8-bit images and the audio queue with blocks of samples, and seeks on request.
//! Positions count frames of the video stream's rate (the default speed for a sound
//! file); position 0 is the video stream's first picture, wherever the file's times start, and
//! the sound keeps its place beside the pictures (sound before the first picture has positions
//! below 0). The published range runs from 1 to the position of the last picture plus one, as the
//! times of the file's last packets tell where the container's durations are not the pictures' own
//! (an MP4's); in a file of decoding times alone (an AVI's), whose pictures the decoder times by
//! the packets that they come out with, position 0 is still the first picture. A picture attached to the
//! sound (cover art) is not read. A stream that starts after FFmpeg's usual probing is probed further; one
//! that cannot be read is left out, with a warning, when the other can.
//!
//! A user that takes one stream only says so (ReadOptions::streams): the other is not decoded.
//! Of a user that does not say so, once it has taken from one queue since the opening (or the
//! last seek) and not from the other, the untaken queue keeps only its newest entries, its
//! maximum and about two seconds (no more than 64 MiB) more, and the older ones are dropped. A
//! user that takes from both queues, or from neither yet (a paused player), loses nothing: a
//! queue full with its maximum and two seconds (no more than 128 MiB) more has the packets of its
//! stream held undecoded (up to 64 MiB of them) while the other queue still wants its first
//! entries, and the reader waits once neither wants more (the policy is in QueuePolicy.h).
//!
//! With the in and out points enabled (setInOutPoints), nothing past the out point is queued, the
//! sound ending where the picture at the out point does; the queues are then finished, or with
//! loop (setLoop) they go on from the in point, as they go on from the start at the end of the
//! file. Both are taken at each pass of the thread.
//!
//! A seek at or before the start reads the file from its first packet, as the opening does.
//! After any other seek the sound starts at the target's time (in a movie, the sought picture's);
//! sound that starts later than that, or than the first picture, is preceded by silence up to its
//! start, and sound whose rate changes within the stream is resampled to the published rate.
//! Pictures are turned as the stream's display matrix asks.
//!
//! A packet that its decoder refuses is skipped, as ffmpeg skips it, with one line in the
//! log for each stream and error. Reading ends only at the end of the file, at a demuxer
//! error that it cannot read past, or for a newer seek.
class Read : public IRead
{
protected:
    Read();

public:
    ~Read() override;

    //! Returns while the thread opens the file. A file that cannot be opened, or holds no
    //! stream that can be read, makes the future of getInfo() throw a FileSystem::Error
    //! "file name: reason" (also logged), and both queues are finished.
    static std::shared_ptr<Read> create(const Core::FileSystem::FileInfo&, const ReadOptions&, const Options&,
                                        const std::shared_ptr<Core::TextSystem>&,
                                        const std::shared_ptr<Core::ResourceSystem>&,
                                        const std::shared_ptr<Core::LogSystem>&);

    bool isRunning() const override;

    //! Can be taken once.
    std::future<Info> getInfo() override;

    //! Empties both queues, clears their finished flags and has the thread go on from the
    //! position; the thread always decodes forward from there, whatever the direction.
    void seek(int64_t position, Direction) override;

protected:
    void _finish() override;

private:
    void _init(const Core::FileSystem::FileInfo&, const ReadOptions&, const Options&,
               const std::shared_ptr<Core::TextSystem>&, const std::shared_ptr<Core::ResourceSystem>&,
               const std::shared_ptr<Core::LogSystem>&);

    //! One decoding call: the packet (null drains the decoder) and the position below
    //! which frames are decoded and dropped (Frame::invalid for none, as in ordinary
    //! reading, which keeps every frame the decoder gives).
    struct DecodeVideo
    {
        AVPacket* packet = nullptr;
        int64_t seekFrame = Core::Frame::invalid;
    };
    struct DecodeAudio
    {
        AVPacket* packet = nullptr;
        int64_t seekFrame = Core::Frame::invalid;
    };

    //! 0 or FFmpeg's error code; frame receives the position of the last frame that came
    //! out of the decoder, kept or dropped.
    int _decodeVideo(const DecodeVideo&, int64_t& frame);
    int _decodeAudio(const DecodeAudio&, int64_t& frame);

    void _run();
    Info _open(const std::string& fileName);
    //! Opens the file with a demuxer of the format (null: the one that its probing finds), without
    //! probing its streams.
    AVFormatContext* _openInput(const std::string& fileName, const AVInputFormat*) const;
    //! Opens and probes the file, further where the reader has found that its streams need it.
    AVFormatContext* _openDemuxer(const std::string& fileName) const;
    void _chooseStreams();
    //! Whether the probing found what the chosen streams are.
    bool _isProbed() const;
    void _openVideo(const std::string& fileName, Info&);
    //! What the file's last packets tell of the pictures, where the container's durations are not
    //! from their times. durationKnown: whether the file tells a duration of its own.
    LastPicture _findLastPicture(const std::string& fileName, bool durationKnown) const;
    void _openAudio(const std::string& fileName, Info&);
    //! Leaves a stream that cannot be read out, with a warning, so that the other plays.
    void _leaveOut(int& stream, const std::string& fileName, const std::string& error,
                   const std::string& leftOut);
    void _close();

    bool _hasWork() const;
    QueueAction _getQueueAction() const;
    //! Drops the oldest entries of a queue that gives way.
    void _dropUntaken();
    QueueState _getVideoState() const;
    QueueState _getAudioState() const;
    //! The pictures on their way to the video queue: the one in conversion, unless a seek came since.
    size_t _getPicturesComing() const;
    //! av_read_frame, read on past errors that the demuxer gets over.
    int _readFrame();
    //! Logs a packet skipped for an error, once for each stream (-1: the demuxer) and error.
    void _reportSkipped(int stream, int code);
    //! Decodes the packet just read if its stream is taken, and unreferences it.
    int _decodeRead(int64_t seekFrame, int64_t& videoFrame, int64_t& audioFrame);
    void _addVideoPacket(const AVPacket*);
    //! Keeps the packet just read, undecoded, for a stream whose queue is full.
    void _holdPacket(std::deque<AVPacket*>&);
    //! Decodes the oldest held packet of the stream; the stream ends with its last one once the
    //! demuxer has ended.
    void _decodeHeld(bool video, int64_t seekFrame, int64_t& frame);
    void _freeHeldPackets();
    //! One step of the ordinary reading: a held packet decoded, or a packet read.
    void _advance();
    //! Opens the file again, so that reading starts at its first packet: a new demuxer and new
    //! decoders take the place of the reader's own, or nothing changes and the result is false.
    bool _reopen();
    //! Reads the file from its start; a file that cannot be opened again ends the queues for good.
    bool _restart();
    //! Flushes the decoders and forgets what was read since the landing, before the next one.
    void _resetReading();

    //! What a seek goes by: the stream that the demuxer seeks in, the position of its start, the
    //! step of the first try back, how far before a target a file of sound alone is seeked, whether
    //! the first picture tells if a landing is kept, and where the sound starts after the seek.
    struct SeekPlan;
    SeekPlan _planSeek(int64_t position) const;
    //! Where the sound is due when reading starts at the start of the file, in the audio stream's
    //! time base (SeekLanding::noTime for nowhere).
    int64_t _getSoundDue() const;
    //! The time base of the sound's times: one sample, where the rate is known.
    AVRational _getSoundTimeBase() const;
    //! Has the demuxer land at or before a position: false when reading cannot go on.
    bool _land(const SeekPlan&, int64_t from);
    //! Where the next try of a seek lands, further back each time.
    int64_t _stepBack(const SeekPlan&, int64_t position, uint64_t& back) const;
    bool _isSuperseded();
    //! True when reading goes on after the seek.
    bool _seek(int64_t position);

    //! How a catch-up after a demuxer seek ended: the target was reached (or reading goes
    //! on from here), the first picture lay past the target, reading stopped, or a newer
    //! seek waits.
    enum class CatchUp
    {
        Reached,
        Late,
        Ended,
        Superseded
    };
    CatchUp _catchUp(int64_t position);
    void _releaseHeldSound();
    //! Queues a sound block, under the mutex.
    void _addAudio(const std::shared_ptr<Audio::Data>&);
    //! The demuxer has ended: each stream without held packets is drained and ends.
    void _endOfFile(int64_t seekFrame);
    void _endStream(bool video, int64_t seekFrame);
    //! A stream has given its last entry since the landing: its queue is finished, or with loop
    //! the reading starts again at the in point once every stream has.
    void _setDone(bool video);
    //! The out point, Frame::invalid for none.
    int64_t _getOutPoint() const;
    //! Queues the picture that the converter works on, unless a seek came since; without wait, only
    //! once it is done.
    void _queuePicture(bool wait);
    void _stopReading();

    struct Private;
    std::unique_ptr<Private> _p;
};
} // namespace zyl::AV::IO::FFmpeg
