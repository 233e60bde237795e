// The sequence reader of a still-image format whose functions open each file by
// its name (through a codec library or a file handle of their own).
#pragma once

#include <zylAV/IO/CodecSupport.h>
#include <zylAV/IO/FormatUtil.h>
#include <zylAV/IO/ISequenceRead.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace zyl::AV::IO
{
//! What a reader hands its format's functions besides the file name. Only to read
//! from: several files of one reader are read at once.
struct ReadContext
{
    const ReadOptions& options;
    const Core::Time::Speed& speed; //!< The default speed of the video information.
    const Core::Frame::Sequence& sequence;
    const std::shared_ptr<Core::TextSystem>& textSystem;
    const std::shared_ptr<Image::Pool>& pool; //!< Of the reader, for the buffers of its images.
};

//! The format's options (NoOptions for a format without), its plugin name, under
//! which the warnings that readImage appends to its list are logged, and the two
//! functions that read a file's information and its image. Self names a class
//! derived from this one that adds only functions of its own; create makes that.
template <typename Options, const std::string& pluginName,
          Info (*readInfo)(const std::string& fileName, const Options&, const ReadContext&),
          std::shared_ptr<Image::Image> (*readImage)(const std::string& fileName, const Options&,
                                                     const ReadContext&, std::vector<std::string>& warnings),
          typename Self = void>
class FileRead : public ISequenceRead
{
    using Made = std::conditional_t<std::is_void_v<Self>, FileRead, Self>;

protected:
    FileRead() = default;

public:
    static std::shared_ptr<Made> create(const Core::FileSystem::FileInfo& fileInfo,
                                        const ReadOptions& readOptions, const Options& options,
                                        const std::shared_ptr<Core::TextSystem>& textSystem,
                                        const std::shared_ptr<Core::ResourceSystem>& resourceSystem,
                                        const std::shared_ptr<Core::LogSystem>& logSystem)
    {
        auto out = _own(new Made);
        out->_formatOptions = options;
        out->_init(fileInfo, readOptions, textSystem, resourceSystem, logSystem);
        return out;
    }

    //! The same for a format without options.
    static std::shared_ptr<Made> create(const Core::FileSystem::FileInfo& fileInfo,
                                        const ReadOptions& readOptions,
                                        const std::shared_ptr<Core::TextSystem>& textSystem,
                                        const std::shared_ptr<Core::ResourceSystem>& resourceSystem,
                                        const std::shared_ptr<Core::LogSystem>& logSystem)
    {
        static_assert(std::is_same_v<Options, NoOptions>, "the reader of a format with options takes them");
        return create(fileInfo, readOptions, Options(), textSystem, resourceSystem, logSystem);
    }

protected:
    Info _readInfo(const std::string& fileName) override
    {
        return readInfo(fileName, _formatOptions, ReadContext{_options, _speed, _sequence, _textSystem, _imagePool});
    }

    std::shared_ptr<Image::Image> _readImage(const std::string& fileName) override
    {
        std::vector<std::string> warnings;
        auto out = readImage(fileName, _formatOptions,
                             ReadContext{_options, _speed, _sequence, _textSystem, _imagePool}, warnings);
        logWarnings(_logSystem, pluginName, fileName, warnings);
        return out;
    }

private:
    Options _formatOptions;
};

//! The reader's functions of a format without options whose own functions read a
//! file's image description and tags, and its image with the library's warnings.
template <Image::Info (*readInfo)(const std::string& fileName, Tags&, const GetText&)>
Info readStillInfo(const std::string& fileName, const NoOptions&, const ReadContext& context)
{
    Tags tags;
    const Image::Info info = readInfo(fileName, tags, getTextFunction(context.textSystem));
    return getStillInfo(fileName, info, context.speed, context.sequence, tags);
}

template <std::shared_ptr<Image::Image> (*readImage)(const std::string& fileName, const GetText&,
                                                     std::vector<std::string>& warnings,
                                                     const std::shared_ptr<Image::Pool>&)>
std::shared_ptr<Image::Image> readStillImage(const std::string& fileName, const NoOptions&,
                                             const ReadContext& context, std::vector<std::string>& warnings)
{
    return readImage(fileName, getTextFunction(context.textSystem), warnings, context.pool);
}
} // namespace zyl::AV::IO
