// The sequence writer of a still-image format: the format gives the type and the
// layout that it stores and the function that writes one file.
#pragma once

#include <zylAV/IO/CodecSupport.h>
#include <zylAV/IO/FileReplace.h>
#include <zylAV/IO/FormatUtil.h>
#include <zylAV/IO/ISequenceWrite.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace zyl::AV::IO
{
//! What a writer hands its format's function besides the file name and the image.
//! Only to read from: several files of one writer are written at once.
struct WriteContext
{
    const Info& info; //!< What is written: its tags, the speed of its first video track.
    const WriteOptions& options;
    const std::shared_ptr<Core::TextSystem>& textSystem;
};

//! The layout of a format that asks for none: the writer's default.
template <typename Options> Image::Layout getDefaultLayout(const Options&)
{
    return Image::Layout();
}

//! The format's options (NoOptions for a format without), its plugin name, under
//! which the warnings that write appends to its list are logged, the type it stores
//! an incoming type as (None when it cannot), the function that writes one image of
//! that type and layout to the file it is handed, and the layout it takes.
template <typename Options, const std::string& pluginName, Image::Type (*getType)(Image::Type),
          void (*write)(const WriteFile&, const Image::Image&, const Options&, const WriteContext&,
                        std::vector<std::string>& warnings),
          Image::Layout (*getLayout)(const Options&) = getDefaultLayout<Options>>
class FileWrite : public ISequenceWrite
{
protected:
    FileWrite() = default;

public:
    static std::shared_ptr<FileWrite> create(const Core::FileSystem::FileInfo& fileInfo, const Info& info,
                                             const WriteOptions& writeOptions, const Options& options,
                                             const std::shared_ptr<Core::TextSystem>& textSystem,
                                             const std::shared_ptr<Core::ResourceSystem>& resourceSystem,
                                             const std::shared_ptr<Core::LogSystem>& logSystem)
    {
        auto out = _own(new FileWrite);
        out->_formatOptions = options;
        out->_init(fileInfo, info, writeOptions, textSystem, resourceSystem, logSystem);
        return out;
    }

    //! The same for a format without options.
    static std::shared_ptr<FileWrite> create(const Core::FileSystem::FileInfo& fileInfo, const Info& info,
                                             const WriteOptions& writeOptions,
                                             const std::shared_ptr<Core::TextSystem>& textSystem,
                                             const std::shared_ptr<Core::ResourceSystem>& resourceSystem,
                                             const std::shared_ptr<Core::LogSystem>& logSystem)
    {
        static_assert(std::is_same_v<Options, NoOptions>, "the writer of a format with options takes them");
        return create(fileInfo, info, writeOptions, Options(), textSystem, resourceSystem, logSystem);
    }

    //! Writes one frame's file as the writer does: the format writes the file that
    //! replaceFile hands it (a temporary one, which then replaces the named one).
    static void writeFrame(const std::string& fileName, const Image::Image& image, const Options& options,
                           const WriteContext& context, std::vector<std::string>& warnings)
    {
        replaceFile(fileName, getTextFunction(context.textSystem),
                    [&](const WriteFile& file) { write(file, image, options, context, warnings); });
    }

protected:
    Image::Type _getImageType(Image::Type value) const override { return getType(value); }

    Image::Layout _getImageLayout() const override { return getLayout(_formatOptions); }

    void _write(const std::string& fileName, const std::shared_ptr<Image::Image>& image) override
    {
        std::vector<std::string> warnings;
        writeFrame(fileName, *image, _formatOptions, WriteContext{_info, _options, _textSystem}, warnings);
        logWarnings(_logSystem, pluginName, fileName, warnings);
    }

private:
    Options _formatOptions;
};
} // namespace zyl::AV::IO
