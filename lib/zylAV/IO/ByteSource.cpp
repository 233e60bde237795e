/*
 * Gives format readers one checked way to take bytes from a file handle, a buffer over another
 * source, or memory. The base class builds numbers, words, skips and length checks on the virtual
 * size, position and read calls, so each source supplies just those. BufferedSource keeps its own
 * position and moves the source beneath it only when a block must be loaded. The position may lie
 * past the end, which shows up as an error at the next read of at least one byte.
 */
#include <zylAV/IO/ByteSource.h>

#include <zylCore/Core.h>
#include <zylCore/FileIO.h>
#include <zylCore/FileSystem.h>
#include <zylCore/TextWord.h>

#include <algorithm>
#include <cstring>

namespace zyl::AV::IO
{
ByteSource::~ByteSource() {}

uint64_t ByteSource::getRemaining() const
{
    const uint64_t size = getSize();
    const uint64_t pos = getPos();
    // The sizes are unsigned, so subtracting with the position past the end would wrap to a huge
    // count.
    return pos < size ? size - pos : 0;
}

void ByteSource::require(uint64_t byteCount) const
{
    if (byteCount > getRemaining())
    {
        throw Core::FileSystem::getEndOfFileError(getFileName());
    }
}

void ByteSource::skip(uint64_t byteCount)
{
    const uint64_t remaining = getRemaining();
    // The step is cut before it is added, so a huge count from a damaged header cannot overflow
    // the position.
    setPos(getPos() + (byteCount < remaining ? byteCount : remaining));
}

uint8_t ByteSource::readU8()
{
    uint8_t out = 0;
    read(&out, 1);
    return out;
}

uint16_t ByteSource::readU16(Core::Memory::Endian endian)
{
    uint8_t b[2] = {0, 0};
    read(b, 2);
    // Built by shifts, so the host's own byte order does not matter: bytes 12 34 (hex) give 1234
    // for MSB and 3412 otherwise.
    return Core::Memory::Endian::MSB == endian ? static_cast<uint16_t>((b[0] << 8) | b[1])
                                               : static_cast<uint16_t>((b[1] << 8) | b[0]);
}

uint32_t ByteSource::readU32(Core::Memory::Endian endian)
{
    uint8_t b[4] = {0, 0, 0, 0};
    read(b, 4);
    // Widened before shifting, since a top byte of 80 (hex) or more would reach the sign bit of an
    // int.
    return Core::Memory::Endian::MSB == endian
               ? (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3]
               : (uint32_t(b[3]) << 24) | (uint32_t(b[2]) << 16) | (uint32_t(b[1]) << 8) | b[0];
}

void ByteSource::readWord(char* out, size_t bufferSize)
{
    // Even an empty word needs room for its closing NUL.
    ZYL_ASSERT(bufferSize);
    Core::FileSystem::readTextWord([this] { return static_cast<char>(readU8()); }, out, bufferSize);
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

BufferedSource::BufferedSource(ByteSource& source, size_t blockSize)
    : _source(source), _block(blockSize > 0 ? blockSize : 1), _blockPos(source.getPos()),
      _pos(source.getPos())
{
}

const std::string& BufferedSource::getFileName() const
{
    return _source.getFileName();
}

uint64_t BufferedSource::getSize() const
{
    return _source.getSize();
}

uint64_t BufferedSource::getPos() const
{
    return _pos;
}

void BufferedSource::setPos(uint64_t value)
{
    // Does not touch the source, so a jump within the loaded block costs no read.
    _pos = value;
}

void BufferedSource::read(void* data, size_t size)
{
    uint8_t* out = static_cast<uint8_t*>(data);
    while (size > 0)
    {
        // Serves what the block holds, then loops for the rest. With blocks of 4 on a 10-byte
        // file, reading 6 from position 0 loads 0 to 3, copies 4, loads 4 to 7 and copies 2; the
        // position is then 6 and the source's 8.
        if (_pos >= _blockPos && _pos < _blockPos + _blockSize)
        {
            const size_t offset = static_cast<size_t>(_pos - _blockPos);
            const size_t count = std::min(size, _blockSize - offset);
            std::memcpy(out, _block.data() + offset, count);
            out += count;
            size -= count;
            _pos += count;
            continue;
        }
        if (_source.getPos() != _pos)
        {
            _source.setPos(_pos);
        }
        const uint64_t remaining = _source.getRemaining();
        if (0 == remaining)
        {
            // Bytes copied before this point stay in the caller's buffer, and the position has
            // moved past them.
            throw Core::FileSystem::getEndOfFileError(getFileName());
        }
        const size_t count = static_cast<size_t>(std::min<uint64_t>(_block.size(), remaining));
        // Marks the block empty first: if the read throws, its half-written content is not served
        // later.
        _blockSize = 0;
        _source.read(_block.data(), count);
        _blockPos = _pos;
        _blockSize = count;
    }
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
    // Checked before any copying, so a failed read leaves both the position and the caller's
    // buffer unchanged.
    require(size);
    // memcpy must not be given null pointers even for 0 bytes, and an empty source may hold one.
    if (size > 0)
    {
        std::memcpy(data, _data + _pos, size);
    }
    _pos += size;
}
} // namespace zyl::AV::IO
