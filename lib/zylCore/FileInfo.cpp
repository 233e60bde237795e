/*
 * Holds what the file system reports about one path, and treats a numbered series as a single
 * entry whose figures are combined from its frame files. Setting a path clears the old figures,
 * reads the frame ranges from the path's number when the entry is a sequence, and then asks the
 * file system if told to. The getters return stored values, as old as the last stat. JSON carries
 * just the path and type, so reading it queries the files again.
 */
#include <zylCore/FileInfo.h>

#include <zylCore/JSON.h>

#include <picojson.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include <sys/stat.h>

namespace zyl
{
namespace Core::FileSystem
{
namespace
{
// The weights run opposite to those of an octal mode digit: mode 0644 has the owner digit 6 but
// gives 1 | 2 = 3 here, which is the label "rw".
int ownerPermissions(mode_t mode)
{
    return ((mode & S_IRUSR) ? 1 : 0) | ((mode & S_IWUSR) ? 2 : 0) | ((mode & S_IXUSR) ? 4 : 0);
}

std::string toString(const Frame::Sequence& value)
{
    std::stringstream ss;
    ss << value;
    return ss.str();
}
} // namespace

std::string getFilePermissionsLabel(int value)
{
    static const char* data[] = {"", "r", "w", "rw", "x", "rx", "wx", "rwx"};
    return data[value & 7];
}

FileInfo::FileInfo() {}

FileInfo::FileInfo(const Path& path, bool stat)
{
    setPath(path, stat);
}

FileInfo::FileInfo(const Path& path, FileType type, bool stat)
{
    setPath(path, type, stat);
}

const Path& FileInfo::getPath() const
{
    return _path;
}

bool FileInfo::doesExist() const
{
    return _exists;
}

FileType FileInfo::getType() const
{
    return _type;
}

uint64_t FileInfo::getSize() const
{
    return _size;
}

uint32_t FileInfo::getUser() const
{
    return _user;
}

int FileInfo::getPermissions() const
{
    return _permissions;
}

time_t FileInfo::getTime() const
{
    return _time;
}

const Frame::Sequence& FileInfo::getSequence() const
{
    return _sequence;
}

void FileInfo::setPath(const Path& path, bool stat)
{
    // A folder starts as a plain file too; stat is what finds out that it is a directory.
    setPath(path, FileType::File, stat);
}

void FileInfo::setPath(const Path& path, FileType type, bool stat)
{
    _path = path;
    _exists = false;
    _type = type;
    _size = 0;
    _user = 0;
    _permissions = 0;
    _time = 0;
    _sequence = Frame::Sequence();
    if (FileType::Sequence == type)
    {
        try
        {
            // An empty number makes the extraction throw, as the operator turns on stream
            // exceptions. The ranges are then dropped, including those read before a bad piece,
            // while the type stays Sequence.
            std::stringstream ss(_path.getNumber());
            ss >> _sequence;
        }
        catch (const std::exception&)
        {
            _sequence = Frame::Sequence();
        }
    }
    if (stat)
    {
        this->stat();
    }
}

void FileInfo::evalSequence()
{
    if (_type != FileType::File)
    {
        return;
    }
    try
    {
        // Read into a fresh object because the operator appends to the ranges it is given. One
        // number is enough: "0007" gives the range 7-7, and the file becomes a sequence of one
        // frame.
        Frame::Sequence sequence;
        std::stringstream ss(_path.getNumber());
        ss >> sequence;
        _sequence = sequence;
        if (!_sequence.ranges.empty())
        {
            _type = FileType::Sequence;
        }
    }
    catch (const std::exception&)
    {
        _sequence = Frame::Sequence();
    }
}

void FileInfo::setSequence(const Frame::Sequence& value)
{
    _sequence = value;
    _path.setNumber(toString(_sequence));
}

void FileInfo::sortSequence()
{
    _sequence.sort();
    _path.setNumber(toString(_sequence));
}

bool FileInfo::stat(std::string*)
{
    // Cleared first, so that a failure leaves no figures from an earlier call.
    _exists = false;
    _size = 0;
    _user = 0;
    _permissions = 0;
    _time = 0;

    if (FileType::Sequence == _type)
    {
        bool any = false;
        uint64_t size = 0;
        uint32_t user = 0;
        int permissions = 0;
        time_t time = 0;
        for (const auto& range : _sequence.ranges)
        {
            // Counting up from a reversed range such as 5-1 would not meet its end.
            if (range.max < range.min)
            {
                continue;
            }
            // Counted so that a range ending at the largest frame cannot overflow.
            for (Frame::Number frame = range.min;; ++frame)
            {
                struct stat info;
                if (::stat(getFileName(frame, true).c_str(), &info) != 0)
                {
                    // The totals are still in locals here, so one missing frame leaves the entry
                    // cleared, not half filled.
                    return false;
                }
                any = true;
                size += info.st_size;
                // The entry gets the highest user id, each permission bit that at least one frame
                // has, and the newest time.
                user = std::max(user, static_cast<uint32_t>(info.st_uid));
                permissions |= ownerPermissions(info.st_mode);
                time = std::max(time, info.st_mtime);
                if (frame == range.max)
                {
                    break;
                }
            }
        }
        _exists = any;
        _size = size;
        _user = user;
        _permissions = permissions;
        _time = time;
        return true;
    }

    struct stat info;
    if (::stat(_path.get().c_str(), &info) != 0)
    {
        return false;
    }
    _exists = true;
    if (S_ISDIR(info.st_mode))
    {
        _type = FileType::Directory;
    }
    _size = info.st_size;
    _user = info.st_uid;
    _permissions = ownerPermissions(info.st_mode);
    _time = info.st_mtime;
    return true;
}

std::string FileInfo::getFileName(Frame::Number frame, bool withDirectory) const
{
    if ("/" == _path.get())
    {
        return "/";
    }
    std::string out;
    if (withDirectory)
    {
        out += _path.getDirectoryName();
    }
    out += _path.getBaseName();
    if (FileType::Sequence == _type && !_sequence.ranges.empty())
    {
        // With base name "a.", extension ".exr", pad 4 and frames 1-100, frame 7 gives
        // "a.0007.exr" and Frame::invalid gives "a.0001-0100.exr".
        out += Frame::invalid == frame ? toString(_sequence) : Frame::toString(frame, _sequence.pad);
    }
    else
    {
        out += _path.getNumber();
    }
    out += _path.getExtension();
    return out;
}

bool FileInfo::_isNumbered() const
{
    // setPath leaves a plain file without ranges, so it does not count as numbered until some are
    // stored.
    return _type != FileType::Directory && !_path.getNumber().empty() && !_sequence.ranges.empty();
}
} // namespace Core::FileSystem

ZYL_ENUM_IMPLEMENT_JSON(Core::FileSystem::FileType, "file_type_file", "file_type_sequence",
                        "file_type_directory");

std::ostream& operator<<(std::ostream& s, const Core::FileSystem::FileInfo& value)
{
    s << value.getPath();
    return s;
}

picojson::value toJSON(const Core::FileSystem::FileInfo& value)
{
    picojson::value::object out;
    out["Path"] = toJSON(value.getPath());
    out["Type"] = toJSON(value.getType());
    return picojson::value(out);
}

void fromJSON(const picojson::value& json, Core::FileSystem::FileInfo& value)
{
    if (!json.is<picojson::object>())
    {
        throw std::invalid_argument("error_cannot_parse_the_value");
    }
    Core::FileSystem::Path path;
    Core::FileSystem::FileType type = Core::FileSystem::FileType::File;
    const auto& object = json.get<picojson::object>();
    const auto i = object.find("Path");
    if (i != object.end())
    {
        fromJSON(i->second, path);
    }
    const auto j = object.find("Type");
    if (j != object.end())
    {
        fromJSON(j->second, type);
    }
    // Assigned last, so an error thrown above leaves the value as it was. A sequence gets its
    // ranges back from the path's number.
    value = Core::FileSystem::FileInfo(path, type, true);
}
} // namespace zyl
