// Where the movie reader's reading landed since the opening or a seek, and the positions of the
// pictures and sound decoded since.
#pragma once

#include <zylCore/Frame.h>

extern "C"
{
#include <libavutil/rational.h>
}

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace zyl::AV
{
namespace Audio
{
class Data;
} // namespace Audio

namespace IO::FFmpeg
{
//! What a picture's position may come from, each Frame::invalid where there is none.
struct PictureTimes
{
    int64_t timestamp = Core::Frame::invalid;  //!< The picture's own time, as a position.
    int64_t previous = Core::Frame::invalid;   //!< The picture before it since the seek.
    int64_t lastPacket = Core::Frame::invalid; //!< The last video packet with a time since the seek.
    int64_t landing = Core::Frame::invalid;    //!< The first video packet with a time since the seek.
    bool draining = false;                     //!< The decoder is drained at the end.
};

//! A picture's own time, else the one before it + 1. The first since a seek without a time lies
//! where the reading landed; drained at the end with none before it, it follows every packet read
//! (the key frame that ends an AVI file, which keeps no presentation times, comes after the
//! B-frames stored behind it). With nothing at all to go by, 0.
int64_t getPicturePosition(const PictureTimes&);

//! The state of one try of a seek (or of the reading from the opening), made anew for each: the
//! times that pictures and sound without times of their own follow, whether the landing is kept,
//! and the sound decoded while the first picture is awaited. Used by the reader's thread only.
class SeekLanding
{
public:
    //! Reading from the opening, or from a landing that is kept whatever comes first.
    SeekLanding() = default;

    //! A landing that is kept only when the first picture does not lie past the target
    //! (Frame::invalid: kept whatever comes), and that drops sound before the time soundStart, in
    //! the audio stream's time base (noTime for none), where the sound is also due.
    SeekLanding(int64_t target, int64_t soundStart);

    static constexpr int64_t noTime = std::numeric_limits<int64_t>::min();

    //! A video packet's time as a position; the first is where the reading landed.
    void addPacket(int64_t position);
    int64_t getLanding() const { return _landing; }

    //! The position of the next picture from its own time (Frame::invalid for none).
    int64_t nextPicture(int64_t timestamp, bool draining);

    //! Whether a picture is still awaited to tell if the landing is kept.
    bool isPending() const { return _target != Core::Frame::invalid; }
    //! Decides with the first picture; true when the landing is kept.
    bool keeps(int64_t picture);
    bool isRefused() const { return _refused; }

    //! The time of the next sound block of sampleCount samples, in the sound's time base (its
    //! samples): its own (noTime for none), else that of the last one with a time and the samples
    //! since; a stream without any starts at 0. A time within tolerance of the end of the block
    //! before is that end, and the first of a run, within tolerance of the grid of blocks of its
    //! size from origin (the stream's start), lies on it: a container that keeps coarser times than
    //! the samples (Matroska's milliseconds) would otherwise move the sound by up to a tick.
    int64_t nextSound(int64_t timestamp, int sampleCount, int64_t tolerance, int64_t origin);

    //! Whether sound before the start is still to be dropped.
    bool cutsSound() const { return _soundStart != noTime; }
    //! How many samples of the block at that time lie before the sound's start: all of them for a
    //! block that ends before it. The start is used up by the first block that reaches past it.
    size_t takeSoundCut(int64_t time, int sampleCount, int sampleRate, const AVRational& timeBase);

    //! Where the sound is due, in the audio stream's time base (noTime for nowhere): the first
    //! block, if it starts later, is preceded by silence.
    void setSoundDue(int64_t time) { _soundDue = time; }
    //! How many samples of silence go before the block at that time: those between where the sound
    //! is due and the block, for the first block only.
    size_t takeSilence(int64_t time, int sampleRate, const AVRational& timeBase);

    //! Holds a block decoded while the first picture is awaited, at most limit of them: with more,
    //! the landing cannot be kept, since the sound between the target and what follows would be
    //! missing.
    void hold(const std::shared_ptr<Audio::Data>&, size_t limit);
    //! The held blocks, which are queued once the landing is kept.
    std::vector<std::shared_ptr<Audio::Data>> takeHeld();

private:
    int64_t _target = Core::Frame::invalid;
    bool _refused = false;
    int64_t _landing = Core::Frame::invalid;
    int64_t _picture = Core::Frame::invalid;
    int64_t _packet = Core::Frame::invalid;
    int64_t _soundAnchor = noTime;
    int64_t _soundAnchorSamples = 0;
    int64_t _soundStart = noTime;
    int64_t _soundDue = noTime;
    std::vector<std::shared_ptr<Audio::Data>> _held;
    bool _heldCut = false;
};
} // namespace IO::FFmpeg
} // namespace zyl::AV
