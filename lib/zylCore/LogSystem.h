// The program's one log: any thread queues messages, a writer thread formats
// them into the log file (and, on request, standard error).
#pragma once

#include <zylCore/ISystemBase.h>
#include <zylCore/ListObserver.h>

#include <memory>
#include <string>

namespace zyl::Core
{
class Context;

//! How serious a log message is.
enum class LogLevel
{
    Information,
    Warning,
    Error
};

//! Writes the log file on a thread of its own, so that logging never waits for the disk.
//! Warning and Error texts are also published on the main thread ten times a second.
class LogSystem : public ISystemBase
{
protected:
    void _init(const std::shared_ptr<Context>&);
    LogSystem();

public:
    ~LogSystem() override;

    static std::shared_ptr<LogSystem> create(const std::shared_ptr<Context>&);

    //! Queues a message; the text may hold several lines. Callable from any thread.
    void log(const std::string& prefix, const std::string& text, LogLevel = LogLevel::Information);

    //! Copies every line written from now on to standard error.
    void setConsoleOutput(bool);
    bool hasConsoleOutput() const;

    //! The Warning and Error texts written since the previous publication.
    std::shared_ptr<IListSubject<std::string>> observeWarnings() const;
    std::shared_ptr<IListSubject<std::string>> observeErrors() const;

    //! One line of the log: the local time, the prefix right-aligned in 32 columns, " | ",
    //! the level's label and the text, ended by a line feed.
    static std::string formatLine(const std::string& prefix, LogLevel, const std::string& text);

private:
    void _run();
    void _writeMessages();
    void _publish();

    struct Private;
    std::unique_ptr<Private> _p;
};
} // namespace zyl::Core
