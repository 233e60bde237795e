#include <cmdline/Application.h>

#include <zylAV/AVSystem.h>
#include <zylAV/IO/TemporaryFiles.h>

#include <scene/SceneSystem.h>

#include <zylCore/LogSystem.h>
#include <zylCore/StringFormat.h>
#include <zylCore/TextSystem.h>
#include <zylCore/Time.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace zyl::CmdLine
{
namespace
{
//! The stream label of a value, as the translation identifier it is.
template <typename T> std::string getLabel(T value)
{
    std::stringstream ss;
    ss << value;
    return ss.str();
}

std::string quote(const std::string& text)
{
    return "\"" + text + "\"";
}

// Set by the handler on whichever thread the signal reaches, read by the main thread, which does
// the work: a handler may do no more than this.
std::atomic<int> caughtSignal(0);

//! The least time from the start of one pass to the start of the next.
const std::chrono::microseconds slot(16666);

//! How long before the end of a slot the wait leaves its sleep for the clock: more than a sleep
//! usually overshoots by on a loaded machine, a small share of the slot.
const std::chrono::microseconds spinLength(1000);
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only use a lock-free atomic");

// The signals that stop a tool. SIGPIPE is one of them: a reader that closed its end of the
// output (`| head -1`) means the tool's lines are no longer wanted, not that a file may be cut.
const int caughtSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// The actions that the first frame replaced, by signal number: fixed storage, which a handler may
// read, written before the frame's handler is installed.
struct PreviousAction
{
    bool replaced = false;
    struct sigaction action = {};
};
PreviousAction previousActions[NSIG];

//! Gives the signal the action it had before the frame; the default action when there was none.
void restorePreviousAction(int value)
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(value, previousActions[value].replaced ? &previousActions[value].action : &action, nullptr);
}

void catchSignal(int value)
{
    int none = 0;
    if (caughtSignal.compare_exchange_strong(none, value) || SIGPIPE == value)
    {
        // The first one lets the files in writing end. Every later line to a closed pipe raises
        // SIGPIPE again; that is no one asking twice.
        return;
    }
    // Asked again, the program ends now, as the signal would have ended it without the frame: a
    // frame stuck in writing (a slow mount) must not hold it. Only what a handler may do: unlink
    // the hidden files and raise the signal again, which takes that action once this returns.
    AV::IO::removeTemporaryFiles();
    restorePreviousAction(value);
    ::raise(value);
}

// The signals are caught while any frame lives: the frames of a process come and go on its main
// thread, and one may start before the last one has gone.
size_t catchingFrameCount = 0;

void startCatching()
{
    if (catchingFrameCount++ > 0)
    {
        return;
    }
    caughtSignal = 0;
    for (const int value : caughtSignals)
    {
        auto& previous = previousActions[value];
        previous.replaced = false;
        if (::sigaction(value, nullptr, &previous.action) != 0 ||
            (!(previous.action.sa_flags & SA_SIGINFO) && SIG_IGN == previous.action.sa_handler))
        {
            continue;
        }
        previous.replaced = true;
        struct sigaction action = {};
        action.sa_handler = catchSignal;
        sigemptyset(&action.sa_mask);
        // The other threads go on writing: their system calls are not to fail with EINTR.
        action.sa_flags = SA_RESTART;
        if (::sigaction(value, &action, nullptr) != 0)
        {
            previous.replaced = false;
        }
    }
}

void stopCatching()
{
    if (--catchingFrameCount > 0)
    {
        return;
    }
    for (const int value : caughtSignals)
    {
        if (previousActions[value].replaced)
        {
            ::sigaction(value, &previousActions[value].action, nullptr);
            previousActions[value].replaced = false;
        }
    }
}
} // namespace

struct Application::Private
{
    bool running = false;
    int exitCode = 0;
    bool catching = false;
};

void Application::_init(std::list<std::string>& args)
{
    // First, before any thread starts: a signal from here on lets the files in writing end.
    startCatching();
    _p->catching = true;

    std::string argv0;
    if (!args.empty())
    {
        argv0 = args.front();
        args.pop_front();
    }
    Core::Context::_init(argv0);

    auto i = args.begin();
    while (i != args.end())
    {
        if ("-log_console" == *i)
        {
            i = args.erase(i);
            if (auto logSystem = getSystemT<Core::LogSystem>())
            {
                logSystem->setConsoleOutput(true);
            }
        }
        else if ("-version" == *i)
        {
            args.erase(i);
            _printVersion();
            exit(1);
            break;
        }
        else
        {
            ++i;
        }
    }

    // Also after "-version": a tool always comes up whole. The context owns the systems; the
    // scene system depends on the AV system set.
    AV::AVSystem::create(shared_from_this());
    Scene::SceneSystem::create(shared_from_this());

    if (const int signal = getSignal())
    {
        exit(128 + signal);
    }
}

Application::Application() : _p(new Private) {}

