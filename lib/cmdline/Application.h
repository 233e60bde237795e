// The frame of every command-line tool: a context with the general options,
// usage and version text, and a tick loop.
#pragma once

#include <zylCore/Context.h>

#include <list>
#include <memory>
#include <stdexcept>
#include <string>

namespace zyl::CmdLine
{
//! Brings the whole system up from a command line. The command line travels as one list of
//! words; every stage removes the words it recognises, so what is left is for the next stage.
class Application : public Core::Context
{
protected:
    //! Catches SIGINT, SIGTERM, SIGHUP and SIGPIPE (see getSignal), takes the program path off the list,
    //! starts the context, handles "-log_console" and "-version", then creates the AV system set.
    //! A signal caught by then sets the exit code 128 + its number.
    void _init(std::list<std::string>&);
    Application();

public:
    ~Application() override;

    //! Every argument in order, the program path first.
    static std::list<std::string> args(int argc, char** argv);

    //! A plain frame, started but with the command line not yet parsed.
    static std::shared_ptr<Application> create(std::list<std::string>&);

    //! Ticks until exit() is called; passes begin at least 16,666 microseconds apart. A caught
    //! signal ends the loop before the next pass, with the exit code 128 + its number.
    virtual void run();

    //! Ends the loop after the current pass; the last code wins.
    void exit(int);

    int getExitCode() const;

    //! The first of SIGINT, SIGTERM, SIGHUP and SIGPIPE that reached the program while a frame
    //! lived, 0 when none did; it stays set once the frame is gone. A frame replaces the default
    //! action of these signals, which would end the program in the middle of writing a file, and
    //! keeps one that was ignored at its start (nohup, a background job) ignored. The tool is to
    //! stop starting work, let the work in progress end, then end by the signal (raiseSignal).
    //! A second signal other than SIGPIPE ends the program at once, by the action the signal had
    //! before the frame (the default one, for a program started from a shell), after removing the
    //! hidden files of the frames in writing.
    static int getSignal();

    //! Once the work is done and every frame gone: raises the caught signal again, which has its
    //! action from before the frames back (the default one, for a program started from a shell), so
    //! that a shell sees a program that the signal ended (a loop over runs stops at Ctrl-C). Returns
    //! when no signal was caught, or when that action was a handler that returns.
    static void raiseSignal();

protected:
    //! The general options: "-time_units" and the help options.
    virtual void _parseCmdLine(std::list<std::string>&);

    //! The general options' usage block.
    virtual void _printUsage();

    //! An option given without its value: "-size: Cannot parse the argument".
    std::runtime_error _getArgumentError(const std::string& option) const;

    //! An option whose value cannot be taken, with the reason's text key:
    //! "-type \"rgb_u16\": Cannot parse the value".
    std::runtime_error _getValueError(const std::string& option, const std::string& value,
                                      const std::string& key = "error_cannot_parse_the_value") const;

    void _printVersion();

    bool _isRunning() const;
    void _setRunning(bool);

private:
    struct Private;
    std::unique_ptr<Private> _p;
};
} // namespace zyl::CmdLine
