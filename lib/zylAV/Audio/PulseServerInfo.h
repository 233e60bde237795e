// What the PulseAudio server that a client of this process would reach says of itself.
#pragma once

#include <chrono>
#include <string>

namespace zyl::AV::Audio
{
//! The default devices that the server names, asked for as RtAudio's PulseAudio back end asks:
//! the server that PULSE_SERVER or the client configuration names, started when the
//! configuration says so.
struct PulseServerInfo
{
    enum class Answer
    {
        Answered,
        Unreachable, //!< No connection, or the server refused the question.
        NoAnswer     //!< Nothing came by the deadline.
    };
    Answer answer = Answer::Unreachable;
    //! Why the server is unreachable, in libpulse's words.
    std::string error;
    //! A server names no default sink when it has no sink, and no default source when it has no
    //! source (a sink's monitor is one).
    bool hasDefaultSink = false;
    bool hasDefaultSource = false;

    //! Asks and waits for the answer until the deadline at most.
    static PulseServerInfo ask(std::chrono::steady_clock::time_point deadline);
};
} // namespace zyl::AV::Audio
