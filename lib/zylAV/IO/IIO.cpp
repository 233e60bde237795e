#include <zylAV/IO/IIO.h>

namespace zyl
{
    namespace AV
    {
        namespace IO
        {
            IIO::IIO() {}

            IIO::~IIO() {}

            void IIO::_init(const Core::FileSystem::FileInfo& fileInfo, const IOOptions& options,
                            const std::shared_ptr<Core::TextSystem>& textSystem,
                            const std::shared_ptr<Core::ResourceSystem>& resourceSystem,
                            const std::shared_ptr<Core::LogSystem>& logSystem)
            {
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

            IRead::IRead() {}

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

            void IRead::setPlayback(bool value)
            {
                std::lock_guard<std::mutex> lock(_mutex);
                _playback = value;
            }

            void IRead::setLoop(bool value)
            {
                std::lock_guard<std::mutex> lock(_mutex);
                _loop = value;
            }

            void IRead::setInOutPoints(const InOutPoints& value)
            {
                std::lock_guard<std::mutex> lock(_mutex);
                _inOutPoints = value;
            }

            void IRead::setCacheEnabled(bool value)
            {
                std::lock_guard<std::mutex> lock(_mutex);
                _cacheEnabled = value;
            }

            void IRead::setCacheMaxByteCount(size_t value)
            {
                std::lock_guard<std::mutex> lock(_mutex);
                _cacheMaxByteCount = value;
            }

            bool IRead::isCacheEnabled()
            {
                std::lock_guard<std::mutex> lock(_mutex);
                return _cacheEnabled;
            }

            size_t IRead::getCacheMaxByteCount()
            {
                std::lock_guard<std::mutex> lock(_mutex);
                return _cacheMaxByteCount;
            }

            size_t IRead::getCacheByteCount()
            {
                std::lock_guard<std::mutex> lock(_mutex);
                return _cacheByteCount;
            }

            Core::Frame::Sequence IRead::getCacheSequence()
            {
                std::lock_guard<std::mutex> lock(_mutex);
                return _cacheSequence;
            }

            Core::Frame::Sequence IRead::getCachedFrames()
            {
                std::lock_guard<std::mutex> lock(_mutex);
                return _cachedFrames;
            }

            IWrite::IWrite() {}

            IWrite::~IWrite() {}

            void IWrite::_init(const Core::FileSystem::FileInfo& fileInfo, const Info& info,
                               const WriteOptions& options,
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

            void IWrite::_setError(const std::string& value)
            {
                std::lock_guard<std::mutex> lock(_errorMutex);
                if (_error.empty())
                {
                    _error = value;
                }
            }
        } // namespace IO
    }     // namespace AV
} // namespace zyl
