#include "Application.h"

#include <zylCore/Core.h>

#include <iostream>

int main(int argc, char** argv)
{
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
        // the same, but the caller asked it to stop.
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
