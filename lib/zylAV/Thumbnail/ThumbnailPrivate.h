// What the thumbnail system and its worker thread share: the request records, the
// private record and the cache keys. Private to the two sources of the system.
#pragma once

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
#include <condition_variable>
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

struct InfoRequest
{
    size_t uid = 0;
    Core::FileSystem::FileInfo fileInfo;
    std::shared_ptr<IO::IRead> read;
    std::future<IO::Info> infoFuture;
    std::promise<IO::Info> promise;
};

struct ImageRequest
{
    size_t uid = 0;
    Core::FileSystem::FileInfo fileInfo;
    Image::Size size;
    Image::Type type = Image::Type::None;
    std::shared_ptr<IO::IRead> read;
    std::promise<std::shared_ptr<Image::Image>> promise;
};

//! The key of a file's information: stands for the whole file or sequence.
uint64_t getInfoCacheKey(const Core::FileSystem::FileInfo&);

//! The key of an image answer, from the requested size and type (not those delivered).
uint64_t getImageCacheKey(const Core::FileSystem::FileInfo&, const Image::Size&, Image::Type);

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
    Core::Memory::Cache<unsigned long, std::shared_ptr<Image::Image>> imageCache;
    std::atomic<float> imageCachePercentage{0.F};

    std::atomic<bool> clearCacheRequest{false};
    std::shared_ptr<Core::ValueObserver<bool>> optionsChangedObserver;
    GLFWwindow* glfwWindow = nullptr;
    std::shared_ptr<Core::Time::Timer> statsTimer;
    std::thread thread;
    std::atomic<bool> running{false};

    //! Empties both caches when clearCache() asked for it. Called on the worker before every
    //! cache look-up, not only at the start of a pass, so that a request queued after
    //! clearCache() is never answered from the old entries.
    void clearCachesIfAsked();
};
} // namespace zyl::AV
