/*
 * Gives the codec readers and writers common error texts, log lines, still-image information and a
 * plausibility check on image sizes. The error builders end in one "file: text" form, with system
 * or library messages appended. A reader passes the result of getFileSize to checkImageSize before
 * it allocates pixels, while a writer ends with closeWritten.
 */
#include <zylAV/IO/CodecSupport.h>

#include <zylCore/FileIO.h>
#include <zylCore/OS.h>
#include <zylCore/LogSystem.h>
#include <zylCore/String.h>
#include <zylCore/StringFormat.h>
#include <zylCore/TextSystem.h>

#include <limits>

#include <sys/stat.h>

namespace zyl::AV::IO
{
GetText getTextFunction(const std::shared_ptr<Core::TextSystem>& textSystem)
{
    if (!textSystem)
        return nullptr;
    // The lambda holds its own shared pointer, so the text system lives as long as the returned
    // function.
    return [textSystem](const std::string& id) { return textSystem->getText(id); };
}

void logWarnings(const std::shared_ptr<Core::LogSystem>& logSystem, const std::string& pluginName,
                 const std::string& fileName, const std::vector<std::string>& messages)
{
    if (!logSystem)
        return;
    for (const auto& message : messages)
        logSystem->log(pluginName, Core::String::Format("{0}: {1}").arg(fileName).arg(message),
                       Core::LogLevel::Warning);
}

Info getStillInfo(const std::string& fileName, const Image::Info& imageInfo, const Core::Time::Speed& speed,
                  const Core::Frame::Sequence& sequence, const Tags& tags)
{
    Info out;
    out.fileName = fileName;
    VideoInfo video;
    video.info = imageInfo;
    video.speed = speed;
    video.sequence = sequence;
    out.video.push_back(video);
    out.tags = tags;
    return out;
}

std::string getErrorText(const std::string& fileName, const std::string& key, const GetText& getText)
{
    return Core::String::Format("{0}: {1}").arg(fileName).arg(getText ? getText(key) : key);
}

Core::FileSystem::Error getError(const std::string& fileName, const std::string& key, const GetText& getText)
{
    return Core::FileSystem::Error(getErrorText(fileName, key, getText));
}

Core::FileSystem::Error getError(const std::string& fileName, const std::string& key, int error,
                                 const GetText& getText)
{
    return getError(fileName, key,
                    error != 0 ? std::vector<std::string>{Core::OS::getErrorText(error)}
                               : std::vector<std::string>(),
                    getText);
}

Core::FileSystem::Error getError(const std::string& fileName, const std::string& key,
                                 const std::vector<std::string>& messages, const GetText& getText)
{
    std::vector<std::string> texts;
    texts.reserve(messages.size() + 1);
    texts.push_back(getErrorText(fileName, key, getText));
    texts.insert(texts.end(), messages.begin(), messages.end());
    return Core::FileSystem::Error(Core::String::join(texts, ' '));
}

void closeWritten(FILE*& file, const std::string& fileName, const std::vector<std::string>& messages,
                  const GetText& getText)
{
    const int closed = Core::FileSystem::fclose(file);
    // Saved at once, since later calls may overwrite errno before the text is built.
    const int error = errno;
    // Cleared before the throw, so that a caller's cleanup does not close the same stream a second
    // time.
    file = nullptr;
    if (closed != 0)
    {
        std::vector<std::string> texts = messages;
        texts.push_back(Core::OS::getErrorText(error));
        throw getError(fileName, "error_file_close", texts, getText);
    }
}

uint64_t getFileSize(int fileDescriptor)
{
    struct stat info;
    // A failed query and an empty file both give 0, with which checkImageSize refuses every image
    // above its unchecked limit.
    return 0 == fstat(fileDescriptor, &info) && info.st_size > 0 ? uint64_t(info.st_size) : 0;
}

void checkImageSize(const std::string& fileName, uint64_t width, uint64_t height, uint64_t pixelByteCount,
                    uint64_t fileSize, const GetText& getText)
{
    const uint64_t sizeMax = std::numeric_limits<uint16_t>::max();
    if (0 == width || 0 == height || width > sizeMax || height > sizeMax)
        throw getError(fileName, "error_unsupported_file", getText);
    // Cannot overflow: each factor is below 2^16 but the bytes per pixel (at most 16).
    const uint64_t byteCount = width * height * pixelByteCount;
    // An image of 16384 x 16384 pixels at 4 bytes takes 2^30 bytes, above the limit of 2^28.
    // Divided by 2048 that is 524288, so a file of 524287 bytes is refused and one of 524288
    // passes. Dividing the image size, rather than multiplying the file size, keeps a large file
    // size from overflowing.
    if (byteCount > imageByteCountUnchecked && byteCount / codecRatioMax > fileSize)
        throw getError(fileName, "error_incomplete_file", getText);
}
} // namespace zyl::AV::IO
