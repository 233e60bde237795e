// Options of directory listings.
#pragma once

#include <zylCore/Enum.h>

#include <set>
#include <string>

namespace zyl
{
namespace Core::FileSystem
{
enum class DirectoryListSort
{
    Name,
    Size,
    Time,

    Count,
    First = Name
};

struct DirectoryListOptions
{
    //! When not empty, only files with one of these extensions (with their
    //! ".") are listed; directories always are.
    std::set<std::string> extensions;
    //! Fold numbered files into frame sequences.
    bool fileSequences = false;
    //! The extensions, lower case with their ".", whose numbered files are folded.
    std::set<std::string> fileSequenceExtensions;
    bool showHidden = false;
    DirectoryListSort sort = DirectoryListSort::Name;
    bool reverseSort = false;
    bool sortDirectoriesFirst = true;
    //! A regular expression that names must match; empty for none.
    std::string filter;
};
} // namespace Core::FileSystem

ZYL_ENUM_DECLARE_JSON(Core::FileSystem::DirectoryListSort);
} // namespace zyl
