// How every still-image writer stores a file: the new bytes go to a temporary
// file beside it, which takes the file's name only once it is complete.
#pragma once

#include <zylAV/IO/CodecSupport.h>

#include <functional>
#include <string>

namespace zyl::AV::IO
{
//! Has write store the file under the temporary name it is given, then gives
//! that file the name. A failed write leaves no file under the name and a file
//! that was there keeps its bytes; so does a file that the process may not
//! write, or one that is not a plain file, which are refused before anything is
//! written ("{0}: {1}" with the file name and "error_file_open"). Errors that
//! write throws as Core::FileSystem::Error name the file, not the temporary one.
//!
//! A new file gets the permissions 0666 less the process's umask; a replaced
//! one keeps its permissions and, as far as the process may give them, its
//! owner and group. Through a symbolic link the file it points to is replaced
//! and the link stays.
void replaceFile(const std::string& fileName, const GetText&,
                 const std::function<void(const std::string& tempFileName)>& write);
} // namespace zyl::AV::IO
