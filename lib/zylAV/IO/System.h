// The registry of file-format plugins.
#pragma once

#include <zylAV/IO/IO.h>

#include <zylCore/ISystem.h>
#include <zylCore/JSON.h>
#include <zylCore/ValueObserver.h>

#include <map>
#include <memory>
#include <set>
#include <string>

namespace zyl
{
namespace Core::FileSystem
{
class FileInfo;
} // namespace Core::FileSystem

namespace AV::IO
{
class IPlugin;
class IRead;
class IWrite;

//! Creates one plugin of every format, chooses one by file extension and hands out its
//! readers and writers. Every walk over the plugins runs in the byte-wise order of their
//! names. The tables never change after start-up, so it needs no lock.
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

    //! The extensions of the plugins that keep one image per file.
    const std::set<std::string>& getSequenceExtensions() const;

    //! Whether the extension, exactly as the path holds it, is a sequence extension.
    bool canSequence(const Core::FileSystem::FileInfo&) const;

    bool canRead(const Core::FileSystem::FileInfo&) const;
    bool canWrite(const Core::FileSystem::FileInfo&, const Info&) const;

    //! The named plugin's options; a null value when there is no such plugin.
    picojson::value getOptions(const std::string& pluginName) const;

    //! Passes the options to the named plugin (an unknown name is ignored) and then raises the
    //! options-changed flag; the plugin's exceptions reach the caller and leave the flag alone.
    void setOptions(const std::string& pluginName, const picojson::value&);

    //! Set, with every observer told, on each successful setOptions; never set back.
    std::shared_ptr<Core::IValueSubject<bool>> observeOptionsChanged() const;

    //! The reader of the first plugin that reads the file; never empty. Throws
    //! Core::FileSystem::Error "{0}: {1}" (the file name, "error_file_read") when no plugin
    //! matches or the matching one gives no reader.
    std::shared_ptr<IRead> read(const Core::FileSystem::FileInfo&, const ReadOptions& = ReadOptions());

    //! The writer of the first plugin that writes the file; never empty. Throws
    //! Core::FileSystem::Error "{0}: {1}" (the file name, "error_file_write") when no plugin
    //! matches or the matching one gives no writer.
    std::shared_ptr<IWrite> write(const Core::FileSystem::FileInfo&, const Info&,
                                  const WriteOptions& = WriteOptions());

private:
    struct Private;
    std::unique_ptr<Private> _p;
};
} // namespace AV::IO
} // namespace zyl
