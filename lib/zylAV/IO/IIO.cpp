/*
 * Keeps the state that a reader or writer shares with its worker thread and gives access to it
 * under one mutex; a writer's error text has its own lock. The _init methods of IRead and IWrite
 * call that of IIO first and store their values without locking, so they must be done before a
 * worker starts. After that the setters and getters lock for each access. When the last reference
 * goes, Finish stops the worker and then deletes the object.
 */
#include <zylAV/IO/IIO.h>

#include <zylAV/Image/Pool.h>

#include <zylCore/Core.h>
#include <zylCore/StringFormat.h>

namespace zyl::AV::IO
{
namespace
{
// The mutex is not recursive, so a thread that already holds getMutex() must not call a method
// that goes through these helpers.
template <typename T> void setLocked(std::mutex& mutex, T& field, const T& value)
{
    std::lock_guard<std::mutex> lock(mutex);
    field = value;
}

// Returns a copy that is made before the lock is released, so the caller can use it while the
// worker changes the field.
template <typename T> T getLocked(std::mutex& mutex, const T& field)
{
    std::lock_guard<std::mutex> lock(mutex);
    return field;
}
} // namespace

std::string getFileErrorText(const std::string& fileName, const std::string& error)
{
    // The colon must follow the name directly: for "a.iff", the error "a.iff: bad" is returned as
    // it is, but "a.iffy: bad" gets the name in front. An error shorter than the name fails the
    // first comparison, so the second never starts past its end.
    if (error.compare(0, fileName.size(), fileName) == 0 && error.compare(fileName.size(), 1, ":") == 0)
    {
        return error;
    }
    return Core::String::Format("{0}: {1}").arg(fileName).arg(error);
}

IIO::IIO()
{
    // A consumer's pop wakes the worker at once: a one-frame queue would otherwise be refilled
    // only when the worker's wait runs out.
    _videoQueue.setPopCV(&_queueCV);
    _audioQueue.setPopCV(&_queueCV);
    _videoQueue.setAddCV(&_frameCV);
    _audioQueue.setAddCV(&_frameCV);
}

IIO::~IIO() {}

// The object is still whole here, so the virtual call reaches the most derived _finish; from ~IIO
// it would reach only the empty one. No reference is left by now, so shared_from_this() would
// throw in an override.
void IIO::Finish::operator()(IIO* value) const
{
    value->_finish();
    delete value;
}

void IIO::_finish() {}

// The deleter lookup gives null both for an object that no shared_ptr holds yet and for one held
// without _own.
void IIO::_init(const Core::FileSystem::FileInfo& fileInfo, const IOOptions& options,
                const std::shared_ptr<Core::TextSystem>& textSystem,
                const std::shared_ptr<Core::ResourceSystem>& resourceSystem,
                const std::shared_ptr<Core::LogSystem>& logSystem)
{
    // A worker may only start in an object whose owner stops it before anything is destroyed.
    ZYL_ASSERT(std::get_deleter<Finish>(weak_from_this().lock()));
    _logSystem = logSystem;
    _resourceSystem = resourceSystem;
    _textSystem = textSystem;
    _fileInfo = fileInfo;
    _videoQueue.setMax(options.videoQueueSize);
    _audioQueue.setMax(options.audioQueueSize);
}

void IIO::setThreadCount(size_t value)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _threadCount = value;
}

IRead::IRead() : _imagePool(Image::Pool::create()) {}

IRead::~IRead() {}

void IRead::_init(const Core::FileSystem::FileInfo& fileInfo, const ReadOptions& options,
                  const std::shared_ptr<Core::TextSystem>& textSystem,
                  const std::shared_ptr<Core::ResourceSystem>& resourceSystem,
                  const std::shared_ptr<Core::LogSystem>& logSystem)
{
    IIO::_init(fileInfo, options, textSystem, resourceSystem, logSystem);
    _options = options;
}

bool IRead::hasCache() const
{
    return false;
}

// Like the other setters, this notifies nobody, so a waiting worker is not woken by it.
void IRead::setPlayback(bool value)
{
    setLocked(_mutex, _playback, value);
}

void IRead::setLoop(bool value)
{
    setLocked(_mutex, _loop, value);
}

void IRead::setInOutPoints(const InOutPoints& value)
{
    setLocked(_mutex, _inOutPoints, value);
}

void IRead::setCacheEnabled(bool value)
{
    setLocked(_mutex, _cacheEnabled, value);
}

void IRead::setCacheMaxByteCount(size_t value)
{
    setLocked(_mutex, _cacheMaxByteCount, value);
}

bool IRead::isCacheEnabled()
{
    return getLocked(_mutex, _cacheEnabled);
}

size_t IRead::getCacheMaxByteCount()
{
    return getLocked(_mutex, _cacheMaxByteCount);
}

// Each statistics getter locks on its own, so values from two calls may belong to different
// updates by the worker.
size_t IRead::getCacheByteCount()
{
    return getLocked(_mutex, _cacheByteCount);
}

Core::Frame::Sequence IRead::getCacheSequence()
{
    return getLocked(_mutex, _cacheSequence);
}

Core::Frame::Sequence IRead::getCachedFrames()
{
    return getLocked(_mutex, _cachedFrames);
}

IWrite::IWrite() {}

IWrite::~IWrite() {}

void IWrite::_init(const Core::FileSystem::FileInfo& fileInfo, const Info& info, const WriteOptions& options,
                   const std::shared_ptr<Core::TextSystem>& textSystem,
                   const std::shared_ptr<Core::ResourceSystem>& resourceSystem,
                   const std::shared_ptr<Core::LogSystem>& logSystem)
{
    IIO::_init(fileInfo, options, textSystem, resourceSystem, logSystem);
    _info = info;
    _options = options;
}

std::string IWrite::getError() const
{
    std::lock_guard<std::mutex> lock(_errorMutex);
    return _error;
}

// Later failures are dropped, so a follow-up error cannot hide the cause. An empty text does not
// count as a failure and leaves the place free.
void IWrite::_setError(const std::string& value)
{
    std::lock_guard<std::mutex> lock(_errorMutex);
    if (_error.empty())
    {
        _error = value;
    }
}
} // namespace zyl::AV::IO
