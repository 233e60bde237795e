/*
 * Finds the plugin for a scene file by asking each in name order whether it accepts the file's
 * extension, then hands out the reader or writer that this plugin makes. System::create fills the
 * plugin map through _init; read and write share Private::choose and differ only in the test, the
 * factory method and the error key they pass. The base plugin answers the extension test but makes
 * null readers and writers, so a format overrides what it supports. Option changes go from
 * System::setOptions to the named plugin and then to the observers.
 */
#include <scene/IO.h>

#include <scene/OBJ.h>

#include <zylAV/IO/IPlugin.h>
#include <zylAV/IO/PluginList.h>

#include <zylCore/Context.h>
#include <zylCore/LogSystem.h>
#include <zylCore/ResourceSystem.h>
#include <zylCore/TextSystem.h>

namespace zyl::Scene::IO
{
IIO::IIO() {}

// A pure virtual destructor still needs a body, because the destructors of derived classes call
// it; the same holds for IRead, IWrite and IPlugin below.
IIO::~IIO() {}

// The systems stay null until a factory calls this after construction, as OBJ::Read::create does.
void IIO::_init(const Core::FileSystem::FileInfo& fileInfo,
                const std::shared_ptr<Core::TextSystem>& textSystem,
                const std::shared_ptr<Core::ResourceSystem>& resourceSystem,
                const std::shared_ptr<Core::LogSystem>& logSystem)
{
    _logSystem = logSystem;
    _resourceSystem = resourceSystem;
    _textSystem = textSystem;
    _fileInfo = fileInfo;
}

IRead::~IRead() {}

void IRead::_init(const Core::FileSystem::FileInfo& fileInfo,
                  const std::shared_ptr<Core::TextSystem>& textSystem,
                  const std::shared_ptr<Core::ResourceSystem>& resourceSystem,
                  const std::shared_ptr<Core::LogSystem>& logSystem)
{
    IIO::_init(fileInfo, textSystem, resourceSystem, logSystem);
}

IWrite::~IWrite() {}

void IWrite::_init(const Core::FileSystem::FileInfo& fileInfo,
                   const std::shared_ptr<Core::TextSystem>& textSystem,
                   const std::shared_ptr<Core::ResourceSystem>& resourceSystem,
                   const std::shared_ptr<Core::LogSystem>& logSystem)
{
    IIO::_init(fileInfo, textSystem, resourceSystem, logSystem);
}

IPlugin::IPlugin() {}

IPlugin::~IPlugin() {}

bool IPlugin::canRead(const Core::FileSystem::FileInfo& fileInfo) const
{
    return _hasFileExtension(fileInfo);
}

bool IPlugin::canWrite(const Core::FileSystem::FileInfo& fileInfo) const
{
    // The qualified call skips virtual dispatch, so a plugin that overrides canRead does not
    // change canWrite with it.
    return IPlugin::canRead(fileInfo);
}

picojson::value IPlugin::getOptions() const
{
    return picojson::value(std::string());
}

void IPlugin::setOptions(const picojson::value&) {}

std::shared_ptr<IRead> IPlugin::read(const Core::FileSystem::FileInfo&) const
{
    return nullptr;
}

std::shared_ptr<IWrite> IPlugin::write(const Core::FileSystem::FileInfo&) const
{
    return nullptr;
}

struct System::Private
{
    // Weak, so that the system does not keep the context alive; choose has to lock it before use.
    std::weak_ptr<Core::Context> context;
    std::shared_ptr<Core::ValueSubject<bool>> optionsChanged;
    AV::IO::PluginList::Map<IPlugin> plugins;
    std::set<std::string> sequenceExtensions;

    //! The first plugin that accepts the file, in name order, asked for its reader or writer.
    template <typename T>
    std::shared_ptr<T> choose(const Core::FileSystem::FileInfo& fileInfo, const std::string& errorKey,
                              bool (IPlugin::*accepts)(const Core::FileSystem::FileInfo&) const,
                              std::shared_ptr<T> (IPlugin::*make)(const Core::FileSystem::FileInfo&)
                                  const) const
    {
        for (const auto& i : plugins)
        {
            if ((*i.second.*accepts)(fileInfo))
            {
                if (auto out = (*i.second.*make)(fileInfo))
                {
                    return out;
                }
                // The first plugin that accepts the file decides: when it makes nothing, the later
                // ones are not asked and the search ends as if none had accepted.
                break;
            }
        }
        auto c = context.lock();
        if (!c)
        {
            // The error text needs the context's text system, so without a context the failure is
            // a null pointer, not an exception.
            return nullptr;
        }
        throw AV::IO::fileError(fileInfo, errorKey, c->getSystemT<Core::TextSystem>());
    }
};

System::System() : _p(new Private) {}

// Defined here, where Private is complete, because std::unique_ptr needs the full type to delete
// it.
System::~System() {}

std::shared_ptr<System> System::create(const std::shared_ptr<Core::Context>& context)
{
    auto out = std::shared_ptr<System>(new System);
    out->_init(context);
    return out;
}

void System::_init(const std::shared_ptr<Core::Context>& context)
{
    ISystem::_init("zyl::Scene::IO::System", context);
    _p->context = context;
    _p->optionsChanged = Core::ValueSubject<bool>::create(false);

    auto obj = OBJ::Plugin::create(context);
    // Keyed by the plugin's own name, the same name that getOptions and setOptions take.
    _p->plugins[obj->getPluginName()] = obj;

    for (const auto& i : _p->plugins)
    {
        _log(AV::IO::PluginList::getLogText(*i.second, _getText(i.second->getPluginInfo())));
    }
}

std::set<std::string> System::getPluginNames() const
{
    return AV::IO::PluginList::getNames(_p->plugins);
}

std::set<std::string> System::getFileExtensions() const
{
    return AV::IO::PluginList::getFileExtensions(_p->plugins);
}

const std::set<std::string>& System::getSequenceExtensions() const
{
    return _p->sequenceExtensions;
}

bool System::canRead(const Core::FileSystem::FileInfo& fileInfo) const
{
    for (const auto& i : _p->plugins)
    {
        if (i.second->canRead(fileInfo))
        {
            return true;
        }
    }
    return false;
}

bool System::canWrite(const Core::FileSystem::FileInfo& fileInfo, const Info&) const
{
    for (const auto& i : _p->plugins)
    {
        if (i.second->canWrite(fileInfo))
        {
            // Only the extension has matched so far; write still throws if this plugin makes no
            // writer.
            return true;
        }
    }
    return false;
}

picojson::value System::getOptions(const std::string& pluginName) const
{
    return AV::IO::PluginList::getOptions(_p->plugins, pluginName);
}

void System::setOptions(const std::string& pluginName, const picojson::value& value)
{
    if (AV::IO::PluginList::setOptions(_p->plugins, pluginName, value))
    {
        // The value stays true after the first change, so a set that skipped equal values would
        // tell the observers only once.
        _p->optionsChanged->setAlways(true);
    }
}

std::shared_ptr<Core::IValueSubject<bool>> System::observeOptionsChanged() const
{
    return _p->optionsChanged;
}

std::shared_ptr<IRead> System::read(const Core::FileSystem::FileInfo& fileInfo)
{
    return _p->choose<IRead>(fileInfo, "error_file_read", &IPlugin::canRead, &IPlugin::read);
}

std::shared_ptr<IWrite> System::write(const Core::FileSystem::FileInfo& fileInfo)
{
    return _p->choose<IWrite>(fileInfo, "error_file_write", &IPlugin::canWrite, &IPlugin::write);
}
} // namespace zyl::Scene::IO
