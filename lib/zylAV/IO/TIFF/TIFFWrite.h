// Writing TIFF files through libtiff, one scanline at a time.
#pragma once

#include <zylAV/IO/CodecSupport.h>

#include <zylAV/Image/Image.h>
#include <zylAV/Tags.h>

#include <cstdint>
#include <string>

namespace zyl
{
    namespace AV
    {
        namespace IO
        {
            namespace TIFF
            {
                //! The type a TIFF file stores an image of the given type as; None
                //! when it cannot be stored.
                Image::Type getWriteType(Image::Type);

                //! The layout the writer takes its images in: rows bottom first.
                Image::Layout getWriteLayout();

                //! Stores an image of one of the types getWriteType gives, buffer row 0
                //! first, with the library's compression code (1 none, 32773 PackBits,
                //! 5 LZW) and the tags "Creator", "Copyright", "Time" and
                //! "Description" that are not empty. Keeps no state between calls.
                //! Throws Core::FileSystem::Error.
                void write(const std::string& fileName, const Image::Image&, uint16_t compression,
                           const Tags&, const GetText&);
            } // namespace TIFF
        }     // namespace IO
    }         // namespace AV
} // namespace zyl
