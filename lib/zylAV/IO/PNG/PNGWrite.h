// Writing PNG files through libpng.
#pragma once

#include <zylAV/IO/CodecSupport.h>

#include <zylAV/Image/Image.h>

#include <string>
#include <vector>

namespace zyl
{
    namespace AV
    {
        namespace IO
        {
            namespace PNG
            {
                //! The type a PNG file stores an image of the given type as; None
                //! when it cannot be stored.
                Image::Type getWriteType(Image::Type);

                //! Stores an image of one of the types getWriteType gives, rows top
                //! first; the library's warnings are appended to the list. Keeps no
                //! state between calls. Throws Core::FileSystem::Error.
                void write(const std::string& fileName, const Image::Image&, const GetText&,
                           std::vector<std::string>& warnings);
            } // namespace PNG
        }     // namespace IO
    }         // namespace AV
} // namespace zyl
