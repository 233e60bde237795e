// What the thumbnail system and its worker thread share: the request records, the
// private record and the cache keys. Private to the two sources of the system.
#pragma once

#include <zylAV/Thumbnail/ReaderReaper.h>
#include <zylAV/Thumbnail/ThumbnailSystem.h>

#include <zylAV/IO/IIO.h>
#include <zylAV/IO/System.h>
#include <zylAV/Image/Image.h>

#include <zylCore/Cache.h>
#include <zylCore/FileInfo.h>
#include <zylCore/TextSystem.h>
#include <zylCore/Timer.h>
#include <zylCore/ValueObserver.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

struct GLFWwindow;

namespace zyl::AV
{
namespace Thumbnail
{
//! The most requests of one kind that the worker serves at once, each with a reader open.
const size_t pendingMax = 4;

const size_t cacheMax = 1000;

//! The most bytes of pixels that the image cache keeps unless told otherwise: a few thousand
//! thumbnails of a browser's size, some sixty of a megapixel, within a laptop's means.
const size_t imageCacheMaxBytesDefault = size_t(256) << 20;

//! How long a request waits for its file unless told otherwise.
const std::chrono::milliseconds requestTimeoutDefault(10000);

//! How long the shut-down waits for the readers still open to end; one held up longer (by a hung
//! network mount) is left to end on its own.
const std::chrono::milliseconds readerEndWait(1000);

//! How a worker opens the reader of a file.
using ReadFunction =
    std::function<std::shared_ptr<IO::IRead>(const Core::FileSystem::FileInfo&, const IO::ReadOptions&)>;

//! For tests: while it is set, the workers open their readers with it in place of the media I/O
//! system, so that a test can hold a file's reading where it wants.
void setReadForTesting(const ReadFunction&);

struct InfoRequest
{
    size_t uid = 0;
    Core::FileSystem::FileInfo fileInfo;
    //! Taken before the file is read, so that a change made while it is read is noticed.
    uint64_t cacheKey = 0;
    std::shared_ptr<IO::IRead> read;
    std::future<IO::Info> infoFuture;
    std::promise<IO::Info> promise;
    //! When the worker opened the reader.
    std::chrono::steady_clock::time_point taken;
};

struct ImageRequest
{
    size_t uid = 0;
    Core::FileSystem::FileInfo fileInfo;
    Image::Size size;
    Image::Type type = Image::Type::None;
    uint64_t cacheKey = 0;
    std::shared_ptr<IO::IRead> read;
    //! Waited for in the passes, not at once: a file that is slow to open holds back no other.
    std::future<IO::Info> infoFuture;
    std::promise<std::shared_ptr<Image::Image>> promise;
    std::chrono::steady_clock::time_point taken;
};

//! When the file that the answers are read from was last written, and its size: a file
//! written again under the same name (a frame rendered anew) is read again.
struct FileStamp
{
    int64_t time = 0; //!< In the file system's own steps (nanoseconds here); 0 when missing
    uint64_t size = 0;
};

//! The stamp of the file, or of a sequence's first frame, which is all that the
//! information and the thumbnail of a sequence are read from.
FileStamp getFileStamp(const Core::FileSystem::FileInfo&);

//! The key of a file's information: the name that stands for the whole file or sequence,
//! and the stamp.
uint64_t getInfoCacheKey(const Core::FileSystem::FileInfo&, const FileStamp&);

//! The key of an image answer, from the requested size and type (not those delivered).
uint64_t getImageCacheKey(const Core::FileSystem::FileInfo&, const FileStamp&, const Image::Size&,
                          Image::Type);

//! The width of the source in square pixels.
uint16_t getSquareWidth(const Image::Info&);

//! The size and type of a thumbnail of the source for the requested size and type.
Image::Info getFitInfo(const Image::Info& source, const Image::Size&, Image::Type);
} // namespace Thumbnail

struct ThumbnailSystem::Private
{
    std::shared_ptr<Core::TextSystem> textSystem;
    std::shared_ptr<IO::System> io;

    std::list<Thumbnail::InfoRequest> infoRequests;
    std::list<Thumbnail::ImageRequest> imageRequests;
    std::condition_variable requestCV;
    std::mutex mutex;

    // The worker's alone.
    std::list<Thumbnail::InfoRequest> pendingInfoRequests;
    std::list<Thumbnail::ImageRequest> pendingImageRequests;
    Core::Memory::Cache<unsigned long, IO::Info> infoCache;
    std::atomic<float> infoCachePercentage{0.F};
    //! Bounded in entries and in the bytes of the pixels.
    Core::Memory::Cache<unsigned long, std::shared_ptr<Image::Image>> imageCache;
    std::atomic<float> imageCachePercentage{0.F};
    std::atomic<size_t> imageCacheMaxBytes{Thumbnail::imageCacheMaxBytesDefault};
    //! The bytes that the image cache let go of since the memory was last given back.
    size_t imageCacheFreed = 0;
    std::atomic<int64_t> requestTimeout{Thumbnail::requestTimeoutDefault.count()};

    std::atomic<bool> clearCacheRequest{false};
    std::shared_ptr<Core::ValueObserver<bool>> optionsChangedObserver;
    GLFWwindow* glfwWindow = nullptr;
    std::shared_ptr<Core::Time::Timer> statsTimer;
    //! Every reader that the worker is done with, so that none is destroyed on the worker.
    //! Declared before the thread so that, in the destruction, it ends after it.
    Thumbnail::ReaderReaper reaper{Thumbnail::readerEndWait};
    std::thread thread;
    std::atomic<bool> running{false};
    //! Why the worker's OpenGL context cannot be used, when it cannot: the worker goes on
    //! answering, and fails with it each request that needs a conversion.
    std::exception_ptr glError;

    //! Empties both caches when clearCache() asked for it. Called on the worker before every
    //! cache look-up, not only at the start of a pass, so that a request queued after
    //! clearCache() is never answered from the old entries.
    void clearCachesIfAsked();

    //! Takes the maximum of the image cache in bytes, publishes the fill (the larger of the shares
    //! of entries and of bytes) and gives the memory that the cache let go of back to the system.
    //! Called after every change of the image cache.
    void updateImageCache(size_t costBefore, size_t costAdded = 0);

    //! The reader of the file, opened as every thumbnail request opens one.
    std::shared_ptr<IO::IRead> read(const Core::FileSystem::FileInfo&) const;
};
} // namespace zyl::AV
