#include "Application.h"

#include <zylCore/Core.h>

#include <csignal>
#include <iostream>

#include <fcntl.h>
#include <unistd.h>

namespace
{
//! Started with a standard descriptor closed (`>&-`, as daemons and some job runners start
//! programs), the next file opened would take its number: the X connection would receive the
//! progress lines. Each closed one is given /dev/null, before anything else opens a file.
void openClosedStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd)
    {
        if (-1 == ::fcntl(fd, F_GETFD))
        {
            // The lowest free number is the one that is closed: those below it are open.
            const int opened = ::open("/dev/null", 0 == fd ? O_RDONLY : O_WRONLY);
            if (opened != fd && opened != -1)
            {
                ::close(opened);
            }
        }
    }
}
} // namespace

int main(int argc, char** argv)
{
    openClosedStandardDescriptors();
    // Under a file-size limit (ulimit -f), a write past it would end the program at once, without a
    // word, leaving the frame's hidden file behind; and the audio back ends make shared memory at
    // start-up that a small limit refuses too. Ignored, the signal leaves a write that fails with
    // "File too large", which the writer reports and cleans up after like a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    int out = 1;
    auto args = zyl::CmdLine::Application::args(argc, argv);
    std::shared_ptr<zyl::TestPattern::Application> app;
    try
    {
        app = zyl::TestPattern::Application::create(args);
        if (0 == app->getExitCode())
        {
            app->run();
        }
        out = app->getExitCode();
        app.reset();
        args.clear();
        // Also for a signal that came while the tool was ending: its files were completed all
        // the same, but the caller asked it to stop, and is told so the way a shell understands.
        zyl::CmdLine::Application::raiseSignal();
        if (const int signal = zyl::CmdLine::Application::getSignal())
        {
            out = 128 + signal;
        }
    }
    catch (const std::exception& e)
    {
        // Every system ends, and every worker thread is joined, before the error is shown.
        app.reset();
        args.clear();
        std::cout << zyl::Core::Error::format(e) << std::endl;
        out = 1;
    }
    return out;
}
