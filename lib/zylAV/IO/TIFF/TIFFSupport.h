// What the TIFF reader and writer share.
#pragma once

namespace zyl
{
    namespace AV
    {
        namespace IO
        {
            namespace TIFF
            {
                //! Switches the library's error and warning output off for the whole
                //! process, once; failures reach users only through exceptions.
                void disableLibraryMessages();
            } // namespace TIFF
        }     // namespace IO
    }         // namespace AV
} // namespace zyl
