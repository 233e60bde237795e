// A bounds-checked way of reading the bytes of an image file, from disk or from memory.
#pragma once

#include <zylCore/Memory.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zyl
{
namespace Core::FileSystem
{
class FileIO;
} // namespace Core::FileSystem

namespace AV::IO
{
//! The bytes of one file as a reader sees them. A read past the end
//! throws Core::FileSystem::Error "{0}: Cannot read. The file ends early."
//! (Core::FileSystem::getEndOfFileError) and never touches
//! memory outside the data, so the format readers can run on files
//! and on in-memory data (tests, fuzzing) alike.
class ByteSource
{
public:
    virtual ~ByteSource() = 0;

    virtual const std::string& getFileName() const = 0;
    virtual uint64_t getSize() const = 0;
    virtual uint64_t getPos() const = 0;
    //! Moving past the end is allowed; the next read fails.
    virtual void setPos(uint64_t) = 0;
    //! Reads exactly the given number of bytes or throws.
    virtual void read(void*, size_t) = 0;

    //! The bytes from the position to the end; 0 at or past the end.
    uint64_t getRemaining() const;

    //! Throws the error of a read past the end unless that many bytes
    //! are left, so that a buffer is only sized for data that exists.
    void require(uint64_t byteCount) const;

    //! Moves forward, at most to the end.
    void skip(uint64_t byteCount);

    //! One number in the given byte order.
    uint8_t readU8();
    uint16_t readU16(Core::Memory::Endian);
    uint32_t readU32(Core::Memory::Endian);

    //! Reads one word of a text header into a buffer of bufferSize
    //! bytes (at most bufferSize - 1 characters are kept, the rest of a
    //! longer word is dropped). Words are separated by blanks, tabs,
    //! line ends and NUL bytes; "#" starts a comment that a line end
    //! finishes. The byte that ends the word is consumed, so the end of
    //! the data before that byte throws.
    void readWord(char* buffer, size_t bufferSize);
};

//! Reads through an open file handle, at the handle's position.
class FileSource : public ByteSource
{
public:
    explicit FileSource(const std::shared_ptr<Core::FileSystem::FileIO>&);

    const std::string& getFileName() const override;
    uint64_t getSize() const override;
    uint64_t getPos() const override;
    void setPos(uint64_t) override;
    void read(void*, size_t) override;

private:
    std::shared_ptr<Core::FileSystem::FileIO> _io;
};

//! Reads another source in large blocks, for readers that take a file
//! byte by byte (text samples): one read of the file per block, not per
//! byte. The other source, which must outlive this one, runs ahead of
//! this one's position.
class BufferedSource : public ByteSource
{
public:
    explicit BufferedSource(ByteSource&, size_t blockSize = 65536);

    const std::string& getFileName() const override;
    uint64_t getSize() const override;
    uint64_t getPos() const override;
    void setPos(uint64_t) override;
    void read(void*, size_t) override;

private:
    ByteSource& _source;
    std::vector<uint8_t> _block;
    uint64_t _blockPos = 0; //!< The position of the first byte of the block.
    size_t _blockSize = 0;  //!< The bytes of the block that hold data.
    uint64_t _pos = 0;
};

//! Reads a block of memory that outlives the source.
class MemorySource : public ByteSource
{
public:
    MemorySource(const void* data, size_t size, const std::string& fileName = std::string());

    const std::string& getFileName() const override;
    uint64_t getSize() const override;
    uint64_t getPos() const override;
    void setPos(uint64_t) override;
    void read(void*, size_t) override;

private:
    const uint8_t* _data = nullptr;
    size_t _size = 0;
    uint64_t _pos = 0;
    std::string _fileName;
};
} // namespace AV::IO
} // namespace zyl
