/*
 * Asks a PulseAudio server for its default devices by running a private libpulse main loop on the
 * calling thread until an answer, a failure or the deadline. Connecting leads to the state
 * callback, which sends the question once the context is ready; the server info callback then
 * records the reply. Both write to one Query on the stack of ask, whose done flag ends the loop.
 */
#include <zylAV/Audio/PulseServerInfo.h>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <limits>

namespace zyl::AV::Audio
{
namespace
{
struct Query
{
    PulseServerInfo info;
    bool done = false;
};

void fail(pa_context* context, Query& query)
{
    query.info.answer = PulseServerInfo::Answer::Unreachable;
    // The text is copied into the result at once, since the error number belongs to the context,
    // which ask releases before it returns.
    query.info.error = pa_strerror(pa_context_errno(context));
    query.done = true;
}

void serverInfoCallback(pa_context* context, const pa_server_info* serverInfo, void* data)
{
    auto& query = *static_cast<Query*>(data);
    // libpulse reports a failed request by calling back with no server information.
    if (!serverInfo)
    {
        fail(context, query);
        return;
    }
    query.info.answer = PulseServerInfo::Answer::Answered;
    query.info.hasDefaultSink = serverInfo->default_sink_name != nullptr;
    query.info.hasDefaultSource = serverInfo->default_source_name != nullptr;
    query.done = true;
}

void stateCallback(pa_context* context, void* data)
{
    auto& query = *static_cast<Query*>(data);
    switch (pa_context_get_state(context))
    {
    case PA_CONTEXT_READY:
        if (pa_operation* operation = pa_context_get_server_info(context, serverInfoCallback, data))
        {
            // Gives up only this reference; libpulse keeps the running request alive until its
            // callback has been made.
            pa_operation_unref(operation);
        }
        else
        {
            fail(context, query);
        }
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        fail(context, query);
        break;
    default:
        break;
    }
}
} // namespace

PulseServerInfo PulseServerInfo::ask(std::chrono::steady_clock::time_point deadline)
{
    Query query;
    pa_mainloop* mainLoop = pa_mainloop_new();
    if (!mainLoop)
    {
        // The answer keeps its initial value, Unreachable.
        query.info.error = "no main loop";
        return query.info;
    }
    // Named as RtAudio's back end names its client (after the program), with the same flags, so
    // that it reaches the same server in the same way.
    pa_context* context = pa_context_new_with_proplist(pa_mainloop_get_api(mainLoop), nullptr, nullptr);
    if (!context)
    {
        query.info.error = "no context";
    }
    else
    {
        pa_context_set_state_callback(context, stateCallback, &query);
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0)
        {
            fail(context, query);
        }
        // One pass of the loop at a time, each no longer than the time left.
        while (!query.done)
        {
            // The cast drops fractions, so less than one microsecond left counts as expired.
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
            {
                query.info.answer = Answer::NoAnswer;
                break;
            }
            // The loop takes its timeout as an int of microseconds, at most about 35 minutes; a
            // longer wait is spread over several passes.
            const auto timeout = static_cast<int>(
                std::min<std::chrono::microseconds::rep>(left.count(), std::numeric_limits<int>::max()));
            if (pa_mainloop_prepare(mainLoop, timeout) < 0 || pa_mainloop_poll(mainLoop) < 0 ||
                pa_mainloop_dispatch(mainLoop) < 0)
            {
                fail(context, query);
            }
        }
        // Nothing of the query may be called back once it has ended.
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    // Freed after the context, which works through this loop's API.
    pa_mainloop_free(mainLoop);
    return query.info;
}
} // namespace zyl::AV::Audio
