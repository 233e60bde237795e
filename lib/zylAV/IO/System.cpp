/*
 * Holds one instance of each image and movie format plugin and passes every request for a file to
 * the first plugin that accepts it. Creation fills the plugin map, and from it the set of
 * extensions that can form sequences; the queries, reads and writes then search that map. Option
 * changes go to a plugin by name and are announced through one shared subject.
 */
#include <zylAV/IO/System.h>

#include <zylAV/IO/Cineon/Cineon.h>
#include <zylAV/IO/DPX/DPX.h>
#include <zylAV/IO/FFmpeg/FFmpeg.h>
#include <zylAV/IO/IFF/IFF.h>
#include <zylAV/IO/IIO.h>
#include <zylAV/IO/IPlugin.h>
#include <zylAV/IO/JPEG/JPEG.h>
#include <zylAV/IO/OpenEXR/OpenEXR.h>
#include <zylAV/IO/PNG/PNG.h>
#include <zylAV/IO/PPM/PPM.h>
#include <zylAV/IO/PluginList.h>
#include <zylAV/IO/RLA/RLA.h>
#include <zylAV/IO/SGI/SGI.h>
#include <zylAV/IO/TIFF/TIFF.h>
#include <zylAV/IO/Targa/Targa.h>

#include <zylAV/GLFW/System.h>

#include <zylCore/Context.h>
#include <zylCore/FileInfo.h>
#include <zylCore/TextSystem.h>

#include <vector>

namespace zyl::AV::IO
{
struct System::Private
{
    std::shared_ptr<Core::TextSystem> textSystem;
    std::shared_ptr<Core::ValueSubject<bool>> optionsChanged;
    PluginList::Map<IPlugin> plugins;
    std::set<std::string> sequenceExtensions;

    // Asks the plugins in the order of the map, not of their creation, and stops at the first that
    // accepts the file; null when none does.
    std::shared_ptr<IPlugin> findReader(const Core::FileSystem::FileInfo& fileInfo) const
    {
        for (const auto& i : plugins)
        {
            if (i.second->canRead(fileInfo))
            {
                return i.second;
            }
        }
        return nullptr;
    }

    // The choice depends on the image information as well as the file, so one file name can find a
    // writer for some information and none for other.
    std::shared_ptr<IPlugin> findWriter(const Core::FileSystem::FileInfo& fileInfo, const Info& info) const
    {
        for (const auto& i : plugins)
        {
            if (i.second->canWrite(fileInfo, info))
            {
                return i.second;
            }
        }
        return nullptr;
    }
};

System::System() : _p(new Private) {}

// Releases the members in the reverse of their declaration, so the plugins go before the text
// system.
System::~System()
{
    _p->sequenceExtensions.clear();
    _p->plugins.clear();
    _p->optionsChanged.reset();
    _p->textSystem.reset();
}

// The constructor only allocates the private data; until _init has run there are no plugins and no
// subject to observe.
std::shared_ptr<System> System::create(const std::shared_ptr<Core::Context>& context)
{
    auto out = std::shared_ptr<System>(new System);
    out->_init(context);
    return out;
}

void System::_init(const std::shared_ptr<Core::Context>& context)
{
    ISystem::_init("zyl::AV::IO::System", context);

    addDependency(context->getSystemT<GLFW::System>());
    _p->textSystem = context->getSystemT<Core::TextSystem>();

    _p->optionsChanged = Core::ValueSubject<bool>::create(false);

    // In the order of creation; three of them also set up their library for the process.
    const std::vector<std::shared_ptr<IPlugin>> plugins = {
        Cineon::Plugin::create(context), DPX::Plugin::create(context),     IFF::Plugin::create(context),
        PPM::Plugin::create(context),    RLA::Plugin::create(context),     SGI::Plugin::create(context),
        Targa::Plugin::create(context),  FFmpeg::Plugin::create(context),  JPEG::Plugin::create(context),
        PNG::Plugin::create(context),    OpenEXR::Plugin::create(context), TIFF::Plugin::create(context)};
    for (const auto& i : plugins)
    {
        // The name is the key, so a second plugin of the same name would replace the first.
        _p->plugins[i->getPluginName()] = i;
    }

    // Walks the map rather than the list, so only plugins that can be looked up later are logged
    // and add extensions.
    for (const auto& i : _p->plugins)
    {
        const auto& extensions = i.second->getFileExtensions();
        if (i.second->canSequence())
        {
            _p->sequenceExtensions.insert(extensions.begin(), extensions.end());
        }
        _log(PluginList::getLogText(*i.second, _getText(i.second->getPluginInfo())));
    }
}

std::set<std::string> System::getPluginNames() const
{
    return PluginList::getNames(_p->plugins);
}

std::set<std::string> System::getFileExtensions() const
{
    return PluginList::getFileExtensions(_p->plugins);
}

const std::set<std::string>& System::getSequenceExtensions() const
{
    return _p->sequenceExtensions;
}

// Compares the extension alone and asks no plugin about the file, so the answer is independent of
// canRead.
bool System::canSequence(const Core::FileSystem::FileInfo& fileInfo) const
{
    return _p->sequenceExtensions.count(fileInfo.getPath().getExtension()) > 0;
}

// Uses the same search as read, but a true answer does not promise a reader: the plugin found may
// still fail to make one.
bool System::canRead(const Core::FileSystem::FileInfo& fileInfo) const
{
    return _p->findReader(fileInfo) != nullptr;
}

bool System::canWrite(const Core::FileSystem::FileInfo& fileInfo, const Info& info) const
{
    return _p->findWriter(fileInfo, info) != nullptr;
}

picojson::value System::getOptions(const std::string& pluginName) const
{
    return PluginList::getOptions(_p->plugins, pluginName);
}

void System::setOptions(const std::string& pluginName, const picojson::value& value)
{
    if (PluginList::setOptions(_p->plugins, pluginName, value))
    {
        // The subject starts as false and is only set to true, so from the second change on the
        // value is the same; it signals that options changed, not which plugin's.
        _p->optionsChanged->setAlways(true);
    }
}

std::shared_ptr<Core::IValueSubject<bool>> System::observeOptionsChanged() const
{
    return _p->optionsChanged;
}

// Never returns null: no matching plugin and a plugin that returns null both end in the exception
// below. After a null the remaining plugins are not tried.
std::shared_ptr<IRead> System::read(const Core::FileSystem::FileInfo& fileInfo, const ReadOptions& options)
{
    if (auto plugin = _p->findReader(fileInfo))
    {
        if (auto out = plugin->read(fileInfo, options))
        {
            return out;
        }
    }
    throw fileError(fileInfo, "error_file_read", _p->textSystem);
}

// Follows the same pattern as read, with the information also deciding which plugin is asked.
std::shared_ptr<IWrite> System::write(const Core::FileSystem::FileInfo& fileInfo, const Info& info,
                                      const WriteOptions& options)
{
    if (auto plugin = _p->findWriter(fileInfo, info))
    {
        if (auto out = plugin->write(fileInfo, info, options))
        {
            return out;
        }
    }
    throw fileError(fileInfo, "error_file_write", _p->textSystem);
}
} // namespace zyl::AV::IO
