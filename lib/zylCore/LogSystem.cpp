#include <zylCore/LogSystem.h>

#include <zylCore/Context.h>
#include <zylCore/FileIO.h>
#include <zylCore/FileTarget.h>
#include <zylCore/OS.h>
#include <zylCore/Path.h>
#include <zylCore/ResourceSystem.h>
#include <zylCore/Time.h>
#include <zylCore/Timer.h>

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <iomanip>
#include <iostream>
#include <list>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace zyl::Core
{
namespace
{
const std::string systemName = "zyl::Core::LogSystem";

struct Message
{
    std::string prefix;
    std::string text;
    LogLevel level = LogLevel::Information;
};

//! Calls the function with every log line of the messages, in order; each line takes its own
//! time stamp when it is formatted.
void forEachLine(const std::list<Message>& messages, const std::function<void(const std::string&)>& f)
{
    for (const auto& message : messages)
    {
        std::istringstream ss(message.text);
        std::string line;
        while (std::getline(ss, line, '\n'))
        {
            f(LogSystem::formatLine(message.prefix, message.level, line));
        }
    }
}

//! "{0}: Cannot open file." with the file name, followed by the reason.
FileSystem::Error getOpenError(const std::string& fileName, const std::string& reason)
{
    return FileSystem::Error(fileName + ": Cannot open file. " + reason);
}

//! The log file, judged as the frames are: every link of its path by the same rule (another user's
//! link in a shared sticky folder such as /tmp is not followed), no open that can wait (a FIFO), and
//! only a plain file of the process's own, with no other name where anyone may have made one. Made
//! when it is not there; emptied at the start of a run.
std::shared_ptr<FileSystem::FileIO> openLogFile(const std::string& fileName, bool empty)
{
    FileSystem::FileTarget target;
    std::string refused;
    switch (FileSystem::findFileTarget(fileName, target, refused))
    {
    case FileSystem::FileTargetWalk::Refused:
        throw getOpenError(refused,
                           "It is another user's symbolic link in a shared sticky folder such as /tmp, "
                           "which is not followed.");
    case FileSystem::FileTargetWalk::Failed:
    {
        auto io = FileSystem::FileIO::create();
        // The open error with the system's reason.
        io->openDescriptor(-1, fileName, FileSystem::FileIO::Mode::Append);
        break;
    }
    default:
        break;
    }
    FileSystem::Descriptor fd;
    if (target.exists)
    {
        if (!S_ISREG(target.info.st_mode))
            throw getOpenError(fileName, "It is not a plain file.");
        if (target.info.st_uid != ::geteuid())
            throw getOpenError(fileName, "It is another user's file.");
        if (target.info.st_nlink != 1 && FileSystem::isShared(target.folderInfo))
            throw getOpenError(fileName, "It has other names (hard links) in a shared sticky folder.");
        fd.reset(FileSystem::openFound(target, O_WRONLY | O_APPEND));
        if (0 == errno && -1 == fd.fd)
            throw getOpenError(fileName, "Another file took its name.");
        if (empty && fd.fd != -1 && ::ftruncate(fd.fd, 0) != 0)
            fd.reset();
    }
    else
    {
        fd.reset(::openat(target.folder.fd, target.name.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    }
    auto out = FileSystem::FileIO::create();
    out->openDescriptor(fd.release(), fileName, FileSystem::FileIO::Mode::Append);
    return out;
}

//! Says on standard error why the log file cannot be written, once: the same failure at every
//! pass would bury the lines it is about. A new reason, or the same one after the file was
//! written again, is said again. Writer thread only.
void reportError(const std::exception& e, std::string& reported)
{
    if (reported != e.what())
    {
        reported = e.what();
        std::cerr << systemName << ": " << reported << std::endl;
    }
}
} // namespace

struct LogSystem::Private
{
    FileSystem::Path logFilePath;
    std::atomic<bool> consoleOutput{false};
    std::vector<std::string> warnings;
    std::shared_ptr<ListSubject<std::string>> warningsSubject;
    std::vector<std::string> errors;
    std::shared_ptr<ListSubject<std::string>> errorsSubject;
    std::list<Message> messages;
    std::condition_variable messagesCV;
    std::list<Message> messagesWrite;
    std::mutex mutex;
    std::thread thread;
    std::atomic<bool> running{false};
    std::shared_ptr<Time::Timer> warningsTimer;
    std::string reportedError; //!< The failure last said on standard error; writer thread only.
    //! The log file, opened once and written through for the life of the log; writer thread only.
    std::shared_ptr<FileSystem::FileIO> file;
};

void LogSystem::_init(const std::shared_ptr<Context>& context)
{
    ISystemBase::_init(systemName, context);
    auto& p = *_p;

    if (auto resourceSystem = context->getSystemT<ResourceSystem>())
    {
        addDependency(resourceSystem);
        p.logFilePath = resourceSystem->getPath(FileSystem::ResourcePath::LogFile);
    }

    // A value that is no number counts as off: the log must come up whatever the environment.
    try
    {
        p.consoleOutput = OS::getIntEnv("ZYL_LOG_CONSOLE") != 0;
    }
    catch (const std::exception&)
    {
        p.consoleOutput = false;
    }

    p.warningsSubject = ListSubject<std::string>::create();
    p.errorsSubject = ListSubject<std::string>::create();

    p.running = true;
    p.thread = std::thread([this] { _run(); });

    const std::weak_ptr<LogSystem> weak = std::static_pointer_cast<LogSystem>(shared_from_this());
    p.warningsTimer = Time::createRepeatingTimer(context, Time::TimerValue::Fast, weak,
                                                 [](LogSystem& system) { system._publish(); });
}

LogSystem::LogSystem() : _p(new Private) {}

LogSystem::~LogSystem()
{
    // Woken at once rather than at the end of its wait (up to a second at every exit), the
    // writer sees the cleared flag and writes what is left.
    {
        std::lock_guard<std::mutex> lock(_p->mutex);
        _p->running = false;
    }
    _p->messagesCV.notify_one();
    if (_p->thread.joinable())
    {
        _p->thread.join();
    }
}

std::shared_ptr<LogSystem> LogSystem::create(const std::shared_ptr<Context>& context)
{
    auto out = std::shared_ptr<LogSystem>(new LogSystem);
    out->_init(context);
    return out;
}

void LogSystem::log(const std::string& prefix, const std::string& text, LogLevel level)
{
    auto& p = *_p;
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        p.messages.push_back(Message{prefix, text, level});
    }
    p.messagesCV.notify_one();
}

void LogSystem::setConsoleOutput(bool value)
{
    _p->consoleOutput = value;
}

bool LogSystem::hasConsoleOutput() const
{
    return _p->consoleOutput;
}

std::shared_ptr<IListSubject<std::string>> LogSystem::observeWarnings() const
{
    return _p->warningsSubject;
}

std::shared_ptr<IListSubject<std::string>> LogSystem::observeErrors() const
{
    return _p->errorsSubject;
}

std::string LogSystem::formatLine(const std::string& prefix, LogLevel level, const std::string& text)
{
    std::ostringstream ss;
    const time_t t = time(nullptr);
    tm local;
    Time::localtime(&t, &local);
    ss << std::put_time(&local, "%c") << " ";
    ss << std::setw(32) << std::right << std::setfill(' ') << prefix;
    ss << " | ";
    switch (level)
    {
    case LogLevel::Warning:
        ss << "[Warning] ";
        break;
    case LogLevel::Error:
        ss << "[ERROR] ";
        break;
    default:
        break;
    }
    ss << text << '\n';
    return ss.str();
}

void LogSystem::_run()
{
    auto& p = *_p;
    try
    {
        p.file = openLogFile(p.logFilePath.get(), true);
    }
    catch (const std::exception& e)
    {
        reportError(e, p.reportedError);
    }
    log(systemName, "Log file path: " + p.logFilePath.get());

    const auto timeout = Time::getTime(Time::TimerValue::Medium);
    while (p.running)
    {
        {
            std::unique_lock<std::mutex> lock(p.mutex);
            p.messagesCV.wait_until(lock, std::chrono::system_clock::now() + timeout,
                                    [&p] { return !p.messages.empty() || !p.running; });
            p.messagesWrite = std::move(p.messages);
            p.messages.clear();
        }
        _writeMessages();
    }
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        p.messagesWrite = std::move(p.messages);
        p.messages.clear();
    }
    _writeMessages();
}

void LogSystem::_writeMessages()
{
    auto& p = *_p;
    std::vector<std::string> warnings;
    std::vector<std::string> errors;
    for (const auto& message : p.messagesWrite)
    {
        switch (message.level)
        {
        case LogLevel::Warning:
            warnings.push_back(message.text);
            break;
        case LogLevel::Error:
            errors.push_back(message.text);
            break;
        default:
            break;
        }
    }

    // Queued for publication before they reach the file: a warning that can be read in the file is
    // published at the next tick, not the one after.
    if (!warnings.empty() || !errors.empty())
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        p.warnings.insert(p.warnings.end(), warnings.begin(), warnings.end());
        p.errors.insert(p.errors.end(), errors.begin(), errors.end());
    }

    size_t written = 0;
    try
    {
        // Tried again at every pass while it could not be opened; never emptied then.
        if (!p.file)
        {
            p.file = openLogFile(p.logFilePath.get(), false);
        }
        forEachLine(p.messagesWrite,
                    [&](const std::string& line)
                    {
                        p.file->write(line.data(), line.size());
                        if (p.consoleOutput)
                        {
                            std::cerr << line;
                        }
                        ++written;
                    });
        p.reportedError.clear();
    }
    catch (const std::exception& e)
    {
        // The warnings and errors that did not reach the file go to standard error, so that none
        // is lost without a trace; the rest would bury the one line that says why.
        reportError(e, p.reportedError);
        size_t i = 0;
        for (const auto& message : p.messagesWrite)
        {
            forEachLine({message},
                        [&](const std::string& line)
                        {
                            if (i++ >= written && message.level != LogLevel::Information)
                            {
                                std::cerr << line;
                            }
                        });
        }
        std::cerr.flush();
    }
    p.messagesWrite.clear();
}

void LogSystem::_publish()
{
    auto& p = *_p;
    std::vector<std::string> warnings;
    std::vector<std::string> errors;
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        warnings = std::move(p.warnings);
        p.warnings.clear();
        errors = std::move(p.errors);
        p.errors.clear();
    }
    if (!warnings.empty())
    {
        p.warningsSubject->setAlways(warnings);
    }
    if (!errors.empty())
    {
        p.errorsSubject->setAlways(errors);
    }
}
} // namespace zyl::Core
