// Where the program's files are: the resource root, the documents folder with
// the log and settings files, and one folder per kind of resource.
#pragma once

#include <zylCore/Enum.h>
#include <zylCore/ISystemBase.h>

#include <memory>
#include <string>

namespace zyl
{
namespace Core
{
class Context;

namespace FileSystem
{
class Path;

//! The kinds of resource paths; Application is the resource root.
enum class ResourcePath
{
    Application,
    Documents,
    LogFile,
    SettingsFile,
    Audio,
    Fonts,
    Icons,
    Images,
    Models,
    Shaders,
    Text,
    Color,
    Documentation,

    Count,
    First = Application
};
} // namespace FileSystem

//! Works out every resource path once at start; afterwards it is read-only, so any thread may
//! ask it. No log exists yet while it starts, so its failures go to standard error.
class ResourceSystem : public ISystemBase
{
protected:
    void _init(const std::string& argv0, const std::shared_ptr<Context>&);
    ResourceSystem();

public:
    ~ResourceSystem() override;

    static std::shared_ptr<ResourceSystem> create(const std::string& argv0, const std::shared_ptr<Context>&);

    //! The path of the given kind; empty for a value that is not stored.
    FileSystem::Path getPath(FileSystem::ResourcePath) const;

private:
    struct Private;
    std::unique_ptr<Private> _p;
};
} // namespace Core

ZYL_ENUM_DECLARE(Core::FileSystem::ResourcePath);
} // namespace zyl
