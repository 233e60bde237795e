/*
 * Reads an image's bytes in one block straight into its buffer, then puts the words into the
 * machine's byte order in place if the file's order differs.
 */
#include <zylAV/IO/RawImage.h>

#include <zylAV/IO/ByteSource.h>
#include <zylAV/IO/IO.h>

#include <zylAV/Image/Image.h>

#include <zylCore/Memory.h>

namespace zyl::AV::IO
{
std::shared_ptr<Image::Image> readRawImage(ByteSource& source, const Info& info, const std::shared_ptr<Image::Pool>& pool)
{
    Image::Info imageInfo = info.video.empty() ? Image::Info() : info.video[0].info;
    const bool swap = imageInfo.layout.endian != Core::Memory::getEndian();
    // Set before the image is created, so that its layout describes the words as they are after
    // the swap.
    imageInfo.layout.endian = Core::Memory::getEndian();
    auto out = Image::Image::create(imageInfo, pool);
    source.read(out->getData(), out->getDataByteCount());
    if (swap)
    {
        swapWords(*out);
    }
    out->setTags(info.tags);
    return out;
}

void swapWords(Image::Image& image)
{
    const Image::DataType dataType = Image::getDataType(image.getInfo().type);
    const size_t byteCount = image.getDataByteCount();
    switch (dataType)
    {
    // U10 is swapped as whole 32-bit words, not by channel: 8 bytes of data are two words of 4.
    case Image::DataType::U10:
    case Image::DataType::U32:
    case Image::DataType::F32:
        Core::Memory::endian(image.getData(), byteCount / 4, 4);
        break;
    case Image::DataType::U16:
    case Image::DataType::F16:
        Core::Memory::endian(image.getData(), byteCount / 2, 2);
        break;
    default:
        break;
    }
}
} // namespace zyl::AV::IO
