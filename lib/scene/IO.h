// Scene file I/O: the plugin, reader and writer interfaces, and the system that chooses a plugin by the
// file's extension.
#pragma once

#include <zylAV/IO/PluginBase.h>

#include <zylCore/FileInfo.h>
#include <zylCore/ISystem.h>
#include <zylCore/JSON.h>
#include <zylCore/ValueObserver.h>

#include <future>
#include <memory>
#include <set>
#include <string>

namespace zyl
{
namespace Scene
{
class Scene;

namespace IO
{
//! What a reader tells of a scene file before its scene is loaded.
struct Info
{
    std::string fileName;
};

//! The base of readers and writers: the systems they log and translate through, and the file.
class IIO : public std::enable_shared_from_this<IIO>
{
    IIO(const IIO&) = delete;
    IIO& operator=(const IIO&) = delete;

protected:
    void _init(const Core::FileSystem::FileInfo&, const std::shared_ptr<Core::TextSystem>&,
               const std::shared_ptr<Core::ResourceSystem>&, const std::shared_ptr<Core::LogSystem>&);
    IIO();

public:
    virtual ~IIO() = 0;

protected:
    std::shared_ptr<Core::LogSystem> _logSystem;
    std::shared_ptr<Core::ResourceSystem> _resourceSystem;
    std::shared_ptr<Core::TextSystem> _textSystem;
    Core::FileSystem::FileInfo _fileInfo;
};

//! Loads a scene file asynchronously.
class IRead : public IIO
{
protected:
    void _init(const Core::FileSystem::FileInfo&, const std::shared_ptr<Core::TextSystem>&,
               const std::shared_ptr<Core::ResourceSystem>&, const std::shared_ptr<Core::LogSystem>&);

public:
    ~IRead() override = 0;

    virtual std::future<Info> getInfo() = 0;
    virtual std::future<std::shared_ptr<Scene>> getScene() = 0;
};

//! Stores a scene in a file.
class IWrite : public IIO
{
protected:
    void _init(const Core::FileSystem::FileInfo&, const std::shared_ptr<Core::TextSystem>&,
               const std::shared_ptr<Core::ResourceSystem>&, const std::shared_ptr<Core::LogSystem>&);

public:
    ~IWrite() override = 0;

    virtual void write(const std::shared_ptr<Scene>&) = 0;
};

//! One scene file format: it answers by file extension and hands out readers and writers, each
//! given the plugin's log, resource and text systems.
class IPlugin : public std::enable_shared_from_this<IPlugin>, public AV::IO::PluginBase
{
    IPlugin(const IPlugin&) = delete;
    IPlugin& operator=(const IPlugin&) = delete;

protected:
    IPlugin();

public:
    virtual ~IPlugin() = 0;

    //! Whether the lower-cased extension of the file name is one of the plugin's; nothing looks
    //! at the file itself, which need not exist.
    virtual bool canRead(const Core::FileSystem::FileInfo&) const;

    //! The same test, whether or not the plugin writes.
    virtual bool canWrite(const Core::FileSystem::FileInfo&) const;

    //! A JSON string holding the empty string unless the plugin has options.
    virtual picojson::value getOptions() const;

    //! Does nothing unless the plugin has options.
    virtual void setOptions(const picojson::value&);

    //! An empty pointer unless the plugin reads.
    virtual std::shared_ptr<IRead> read(const Core::FileSystem::FileInfo&) const;

    //! An empty pointer unless the plugin writes.
    virtual std::shared_ptr<IWrite> write(const Core::FileSystem::FileInfo&) const;
};

//! Owns the scene file plugins and chooses one by file extension. Every walk over the plugins
//! runs in the byte-wise order of their names. Nothing is locked: the plugins never change after
//! start-up.
class System : public Core::ISystem
{
    System(const System&) = delete;
    System& operator=(const System&) = delete;

protected:
    void _init(const std::shared_ptr<Core::Context>&);
    System();

public:
    ~System() override;

    static std::shared_ptr<System> create(const std::shared_ptr<Core::Context>&);

    std::set<std::string> getPluginNames() const;

    //! Every extension of every plugin.
    std::set<std::string> getFileExtensions() const;

    //! Always empty: no scene format keeps one frame per file.
    const std::set<std::string>& getSequenceExtensions() const;

    bool canRead(const Core::FileSystem::FileInfo&) const;

    //! The Info is not consulted.
    bool canWrite(const Core::FileSystem::FileInfo&, const Info&) const;

    //! The named plugin's options; a null value when there is no such plugin.
    picojson::value getOptions(const std::string& pluginName) const;

    //! Passes the options to the named plugin (an unknown name is ignored) and then tells every
    //! options-changed observer, changed or not; the plugin's exceptions reach the caller and
    //! nothing is told.
    void setOptions(const std::string& pluginName, const picojson::value&);

    std::shared_ptr<Core::IValueSubject<bool>> observeOptionsChanged() const;

    //! The reader of the first plugin, in name order, that accepts the file. Throws
    //! Core::FileSystem::Error "{0}: {1}" (the file name, "error_file_read") when no plugin
    //! accepts it or the one that does gives no reader; an empty pointer once the context is
    //! gone.
    std::shared_ptr<IRead> read(const Core::FileSystem::FileInfo&);

    //! As read, with "error_file_write".
    std::shared_ptr<IWrite> write(const Core::FileSystem::FileInfo&);

private:
    struct Private;
    std::unique_ptr<Private> _p;
};
} // namespace IO
} // namespace Scene
} // namespace zyl
