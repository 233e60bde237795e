// How every still-image writer stores a file: the new bytes go to a temporary
// file beside it, which takes the file's name only once it is complete.
#pragma once

#include <zylAV/IO/CodecSupport.h>

#include <functional>
#include <string>

namespace zyl::AV::IO
{
//! Has write store the file under the name it is given, which reaches the
//! temporary file itself (whatever takes that file's name in the folder
//! meanwhile), then gives that file the name. A failed write leaves no file
//! under the name and a file that was there keeps its bytes; so does a file that
//! the process may not write, or one that is not a plain file, which are refused
//! before anything is written ("{0}: {1}" with the file name and
//! "error_file_open"). Errors that write throws as Core::FileSystem::Error name
//! the file, not the one it was handed.
//!
//! A new file gets the permissions 0666 less the process's umask; a replaced
//! one keeps its permissions and, as far as the process may give them, its
//! owner and group, which the temporary file has before its first byte (its
//! owner may read and write it until the last one). Through a chain of symbolic
//! links the file at its end is written, created when it does not exist yet,
//! and the links stay; a loop is refused with "error_file_open".
//!
//! A file that the process may write but not replace (in a folder it may not
//! write, or another user's in a sticky folder) is written in place, as it was
//! before files were replaced: it keeps its owner and permissions, and a write
//! that fails there may leave it cut short.
void replaceFile(const std::string& fileName, const GetText&,
                 const std::function<void(const std::string& name)>& write);
} // namespace zyl::AV::IO
