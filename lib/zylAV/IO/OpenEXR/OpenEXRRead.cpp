#include <zylAV/IO/OpenEXR/OpenEXRRead.h>

#include <zylAV/IO/FormatUtil.h>
#include <zylAV/IO/OpenEXR/OpenEXRChunkRead.h>
#include <zylAV/IO/OpenEXR/OpenEXRHeader.h>
#include <zylAV/IO/OpenEXR/OpenEXRLayer.h>
#include <zylAV/IO/OpenEXR/OpenEXRLibrary.h>
#include <zylAV/IO/OpenEXR/OpenEXRTags.h>

#include <zylAV/Image/Image.h>

#include <zylCore/FileIO.h>
#include <zylCore/FileSystem.h>
#include <zylCore/StringFormat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>

#include <glm/common.hpp>


namespace zyl::AV::IO::OpenEXR
{
namespace
{
// One opened file, local to one call.
struct File
{
    std::unique_ptr<Imf::InputFile> f;
    Core::BBox::tBBox2<int> displayWindow;
    Core::BBox::tBBox2<int> dataWindow;
    Core::BBox::tBBox2<int> intersection;
    std::vector<Layer> layers;
    bool fast = false; //!< The pixels go straight into the image.
};

Image::Type getType(const Layer& layer)
{
    const size_t count = layer.channels.size();
    if (count < 1 || count > 4)
    {
        return Image::Type::None;
    }
    const uint8_t channels = static_cast<uint8_t>(count);
    switch (layer.channels[0].type)
    {
    case Image::DataType::U32:
        // Luminance and chroma turn into colour only as numbers of light.
        return layer.luminanceChroma ? Image::Type::None : Image::getIntType(channels, 32);
    case Image::DataType::F16:
        return Image::getFloatType(channels, 16);
    case Image::DataType::F32:
        return Image::getFloatType(channels, 32);
    default:
        return Image::Type::None;
    }
}

int64_t getWidth(const Core::BBox::tBBox2<int>& box)
{
    return int64_t(box.max.x) - box.min.x + 1;
}

int64_t getHeight(const Core::BBox::tBBox2<int>& box)
{
    return int64_t(box.max.y) - box.min.y + 1;
}

// Rounds down, as the library does when it places subsampled channels.
int64_t floorDiv(int64_t value, int64_t divisor)
{
    const int64_t out = value / divisor;
    return out * divisor > value ? out - 1 : out;
}

// The origin that the library offsets by the sample coordinates; computed on
// integers, as it lies outside the buffer.
char* getOrigin(uint8_t* base, int64_t offset)
{
    return reinterpret_cast<char*>(reinterpret_cast<intptr_t>(base) + offset);
}

uint64_t getFileSize(const std::string& fileName)
{
    std::error_code error;
    const auto out = std::filesystem::file_size(fileName, error);
    return error ? 0 : static_cast<uint64_t>(out);
}

// The information from the header of the opened file.
Info describe(const std::string& fileName, const Imf::Header& header, const Options& options,
              Core::Time::Speed& speed, const Core::Frame::Sequence& sequence, const GetText& getText,
              File& file)
{
    Info out;
    file.displayWindow = fromImath(header.displayWindow());
    file.dataWindow = fromImath(header.dataWindow());
    file.intersection.min = glm::max(file.displayWindow.min, file.dataWindow.min);
    file.intersection.max = glm::min(file.displayWindow.max, file.dataWindow.max);
    file.fast = file.displayWindow == file.dataWindow;
    const int64_t width = getWidth(file.displayWindow);
    const int64_t height = getHeight(file.displayWindow);
    if (width < 1 || height < 1 || width > int64_t(imageSizeMax) || height > int64_t(imageSizeMax))
    {
        throw getError(fileName, "error_unsupported_file", getText);
    }

    readTags(header, out.tags, speed);
    file.layers = getLayers(header.channels(), options.channels);
    out.fileName = fileName;
    for (const auto& layer : file.layers)
    {
        if (!layer.channels.empty() && layer.channels[0].sampling != glm::ivec2(1, 1))
        {
            file.fast = false;
        }
        VideoInfo video;
        video.info.name = layer.name;
        video.info.size = Image::Size(static_cast<uint16_t>(width), static_cast<uint16_t>(height));
        video.info.pixelAspectRatio = header.pixelAspectRatio();
        video.info.type = getType(layer);
        if (Image::Type::None == video.info.type)
        {
            throw getError(fileName, "error_unsupported_image_type", getText);
        }
        video.speed = speed;
        video.sequence = sequence;
        out.video.push_back(video);
    }
    return out;
}

// The header, already read and checked, is that of the file that the library opens.
Info open(const std::string& fileName, const Options& options, Core::Time::Speed& speed,
          const Core::Frame::Sequence& sequence, const GetText& getText, File& file)
{
    file.f.reset(new Imf::InputFile(fileName.c_str(), Imf::globalThreadCount()));
    return describe(fileName, file.f->header(), options, speed, sequence, getText, file);
}

// The image of a layer read chunk by chunk through the library's C core. Null where
// the C++ interface reads it instead: luminance and chroma, subsampled channels,
// deep files, and every file that the C core cannot read, so that a damaged file
// fails with the library's own words as ever; but a chunk whose data does not decode to
// what its channels hold fails the read here, as the C++ interface reads it as success and
// fills the missing pixels from its own uninitialised buffers.
std::shared_ptr<Image::Image> readThroughChunks(const std::string& fileName, const Imf::Header* header,
                                                const Options& options, size_t layer, const GetText& getText,
                                                const std::shared_ptr<Image::Pool>& pool)
{
    try
    {
        if (!header || (header->hasType() && Imf::isDeepData(header->type())))
        {
            return nullptr;
        }
        // Decided before the image is made, as the C core would refuse it after. Both libraries
        // number the compressions by their codes in the file.
        if (!isDecodedByTheCore(static_cast<exr_compression_t>(header->compression())))
        {
            return nullptr;
        }
        File file;
        Core::Time::Speed speed;
        const Info info = describe(fileName, *header, options, speed, Core::Frame::Sequence(), getText, file);
        if (info.video.empty())
        {
            return nullptr;
        }
        layer = std::min(layer, info.video.size() - 1);
        const Layer& chosen = file.layers[layer];
        if (chosen.luminanceChroma ||
            std::any_of(chosen.channels.begin(), chosen.channels.end(),
                        [](const Channel& c) { return c.sampling != glm::ivec2(1, 1); }))
        {
            return nullptr;
        }
        const Image::Info& imageInfo = info.video[layer].info;
        checkImageSize(fileName, imageInfo.size.w, imageInfo.size.h, Image::getByteCount(imageInfo.type),
                       getFileSize(fileName), getText);
        auto out = Image::Image::create(imageInfo, pool);
        ChunkTarget target;
        target.displayWindow = file.displayWindow;
        for (const auto& c : chosen.channels)
        {
            target.channels.push_back(c.name);
        }
        target.data = out->getData();
        target.channelBytes = Image::getByteCount(Image::getDataType(imageInfo.type));
        target.pixelBytes = target.channels.size() * target.channelBytes;
        target.rowBytes = size_t(imageInfo.size.w) * target.pixelBytes;
        std::string error;
        const ChunkResult result = readChunks(fileName, target, error);
        if (ChunkResult::Damaged == result)
        {
            throw Core::FileSystem::Error(Core::String::Format("{0}: {1}").arg(fileName).arg(error));
        }
        if (result != ChunkResult::Read)
        {
            return nullptr;
        }
        out->setPluginName(pluginName);
        out->setTags(info.tags);
        return out;
    }
    catch (const Core::FileSystem::Error&)
    {
        // What the C++ interface would refuse in the same words.
        throw;
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
}

void readFast(File& file, const Layer& layer, Image::Image& image)
{
    const Image::Info& info = image.getInfo();
    const Image::DataType dataType = Image::getDataType(info.type);
    const int64_t b = static_cast<int64_t>(Image::getByteCount(dataType));
    const int64_t p = static_cast<int64_t>(layer.channels.size()) * b;
    const int64_t r = info.size.w * p;
    const auto& min = file.displayWindow.min;
    // A subsampled channel fills only part of its component, and the library reports success
    // for chunks that hold fewer bytes than their channels' types claim, leaving the pixels that
    // they would have held as they were: the rest is zero, not what the buffer held.
    std::memset(image.getData(), 0, image.getDataByteCount());
    Imf::FrameBuffer frameBuffer;
    for (size_t k = 0; k < layer.channels.size(); ++k)
    {
        const auto& sampling = layer.channels[k].sampling;
        const int64_t offset =
            int64_t(k) * b - floorDiv(min.x, sampling.x) * p - floorDiv(min.y, sampling.y) * r;
        frameBuffer.insert(layer.channels[k].name,
                           Imf::Slice(toImf(dataType), getOrigin(image.getData(), offset),
                                      static_cast<size_t>(p), static_cast<size_t>(r), sampling.x, sampling.y,
                                      0.0));
    }
    file.f->setFrameBuffer(frameBuffer);
    file.f->readPixels(file.displayWindow.min.y, file.displayWindow.max.y);
}

void readWindow(File& file, const Layer& layer, Image::Image& image)
{
    const Image::Info& info = image.getInfo();
    const Image::DataType dataType = Image::getDataType(info.type);
    const int64_t b = static_cast<int64_t>(Image::getByteCount(dataType));
    const int64_t p = static_cast<int64_t>(layer.channels.size()) * b;
    const int64_t r = info.size.w * p;
    const auto& display = file.displayWindow;
    const auto& data = file.dataWindow;
    const auto& intersection = file.intersection;
    const bool overlaps =
        intersection.min.x <= intersection.max.x && intersection.min.y <= intersection.max.y;

    // The library writes every column of the data window into the row buffer;
    // its width was checked with the header.
    std::vector<uint8_t> buffer;
    if (overlaps)
    {
        buffer.resize(size_t(getWidth(data)) * size_t(p), 0);
        Imf::FrameBuffer frameBuffer;
        for (size_t k = 0; k < layer.channels.size(); ++k)
        {
            const auto& sampling = layer.channels[k].sampling;
            const int64_t offset = int64_t(k) * b - floorDiv(data.min.x, sampling.x) * p;
            frameBuffer.insert(layer.channels[k].name,
                               Imf::Slice(toImf(dataType), getOrigin(buffer.data(), offset),
                                          static_cast<size_t>(p), 0, sampling.x, sampling.y, 0.0));
        }
        file.f->setFrameBuffer(frameBuffer);
    }

    const size_t before = overlaps ? size_t(intersection.min.x - display.min.x) * size_t(p) : 0;
    const size_t count = overlaps ? size_t(intersection.max.x - intersection.min.x + 1) * size_t(p) : 0;
    const size_t from =
        overlaps ? size_t(std::max(int64_t(0), int64_t(display.min.x) - data.min.x)) * size_t(p) : 0;
    for (int64_t y = display.min.y; y <= display.max.y; ++y)
    {
        uint8_t* row = image.getData() + (y - display.min.y) * r;
        if (overlaps && y >= intersection.min.y && y <= intersection.max.y)
        {
            std::memset(row, 0, before);
            // Not the row before where the library leaves pixels unwritten (see readFast).
            std::memset(buffer.data(), 0, buffer.size());
            file.f->readPixels(static_cast<int>(y), static_cast<int>(y));
            std::memcpy(row + before, buffer.data() + from, count);
            std::memset(row + before + count, 0, size_t(r) - before - count);
        }
        else
        {
            std::memset(row, 0, size_t(r));
        }
    }
}

// The library's colour interface turns luminance and chroma into RGB (with the
// file's chromaticities, filtering the subsampled chroma) and passes alpha on;
// it finds the layer's channels by the prefix of their names and delivers half
// floats.
void readLuminanceChroma(const std::string& fileName, const File& file, const Layer& layer,
                         Image::Image& image, const GetText& getText)
{
    const std::string& y = layer.channels[0].name;
    const size_t dot = y.rfind('.');
    const std::string prefix = std::string::npos == dot ? std::string() : y.substr(0, dot);
    const size_t c = layer.channels.size();
    Imf::RgbaInputFile in(fileName.c_str(), prefix, Imf::globalThreadCount());
    // The interface knows the channels only by their names in capitals; it would
    // read other spellings as black, and an alpha by another name as opaque.
    const std::string alpha = prefix.empty() ? "A" : prefix + ".A";
    if ((in.channels() & Imf::WRITE_YC) != Imf::WRITE_YC || (4 == c && layer.channels[3].name != alpha))
    {
        throw getError(fileName, "error_unsupported_image_type", getText);
    }

    const Image::Info& info = image.getInfo();
    const bool toFloat = Image::DataType::F32 == Image::getDataType(info.type);
    const size_t p = c * (toFloat ? sizeof(float) : sizeof(half));
    const size_t r = size_t(info.size.w) * p;
    const auto& display = file.displayWindow;
    const auto& data = file.dataWindow;
    const auto& intersection = file.intersection;
    std::memset(image.getData(), 0, image.getDataByteCount());
    if (intersection.min.x > intersection.max.x || intersection.min.y > intersection.max.y)
    {
        return;
    }

    // One row of the data window, which every row read lands in; its width was
    // checked with the header.
    std::vector<Imf::Rgba> buffer(size_t(getWidth(data)));
    in.setFrameBuffer(
        reinterpret_cast<Imf::Rgba*>(getOrigin(reinterpret_cast<uint8_t*>(buffer.data()),
                                               -int64_t(data.min.x) * int64_t(sizeof(Imf::Rgba)))),
        1, 0);
    const size_t columns = size_t(intersection.max.x - intersection.min.x + 1);
    const Imf::Rgba* from = buffer.data() + (intersection.min.x - data.min.x);
    for (int y = intersection.min.y; y <= intersection.max.y; ++y)
    {
        in.readPixels(y);
        uint8_t* row =
            image.getData() + size_t(y - display.min.y) * r + size_t(intersection.min.x - display.min.x) * p;
        const auto copyRow = [&](auto* out)
        {
            for (size_t x = 0; x < columns; ++x, out += c)
            {
                out[0] = from[x].r;
                out[1] = from[x].g;
                out[2] = from[x].b;
                if (4 == c)
                {
                    out[3] = from[x].a;
                }
            }
        };
        if (toFloat)
        {
            copyRow(reinterpret_cast<float*>(row));
        }
        else
        {
            copyRow(reinterpret_cast<half*>(row));
        }
    }
}
} // namespace

Info readInfo(const std::string& fileName, const Options& options, Core::Time::Speed& speed,
              const Core::Frame::Sequence& sequence, const GetText& getText)
{
    try
    {
        readHeader(fileName, getText);
        File file;
        return open(fileName, options, speed, sequence, getText, file);
    }
    catch (const Core::FileSystem::Error&)
    {
        throw;
    }
    catch (const std::exception& e)
    {
        throwLibraryError(fileName, e);
    }
}

std::shared_ptr<Image::Image> readImage(const std::string& fileName, const Options& options, size_t layer,
                                        const GetText& getText, const std::shared_ptr<Image::Pool>& pool)
{
    try
    {
        const std::optional<Imf::Header> header = readHeader(fileName, getText);
        if (auto out = readThroughChunks(fileName, header ? &*header : nullptr, options, layer, getText, pool))
        {
            return out;
        }
        File file;
        Core::Time::Speed speed;
        const Info info = open(fileName, options, speed, Core::Frame::Sequence(), getText, file);
        if (info.video.empty())
        {
            throw getError(fileName, "error_unsupported_image_type", getText);
        }
        layer = std::min(layer, info.video.size() - 1);
        const Image::Info& imageInfo = info.video[layer].info;
        checkImageSize(fileName, imageInfo.size.w, imageInfo.size.h, Image::getByteCount(imageInfo.type),
                       getFileSize(fileName), getText);
        auto out = Image::Image::create(imageInfo, pool);
        out->setPluginName(pluginName);
        out->setTags(info.tags);
        if (file.layers[layer].luminanceChroma)
        {
            readLuminanceChroma(fileName, file, file.layers[layer], *out, getText);
        }
        else if (file.fast)
        {
            readFast(file, file.layers[layer], *out);
        }
        else
        {
            readWindow(file, file.layers[layer], *out);
        }
        return out;
    }
    catch (const Core::FileSystem::Error&)
    {
        throw;
    }
    catch (const std::exception& e)
    {
        throwLibraryError(fileName, e);
    }
}

Info readFileInfo(const std::string& fileName, const Options& options, const ReadContext& context)
{
    Core::Time::Speed speed = context.speed;
    return readInfo(fileName, options, speed, context.sequence, getTextFunction(context.textSystem));
}

std::shared_ptr<Image::Image> readFileImage(const std::string& fileName, const Options& options,
                                            const ReadContext& context, std::vector<std::string>&)
{
    return readImage(fileName, options, context.options.layer, getTextFunction(context.textSystem), context.pool);
}

Info Read::_readInfo(const std::string& fileName)
{
    Info out = FileRead::_readInfo(fileName);
    // Every entry carries the same speed: the file's frame rate, when it has one.
    if (!out.video.empty())
        _speed = out.video.front().speed;
    return out;
}
} // namespace zyl::AV::IO::OpenEXR
