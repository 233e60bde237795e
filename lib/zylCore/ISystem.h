// The base of every system that logs, finds resources or translates texts.
#pragma once

#include <zylCore/ISystemBase.h>
#include <zylCore/LogSystem.h>

#include <memory>
#include <string>

namespace zyl::Core
{
class Context;
class ResourceSystem;
class TextSystem;

//! Holds the log, resource and text systems for its whole life, so those outlive every system
//! built on it, and brackets the system's life with "starting..." and "exiting..." log lines.
class ISystem : public ISystemBase
{
protected:
    //! Registers the system, then finds the log, resource and text systems of the context, which
    //! must already be there.
    void _init(const std::string& name, const std::shared_ptr<Context>&);
    ISystem();

public:
    ~ISystem() override;

protected:
    //! Logs with the system's name as prefix; callable from any thread.
    void _log(const std::string& message, LogLevel = LogLevel::Information);

    std::shared_ptr<ResourceSystem> _getResourceSystem() const;

    std::string _getText(const std::string& id) const;

private:
    struct Private;
    std::unique_ptr<Private> _p;
};
} // namespace zyl::Core
