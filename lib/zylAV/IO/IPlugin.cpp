#include <zylAV/IO/IPlugin.h>

#include <zylAV/IO/IIO.h>

#include <zylCore/Context.h>
#include <zylCore/FileInfo.h>
#include <zylCore/LogSystem.h>
#include <zylCore/ResourceSystem.h>
#include <zylCore/StringFormat.h>
#include <zylCore/TextSystem.h>

#include <cctype>

namespace zyl::AV::IO
{
namespace
{
bool checkExtension(const std::string& fileName, const std::set<std::string>& extensions)
{
    std::string extension = Core::FileSystem::Path(fileName).getExtension();
    for (auto& c : extension)
    {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return extensions.count(extension) > 0;
}
} // namespace

IPlugin::IPlugin() {}

IPlugin::~IPlugin() {}

void IPlugin::_init(const std::string& pluginName, const std::string& pluginInfo,
                    const std::set<std::string>& fileExtensions,
                    const std::shared_ptr<Core::Context>& context)
{
    _context = context;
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

bool IPlugin::canSequence() const
{
    return false;
}

bool IPlugin::canRead(const Core::FileSystem::FileInfo& fileInfo) const
{
    return checkExtension(fileInfo.getPath().get(), _fileExtensions);
}

bool IPlugin::canWrite(const Core::FileSystem::FileInfo& fileInfo, const Info&) const
{
    return checkExtension(fileInfo.getPath().get(), _fileExtensions);
}

picojson::value IPlugin::getOptions() const
{
    return picojson::value(std::string());
}

void IPlugin::setOptions(const picojson::value&) {}

std::shared_ptr<IRead> IPlugin::read(const Core::FileSystem::FileInfo&, const ReadOptions&) const
{
    return nullptr;
}

std::shared_ptr<IWrite> IPlugin::write(const Core::FileSystem::FileInfo&, const Info&,
                                       const WriteOptions&) const
{
    return nullptr;
}

ISequencePlugin::~ISequencePlugin() {}

bool ISequencePlugin::canSequence() const
{
    return true;
}

Core::FileSystem::Error fileError(const Core::FileSystem::FileInfo& fileInfo, const std::string& textKey,
                                  const std::shared_ptr<Core::TextSystem>& textSystem)
{
    const std::string text = textSystem ? textSystem->getText(textKey) : textKey;
    return Core::FileSystem::Error(
        Core::String::Format("{0}: {1}").arg(fileInfo.getFileName(Core::Frame::invalid, true)).arg(text));
}
} // namespace zyl::AV::IO
