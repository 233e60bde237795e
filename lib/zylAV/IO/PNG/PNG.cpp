#include <zylAV/IO/PNG/PNG.h>

namespace zyl
{
    namespace AV
    {
        namespace IO
        {
            namespace PNG
            {
                Plugin::Plugin() {}

                Plugin::~Plugin() {}

                std::shared_ptr<Plugin> Plugin::create(const std::shared_ptr<Core::Context>& context)
                {
                    auto out = std::shared_ptr<Plugin>(new Plugin);
                    out->_init(pluginName, "plugin_png_i_o", fileExtensions, context);
                    return out;
                }

                std::shared_ptr<IRead> Plugin::read(const Core::FileSystem::FileInfo& fileInfo,
                                                    const ReadOptions&) const
                {
                    // The reader has not been built yet.
                    throw fileError(fileInfo, "error_file_read", _textSystem);
                }

                std::shared_ptr<IWrite> Plugin::write(const Core::FileSystem::FileInfo& fileInfo, const Info&,
                                                      const WriteOptions&) const
                {
                    // The writer has not been built yet.
                    throw fileError(fileInfo, "error_file_write", _textSystem);
                }
            } // namespace PNG
        }     // namespace IO
    }         // namespace AV
} // namespace zyl
