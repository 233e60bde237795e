// A stand-in for the JACK client library's connection call, linked into a test program, where it
// takes the place of the library's own for the whole program (RtAudio's JACK back end calls it
// first of all). It does what JACK's library and a JACK server can do to a caller: change the
// calling thread's signal mask (JACK 2 blocks SIGPIPE there), or not answer at all.
#pragma once

#include <cstddef>

namespace zyl::Test
{
class JackStandIn
{
public:
    enum class Mode
    {
        Library,      //!< The real library is called: what the program has without a stand-in.
        BlockSIGPIPE, //!< Blocks SIGPIPE in the calling thread and finds no server.
        Hang          //!< Answers only once released, then finds no server.
    };

    //! The mode holds while the object lives.
    explicit JackStandIn(Mode);
    ~JackStandIn();

    JackStandIn(const JackStandIn&) = delete;
    JackStandIn& operator=(const JackStandIn&) = delete;

    //! Lets a waiting call, and every later one, answer.
    void release();

    //! How many calls there have been since the object was made.
    size_t getCalls() const;
};
} // namespace zyl::Test
