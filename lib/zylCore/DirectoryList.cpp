#include <zylCore/FileInfo.h>

#include <zylCore/String.h>

#include <picojson.h>

#include <algorithm>
#include <unordered_map>

#include <dirent.h>

namespace zyl
{
namespace Core::FileSystem
{
namespace
{
Frame::Number getFrameCount(const Frame::Sequence& value)
{
    Frame::Number out = 0;
    for (const auto& range : value.ranges)
    {
        out += (range.max > range.min ? range.max - range.min : range.min - range.max) + 1;
    }
    return out;
}
} // namespace

// Where in the list each sequence stands, by base name and extension, so that folding a
// folder's files costs the same for each file however many the list holds.
struct FileInfo::SequenceIndex
{
    std::unordered_map<std::string, size_t> positions;

    static std::string key(const Path& path)
    {
        // No file name holds a NUL byte.
        return path.getBaseName() + '\0' + path.getExtension();
    }
};

std::vector<FileInfo> FileInfo::directoryList(const Path& path, const DirectoryListOptions& options)
{
    std::vector<FileInfo> out;
    SequenceIndex sequences;
    DIR* dir = ::opendir(path.get().c_str());
    if (!dir)
    {
        return out;
    }
    while (const struct dirent* de = ::readdir(dir))
    {
        FileInfo info(Path(path, de->d_name));
        const std::string name = info.getFileName(Frame::invalid, false);
        if ("." == name || ".." == name)
        {
            continue;
        }
        if (!options.filter.empty() && !String::match(name, options.filter))
        {
            continue;
        }
        if (!options.showHidden && !name.empty() && '.' == name[0])
        {
            continue;
        }
        // Some file systems do not report the entry type; the entry's own
        // information tells then.
        const bool isDirectory =
            DT_DIR == de->d_type || (DT_UNKNOWN == de->d_type && FileType::Directory == info._type);
        if (isDirectory || options.extensions.empty())
        {
            _fileSequence(info, options, out, sequences);
            continue;
        }
        for (const auto& extension : options.extensions)
        {
            if (String::match(name, "\\" + extension + "$"))
            {
                _fileSequence(info, options, out, sequences);
                break;
            }
        }
    }
    ::closedir(dir);
    _sort(options, out);
    return out;
}

FileInfo FileInfo::getFileSequence(const Path& path, const std::set<std::string>& extensions)
{
    FileInfo out(path);
    DirectoryListOptions options;
    options.fileSequences = true;
    options.fileSequenceExtensions = extensions;
    const std::string& directory = path.getDirectoryName();
    for (const auto& i : directoryList(Path(directory.empty() ? std::string(".") : directory), options))
    {
        if (getFrameCount(i._sequence) <= 1)
        {
            continue;
        }
        if (i._isNumbered() && i._path.getExtension() == path.getExtension() &&
            i._path.getBaseName() == path.getBaseName())
        {
            out = i;
            break;
        }
    }
    return out;
}

void FileInfo::_fileSequence(FileInfo& info, const DirectoryListOptions& options, std::vector<FileInfo>& list,
                             SequenceIndex& sequences)
{
    const std::string extension = String::toLower(info._path.getExtension());
    if (!options.fileSequences ||
        options.fileSequenceExtensions.find(extension) == options.fileSequenceExtensions.end())
    {
        list.push_back(info);
        return;
    }
    info.evalSequence();
    if (info._isNumbered())
    {
        const auto inserted = sequences.positions.emplace(SequenceIndex::key(info._path), list.size());
        if (!inserted.second)
        {
            // The ranges are only gathered here: _sort orders and joins them afterwards, which
            // gives the same sequence as merging each at once, without searching the ranges.
            FileInfo& r = list[inserted.first->second];
            r._sequence.ranges.insert(r._sequence.ranges.end(), info._sequence.ranges.begin(),
                                      info._sequence.ranges.end());
            r._sequence.pad = std::max(r._sequence.pad, info._sequence.pad);
            r._size += info._size;
            r._user = std::max(r._user, info._user);
            r._time = std::max(r._time, info._time);
            return;
        }
    }
    list.push_back(info);
}

void FileInfo::_sort(const DirectoryListOptions& options, std::vector<FileInfo>& list)
{
    for (auto& i : list)
    {
        if (i._isNumbered())
        {
            i.sortSequence();
        }
    }

    auto less = [&options](const FileInfo& a, const FileInfo& b)
    {
        switch (options.sort)
        {
        case DirectoryListSort::Size:
            return a._size < b._size;
        case DirectoryListSort::Time:
            return a._time < b._time;
        default:
            return a.getFileName(Frame::invalid, false) < b.getFileName(Frame::invalid, false);
        }
    };
    if (options.reverseSort)
    {
        std::sort(list.begin(), list.end(),
                  [&less](const FileInfo& a, const FileInfo& b) { return less(b, a); });
    }
    else
    {
        std::sort(list.begin(), list.end(), less);
    }

    if (options.sortDirectoriesFirst)
    {
        std::stable_partition(list.begin(), list.end(),
                              [](const FileInfo& value) { return FileType::Directory == value._type; });
    }
}
} // namespace Core::FileSystem

ZYL_ENUM_IMPLEMENT_JSON(Core::FileSystem::DirectoryListSort, "directory_list_sort_name",
                        "directory_list_sort_size", "directory_list_sort_time");
} // namespace zyl
