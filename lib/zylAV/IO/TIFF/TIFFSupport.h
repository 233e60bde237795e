// What the TIFF reader and writer share.
#pragma once

#include <tiffio.h>

namespace zyl::AV::IO::TIFF
{
//! Switches the library's error and warning output off for the whole
//! process, once; failures reach users only through exceptions.
void disableLibraryMessages();

//! An open file of the library, for one call and never shared; closed on
//! every path out of the call.
struct Handle
{
    Handle() = default;
    ~Handle()
    {
        if (tiff)
            TIFFClose(tiff);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    ::TIFF* tiff = nullptr;
};
} // namespace zyl::AV::IO::TIFF
