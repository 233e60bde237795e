/*
 * Clears libtiff's two process-wide handlers behind a once flag, so concurrent first callers
 * return only after both are null.
 */
#include <zylAV/IO/TIFF/TIFFSupport.h>

#include <tiffio.h>

#include <mutex>

namespace zyl::AV::IO::TIFF
{
void disableLibraryMessages()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       TIFFSetErrorHandler(nullptr);
                       TIFFSetWarningHandler(nullptr);
                   });
}
} // namespace zyl::AV::IO::TIFF
