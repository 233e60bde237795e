// The libpng error and warning hooks of every structure the PNG reader and
// writer make: they keep the library's texts in the structure's message list.
#pragma once

#include <png.h>

extern "C"
{
    //! Appends the text to the message list and jumps back to the running step.
    void zylPngError(png_structp, png_const_charp);

    //! Appends the text to the message list.
    void zylPngWarning(png_structp, png_const_charp);
}
