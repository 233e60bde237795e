#include <zylAV/IO/OpenEXR/OpenEXRWrite.h>

namespace zyl
{
    namespace AV
    {
        namespace IO
        {
            namespace OpenEXR
            {
                Write::Write() {}

                Write::~Write()
                {
                    _finish();
                }

                std::shared_ptr<Write>
                Write::create(const Core::FileSystem::FileInfo& fileInfo, const Info& info,
                              const WriteOptions& writeOptions, const Options& options,
                              const std::shared_ptr<Core::TextSystem>& textSystem,
                              const std::shared_ptr<Core::ResourceSystem>& resourceSystem,
                              const std::shared_ptr<Core::LogSystem>& logSystem)
                {
                    auto out = std::shared_ptr<Write>(new Write);
                    out->_exrOptions = options;
                    out->_init(fileInfo, info, writeOptions, textSystem, resourceSystem, logSystem);
                    return out;
                }

                Image::Type Write::_getImageType(Image::Type value) const
                {
                    switch (value)
                    {
                    case Image::Type::L_U8:
                    case Image::Type::L_U16:
                        return Image::Type::L_F16;
                    case Image::Type::LA_U8:
                        return Image::Type::LA_F16;
                    case Image::Type::RGB_U8:
                    case Image::Type::RGB_U10:
                    case Image::Type::RGB_U16:
                        return Image::Type::RGB_F16;
                    case Image::Type::RGBA_U8:
                    case Image::Type::RGBA_U16:
                        return Image::Type::RGBA_F16;
                    case Image::Type::L_U32:
                    case Image::Type::L_F16:
                    case Image::Type::L_F32:
                    case Image::Type::LA_U16:
                    case Image::Type::LA_U32:
                    case Image::Type::LA_F16:
                    case Image::Type::LA_F32:
                    case Image::Type::RGB_U32:
                    case Image::Type::RGB_F16:
                    case Image::Type::RGB_F32:
                    case Image::Type::RGBA_U32:
                    case Image::Type::RGBA_F16:
                    case Image::Type::RGBA_F32:
                        return value;
                    default:
                        return Image::Type::None;
                    }
                }

                Image::Layout Write::_getImageLayout() const
                {
                    return Image::Layout();
                }

                void Write::_write(const std::string&, const std::shared_ptr<Image::Image>&) {}
            } // namespace OpenEXR
        }     // namespace IO
    }         // namespace AV
} // namespace zyl
