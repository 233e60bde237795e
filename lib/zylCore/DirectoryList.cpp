#include <zylCore/FileInfo.h>

#include <zylCore/String.h>

#include <picojson.h>

#include <algorithm>
#include <map>
#include <set>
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

//! Whether the frame that the number names is one of the sequence's, written as the sequence
//! writes it.
bool holds(const Frame::Sequence& sequence, const std::string& number)
{
    Frame::Number frame = 0;
    try
    {
        frame = std::stoll(number);
    }
    catch (const std::exception&)
    {
        // No number, or one past every frame.
        return false;
    }
    if (Frame::toString(frame, sequence.pad) != number)
    {
        return false;
    }
    for (const auto& range : sequence.ranges)
    {
        if (frame >= range.min && frame <= range.max)
        {
            return true;
        }
    }
    return false;
}
} // namespace

// The numbered files of each base name and extension, gathered while the folder is read and
// folded once it is read whole: which of them make one sequence depends on all their numbers.
struct FileInfo::SequenceIndex
{
    std::unordered_map<std::string, std::vector<FileInfo>> files;

    static std::string key(const Path& path)
    {
        // No file name holds a NUL byte.
        return path.getBaseName() + '\0' + path.getExtension();
    }

    //! Appends one entry for each set of files whose numbers are written alike, that is with
    //! one zero-fill width, so that every frame of an entry names a file that is there and no
    //! file is left out: a.1.exr, a.01.exr and a.001.exr are three entries, while a.0999.exr
    //! and a.1000.exr are one sequence of width 4, and a.9.exr and a.10.exr one without.
    void fold(std::vector<FileInfo>& list)
    {
        for (auto& group : files)
        {
            if (1 == group.second.size())
            {
                // Written to its own width, or to none.
                FileInfo& i = group.second.front();
                const std::string& number = i._path.getNumber();
                i._sequence.pad = hasLeadingZero(number) ? number.size() : 0;
                list.push_back(std::move(i));
                continue;
            }
            // A number with a leading zero is written to its own width; one without fits every
            // width up to its length, and joins the widest of those that other files fix.
            std::set<size_t> widths;
            for (const auto& i : group.second)
            {
                if (hasLeadingZero(i._path.getNumber()))
                {
                    widths.insert(i._path.getNumber().size());
                }
            }
            std::map<size_t, size_t> byWidth;
            for (auto& i : group.second)
            {
                const std::string& number = i._path.getNumber();
                size_t pad = number.size();
                if (!hasLeadingZero(number))
                {
                    const auto j = widths.upper_bound(number.size());
                    pad = j == widths.begin() ? 0 : *std::prev(j);
                }
                const auto inserted = byWidth.emplace(pad, list.size());
                if (inserted.second)
                {
                    i._sequence.pad = pad;
                    list.push_back(std::move(i));
                    continue;
                }
                // The ranges are only gathered here: _sort orders and joins them afterwards.
                FileInfo& r = list[inserted.first->second];
                r._sequence.ranges.insert(r._sequence.ranges.end(), i._sequence.ranges.begin(),
                                          i._sequence.ranges.end());
                r._size += i._size;
                r._user = std::max(r._user, i._user);
                r._time = std::max(r._time, i._time);
            }
        }
        files.clear();
    }

    static bool hasLeadingZero(const std::string& number) { return number.size() > 1 && '0' == number[0]; }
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
        FileInfo info(Path::fromFile(path, de->d_name));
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
    sequences.fold(out);
    _sort(options, out);
    return out;
}

FileInfo FileInfo::getFileSequence(const Path& path, const std::set<std::string>& extensions)
{
    FileInfo out(path);
    // A file that is there is named as its folder lists it, and only the sequence that holds it
    // will do (a.1.exr is no frame of a.0001-0010.exr); a name that is no file, such as a range
    // written out, keeps its own cut.
    const bool isFile = out._exists && FileType::File == out._type;
    const Path file = isFile ? Path::fromFile(Path(), path.get()) : path;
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
        if (i._isNumbered() && i._path.getExtension() == file.getExtension() &&
            i._path.getBaseName() == file.getBaseName() && (!isFile || holds(i._sequence, file.getNumber())))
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
        sequences.files[SequenceIndex::key(info._path)].push_back(std::move(info));
        return;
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
