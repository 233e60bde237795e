/*
 * Holds what a plugin is created with: _init stores the context, fetches its systems and copies
 * the name, text key and extensions. _hasFileExtension depends on that set, so it matches nothing
 * before _init has run.
 */
#include <zylAV/IO/PluginBase.h>

#include <zylCore/Context.h>
#include <zylCore/FileInfo.h>
#include <zylCore/LogSystem.h>
#include <zylCore/ResourceSystem.h>
#include <zylCore/String.h>
#include <zylCore/TextSystem.h>

namespace zyl::AV::IO
{
PluginBase::PluginBase() {}

PluginBase::~PluginBase() {}

void PluginBase::_init(const std::string& pluginName, const std::string& pluginInfo,
                       const std::set<std::string>& fileExtensions,
                       const std::shared_ptr<Core::Context>& context)
{
    _context = context;
    // Without a context the system pointers stay as constructed, which is null.
    if (context)
    {
        _logSystem = context->getSystemT<Core::LogSystem>();
        _resourceSystem = context->getSystemT<Core::ResourceSystem>();
        _textSystem = context->getSystemT<Core::TextSystem>();
    }
    _pluginName = pluginName;
    _pluginInfo = pluginInfo;
    _fileExtensions = fileExtensions;
}

bool PluginBase::_hasFileExtension(const Core::FileSystem::FileInfo& fileInfo) const
{
    // Only the file's side is lower-cased, so an upper-case entry in the set would never match.
    const std::string extension =
        Core::String::toLower(Core::FileSystem::Path(fileInfo.getPath().get()).getExtension());
    return _fileExtensions.count(extension) > 0;
}
} // namespace zyl::AV::IO
