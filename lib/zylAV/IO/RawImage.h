// Reads pixels that a file stores exactly as the image model lays them out.
#pragma once

#include <memory>

namespace zyl::AV
{
namespace Image
{
class Image;
class Pool;
} // namespace Image

namespace IO
{
class ByteSource;
struct Info;

//! Reads the pixel buffer of the image that the first video entry
//! describes, in one piece from the source's position, and swaps its
//! words to the machine's byte order when the layout says the file's
//! order differs. The image carries the information's tags; its buffer
//! comes from the pool (none: from the heap).
std::shared_ptr<Image::Image> readRawImage(ByteSource&, const Info&, const std::shared_ptr<Image::Pool>& = nullptr);

//! Reverses the bytes of every word of the image data, by the data type
//! of the image's pixel type; 8-bit data stays as it is.
void swapWords(Image::Image&);
} // namespace IO
} // namespace zyl::AV
