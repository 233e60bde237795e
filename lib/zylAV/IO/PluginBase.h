// What the plugin interfaces of the media and the scene file formats keep alike.
#pragma once

#include <memory>
#include <set>
#include <string>

namespace zyl
{
namespace Core
{
class Context;
class LogSystem;
class ResourceSystem;
class TextSystem;

namespace FileSystem
{
class FileInfo;
} // namespace FileSystem
} // namespace Core

namespace AV::IO
{
//! The context, its log, resource and text systems, which a plugin hands to every reader and
//! writer it makes, and the plugin's name, text key and file extensions.
class PluginBase
{
    PluginBase(const PluginBase&) = delete;
    PluginBase& operator=(const PluginBase&) = delete;

protected:
    //! Called by every plugin's create right after construction. The extensions are lower
    //! case with their leading dot.
    void _init(const std::string& pluginName, const std::string& pluginInfo,
               const std::set<std::string>& fileExtensions, const std::shared_ptr<Core::Context>&);

    //! Whether the lower-cased extension of the file is one of the plugin's; nothing looks
    //! inside the file, which need not exist.
    bool _hasFileExtension(const Core::FileSystem::FileInfo&) const;

    PluginBase();
    ~PluginBase();

public:
    const std::string& getPluginName() const { return _pluginName; }
    //! The untranslated text key that describes the plugin.
    const std::string& getPluginInfo() const { return _pluginInfo; }
    const std::set<std::string>& getFileExtensions() const { return _fileExtensions; }

protected:
    std::weak_ptr<Core::Context> _context;
    std::shared_ptr<Core::LogSystem> _logSystem;
    std::shared_ptr<Core::ResourceSystem> _resourceSystem;
    std::shared_ptr<Core::TextSystem> _textSystem;

private:
    std::string _pluginName;
    std::string _pluginInfo;
    std::set<std::string> _fileExtensions;
};
} // namespace AV::IO
} // namespace zyl
