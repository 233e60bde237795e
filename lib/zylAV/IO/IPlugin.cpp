/*
 * Gives a file format its fallback behaviour, so that a plugin overrides just what it supports,
 * and builds the errors that name a file. The extension tests and the null defaults of read() and
 * write() are independent, so a true answer from canRead() or canWrite() does not promise a
 * pointer.
 */
#include <zylAV/IO/IPlugin.h>

#include <zylAV/IO/IIO.h>

#include <zylCore/FileInfo.h>
#include <zylCore/StringFormat.h>
#include <zylCore/TextSystem.h>

#include <picojson.h>

namespace zyl::AV::IO
{
IPlugin::IPlugin() {}

// Pure virtual in the header, but the body is still required: derived destructors call it.
IPlugin::~IPlugin() {}

bool IPlugin::canSequence() const
{
    return false;
}

bool IPlugin::canRead(const Core::FileSystem::FileInfo& fileInfo) const
{
    return _hasFileExtension(fileInfo);
}

bool IPlugin::canWrite(const Core::FileSystem::FileInfo& fileInfo, const Info&) const
{
    return _hasFileExtension(fileInfo);
}

picojson::value IPlugin::getOptions() const
{
    // A JSON value of string type, not a JSON null.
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
    // Without a text system the key itself becomes the message, as in "name: error_unknown".
    const std::string text = textSystem ? textSystem->getText(textKey) : textKey;
    return Core::FileSystem::Error(
        Core::String::Format("{0}: {1}").arg(fileInfo.getFileName(Core::Frame::invalid, true)).arg(text));
}
} // namespace zyl::AV::IO
