/*
 * Gives every derived system shared handles to the log, resource and text systems, looked up once
 * in _init() and kept until destruction. The helpers only read these handles, so while one is
 * null, as before _init(), _log() drops its message and _getText() returns the id itself.
 */
#include <zylCore/ISystem.h>

#include <zylCore/Context.h>
#include <zylCore/ResourceSystem.h>
#include <zylCore/TextSystem.h>

namespace zyl::Core
{
struct ISystem::Private
{
    // Released in reverse order: text, resource, then log system.
    std::shared_ptr<LogSystem> logSystem;
    std::shared_ptr<ResourceSystem> resourceSystem;
    std::shared_ptr<TextSystem> textSystem;
};

void ISystem::_init(const std::string& name, const std::shared_ptr<Context>& context)
{
    // Runs first because _log() below reads the name back through getSystemName().
    ISystemBase::_init(name, context);
    auto& p = *_p;
    p.logSystem = context->getSystemT<LogSystem>();
    p.resourceSystem = context->getSystemT<ResourceSystem>();
    p.textSystem = context->getSystemT<TextSystem>();
    _log(name + " starting...");
}

ISystem::ISystem() : _p(new Private) {}

ISystem::~ISystem()
{
    // The base destructor runs after this one, so the name can still be read here.
    _log(getSystemName() + " exiting...");
}

void ISystem::_log(const std::string& message, LogLevel level)
{
    if (_p->logSystem)
    {
        _p->logSystem->log(getSystemName(), message, level);
    }
}

std::shared_ptr<ResourceSystem> ISystem::_getResourceSystem() const
{
    return _p->resourceSystem;
}

std::string ISystem::_getText(const std::string& id) const
{
    return _p->textSystem ? _p->textSystem->getText(id) : id;
}
} // namespace zyl::Core
