// The interface of a file-format plugin.
#pragma once

#include <zylAV/IO/IO.h>
#include <zylAV/IO/PluginBase.h>

#include <zylCore/FileSystem.h>
#include <zylCore/JSON.h>

#include <memory>
#include <set>
#include <string>

namespace zyl::AV::IO
{
class IRead;
class IWrite;

//! One file format: it answers by file extension and hands out readers and writers, each
//! given the plugin's log, resource and text systems and a copy of its options.
class IPlugin : public std::enable_shared_from_this<IPlugin>, public PluginBase
{
    IPlugin(const IPlugin&) = delete;
    IPlugin& operator=(const IPlugin&) = delete;

protected:
    IPlugin();

public:
    virtual ~IPlugin() = 0;

    //! Whether the format keeps one image per file, so numbered files form a sequence.
    virtual bool canSequence() const;

    //! Whether the lower-cased extension of the file is one of the plugin's; nothing looks
    //! inside the file.
    virtual bool canRead(const Core::FileSystem::FileInfo&) const;

    //! The same extension test; the Info is not consulted, so a plugin that does not write
    //! still answers true for its extensions.
    virtual bool canWrite(const Core::FileSystem::FileInfo&, const Info&) const;

    //! A JSON string holding the empty string unless the plugin has options.
    virtual picojson::value getOptions() const;

    //! Does nothing unless the plugin has options; plugins with options throw
    //! std::invalid_argument "error_cannot_parse_the_value" for a value that does not fit.
    virtual void setOptions(const picojson::value&);

    //! An empty pointer unless the plugin reads.
    virtual std::shared_ptr<IRead> read(const Core::FileSystem::FileInfo&, const ReadOptions&) const;

    //! An empty pointer unless the plugin writes.
    virtual std::shared_ptr<IWrite> write(const Core::FileSystem::FileInfo&, const Info&,
                                          const WriteOptions&) const;
};

//! A format that keeps one image per file, read and written as numbered frame sequences.
class ISequencePlugin : public IPlugin
{
public:
    ~ISequencePlugin() override;

    bool canSequence() const override;
};

//! The file error "{0}: {1}": the whole name of the file (for a sequence, with the sequence
//! text in place of the number) and the translation of the text key, looked up first.
Core::FileSystem::Error fileError(const Core::FileSystem::FileInfo&, const std::string& textKey,
                                  const std::shared_ptr<Core::TextSystem>&);
} // namespace zyl::AV::IO