Application::~Application()
{
    // The tool's own part, which finishes its files, has gone by now.
    if (_p->catching)
    {
        stopCatching();
    }
}

std::list<std::string> Application::args(int argc, char** argv)
{
    std::list<std::string> out;
    for (int i = 0; i < argc; ++i)
    {
        out.push_back(argv[i]);
    }
    return out;
}

std::shared_ptr<Application> Application::create(std::list<std::string>& args)
{
    auto out = std::shared_ptr<Application>(new Application);
    out->_init(args);
    return out;
}

void Application::run()
{
    auto& p = *_p;
    p.running = true;
    auto start = std::chrono::steady_clock::now();
    auto delta = std::chrono::microseconds(0);
    while (true)
    {
        if (const int signal = getSignal())
        {
            exit(128 + signal);
            break;
        }
        tick(start, delta);
        // Asleep until the last moments of the slot, then on the clock: a sleep alone overshoots
        // by more than a pass may lose, and a wait on the clock alone takes a whole core away
        // from the work that the pass started (the writers' threads).
        const auto end = start + slot;
        if (std::chrono::steady_clock::now() < end - spinLength)
        {
            std::this_thread::sleep_until(end - spinLength);
        }
        auto now = start;
        do
        {
            now = std::chrono::steady_clock::now();
            delta = std::chrono::duration_cast<std::chrono::microseconds>(now - start);
        } while (delta < slot);
        start = now;
        if (!p.running)
        {
            break;
        }
    }
}

void Application::exit(int value)
{
    _p->running = false;
    _p->exitCode = value;
}

int Application::getExitCode() const
{
    return _p->exitCode;
}

int Application::getSignal()
{
    return caughtSignal;
}

void Application::raiseSignal()
{
    const int value = caughtSignal;
    if (0 == value)
    {
        return;
    }
    // With the frames gone the signal has its action from before them again (the default one, for a
    // program started from a shell), which ends the program once it is unblocked.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, value);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(value);
}

void Application::_parseCmdLine(std::list<std::string>& args)
{
    auto textSystem = getSystemT<Core::TextSystem>();
    auto i = args.begin();
    while (i != args.end())
    {
        if ("-time_units" == *i)
        {
            i = args.erase(i);
            if (args.end() == i)
            {
                throw _getArgumentError("-time_units");
            }
            Core::Time::Units units = Core::Time::Units::Timecode;
            std::stringstream ss(textSystem->getID(*i));
            try
            {
                ss >> units;
            }
            catch (const std::invalid_argument&)
            {
                throw _getValueError("-time_units", *i);
            }
            i = args.erase(i);
            getSystemT<AV::AVSystem>()->setTimeUnits(units);
        }
        else if ("-h" == *i || "-help" == *i || "--help" == *i)
        {
            args.erase(i);
            _printUsage();
            exit(1);
            break;
        }
        else
        {
            ++i;
        }
    }
}

void Application::_printUsage()
{
    auto textSystem = getSystemT<Core::TextSystem>();
    auto T = [&textSystem](const std::string& id) { return textSystem->getText(id); };

    std::string unitsList;
    for (size_t i = 0; i < static_cast<size_t>(Core::Time::Units::Count); ++i)
    {
        unitsList += (i > 0 ? ", " : "") + quote(T(getLabel(static_cast<Core::Time::Units>(i))));
    }
    const std::string description =
        Core::String::Format(T("cli_option_time_units_description"))
            .arg(unitsList)
            .arg(quote(T(getLabel(getSystemT<AV::AVSystem>()->observeTimeUnits()->get()))));

    for (const auto& line :
         {" " + T("cli_general_options"), std::string(), "   " + T("cli_option_time_units"),
          "   " + description, std::string(), "   " + T("cli_option_log_console"),
          "   " + T("cli_option_log_console_description"), std::string(), "   " + T("cli_option_version"),
          "   " + T("cli_option_version_description"), std::string(), "   " + T("cli_option_help"),
          "   " + T("cli_option_help_description"), std::string()})
    {
        std::cout << line << std::endl;
    }
}

std::runtime_error Application::_getArgumentError(const std::string& option) const
{
    const auto textSystem = getSystemT<Core::TextSystem>();
    return std::runtime_error(
        Core::String::Format("{0}: {1}").arg(option).arg(textSystem->getText("error_cannot_parse_argument")));
}

std::runtime_error Application::_getValueError(const std::string& option, const std::string& value,
                                               const std::string& key) const
{
    const auto textSystem = getSystemT<Core::TextSystem>();
    return std::runtime_error(
        Core::String::Format("{0} \"{1}\": {2}").arg(option).arg(value).arg(textSystem->getText(key)));
}

void Application::_printVersion()
{
    std::cout << "2.0.6" << std::endl;
}

bool Application::_isRunning() const
{
    return _p->running;
}

void Application::_setRunning(bool value)
{
    _p->running = value;
}
} // namespace zyl::CmdLine
