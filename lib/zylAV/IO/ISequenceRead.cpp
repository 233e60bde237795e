#include <zylAV/IO/ISequenceRead.h>

#include <zylAV/IO/ReadsAtOnce.h>
#include <zylAV/IO/TaskThreads.h>

#include <zylAV/Image/Image.h>
#include <zylAV/Image/Pool.h>

#include <zylCore/LogSystem.h>
#include <zylCore/TextSystem.h>
#include <zylCore/Timer.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <list>
#include <set>
#include <thread>

#include <time.h>

namespace zyl::AV::IO
{
namespace
{
int64_t getSize(const Core::Frame::Sequence& sequence)
{
    int64_t out = 0;
    for (const auto& i : sequence.ranges)
    {
        out += std::abs(i.max - i.min) + 1;
    }
    return out;
}

//! The frame of a position, or the invalid frame past the end.
int64_t getFrame(const Core::Frame::Sequence& sequence, int64_t position)
{
    for (const auto& i : sequence.ranges)
    {
        const int64_t n = i.max - i.min + 1;
        if (position < n)
        {
            return i.min + position;
        }
        position -= n;
    }
    return Core::Frame::invalid;
}

//! The phase of the reads that tell nothing to the reads-at-once decision: those made while not
//! playing, or with the cache on.
const size_t notMeasured = SIZE_MAX;

//! How long a reader that starts no read is left before its pool is trimmed, and how many
//! released buffers it keeps then.
const std::chrono::seconds idleTime(1);
const size_t idleFreeCount = 1;

//! The processor time of the calling thread.
std::chrono::nanoseconds getThreadCPU()
{
    timespec value{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &value);
    return std::chrono::seconds(value.tv_sec) + std::chrono::nanoseconds(value.tv_nsec);
}

//! The time that the calling thread was ready to run but waited for a core, from the kernel's
//! scheduler statistics; 0 where it keeps none.
std::chrono::nanoseconds getThreadReady()
{
    unsigned long long running = 0;
    unsigned long long waiting = 0;
    if (FILE* f = std::fopen("/proc/thread-self/schedstat", "r"))
    {
        if (std::fscanf(f, "%llu %llu", &running, &waiting) != 2)
        {
            waiting = 0;
        }
        std::fclose(f);
    }
    return std::chrono::nanoseconds(static_cast<std::chrono::nanoseconds::rep>(waiting));
}

size_t getFrameByteCount(const Image::Info& info)
{
    size_t scanline = info.size.w * Image::getByteCount(info.type);
    const size_t alignment = info.layout.alignment > 1 ? info.layout.alignment : 1;
    if (scanline % alignment != 0)
    {
        scanline += alignment - scanline % alignment;
    }
    return info.size.h * scanline;
}
} // namespace

struct ISequenceRead::Private
{
    int64_t frame = Core::Frame::invalid;
    std::promise<Info> infoPromise;
    bool hasInfo = false;
    Info info;
    std::list<std::future<Future>> cacheFutures;
    std::set<int64_t> cachePending;
    // Reads started for the queue before it has room, in playback order, each with its
    // position; `frame` is already past them. `aheadPlaying` holds the settings they were
    // started with.
    std::list<std::pair<int64_t, std::future<Future>>> aheadFutures;
    Playing aheadPlaying;
    Direction direction = Direction::Forward;
    int64_t seekFrame = Core::Frame::invalid;
    std::thread thread;
    std::atomic<bool> running;
    std::atomic<bool> readFinished{false};
    std::chrono::steady_clock::time_point cacheTimer;
    // Made with the reader and gone in _finish, once every read has been waited for.
    std::unique_ptr<TaskThreads> readThreads = std::make_unique<TaskThreads>();
    ReadsAtOnce readsAtOnce;
    // When the last read was started, and whether the pool was trimmed since. Used by the
    // reader's thread only.
    std::chrono::steady_clock::time_point lastRead = std::chrono::steady_clock::now();
    bool poolTrimmed = false;
    // The phase of the reads-at-once decision that the reads of this pass run in.
    size_t readPhase = notMeasured;
};

ISequenceRead::ISequenceRead() : _p(new Private)
{
    _p->running = false;
}

ISequenceRead::~ISequenceRead() {}

void ISequenceRead::_init(const Core::FileSystem::FileInfo& fileInfo, const ReadOptions& options,
                          const std::shared_ptr<Core::TextSystem>& textSystem,
                          const std::shared_ptr<Core::ResourceSystem>& resourceSystem,
                          const std::shared_ptr<Core::LogSystem>& logSystem)
{
    IRead::_init(fileInfo, options, textSystem, resourceSystem, logSystem);
    _speed = Core::Time::Speed();
    _p->running = true;
    _p->thread = std::thread(&ISequenceRead::_run, this);
}

bool ISequenceRead::isRunning() const
{
    return _p->running;
}

std::future<Info> ISequenceRead::getInfo()
{
    return _p->infoPromise.get_future();
}

void ISequenceRead::seek(int64_t position, Direction direction)
{
    {
        // The queue stops being finished at once: a user that looks right after the seek must not
        // take the end of the old position for the end of the new one. Frames of the old position
        // that are still being read are not queued (_isSeekWaiting).
        std::lock_guard<std::mutex> lock(_mutex);
        _p->seekFrame = position;
        _direction = direction;
        _videoQueue.clearFrames();
        _videoQueue.setFinished(false);
    }
    _queueCV.notify_one();
}

bool ISequenceRead::hasCache() const
{
    return true;
}

void ISequenceRead::_finish()
{
    _p->running = false;
    if (_p->thread.joinable())
    {
        _p->thread.join();
    }
    // No read task may call into a reader that is being destroyed.
    for (auto& i : _p->cacheFutures)
    {
        if (i.valid())
        {
            i.wait();
        }
    }
    for (auto& i : _p->aheadFutures)
    {
        if (i.second.valid())
        {
            i.second.wait();
        }
    }
    _p->aheadFutures.clear();
    _p->cacheFutures.clear();
    _p->cachePending.clear();
    _p->readThreads.reset();
}

bool ISequenceRead::_hasWork() const
{
    return (_videoQueue.getFrameCount() < _videoQueue.getMax() && !_videoQueue.isFinished()) ||
           _direction != _p->direction || _p->seekFrame != Core::Frame::invalid ||
           (_p->readFinished && !_p->aheadFutures.empty());
}

bool ISequenceRead::_isSeekWaiting() const
{
    return _p->seekFrame != Core::Frame::invalid || _direction != _p->direction;
}

size_t ISequenceRead::_getQueueCount(size_t value) const
{
    const size_t count = _videoQueue.getFrameCount();
    const size_t max = _videoQueue.getMax();
    return std::min(value, max > count ? max - count : 0);
}

std::string ISequenceRead::_getFileName(int64_t position) const
{
    return _fileInfo.getFileName(getFrame(_sequence, position), true);
}

int64_t ISequenceRead::_step(int64_t position, const Playing& playing) const
{
    const int64_t size = getSize(_sequence);
    // Outside the sequence the stream has ended, however far outside it lies.
    if (position < 0 || position >= size)
    {
        return position;
    }
    // Playback keeps to the in/out points when they are enabled: it wraps at them with loop, and
    // ends there without.
    const auto bounds = Cache::getBounds(static_cast<size_t>(size), playing.inOutPoints);
    if (Direction::Forward == _p->direction)
    {
        if (position < bounds.max)
        {
            return position + 1;
        }
        return playing.loop ? bounds.min : size;
    }
    if (position > bounds.min)
    {
        return position - 1;
    }
    return playing.loop ? bounds.max : -1;
}

std::future<ISequenceRead::Future> ISequenceRead::_getFuture(int64_t position, const std::string& fileName,
                                                             bool measured)
{
    const size_t phase = measured ? _p->readPhase : notMeasured;
    _p->lastRead = std::chrono::steady_clock::now();
    _p->poolTrimmed = false;
    const auto logError = [this, fileName](const std::string& error)
    {
        if (_logSystem)
        {
            _logSystem->log("zyl::AV::ISequenceRead", getFileErrorText(fileName, error),
                            Core::LogLevel::Error);
        }
    };
    auto promise = std::make_shared<std::promise<Future>>();
    auto out = promise->get_future();
    try
    {
        // Never deferred: a deferred read would only run when waited for, and the cache never
        // waits for its reads.
        _p->readThreads->run(
            [this, position, fileName, logError, promise, phase]
            {
                Future result;
                result.frame = position;
                try
                {
                    ReadsAtOnce::Read read;
                    read.start = std::chrono::steady_clock::now();
                    const auto startCPU = getThreadCPU();
                    const auto startReady = getThreadReady();
                    result.image = _readImage(fileName);
                    if (phase != notMeasured && result.image)
                    {
                        read.end = std::chrono::steady_clock::now();
                        read.cpu = getThreadCPU() - startCPU;
                        read.ready = getThreadReady() - startReady;
                        read.byteCount = result.image->getDataByteCount();
                        _p->readsAtOnce.add(phase, read);
                    }
                }
                catch (const std::exception& e)
                {
                    logError(e.what());
                    result.error = std::current_exception();
                }
                catch (...)
                {
                    logError(_textSystem ? _textSystem->getText("error_unknown") : "error_unknown");
                }
                promise->set_value(std::move(result));
                // A thread waiting for the queue to empty may start the next read at once.
                _p->readFinished = true;
                _queueCV.notify_one();
            });
    }
    catch (const std::system_error& e)
    {
        // No thread could be started: the frame fails as a file that cannot be read does.
        logError(e.what());
        promise->set_value(Future{position, nullptr, std::current_exception()});
    }
    return out;
}

void ISequenceRead::_run()
{
    int64_t firstFrame = Core::Frame::invalid;
    const auto& path = _fileInfo.getPath();
    if (_fileInfo.getType() != Core::FileSystem::FileType::Directory && !path.getNumber().empty() &&
        !_fileInfo.getSequence().ranges.empty())
    {
        _sequence = _fileInfo.getSequence();
        if (getSize(_sequence) != 0)
        {
            _p->frame = 0;
            firstFrame = getFrame(_sequence, 0);
        }
    }

    try
    {
        Info info = _readInfo(_fileInfo.getFileName(firstFrame, true));
        info.fileName = _fileInfo.getFileName(Core::Frame::invalid, true);
        _p->info = info;
        _p->hasInfo = true;
        _p->infoPromise.set_value(info);
    }
    catch (const std::exception&)
    {
        try
        {
            {
                std::lock_guard<std::mutex> lock(_mutex);
                _videoQueue.setFinished(true);
                _audioQueue.setFinished(true);
            }
            _p->running = false;
            _p->infoPromise.set_exception(std::current_exception());
        }
        catch (const std::exception& e)
        {
            if (_logSystem)
            {
                _logSystem->log("zyl::AV::IO::ISequenceRead", e.what(), Core::LogLevel::Error);
            }
        }
    }

    _p->cacheTimer = std::chrono::steady_clock::now();
    const std::chrono::milliseconds timeout(Core::Time::getValue(Core::Time::TimerValue::Fastest));
    while (_p->running)
    {
        // The settings are taken in the same look as a seek or a change of direction, so that
        // a seek runs with the settings made right before it.
        size_t threadCount = 0;
        InOutPoints inOutPoints;
        size_t cacheMaxByteCount = 0;
        bool playback = false;
        Playing playing;
        bool cacheEnabled = false;
        size_t playbackCount = 1;
        size_t queueCount = 0;
        int64_t seekFrame = Core::Frame::invalid;
        bool directionChanged = false;
        {
            std::unique_lock<std::mutex> lock(_mutex);
            const bool work = _queueCV.wait_for(lock, timeout, [this] { return _hasWork(); });
            _p->readFinished = false;
            threadCount = _threadCount;
            inOutPoints = _inOutPoints;
            cacheMaxByteCount = _cacheMaxByteCount;
            playback = _playback;
            playing.loop = _loop;
            playing.inOutPoints = _inOutPoints;
            cacheEnabled = _cacheEnabled;
            // Half the thread count during playback, but at least one, or a thread count of one
            // would read nothing while playing.
            playbackCount = std::max(threadCount / 2, size_t(1));
            if (work)
            {
                queueCount = _getQueueCount(playback ? playbackCount : 1);
                if (_direction != _p->direction)
                {
                    directionChanged = true;
                    _p->direction = _direction;
                    _videoQueue.setFinished(false);
                    _videoQueue.clearFrames();
                }
                if (_p->seekFrame != Core::Frame::invalid)
                {
                    seekFrame = _p->seekFrame;
                    _p->seekFrame = Core::Frame::invalid;
                    _videoQueue.setFinished(false);
                    _videoQueue.clearFrames();
                }
            }
        }

        if (!cacheEnabled)
        {
            _cache.clear();
        }
        const size_t layer = _options.layer;
        if (_p->hasInfo && layer < _p->info.video.size())
        {
            const auto& videoInfo = _p->info.video[layer];
            const size_t frameByteCount = getFrameByteCount(videoInfo.info);
            _cache.setMax(frameByteCount > 0 ? cacheMaxByteCount / frameByteCount : 0);
            _cache.setSequenceSize(static_cast<size_t>(getSize(videoInfo.sequence)));
            _cache.setInOutPoints(inOutPoints);
        }
        else
        {
            _cache.setMax(0);
        }

        // Reads started ahead belong to the old order of frames.
        if (directionChanged || seekFrame != Core::Frame::invalid || playing != _p->aheadPlaying)
        {
            _dropAhead(cacheEnabled);
            _p->aheadPlaying = playing;
        }
        if (seekFrame != Core::Frame::invalid)
        {
            _p->frame = seekFrame;
        }

        // Without the cache, its share of the reads goes to reading ahead: never more than
        // threadCount reads of a sequence's files are under way during playback, and only as
        // many as pay; the reads tell what they cost. With the cache, its reads run beside those
        // of the queue; a single file is read as often as a pass asks.
        size_t aheadCount = playbackCount;
        _p->readPhase = notMeasured;
        if (!cacheEnabled && playback && getSize(_sequence) != 0)
        {
            aheadCount = _p->readsAtOnce.get(threadCount, _p->readPhase);
            queueCount = std::min(queueCount, aheadCount);
        }
        if (queueCount > 0)
        {
            _readQueue(queueCount, playing, cacheEnabled);
        }
        if (playback)
        {
            _readAhead(aheadCount, playing, cacheEnabled);
        }
        if (cacheEnabled)
        {
            _readCache(playback ? playbackCount : threadCount, inOutPoints);
        }

        const auto now = std::chrono::steady_clock::now();
        if (now - _p->cacheTimer > std::chrono::milliseconds(500))
        {
            _p->cacheTimer = now;
            size_t byteCount = 0;
            for (const auto& i : _cache.getItems())
            {
                byteCount += i.second ? i.second->getDataByteCount() : 0;
            }
            const auto cacheSequence = _cache.getSequence();
            const auto cachedFrames = _cache.getFrames();
            std::lock_guard<std::mutex> lock(_mutex);
            _cacheByteCount = byteCount;
            _cacheSequence = cacheSequence;
            _cachedFrames = cachedFrames;
        }
        // A reader left idle gives back what its pool holds but a buffer, which the reads that
        // start again take at once.
        if (!_p->poolTrimmed && _p->aheadFutures.empty() && _p->cacheFutures.empty() &&
            now - _p->lastRead > idleTime)
        {
            _imagePool->trim(idleFreeCount);
            _p->poolTrimmed = true;
        }
    }
    _p->running = false;
}

size_t ISequenceRead::_readQueue(size_t count, const Playing& playing, bool cacheEnabled)
{
    const int64_t size = getSize(_sequence);
    // In playing order, each frame either taken from the cache or still being read: a cached
    // frame waits behind the reads of the frames before it.
    struct Pending
    {
        VideoFrame frame;
        std::future<Future> read;
    };
    std::vector<Pending> pending;
    size_t reads = 0;
    for (size_t i = 0; i < count; ++i)
    {
        Pending next;
        // The reads started ahead come first: they hold the next frames.
        if (!_p->aheadFutures.empty())
        {
            next.read = std::move(_p->aheadFutures.front().second);
            _p->aheadFutures.pop_front();
        }
        else if (cacheEnabled && _cache.get(_p->frame, next.frame.image))
        {
            next.frame.frame = _p->frame;
            if (size != 0)
            {
                _p->frame = _step(_p->frame, playing);
            }
        }
        else if (size != 0)
        {
            const bool inSequence = _p->frame >= 0 && _p->frame < size;
            if (inSequence)
            {
                next.read = _getFuture(_p->frame, _getFileName(_p->frame));
            }
            _p->frame = _step(_p->frame, playing);
            if (!inSequence)
            {
                continue;
            }
        }
        else
        {
            next.read = _getFuture(_p->frame, _fileInfo.getFileName(Core::Frame::invalid, true));
        }
        reads += next.read.valid() ? 1 : 0;
        pending.push_back(std::move(next));
    }

    for (auto& i : pending)
    {
        if (i.read.valid())
        {
            const Future result = i.read.get();
            i.frame = VideoFrame{result.frame, result.image, result.error};
            if (cacheEnabled)
            {
                _cache.add(result.frame, result.image);
            }
        }
    }

    {
        std::lock_guard<std::mutex> lock(_mutex);
        // A seek made meanwhile has cleared the queue for the frames of its own position.
        if (_isSeekWaiting())
        {
            return reads;
        }
        for (const auto& i : pending)
        {
            if (_videoQueue.getFrameCount() < _videoQueue.getMax())
            {
                _videoQueue.addFrame(i.frame);
            }
        }
        if ((_p->frame < 0 || _p->frame >= size) && _p->aheadFutures.empty())
        {
            _videoQueue.setFinished(true);
        }
    }
    return reads;
}

void ISequenceRead::_readAhead(size_t count, const Playing& playing, bool cacheEnabled)
{
    // With a queue of one frame, playback would otherwise read one file at a time: keep up
    // to `count` reads of the next frames going while the queue is full.
    const int64_t size = getSize(_sequence);
    while (size != 0 && _p->aheadFutures.size() < count && _p->frame >= 0 && _p->frame < size)
    {
        // A cached frame is taken from the cache in its turn.
        if (cacheEnabled && _cache.contains(_p->frame))
        {
            break;
        }
        _p->aheadFutures.emplace_back(_p->frame, _getFuture(_p->frame, _getFileName(_p->frame)));
        _p->frame = _step(_p->frame, playing);
    }
}

void ISequenceRead::_dropAhead(bool cacheEnabled)
{
    if (_p->aheadFutures.empty())
    {
        return;
    }
    // Back to the first frame not delivered, as if the reads had never started.
    _p->frame = _p->aheadFutures.front().first;
    for (auto& i : _p->aheadFutures)
    {
        const Future result = i.second.get();
        if (cacheEnabled)
        {
            _cache.add(result.frame, result.image);
        }
    }
    _p->aheadFutures.clear();
}

void ISequenceRead::_readCache(size_t count, const InOutPoints& inOutPoints)
{
    int64_t position = Core::Frame::invalid;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_videoQueue.hasFrames())
        {
            position = _videoQueue.getFrame().frame;
        }
    }
    if (position != Core::Frame::invalid && count > 0)
    {
        const int64_t size = getSize(_sequence);
        const auto bounds = Cache::getBounds(static_cast<size_t>(size), inOutPoints);
        const Direction back = Direction::Forward == _p->direction ? Direction::Reverse : Direction::Forward;
        _cache.setDirection(_p->direction);
        _cache.setCurrentFrame(position);
        for (size_t i = 0; i < _cache.getReadBehind(); ++i)
        {
            position = Cache::step(position, bounds, back);
        }

        const size_t n = std::min(static_cast<size_t>(size), _cache.getMax());
        if (n > 0 && _p->cacheFutures.size() < count)
        {
            for (size_t i = 0; i < n && _p->cacheFutures.size() < count; ++i)
            {
                // A position whose read is still pending gets no second one.
                if (!_cache.contains(position) && !_p->cachePending.count(position) &&
                    std::none_of(_p->aheadFutures.begin(), _p->aheadFutures.end(),
                                 [position](const std::pair<int64_t, std::future<Future>>& i)
                                 { return i.first == position; }))
                {
                    _p->cacheFutures.push_back(_getFuture(position, _getFileName(position), false));
                    _p->cachePending.insert(position);
                }
                position = Cache::step(position, bounds, _p->direction);
            }
        }
    }

    for (auto i = _p->cacheFutures.begin(); i != _p->cacheFutures.end();)
    {
        if (i->wait_for(std::chrono::seconds(0)) == std::future_status::ready)
        {
            const Future result = i->get();
            _p->cachePending.erase(result.frame);
            _cache.add(result.frame, result.image);
            i = _p->cacheFutures.erase(i);
        }
        else
        {
            ++i;
        }
    }
}
} // namespace zyl::AV::IO
