#include <zylAV/IO/ByteSource.h>

#include <zylCore/Core.h>
#include <zylCore/FileIO.h>
#include <zylCore/FileSystem.h>

#include <cstring>

namespace zyl
{
    namespace AV
    {
        namespace IO
        {
            ByteSource::~ByteSource() {}

            uint64_t ByteSource::getRemaining() const
            {
                const uint64_t size = getSize();
                const uint64_t pos = getPos();
                return pos < size ? size - pos : 0;
            }

            void ByteSource::readWord(char* out, size_t bufferSize)
            {
                ZYL_ASSERT(bufferSize);
                size_t count = 0;
                bool started = false;
                bool comment = false;
                for (;;)
                {
                    char c = 0;
                    read(&c, 1);
                    if (' ' == c || '\t' == c)
                    {
                        if (started)
                        {
                            break;
                        }
                    }
                    else if ('\n' == c || '\r' == c || 0 == c)
                    {
                        if (started)
                        {
                            break;
                        }
                        comment = false;
                    }
                    else if ('#' == c)
                    {
                        comment = true;
                    }
                    else if (!comment)
                    {
                        started = true;
                        if (count < bufferSize - 1)
                        {
                            out[count++] = c;
                        }
                    }
                }
                out[count] = 0;
            }

            FileSource::FileSource(const std::shared_ptr<Core::FileSystem::FileIO>& io) : _io(io) {}

            const std::string& FileSource::getFileName() const
            {
                return _io->getFileName();
            }

            uint64_t FileSource::getSize() const
            {
                return _io->getSize();
            }

            uint64_t FileSource::getPos() const
            {
                return _io->getPos();
            }

            void FileSource::setPos(uint64_t value)
            {
                _io->setPos(value);
            }

            void FileSource::read(void* data, size_t size)
            {
                // Single bytes: the handle's byte swapping never applies to them.
                _io->read(data, size, 1);
            }

            MemorySource::MemorySource(const void* data, size_t size, const std::string& fileName)
                : _data(static_cast<const uint8_t*>(data)), _size(size), _fileName(fileName)
            {
            }

            const std::string& MemorySource::getFileName() const
            {
                return _fileName;
            }

            uint64_t MemorySource::getSize() const
            {
                return _size;
            }

            uint64_t MemorySource::getPos() const
            {
                return _pos;
            }

            void MemorySource::setPos(uint64_t value)
            {
                _pos = value;
            }

            void MemorySource::read(void* data, size_t size)
            {
                if (size > getRemaining())
                {
                    throw Core::FileSystem::Error(_fileName + ": Cannot read.");
                }
                if (size > 0)
                {
                    std::memcpy(data, _data + _pos, size);
                }
                _pos += size;
            }
        } // namespace IO
    }     // namespace AV
} // namespace zyl
