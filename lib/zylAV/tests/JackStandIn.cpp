/*
 * Defines jack_client_open inside the program, so that calls bound to that name land here and are
 * answered by the mode the living JackStandIn has set. The object and the function share one
 * process-wide state under a mutex: the constructor arms it, a call reads the mode, counts itself
 * and may wait, and release or the destructor wakes it. In Library mode, which also holds when no
 * object lives, the call is passed on to the next definition the dynamic linker finds, and is not
 * counted.
 */
#include <zylAV/tests/JackStandIn.h>

#include <jack/jack.h>

#include <condition_variable>
#include <csignal>
#include <cstdarg>
#include <mutex>

#include <dlfcn.h>
#include <pthread.h>

namespace zyl::Test
{
namespace
{
struct State
{
    std::mutex mutex;
    std::condition_variable released;
    JackStandIn::Mode mode = JackStandIn::Mode::Library;
    bool isReleased = true;
    size_t calls = 0;
};

State& getState()
{
    static State state;
    return state;
}

using Open = jack_client_t* (*)(const char*, jack_options_t, jack_status_t*, ...);
} // namespace

JackStandIn::JackStandIn(Mode mode)
{
    auto& state = getState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.mode = mode;
    state.isReleased = mode != Mode::Hang;
    state.calls = 0;
}

JackStandIn::~JackStandIn()
{
    // A thread still held by Hang has to be let go before the object that could release it is
    // gone.
    release();
    auto& state = getState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.mode = Mode::Library;
}

void JackStandIn::release()
{
    auto& state = getState();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.isReleased = true;
    }
    state.released.notify_all();
}

size_t JackStandIn::getCalls() const
{
    auto& state = getState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.calls;
}
} // namespace zyl::Test

extern "C" jack_client_t* jack_client_open(const char* name, jack_options_t options, jack_status_t* status,
                                           ...)
{
    using zyl::Test::JackStandIn;
    auto& state = zyl::Test::getState();
    JackStandIn::Mode mode = JackStandIn::Mode::Library;
    {
        std::unique_lock<std::mutex> lock(state.mutex);
        // Copied under the lock, so a destructor that resets the mode during the wait does not
        // turn a held call into a real connection.
        mode = state.mode;
        if (mode != JackStandIn::Mode::Library)
        {
            ++state.calls;
            // Waiting gives up the mutex, so getCalls can already see this call. In BlockSIGPIPE
            // the flag is true from the start and the wait ends at once.
            state.released.wait(lock, [&state] { return state.isReleased; });
        }
    }
    switch (mode)
    {
    case JackStandIn::Mode::Library:
    {
        const char* serverName = nullptr;
        // The variadic argument exists only with this option; reading it otherwise is undefined.
        if (options & JackServerName)
        {
            va_list args;
            va_start(args, status);
            serverName = va_arg(args, const char*);
            va_end(args);
        }
        // RTLD_NEXT skips this definition; a default lookup could find it again and recurse.
        static const auto open = reinterpret_cast<zyl::Test::Open>(dlsym(RTLD_NEXT, "jack_client_open"));
        if (!open)
        {
            break;
        }
        return serverName ? open(name, options, status, serverName) : open(name, options, status);
    }
    case JackStandIn::Mode::BlockSIGPIPE:
    {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        break;
    }
    case JackStandIn::Mode::Hang:
        break;
    }
    if (status)
    {
        *status = static_cast<jack_status_t>(JackFailure | JackServerFailed);
    }
    return nullptr;
}
