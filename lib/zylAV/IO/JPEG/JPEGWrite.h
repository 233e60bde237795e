// Writing JPEG files through libjpeg.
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
            namespace JPEG
            {
                //! The type a JPEG file stores an image of the given type as (alpha
                //! is dropped); None when it cannot be stored.
                Image::Type getWriteType(Image::Type);

                //! Stores an L_U8 or RGB_U8 image, rows top first, with the quality
                //! (the library keeps it within 1 to 100) and, when the description
                //! is not empty, one comment marker holding it. The library's
                //! warnings are appended to the list. Keeps no state between calls.
                //! Throws Core::FileSystem::Error.
                void write(const std::string& fileName, const Image::Image&, int quality,
                           const std::string& description, const GetText&,
                           std::vector<std::string>& warnings);
            } // namespace JPEG
        }     // namespace IO
    }         // namespace AV
} // namespace zyl
