#include <zylAV/IO/PNG/PNGError.h>

#include <csetjmp>
#include <string>
#include <vector>

namespace
{
// No exception may leave a hook through the library; the string is gone
// before the error hook jumps.
void addMessage(png_structp png, png_const_charp text) noexcept
{
    try
    {
        if (auto messages = static_cast<std::vector<std::string>*>(png_get_error_ptr(png)))
            messages->push_back(text ? text : "");
    }
    catch (...)
    {
    }
}
} // namespace

extern "C"
{
    void zylPngError(png_structp png, png_const_charp text)
    {
        addMessage(png, text);
        longjmp(png_jmpbuf(png), 1);
    }

    void zylPngWarning(png_structp png, png_const_charp text)
    {
        addMessage(png, text);
    }
}
