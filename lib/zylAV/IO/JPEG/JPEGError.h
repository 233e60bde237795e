// The libjpeg error manager of every structure the JPEG reader and writer
// make: the library's texts go into a message list, and a fatal error jumps
// back to the guarded step that is running.
#pragma once

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <csetjmp>
#include <string>
#include <type_traits>
#include <vector>

namespace zyl::AV::IO::JPEG
{
struct JPEGErrorStruct
{
    jpeg_error_mgr pub; //!< First, so that the library's pointer reaches the whole record.
    std::vector<std::string> messages;
    jmp_buf jump;
};
static_assert(std::is_standard_layout<JPEGErrorStruct>::value, "pub must start the record");

//! Fills the library's error manager, installs the hooks and
//! returns the pointer that the library structure keeps.
jpeg_error_mgr* initError(JPEGErrorStruct&);

//! One library structure (compressor or decompressor) with its error manager
//! and its stream, for one call and never shared; destroyed and closed on every
//! path out of the call.
template <typename T> struct File
{
    File() { jpeg.err = initError(error); }

    ~File()
    {
        if (created)
        {
            jpeg_destroy(reinterpret_cast<j_common_ptr>(&jpeg));
            created = false;
        }
        if (file)
        {
            fclose(file);
            file = nullptr;
        }
    }

    File(const File&) = delete;
    File& operator=(const File&) = delete;

    FILE* file = nullptr;
    T jpeg = {};
    bool created = false; //!< The library made the structure.
    JPEGErrorStruct error = {};
};

//! Makes the decompressor give up on a file of more scans than any
//! encoder writes, which would otherwise keep it busy for hours.
void initScanLimit(j_decompress_ptr, jpeg_progress_mgr&);
} // namespace zyl::AV::IO::JPEG

extern "C"
{
    //! Records the library's message and jumps back to the running step.
    void zylJPEGError(j_common_ptr);

    //! Records warnings (level -1) and informational messages (level 0), each text once.
    void zylJPEGWarning(j_common_ptr, int msgLevel);
}
