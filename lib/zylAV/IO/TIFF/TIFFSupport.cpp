#include <zylAV/IO/TIFF/TIFFSupport.h>

#include <tiffio.h>

#include <mutex>

namespace zyl
{
    namespace AV
    {
        namespace IO
        {
            namespace TIFF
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
            } // namespace TIFF
        }     // namespace IO
    }         // namespace AV
} // namespace zyl
