// With JackStandIn.cpp, a module that a test preloads (LD_PRELOAD) into a program that it starts:
// ZYL_TEST_JACK_STAND_IN=block_sigpipe gives that program a JACK library that blocks SIGPIPE in
// the thread that connects, as JACK 2's does.
#include <zylAV/tests/JackStandIn.h>

#include <cstdlib>
#include <cstring>

namespace
{
struct FromEnvironment
{
    FromEnvironment()
    {
        const char* mode = std::getenv("ZYL_TEST_JACK_STAND_IN");
        if (mode && 0 == std::strcmp(mode, "block_sigpipe"))
        {
            // For the program's whole life.
            new zyl::Test::JackStandIn(zyl::Test::JackStandIn::Mode::BlockSIGPIPE);
        }
    }
} fromEnvironment;
} // namespace
