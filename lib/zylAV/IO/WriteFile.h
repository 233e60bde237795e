// The file that a format's write function stores one frame in, handed to it open.
#pragma once

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

namespace zyl
{
namespace Core::FileSystem
{
class FileIO;
} // namespace Core::FileSystem

namespace AV::IO
{
//! The file that a format's write function stores one frame in: its name, which
//! every error gives, and the file itself, handed over open, or opened by name
//! where none was (a format called on its own).
class WriteFile
{
public:
    //! The named file, opened by name.
    WriteFile(const std::string& fileName);
    WriteFile(const char* fileName);

    //! The open file under the name; a failed write through its streams leaves the
    //! system's reason in the record.
    WriteFile(const std::string& fileName, int fd, const std::shared_ptr<std::atomic<int>>& error);

    const std::string& getName() const;

    //! A stream (fopen's mode) on a descriptor of its own for the file, emptied and
    //! at its start; null when it cannot be had.
    FILE* openStream(const char* mode) const;

    //! The same as a handle of the core file layer, in the mode Write; throws its
    //! Error when the file cannot be opened.
    std::shared_ptr<Core::FileSystem::FileIO> openFile() const;

private:
    int _getDescriptor() const;

    std::string _name;
    int _fd = -1;
    std::shared_ptr<std::atomic<int>> _error;
};

} // namespace AV::IO
} // namespace zyl
