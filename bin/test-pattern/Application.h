// The test-pattern tool.
#pragma once

#include <cmdline/Application.h>

namespace zyl::TestPattern
{
//! Renders a moving test pattern offscreen and hands one frame per pass to a writer, which
//! stores the frames as numbered image files; prints its progress once a second.
class Application : public CmdLine::Application
{
protected:
    //! Starts the frame, then parses the command line.
    void _init(std::list<std::string>&);
    Application();

public:
    ~Application() override;

    static std::shared_ptr<Application> create(std::list<std::string>&);

    void tick(const std::chrono::steady_clock::time_point&, const std::chrono::microseconds&) override;

    //! Returns once the writer has stopped. A writer that stopped on a failed frame throws
    //! std::runtime_error with the writer's failure text. A caught signal (getSignal) stops the
    //! hand-over; the frames in writing are completed before this returns.
    void run() override;

protected:
    void _parseCmdLine(std::list<std::string>&) override;
    void _printUsage() override;

private:
    void _render();
    void _printProgress();

    struct Private;
    std::unique_ptr<Private> _p;
};
} // namespace zyl::TestPattern
