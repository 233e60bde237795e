#include <zylAV/IO/PPM/PPMRead.h>

#include <zylAV/IO/ByteSource.h>
#include <zylAV/IO/FormatUtil.h>
#include <zylAV/IO/RawImage.h>

#include <zylAV/Image/Image.h>

#include <zylCore/FileIO.h>

#include <cstring>
#include <string>

namespace zyl
{
    namespace AV
    {
        namespace IO
        {
            namespace PPM
            {
                namespace
                {
                    //! One ASCII sample, wrapping around at the width of T.
                    template <typename T> T readSample(ByteSource& source)
                    {
                        char buffer[256] = "";
                        source.readWord(buffer, 256);
                        const char* begin = buffer;
                        bool negative = false;
                        if ('-' == *begin)
                        {
                            negative = true;
                            ++begin;
                        }
                        else if ('+' == *begin)
                        {
                            ++begin;
                        }
                        const char* end = begin;
                        while (*end)
                        {
                            ++end;
                        }
                        T value = 0;
                        T place = 1;
                        for (const char* p = end; p > begin; --p)
                        {
                            value = static_cast<T>(
                                value + static_cast<uint32_t>(static_cast<T>(p[-1] - '0')) * place);
                            place = static_cast<T>(place * 10);
                        }
                        return negative ? static_cast<T>(-value) : value;
                    }

                    int readHeaderWord(ByteSource& source)
                    {
                        char buffer[256] = "";
                        source.readWord(buffer, 256);
                        return std::stoi(buffer);
                    }
                } // namespace

                Info readHeader(ByteSource& source, Data& data,
                                const std::shared_ptr<Core::TextSystem>& textSystem)
                {
                    const std::string& fileName = source.getFileName();
                    char magic[2] = {0, 0};
                    source.read(magic, 2);
                    if (magic[0] != 'P' ||
                        (magic[1] != '2' && magic[1] != '3' && magic[1] != '5' && magic[1] != '6'))
                    {
                        throwError(fileName, "error_bad_magic_number", textSystem);
                    }
                    data = ('2' == magic[1] || '3' == magic[1]) ? Data::ASCII : Data::Binary;
                    const uint8_t channelCount = ('2' == magic[1] || '5' == magic[1]) ? 1 : 3;

                    const int width = readHeaderWord(source);
                    const int height = readHeaderWord(source);
                    const int maxValue = readHeaderWord(source);
                    // A size that the image model cannot hold is refused rather than
                    // cut to 16 bits, which would read the wrong samples.
                    if (width < 0 || height < 0 || static_cast<uint64_t>(width) > imageSizeMax ||
                        static_cast<uint64_t>(height) > imageSizeMax)
                    {
                        throwError(fileName, "error_unsupported_file", textSystem);
                    }

                    Image::Info imageInfo;
                    imageInfo.size.w = static_cast<uint16_t>(width);
                    imageInfo.size.h = static_cast<uint16_t>(height);
                    imageInfo.type = Image::getIntType(channelCount, maxValue > 255 ? 16 : 8);
                    imageInfo.layout.endian =
                        Data::Binary == data ? Core::Memory::Endian::MSB : Core::Memory::Endian::LSB;

                    const uint64_t sampleCount = uint64_t(imageInfo.size.w) * imageInfo.size.h * channelCount;
                    // Every ASCII sample needs at least a digit and the byte that ends it.
                    const uint64_t byteCount =
                        Data::Binary == data
                            ? sampleCount * Image::getByteCount(Image::getDataType(imageInfo.type))
                            : sampleCount * 2;
                    if (byteCount > source.getRemaining())
                    {
                        throwError(fileName, "error_incomplete_file", textSystem);
                    }

                    Info out;
                    out.fileName = fileName;
                    VideoInfo video;
                    video.info = imageInfo;
                    out.video.push_back(video);
                    return out;
                }

                std::shared_ptr<Image::Image> readImage(ByteSource& source, const Info& info, Data data)
                {
                    std::shared_ptr<Image::Image> out;
                    if (Data::Binary == data)
                    {
                        out = readRawImage(source, info);
                    }
                    else
                    {
                        Image::Info imageInfo = info.video.empty() ? Image::Info() : info.video[0].info;
                        imageInfo.layout.endian = Core::Memory::Endian::LSB;
                        out = Image::Image::create(imageInfo);
                        const size_t sampleCount = imageInfo.size.w * Image::getChannelCount(imageInfo.type);
                        const size_t bitDepth = Image::getBitDepth(imageInfo.type);
                        for (uint16_t y = 0; y < imageInfo.size.h; ++y)
                        {
                            readASCII(source, out->getData(y), sampleCount, bitDepth);
                        }
                    }
                    out->setPluginName(pluginName);
                    return out;
                }

                void readASCII(ByteSource& source, uint8_t* out, size_t count, size_t bitDepth)
                {
                    switch (bitDepth)
                    {
                    case 8:
                        for (size_t i = 0; i < count; ++i)
                        {
                            out[i] = readSample<uint8_t>(source);
                        }
                        break;
                    case 16:
                        for (size_t i = 0; i < count; ++i)
                        {
                            const uint16_t value = readSample<uint16_t>(source);
                            std::memcpy(out + i * 2, &value, 2);
                        }
                        break;
                    default:
                        break;
                    }
                }

                Read::Read() {}

                Read::~Read()
                {
                    _finish();
                }

                std::shared_ptr<Read>
                Read::create(const Core::FileSystem::FileInfo& fileInfo, const ReadOptions& options,
                             const std::shared_ptr<Core::TextSystem>& textSystem,
                             const std::shared_ptr<Core::ResourceSystem>& resourceSystem,
                             const std::shared_ptr<Core::LogSystem>& logSystem)
                {
                    auto out = std::shared_ptr<Read>(new Read);
                    out->_init(fileInfo, options, textSystem, resourceSystem, logSystem);
                    return out;
                }

                Info Read::_readInfo(const std::string& fileName)
                {
                    auto io = Core::FileSystem::FileIO::create();
                    Data data = Data::Binary;
                    return _open(fileName, io, data);
                }

                std::shared_ptr<Image::Image> Read::_readImage(const std::string& fileName)
                {
                    auto io = Core::FileSystem::FileIO::create();
                    Data data = Data::Binary;
                    const Info info = _open(fileName, io, data);
                    FileSource source(io);
                    return readImage(source, info, data);
                }

                Info Read::_open(const std::string& fileName,
                                 const std::shared_ptr<Core::FileSystem::FileIO>& io, Data& data)
                {
                    io->open(fileName, Core::FileSystem::FileIO::Mode::Read);
                    FileSource source(io);
                    Info out = readHeader(source, data, _textSystem);
                    out.video[0].speed = _speed;
                    out.video[0].sequence = _sequence;
                    return out;
                }
            } // namespace PPM
        }     // namespace IO
    }         // namespace AV
} // namespace zyl
