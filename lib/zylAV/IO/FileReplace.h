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
//! one is replaced only where the temporary file can be given its owner, group
//! and permissions (setuid, setgid and sticky bits too), which it has before its
//! first byte as far as they can be had (its owner may read and write it until
//! the last one), and where it has no other name. Through a chain of symbolic
//! links the file at its end is written, created when it does not exist yet,
//! and the links stay; a loop is refused with "error_file_open". In a sticky
//! folder that everyone may write, only the process's own links and those of the
//! folder's owner are followed, as the system follows them where it protects
//! links: another user's is refused ("{0}: {1}" with the link's name and
//! "error_file_link_not_followed", after the file name where the link is further
//! down the chain), and nothing is written.
//!
//! Any other file that the process may write is written in place, as it was
//! before files were replaced: one that it may write but not replace (in a folder
//! it may not write, or another user's in a sticky folder), one whose owner,
//! group or setgid bit a new file could not be given, and one with other names
//! (hard links). It keeps its owner, group, permissions and names, and a
//! write that fails there may leave it cut short.
void replaceFile(const std::string& fileName, const GetText&,
                 const std::function<void(const std::string& name)>& write);
} // namespace zyl::AV::IO
