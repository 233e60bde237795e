// Reading the words of a text header (PPM and its kin), whatever reads the bytes.
#pragma once

#include <cstddef>

namespace zyl::Core::FileSystem
{
//! Reads one word of a text header into a buffer of bufferSize bytes, which
//! must not be 0: at most bufferSize - 1 characters are kept, the rest of a
//! longer word is dropped. Words are separated by blanks, tabs, line ends and
//! NUL bytes; "#" starts a comment that a line end finishes. Each byte comes
//! from readByte(), which throws at the end of the data; the byte that ends
//! the word is consumed too.
template <typename ReadByte> void readTextWord(ReadByte&& readByte, char* out, size_t bufferSize)
{
    size_t count = 0;
    bool started = false;
    bool comment = false;
    for (;;)
    {
        const char c = readByte();
        if (' ' == c || '\t' == c)
        {
            if (started)
            {
                break;
            }
        }
        else if ('\n' == c || '\r' == c || 0 == c)
        {
            if (started)
            {
                break;
            }
            comment = false;
        }
        else if ('#' == c)
        {
            comment = true;
        }
        else if (!comment)
        {
            started = true;
            if (count < bufferSize - 1)
            {
                out[count++] = c;
            }
        }
    }
    out[count] = 0;
}
} // namespace zyl::Core::FileSystem
