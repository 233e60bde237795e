// The file handle: reads and writes runs of words over a POSIX descriptor.
#pragma once

#include <zylCore/FileSystem.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace zyl::Core::FileSystem
{
//! A file handle that keeps its own position and size and, when endian
//! conversion is on, reverses the bytes of 2-, 4- and 8-byte words on the
//! way in and out. Every failure throws Error with a text naming the file.
class FileIO
{
    FileIO();

public:
    ~FileIO();
    FileIO(const FileIO&) = delete;
    FileIO& operator=(const FileIO&) = delete;

    enum class Mode
    {
        Read,
        Write,
        ReadWrite,
        Append
    };

    //! A closed handle.
    static std::shared_ptr<FileIO> create();

    //! Opens a file; a file opened for writing is created with the permissions 0644. One opened
    //! to read is opened with openRead: it must be a regular file.
    void open(const std::string& fileName, Mode);

    //! Takes over a descriptor that is open already, as a file of the given name
    //! and mode; the handle closes it. Position and size are the descriptor's. A
    //! descriptor of -1, that of an open that failed, throws the open error.
    void openDescriptor(int fd, const std::string& fileName, Mode);

    //! Creates and opens a new file in the working directory for reading and writing.
    void openTemp();

    //! Closes the file; returns false (and fills the text, when given) when that fails.
    bool close(std::string* error = nullptr);

    const std::string& getFileName() const;
    Mode getMode() const;
    uint64_t getSize() const;
    uint64_t getPos() const;
    bool isOpen() const;
    //! True when not open, when the file is empty or when the position is at or past the end.
    bool isEOF() const;

    //! Reads size words of wordSize bytes. In the modes Write and Append
    //! nothing is read, but the position still moves.
    void read(void*, size_t size, size_t wordSize = 1);

    //! Writes size words of wordSize bytes; the caller's data is never changed.
    void write(const void*, size_t size, size_t wordSize = 1);

    //! Moves to an absolute position.
    void setPos(uint64_t);
    //! Moves forward from the current position.
    void seek(uint64_t);

    bool hasEndianConversion() const;
    void setEndianConversion(bool);

    //! The file's size in bytes from the current position.
    static std::string readContents(const std::shared_ptr<FileIO>&);

    //! Reads one white-space-delimited word of a text header, skipping
    //! comments that run from "#" to the end of the line. Running out of
    //! data throws, also after the last word of the file.
    static void readWord(const std::shared_ptr<FileIO>&, char*, size_t bufferSize);

    //! Reads up to the next line end or bufferSize - 1 characters.
    static void readLine(const std::shared_ptr<FileIO>&, char*, size_t bufferSize);

    static std::vector<std::string> readLines(const std::string& fileName);
    static void writeLines(const std::string& fileName, const std::vector<std::string>&);

private:
    struct Private;
    std::unique_ptr<Private> _p;
};

//! Opens a file to be read, as every reader of files does (FileIO in Mode::Read, fopen for
//! reading, and the codec libraries' readers, which look first): the open never waits on another
//! process (a FIFO without a writer, a device), and what is not a regular file (a FIFO, a socket,
//! a device, a directory) is refused, since its reads could wait for ever. Returns the descriptor,
//! which the caller closes; throws Error "{0}: Cannot open file." followed by the system's reason
//! or by "Not a regular file.".
int openRead(const std::string& fileName);

//! The platform library's FILE stream, or null; throws nothing. A stream for reading only ("r",
//! "rb") is opened with openRead, so that it too refuses what is not a regular file.
FILE* fopen(const char* fileName, const char* mode);

//! Closes a stream of fopen: 0, or EOF with errno set when its last bytes or
//! the close fail. A writer must look at the result: a network or user-space
//! file system may report only here that it could not store the bytes.
int fclose(FILE*);

//! Closes a descriptor: 0, or -1 with errno set, as fclose reports a stream's.
int closeDescriptor(int fd);

//! The error of a read that the end of the file cuts short:
//! "{0}: Cannot read. The file ends early."
Error getEndOfFileError(const std::string& fileName);

//! For tests: while it is not 0, every close through this file layer on the
//! calling thread (FileIO::close, fclose) closes the file and then fails with
//! that error number, as a file system that cannot write the bytes back does.
void setCloseErrorForTesting(int error);
} // namespace zyl::Core::FileSystem
