// How every still-image writer stores a file: the new bytes go to a temporary
// file beside it, which takes the file's name only once it is complete.
#pragma once

#include <zylAV/IO/CodecSupport.h>
#include <zylAV/IO/WriteFile.h>

#include <functional>
#include <string>

namespace zyl::AV::IO
{
//! Has write store the file under the name it is given, through the streams or
//! handles of the WriteFile it hands write: they reach the temporary file itself,
//! whatever takes that file's name in the folder meanwhile; then gives that file
//! the name. A failed write leaves no file under
//! the name and a file that was there keeps its bytes; so does a file that the
//! process may not write, or one that is not a plain file (a folder, a FIFO, a
//! device), which are refused before anything is written ("{0}: {1}" with the
//! file name and "error_file_open"). No open waits for another process: a name
//! swapped for a FIFO in the meantime fails the same way at once.
//!
//! A new file gets the permissions 0666 less the process's umask. A replaced one
//! is replaced only where the new file can be given its owner, group and
//! permissions (setuid, setgid and sticky bits too) and its access list, and
//! where it has no other name; the temporary file stays the process's own with
//! the permissions 0600 until it has the name, and gets them then, through its
//! descriptor, with the other extended attributes that the process may copy. A
//! name that something else took from the new file on the way fails the frame
//! ("error_file_write").
//!
//! Every symbolic link on the way is followed, in the folders of the path as at
//! its end, and the links stay: through a chain of links the file at its end is
//! written, created when it does not exist yet; a loop is refused with
//! "error_file_open". In a sticky folder that everyone may write, only the
//! process's own links and those of the folder's owner are followed, as the
//! system follows them where it protects links: another user's is refused
//! ("{0}: {1}" with the link's name and "error_file_link_not_followed", after the
//! file name where the link is further down the path), and nothing is written.
//!
//! Any other file that the process may write is written in place: one that it
//! may write but not replace (in a folder it may not write, or another user's in a
//! sticky folder), one whose owner, group, setgid bit or access list a new file
//! could not be given, one with other names (hard links), and every file of a
//! folder that keeps every name once made (chattr +a). The format writes the frame
//! into memory of the process's own first, and the file gets it only once it is
//! complete, with its room taken first: a frame that fails, a full disk and a
//! file-size limit leave the old bytes, and a file that may only be written serves
//! every format. The file keeps its owner, group, permissions, extended attributes
//! and names. A new file in such a folder gets its name only once complete, so a
//! failed frame leaves nothing behind there either.
//!
//! In a sticky folder that everyone may write, where anyone may have made a name,
//! a file of several names is never written through (who made a link cannot be
//! told): the frame replaces the name where the process may, and is refused
//! ("error_file_hard_link_not_written") elsewhere.
//!
//! What a new file in a folder may be given is tried once for each folder, owner,
//! group, permissions and access list, and then known.
//!
//! Every failure names the step ("error_file_open", "error_file_write", or the
//! format's own) and the system's reason; a name that is no plain file gives
//! "error_file_not_plain" as its reason.
void replaceFile(const std::string& fileName, const GetText&,
                 const std::function<void(const WriteFile&)>& write);
} // namespace zyl::AV::IO
