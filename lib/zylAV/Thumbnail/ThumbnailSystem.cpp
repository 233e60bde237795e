/*
 * Answers requests for a file's information and for its thumbnail through futures, so that callers
 * never read the file themselves. A call puts a request into a queue under the mutex and wakes the
 * worker thread, which _init() starts and the destructor joins. The key functions build cache keys
 * from a file's name, write time and size, so that a rewritten file misses its old entry, and
 * getFitInfo() works out the size of a thumbnail. Settings, the cache fill and the wish to clear
 * the caches cross between the threads as atomics, without the mutex.
 */
#include <zylAV/Thumbnail/ThumbnailPrivate.h>

#include <zylAV/OpenGL/GL.h>

#include <zylCore/Context.h>
#include <zylCore/Core.h>
#include <zylCore/LogSystem.h>
#include <zylCore/OS.h>
#include <zylCore/ResourceSystem.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>

namespace zyl::AV
{
namespace Thumbnail
{
namespace
{
// Mixes a value into a running hash. The result depends on the order of the calls, so each key has
// to combine its parts in one fixed sequence.
uint64_t combine(uint64_t seed, uint64_t value)
{
    return seed ^ (value + 0x9e3779b9 + (seed << 6) + (seed >> 2));
}

//! The integer part, held to the range of a 16-bit size: a file's pixel aspect ratio
//! can take the product out of range, where a plain cast is undefined.
uint16_t toSize(float value)
{
    // Written as a negated test so that NaN, which fails every comparison, ends up here together
    // with zero and the negative values.
    if (!(value > 0.F))
    {
        return 0;
    }
    // For example 1920 × 2.0 gives 3840, while 40000 × 2.0 is held at 65535.
    return value >= 65535.F ? 65535 : static_cast<uint16_t>(value);
}
} // namespace

FileStamp getFileStamp(const Core::FileSystem::FileInfo& fileInfo)
{
    const auto& sequence = fileInfo.getSequence();
    // A sequence of the frames 10 to 20 is stamped from frame 10, so a change to frame 15 alone
    // leaves the stamp as it was. Single files, and sequences without ranges, are named with the
    // invalid frame.
    const Core::Frame::Number frame =
        Core::FileSystem::FileType::Sequence == fileInfo.getType() && !sequence.ranges.empty()
            ? sequence.ranges.front().min
            : Core::Frame::invalid;
    const std::filesystem::path path(fileInfo.getFileName(frame, true));
    // Asked afresh, not taken from the request's information, which may be older than the
    // file. A missing file has the empty stamp (its request fails as it is read).
    FileStamp out;
    std::error_code error;
    const auto time = std::filesystem::last_write_time(path, error);
    if (!error)
    {
        // The overloads with an error code do not throw. The stamp is filled only when both
        // queries succeed, so a file that vanishes between them gets the empty stamp and not half
        // of one.
        const auto size = std::filesystem::file_size(path, error);
        if (!error)
        {
            out.time = time.time_since_epoch().count();
            out.size = size;
        }
    }
    return out;
}

uint64_t getInfoCacheKey(const Core::FileSystem::FileInfo& fileInfo, const FileStamp& stamp)
{
    const std::string name = fileInfo.getFileName(Core::Frame::invalid, true);
    uint64_t out = combine(0, std::hash<std::string>()(name));
    out = combine(out, static_cast<uint64_t>(stamp.time));
    out = combine(out, stamp.size);
    return out;
}

uint64_t getImageCacheKey(const Core::FileSystem::FileInfo& fileInfo, const FileStamp& stamp,
                          const Image::Size& size, Image::Type type)
{
    // Starts from the information key, so whatever makes the information stale makes the image
    // stale too. Width goes in before height, which keeps 160 × 90 apart from 90 × 160.
    uint64_t out = getInfoCacheKey(fileInfo, stamp);
    out = combine(out, static_cast<uint16_t>(size.w));
    out = combine(out, static_cast<uint16_t>(size.h));
    out = combine(out, combine(0, static_cast<uint64_t>(type)));
    return out;
}

uint16_t getSquareWidth(const Image::Info& info)
{
    return toSize(static_cast<float>(info.size.w) * info.pixelAspectRatio);
}

// Fits the source inside the requested box and keeps its shape. A 1920 × 1080 source with square
// pixels has the aspect 1.78; asked for 100 × 100 (aspect 1) it takes the second branch and gives
// 100 × 56. A 1080 × 1920 source (0.56) takes the first and gives 56 × 100.
Image::Info getFitInfo(const Image::Info& source, const Image::Size& size, Image::Type type)
{
    const uint16_t w = getSquareWidth(source);
    const uint16_t h = source.size.h;
    // A source or request without height counts as square, which avoids a division by zero.
    const float sourceAspect = h > 0 ? static_cast<float>(w) / static_cast<float>(h) : 1.F;
    const float aspect = size.h > 0 ? static_cast<float>(size.w) / static_cast<float>(size.h) : 1.F;
    Image::Info out;
    if (aspect > sourceAspect)
    {
        out.size.w = toSize(sourceAspect * static_cast<float>(size.h));
        out.size.h = size.h;
    }
    else
    {
        out.size.w = size.w;
        out.size.h = toSize(static_cast<float>(size.w) / sourceAspect);
    }
    // A very wide or tall source fits to less than a pixel across: an empty frame
    // buffer cannot be made, so a side is never narrower than one pixel.
    out.size.w = std::max<uint16_t>(out.size.w, 1);
    out.size.h = std::max<uint16_t>(out.size.h, 1);
    out.type = Image::Type::None == type ? source.type : type;
    return out;
}
} // namespace Thumbnail

ThumbnailError::ThumbnailError(const std::string& message) : std::runtime_error(message) {}

ThumbnailSystem::InfoFuture::InfoFuture() {}

// Moves out of the caller's future, which is left without a state.
ThumbnailSystem::InfoFuture::InfoFuture(std::future<IO::Info>& future, size_t uid)
    : future(std::move(future)), uid(uid)
{
}

ThumbnailSystem::ImageFuture::ImageFuture() {}

ThumbnailSystem::ImageFuture::ImageFuture(std::future<std::shared_ptr<Image::Image>>& future, size_t uid)
    : future(std::move(future)), uid(uid)
{
}

ThumbnailSystem::ThumbnailSystem() : _p(new Private) {}

ThumbnailSystem::~ThumbnailSystem()
{
    // Must come before the join, as the flag and the wake-up are what tell the worker to end.
    _p->running = false;
    _p->requestCV.notify_one();
    // There is no thread to join when _init() threw before starting it. The pending lists and the
    // window are touched only after this point, because until then the worker may be using them.
    if (_p->thread.joinable())
    {
        _p->thread.join();
    }
    // Their requests end unanswered; a reader still reading a file that does not answer must
    // not hold the shut-down.
    for (auto& i : _p->pendingInfoRequests)
    {
        _p->reaper.add(std::move(i.read));
    }
    for (auto& i : _p->pendingImageRequests)
    {
        _p->reaper.add(std::move(i.read));
    }
    if (_p->glfwWindow)
    {
        glfwDestroyWindow(_p->glfwWindow);
        _p->glfwWindow = nullptr;
    }
}

void ThumbnailSystem::_init(const std::shared_ptr<Core::Context>& context)
{
    ISystem::_init("zyl::AV::ThumbnailSystem", context);
    auto& p = *_p;

    // Fetched before the window is made, since the error thrown below takes its text from here.
    p.textSystem = context->getSystemT<Core::TextSystem>();
    p.io = context->getSystemT<IO::System>();
    ZYL_ASSERT(p.io);
    addDependency(p.io);

    p.infoCache.setMax(Thumbnail::cacheMax);
    p.imageCache.setMax(Thumbnail::cacheMax);
    p.infoCachePercentage = 0.F;
    p.imageCachePercentage = 0.F;
    p.clearCacheRequest = false;

    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    // Set both ways: the hints outlive the window that another system asked them for.
    glfwWindowHint(GLFW_OPENGL_DEBUG_CONTEXT,
                   Core::OS::getIntEnv("ZYL_OPENGL_DEBUG") != 0 ? GLFW_TRUE : GLFW_FALSE);
    // Never shown: it exists for its OpenGL context. It is created here and not on the worker
    // because GLFW allows window creation on the main thread only. The last argument is null, so
    // the context shares no objects with another one.
    p.glfwWindow = glfwCreateWindow(100, 100, context->getName().c_str(), nullptr, nullptr);
    if (!p.glfwWindow)
    {
        throw ThumbnailError(p.textSystem->getText("error_glfw_window_creation"));
    }

    // The system owns the timer and the observer, so a strong pointer in their callbacks would
    // form a cycle and keep the system alive for good.
    const std::weak_ptr<ThumbnailSystem> weak = std::static_pointer_cast<ThumbnailSystem>(shared_from_this());
    p.statsTimer = Core::Time::createRepeatingTimer(
        context, Core::Time::TimerValue::Slow, weak,
        [](ThumbnailSystem& system)
        {
            std::stringstream ss;
            ss << "Info cache: " << system._p->infoCachePercentage.load() << "%\n"
               << "Image cache: " << system._p->imageCachePercentage.load() << "%";
            system._log(ss.str());
        });

    const auto logSystem = context->getSystemT<Core::LogSystem>();
    const auto resourceSystem = context->getSystemT<Core::ResourceSystem>();

    // Set before the thread starts, so that the worker cannot find the flag still false. The
    // thread gets a plain pointer to this object, which is why the destructor has to join it.
    p.running = true;
    p.thread = std::thread(&ThumbnailSystem::_run, this, resourceSystem, logSystem);

    // Cached answers were read under the old I/O options, so a change of the options discards
    // them.
    p.optionsChangedObserver = Core::ValueObserver<bool>::create(p.io->observeOptionsChanged(),
                                                                 [weak](bool value)
                                                                 {
                                                                     if (value)
                                                                     {
                                                                         if (auto system = weak.lock())
                                                                         {
                                                                             system->clearCache();
                                                                         }
                                                                     }
                                                                 });
}

std::shared_ptr<ThumbnailSystem> ThumbnailSystem::create(const std::shared_ptr<Core::Context>& context)
{
    // The shared pointer has to exist before _init() runs, which calls shared_from_this().
    auto out = std::shared_ptr<ThumbnailSystem>(new ThumbnailSystem);
    out->_init(context);
    return out;
}

namespace
{
//! Queues a new request with a fresh id and wakes the worker; returns the caller's side.
template <typename Future, typename Request>
Future enqueue(Request& request, std::mutex& mutex, std::list<Request>& requests, std::condition_variable& cv)
{
    request.uid = Core::createUID();
    // Taken while the promise is still here: the push below moves it into the queue, where the
    // worker may pick it up at once.
    auto future = request.promise.get_future();
    const size_t uid = request.uid;
    {
        std::lock_guard<std::mutex> lock(mutex);
        requests.push_back(std::move(request));
    }
    // Notified after the lock is released, so the woken worker does not run straight into a held
    // mutex.
    cv.notify_one();
    return Future(future, uid);
}
} // namespace

ThumbnailSystem::InfoFuture ThumbnailSystem::getInfo(const Core::FileSystem::FileInfo& fileInfo)
{
    Thumbnail::InfoRequest request;
    request.fileInfo = fileInfo;
    return enqueue<InfoFuture>(request, _p->mutex, _p->infoRequests, _p->requestCV);
}

ThumbnailSystem::ImageFuture ThumbnailSystem::getImage(const Core::FileSystem::FileInfo& fileInfo,
                                                       const Image::Size& size, Image::Type type)
{
    Thumbnail::ImageRequest request;
    request.fileInfo = fileInfo;
    request.size = size;
    request.type = type;
    return enqueue<ImageFuture>(request, _p->mutex, _p->imageRequests, _p->requestCV);
}

namespace
{
//! Removes the last queued request with the id; destroying it breaks its promise.
template <typename T> void cancel(std::list<T>& requests, size_t uid)
{
    for (auto i = requests.rbegin(); i != requests.rend(); ++i)
    {
        if (i->uid == uid)
        {
            // A reverse iterator's base() is the element after the one it refers to, so the
            // iterator is advanced by one first to make base() the match itself.
            requests.erase(std::next(i).base());
            break;
        }
    }
}
} // namespace

// Searches only the queue. A request that the worker has already moved to its pending list is not
// found, and the call then does nothing.
void ThumbnailSystem::cancelInfo(size_t uid)
{
    std::lock_guard<std::mutex> lock(_p->mutex);
    cancel(_p->infoRequests, uid);
}

void ThumbnailSystem::cancelImage(size_t uid)
{
    std::lock_guard<std::mutex> lock(_p->mutex);
    cancel(_p->imageRequests, uid);
}

float ThumbnailSystem::getInfoCachePercentage() const
{
    return _p->infoCachePercentage;
}

float ThumbnailSystem::getImageCachePercentage() const
{
    return _p->imageCachePercentage;
}

void ThumbnailSystem::clearCache()
{
    // Only raises a flag, as the caches belong to the worker and have no lock. The old entries
    // stay in memory until the worker acts on it, and this call does not wake it.
    _p->clearCacheRequest = true;
}

size_t ThumbnailSystem::getImageCacheMaxBytes() const
{
    // The value last asked for, which the worker may not have applied yet.
    return _p->imageCacheMaxBytes;
}

void ThumbnailSystem::setImageCacheMaxBytes(size_t value)
{
    // The worker takes it at the start of its next pass.
    _p->imageCacheMaxBytes = value;
}

std::chrono::milliseconds ThumbnailSystem::getRequestTimeout() const
{
    return std::chrono::milliseconds(_p->requestTimeout.load());
}

void ThumbnailSystem::setRequestTimeout(std::chrono::milliseconds value)
{
    // Kept as a bare count of milliseconds, so that the worker can read it as an atomic integer;
    // ten seconds are stored as 10000.
    _p->requestTimeout = value.count();
}
} // namespace zyl::AV
