// The worker thread of the thumbnail system and its two request handlers.
#include <zylAV/Thumbnail/ThumbnailPrivate.h>

#include <zylAV/Image/Convert.h>
#include <zylAV/OpenGL/GL.h>
#include <zylAV/OpenGL/OffscreenBuffer.h>

#include <zylCore/LogSystem.h>
#include <zylCore/ResourceSystem.h>
#include <zylCore/StringFormat.h>
#include <zylCore/TextSystem.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <functional>
#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zyl::AV
{
namespace
{
const std::string logPrefix = "zyl::AV::ThumbnailSystem";

IO::ReadOptions getReadOptions()
{
    IO::ReadOptions out;
    out.videoQueueSize = 1;
    out.audioQueueSize = 30;
    out.layer = 0;
    // Only pictures are taken: the sound of a movie is neither decoded nor waited for.
    out.streams = IO::ReadStreams::Video;
    return out;
}
} // namespace

namespace
{
std::mutex readForTestingMutex;
Thumbnail::ReadFunction readForTesting;

//! After how many bytes let go of the memory is given back: not for every thumbnail.
const size_t trimBytes = size_t(32) << 20;
} // namespace

void Thumbnail::setReadForTesting(const ReadFunction& value)
{
    std::lock_guard<std::mutex> lock(readForTestingMutex);
    readForTesting = value;
}

std::shared_ptr<IO::IRead> ThumbnailSystem::Private::read(const Core::FileSystem::FileInfo& fileInfo) const
{
    Thumbnail::ReadFunction function;
    {
        std::lock_guard<std::mutex> lock(readForTestingMutex);
        function = readForTesting;
    }
    return function ? function(fileInfo, getReadOptions()) : io->read(fileInfo, getReadOptions());
}

void ThumbnailSystem::Private::clearCachesIfAsked()
{
    if (clearCacheRequest.exchange(false))
    {
        infoCache.clear();
        infoCachePercentage = 0.F;
        const size_t cost = imageCache.getCost();
        imageCache.clear();
        updateImageCache(cost);
    }
}

void ThumbnailSystem::Private::updateImageCache(size_t costBefore, size_t costAdded)
{
    imageCache.setMaxCost(imageCacheMaxBytes);
    const size_t cost = imageCache.getCost();
    const size_t maxCost = imageCache.getMaxCost();
    imageCachePercentage =
        std::max(imageCache.getPercentageUsed(),
                 maxCost > 0 ? static_cast<float>(static_cast<double>(cost) / maxCost * 100.0)
                             : (cost > 0 ? 100.F : 0.F));
    // The pixels of a released thumbnail lie in the heap of this thread, which the C library
    // keeps for later allocations; without this the memory of an evicted cache would stay with
    // the process.
    imageCacheFreed += costBefore + costAdded > cost ? costBefore + costAdded - cost : 0;
    if (imageCacheFreed >= trimBytes)
    {
        imageCacheFreed = 0;
#if defined(__GLIBC__)
        ::malloc_trim(0);
#endif
    }
}

void ThumbnailSystem::_run(const std::shared_ptr<Core::ResourceSystem>& resourceSystem,
                           const std::shared_ptr<Core::LogSystem>& logSystem)
{
    auto& p = *_p;
    std::shared_ptr<Image::Convert> convert;
    try
    {
        // Without OpenGL the worker still answers: information needs none, nor do images
        // delivered as they were read.
        try
        {
            glfwMakeContextCurrent(p.glfwWindow);
            if (!OpenGL::loadEntryPoints())
            {
                throw ThumbnailError(p.textSystem->getText("error_glad_init"));
            }
        }
        catch (const std::exception& e)
        {
            logSystem->log(logPrefix, e.what(), Core::LogLevel::Error);
            p.glError = std::current_exception();
        }

        // A new request wakes the worker at once; a reader that delivers does not, so while
        // requests are pending the worker looks again soon, at first after a millisecond and
        // then less often the longer nothing arrives, up to the idle wait. An answer thus
        // comes within about twice the time the file takes to read, and a reader that never
        // delivers costs a few passes a second.
        const std::chrono::milliseconds idleTimeout(Core::Time::getValue(Core::Time::TimerValue::Fast));
        const std::chrono::milliseconds pendingTimeoutMin(1);
        std::chrono::milliseconds pendingTimeout = pendingTimeoutMin;
        while (p.running)
        {
            p.clearCachesIfAsked();
            if (p.imageCache.getMaxCost() != p.imageCacheMaxBytes)
            {
                p.updateImageCache(p.imageCache.getCost());
            }

            bool infoWork = !p.pendingInfoRequests.empty();
            bool imageWork = !p.pendingImageRequests.empty();
            const size_t pendingBefore = p.pendingInfoRequests.size() + p.pendingImageRequests.size();
            const auto timeout = infoWork || imageWork ? pendingTimeout : idleTimeout;
            bool queued = false;
            {
                std::unique_lock<std::mutex> lock(p.mutex);
                // The destructor's wake-up ends the wait early so that shut-down is quick.
                if (p.requestCV.wait_for(
                        lock, timeout,
                        [&p] { return !p.infoRequests.empty() || !p.imageRequests.empty() || !p.running; }))
                {
                    queued = !p.infoRequests.empty() || !p.imageRequests.empty();
                    infoWork |= !p.infoRequests.empty();
                    imageWork |= !p.imageRequests.empty();
                }
            }
            if (infoWork)
            {
                _handleInfoRequests();
            }
            if (imageWork)
            {
                _handleImageRequests(convert, resourceSystem);
            }
            const size_t pendingAfter = p.pendingInfoRequests.size() + p.pendingImageRequests.size();
            pendingTimeout = queued || pendingAfter != pendingBefore
                                 ? pendingTimeoutMin
                                 : std::min(pendingTimeout * 2, idleTimeout);
        }
    }
    catch (const std::exception& e)
    {
        logSystem->log(logPrefix, e.what(), Core::LogLevel::Error);
    }
    // The converter owns names of this thread's context, and the window is destroyed on the
    // main thread once no thread has its context current.
    convert.reset();
    glfwMakeContextCurrent(nullptr);
}

namespace
{
//! Hands the exception (by default the one being handled) to the promise; a failure to do so
//! is logged.
template <typename T>
void setException(std::promise<T>& promise, const std::function<void(const std::string&)>& log,
                  const std::exception_ptr& error = std::current_exception())
{
    try
    {
        promise.set_exception(error);
    }
    catch (const std::exception& e)
    {
        log(e.what());
    }
}

//! Moves the front request out of the queue, unless too many are pending or none is queued.
template <typename T>
bool takeRequest(std::mutex& mutex, std::list<T>& queued, const std::list<T>& pending, T& out)
{
    if (pending.size() >= Thumbnail::pendingMax)
    {
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (queued.empty())
    {
        return false;
    }
    out = std::move(queued.front());
    queued.pop_front();
    return true;
}
} // namespace

void ThumbnailSystem::_handleInfoRequests()
{
    auto& p = *_p;
    const auto logError = [this](const std::string& text) { _log(text, Core::LogLevel::Error); };

    Thumbnail::InfoRequest request;
    while (takeRequest(p.mutex, p.infoRequests, p.pendingInfoRequests, request))
    {
        p.clearCachesIfAsked();
        request.cacheKey =
            Thumbnail::getInfoCacheKey(request.fileInfo, Thumbnail::getFileStamp(request.fileInfo));
        IO::Info info;
        if (p.infoCache.get(request.cacheKey, info))
        {
            request.promise.set_value(info);
            continue;
        }
        try
        {
            request.read = p.read(request.fileInfo);
            request.infoFuture = request.read->getInfo();
            request.taken = std::chrono::steady_clock::now();
            p.pendingInfoRequests.push_back(std::move(request));
        }
        catch (const std::exception&)
        {
            setException(request.promise, logError);
            p.reaper.add(std::move(request.read));
        }
        request = Thumbnail::InfoRequest();
    }

    const auto now = std::chrono::steady_clock::now();
    const std::chrono::milliseconds timeout(p.requestTimeout.load());
    for (auto i = p.pendingInfoRequests.begin(); i != p.pendingInfoRequests.end();)
    {
        if (i->infoFuture.valid() &&
            i->infoFuture.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        {
            if (now - i->taken < timeout)
            {
                ++i;
                continue;
            }
            setException(i->promise, logError, _getTimeoutError(i->fileInfo));
        }
        else
        {
            try
            {
                const IO::Info info = i->infoFuture.get();
                p.infoCache.add(i->cacheKey, info);
                p.infoCachePercentage = p.infoCache.getPercentageUsed();
                i->promise.set_value(info);
            }
            catch (const std::exception&)
            {
                setException(i->promise, logError);
            }
        }
        p.reaper.add(std::move(i->read));
        i = p.pendingInfoRequests.erase(i);
    }
}

void ThumbnailSystem::_handleImageRequests(std::shared_ptr<Image::Convert>& convert,
                                           const std::shared_ptr<Core::ResourceSystem>& resourceSystem)
{
    auto& p = *_p;
    const auto logError = [this](const std::string& text) { _log(text, Core::LogLevel::Error); };

    Thumbnail::ImageRequest request;
    while (takeRequest(p.mutex, p.imageRequests, p.pendingImageRequests, request))
    {
        p.clearCachesIfAsked();
        request.cacheKey = Thumbnail::getImageCacheKey(
            request.fileInfo, Thumbnail::getFileStamp(request.fileInfo), request.size, request.type);
        std::shared_ptr<Image::Image> image;
        if (p.imageCache.get(request.cacheKey, image) && image)
        {
            request.promise.set_value(image);
            continue;
        }
        try
        {
            request.read = p.read(request.fileInfo);
            request.infoFuture = request.read->getInfo();
            request.taken = std::chrono::steady_clock::now();
            p.pendingImageRequests.push_back(std::move(request));
        }
        catch (const std::exception&)
        {
            setException(request.promise, logError);
            p.reaper.add(std::move(request.read));
        }
        request = Thumbnail::ImageRequest();
    }

    // Every request leaves the list through here, its promise kept.
    const auto answered = [&p](std::list<Thumbnail::ImageRequest>::iterator i)
    {
        p.reaper.add(std::move(i->read));
        return p.pendingImageRequests.erase(i);
    };
    const auto now = std::chrono::steady_clock::now();
    const std::chrono::milliseconds timeout(p.requestTimeout.load());
    for (auto i = p.pendingImageRequests.begin(); i != p.pendingImageRequests.end();)
    {
        const bool late = now - i->taken >= timeout;
        if (i->infoFuture.valid())
        {
            if (i->infoFuture.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            {
                if (late)
                {
                    setException(i->promise, logError, _getTimeoutError(i->fileInfo));
                    i = answered(i);
                }
                else
                {
                    ++i;
                }
                continue;
            }
            try
            {
                // A file without images (sound alone) has no thumbnail.
                if (i->infoFuture.get().video.empty())
                {
                    i->promise.set_value(nullptr);
                    i = answered(i);
                    continue;
                }
            }
            catch (const std::exception&)
            {
                setException(i->promise, logError);
                i = answered(i);
                continue;
            }
        }

        bool hasFrame = false;
        bool finished = false;
        std::shared_ptr<Image::Image> source;
        std::exception_ptr frameError;
        {
            std::lock_guard<std::mutex> lock(i->read->getMutex());
            auto& queue = i->read->getVideoQueue();
            if (queue.hasFrames())
            {
                hasFrame = true;
                source = queue.getFrame().image;
                frameError = queue.getFrame().error;
            }
            finished = queue.isFinished();
        }
        if (!source)
        {
            // A frame without an image is one the reader could not read (it has logged why);
            // no later frame would take its place, so it ends the request with the reader's
            // error, the answer the caller would have had reading the file itself. A finished
            // queue without a frame is a file without images.
            if (hasFrame || finished)
            {
                if (frameError)
                {
                    setException(i->promise, logError, frameError);
                }
                else
                {
                    i->promise.set_value(nullptr);
                }
                i = answered(i);
            }
            else if (late)
            {
                setException(i->promise, logError, _getTimeoutError(i->fileInfo));
                i = answered(i);
            }
            else
            {
                ++i;
            }
            continue;
        }
        const Image::Info& sourceInfo = source->getInfo();
        const bool convertSource = Thumbnail::getSquareWidth(sourceInfo) != i->size.w ||
                                   sourceInfo.size.h != i->size.h || Image::Type::None != i->type;
        try
        {
            // Made for the first thumbnail that needs it: compiling its shaders costs every
            // program start-up time, and most never ask for one. When it cannot be made (its
            // shaders are missing, say), the request fails with the reason, and the next
            // conversion tries again.
            if (convertSource && !convert)
            {
                if (p.glError)
                {
                    std::rethrow_exception(p.glError);
                }
                convert = Image::Convert::create(resourceSystem);
            }
            std::shared_ptr<Image::Image> out;
            if (!convertSource)
            {
                out = source;
            }
            else
            {
                const Image::Info info = Thumbnail::getFitInfo(sourceInfo, i->size, i->type);
                out = Image::Image::create(info);
                out->setPluginName(source->getPluginName());
                out->setTags(source->getTags());
                convert->process(*source, info, *out);
            }
            const size_t cost = p.imageCache.getCost();
            p.imageCache.add(i->cacheKey, out, out->getDataByteCount());
            p.updateImageCache(cost, out->getDataByteCount());
            i->promise.set_value(out);
        }
        catch (const OpenGL::OffscreenBufferError& e)
        {
            // The buffer, having no texts, names only its key (a size beyond the driver's).
            try
            {
                throw ThumbnailError(Core::String::Format("{0}: {1}")
                                         .arg(i->fileInfo.getFileName())
                                         .arg(p.textSystem->getText(e.what())));
            }
            catch (const std::exception&)
            {
                setException(i->promise, logError);
            }
        }
        catch (const std::exception&)
        {
            setException(i->promise, logError);
        }
        i = answered(i);
    }
}

std::exception_ptr ThumbnailSystem::_getTimeoutError(const Core::FileSystem::FileInfo& fileInfo) const
{
    return std::make_exception_ptr(
        ThumbnailError(Core::String::Format("{0}: {1}")
                           .arg(fileInfo.getFileName())
                           .arg(_p->textSystem->getText("error_thumbnail_timeout"))));
}
} // namespace zyl::AV
