// Declarations that the file-system classes share.
#pragma once

#include <stdexcept>
#include <string>

namespace zyl::Core::FileSystem
{
class Path;
class FileInfo;
class FileIO;

//! A file or format failure; the message is the complete text shown to users.
class Error : public std::runtime_error
{
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};
} // namespace zyl::Core::FileSystem
