/*
 * Cuts path text into directory, base name, number and extension, and offers the folder operations
 * built on those pieces. Text enters through set, which hands it to split, while the setters for
 * one piece bypass the cut. append, setFileName and cdUp build a new whole text and pass it back
 * through set, so a piece replaced by hand may be cut differently afterwards. The static functions
 * at the end ask the system for folders.
 */
#include <zylCore/Path.h>

#include <zylCore/FileInfo.h>
#include <zylCore/JSON.h>
#include <zylCore/StringFormat.h>
#include <zylCore/taro/taro.h>

#include <picojson.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ostream>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace zyl
{
namespace Core::FileSystem
{
namespace
{
// The longest text that the file-name parser reads.
const size_t pathMax = 4096;

// On this platform only the slash separates folders: a backslash is an ordinary character of a
// file name ("back\slash.png" is one file).
bool isSeparator(char c)
{
    return '/' == c;
}
} // namespace

Path::Path() {}

Path::Path(const std::string& value)
{
    set(value);
}

Path::Path(const Path& value, const std::string& name) : Path(value)
{
    append(name, '/');
}

Path Path::fromFile(const Path& directory, const std::string& name)
{
    Path out(directory, name);
    size_t start = out._number.size();
    // Walks back over the digits at the end: for a number piece "2020-12-25" start stops at 8, so
    // "2020-12-" joins the base name and "25" stays. A piece of digits alone ends at 0 and moves
    // nothing.
    while (start > 0 && out._number[start - 1] >= '0' && out._number[start - 1] <= '9')
    {
        --start;
    }
    out._baseName += out._number.substr(0, start);
    out._number.erase(0, start);
    return out;
}

std::string Path::get() const
{
    return _directoryName + _baseName + _number + _extension;
}

const std::string& Path::getDirectoryName() const
{
    return _directoryName;
}

const std::string& Path::getBaseName() const
{
    return _baseName;
}

const std::string& Path::getNumber() const
{
    return _number;
}

const std::string& Path::getExtension() const
{
    return _extension;
}

void Path::set(std::string value)
{
    // Equal text keeps the present cut, which can differ from the one split would make, as after
    // fromFile or a setter.
    if (value == get())
    {
        return;
    }
    split(value, _directoryName, _baseName, _number, _extension);
}

// The pieces are joined without a separator, so the value must bring its own trailing slash: "/a"
// before "b.png" reads "/ab.png".
void Path::setDirectoryName(const std::string& value)
{
    _directoryName = value;
}

void Path::setBaseName(const std::string& value)
{
    _baseName = value;
}

void Path::setNumber(const std::string& value)
{
    _number = value;
}

void Path::setExtension(const std::string& value)
{
    _extension = value;
}

void Path::setFileName(const std::string& value)
{
    set(_directoryName + value);
}

void Path::append(const std::string& name, char separator)
{
    std::string value = get();
    // An empty path takes the name alone, so a relative name does not turn into one under the
    // root. An empty name leaves the text, and with it the cut, unchanged.
    if (!name.empty() && !value.empty() && !isSeparator(value.back()))
    {
        value += separator;
    }
    value += name;
    set(value);
}

bool Path::isRoot() const
{
    const std::string value = get();
    return "/" == value || (3 == value.size() && ':' == value[1] && isSeparator(value[2]));
}

// "/a/b" splits into "/", "a" and "b" and becomes "/a"; "/a" becomes "/", while "/" and "a" have
// one component and stay. A trailing separator is lost in the rebuilt text.
bool Path::cdUp(char separator)
{
    auto dirs = splitDir(get());
    if (dirs.size() < 2)
    {
        return false;
    }
    dirs.pop_back();
    set(joinDirs(dirs, separator));
    return true;
}

void Path::split(const std::string& value, std::string& directoryName, std::string& baseName,
                 std::string& number, std::string& extension)
{
    // The parser reads only so far, yet a path is never cut, as a cut one names another file:
    // the folders are everything up to the last separator, however long, and only the name
    // after them is parsed. No file system holds a name longer than the parser reads; one
    // such is all base name.
    size_t folderSize = 0;
    if (value.size() > pathMax)
    {
        // With 5000 characters and the last slash at index 4989, folderSize is 4990 and the
        // remaining 10 characters are parsed.
        const size_t separator = value.rfind('/');
        folderSize = std::string::npos == separator ? 0 : separator + 1;
    }
    // The name ends where the value does, so the parser finds its end.
    const char* name = value.c_str() + folderSize;
    const size_t nameSize = value.size() - folderSize;
    taroFileNameSizes sizes;
    taroFileNameSizesInit(&sizes);
    if (nameSize <= pathMax)
    {
        taroFileNameParseSizes(name, &sizes, pathMax);
    }
    const size_t baseSize = nameSize <= pathMax ? sizes.base : nameSize;
    // Each piece starts where the one before it ends, so the order of these lines matters. The
    // parser counts the directory from the start of the name, hence the added folderSize.
    directoryName = value.substr(0, folderSize + sizes.directory);
    baseName = value.substr(directoryName.size(), baseSize);
    number = value.substr(directoryName.size() + baseName.size(), sizes.number);
    extension = value.substr(directoryName.size() + baseName.size() + number.size(), sizes.extension);
}

void Path::removeTrailingSeparator(std::string& value)
{
    // The length test keeps "/" and "//" whole. One call removes one separator: "ab//" becomes
    // "ab/".
    if (value.size() > 2 && isSeparator(value.back()))
    {
        value.pop_back();
    }
}

std::vector<std::string> Path::splitDir(const std::string& value)
{
    std::vector<std::string> out;
    size_t i = 0;
    if (value.size() >= 2 && isSeparator(value[0]) && isSeparator(value[1]))
    {
        out.push_back(std::string(2, value[0]));
        i = 2;
    }
    else if (!value.empty() && isSeparator(value[0]))
    {
        out.push_back(std::string(1, value[0]));
        i = 1;
    }
    std::string piece;
    for (; i < value.size(); ++i)
    {
        // A run of separators ends one piece and adds no empty ones, so "a//b/" gives "a" and "b".
        if (isSeparator(value[i]))
        {
            if (!piece.empty())
            {
                out.push_back(piece);
                piece.clear();
            }
        }
        else
        {
            piece += value[i];
        }
    }
    if (!piece.empty())
    {
        out.push_back(piece);
    }
    return out;
}

std::string Path::joinDirs(const std::vector<std::string>& value, char separator)
{
    std::string out;
    auto i = value.begin();
    if (i != value.end())
    {
        // A leading root component is its own separator, so it is written first and skipped by the
        // loop below: "/", "a" and "b" give "/a/b", not "//a/b".
        if (2 == i->size() && isSeparator((*i)[0]) && isSeparator((*i)[1]))
        {
            out = std::string(2, separator);
            ++i;
        }
        else if (1 == i->size() && isSeparator((*i)[0]))
        {
            out = std::string(1, separator);
            ++i;
        }
    }
    for (auto j = i; j != value.end(); ++j)
    {
        if (j != i)
        {
            out += separator;
        }
        out += *j;
    }
    return out;
}

void Path::mkdir(const Path& value)
{
    // Makes one level only, open to the owner alone; a missing parent or an existing folder is a
    // failure.
    if (::mkdir(value.get().c_str(), 0700) != 0)
    {
        // The caller may tell the system's reason.
        const int error = errno;
        // Building the message may change errno, so it is saved before and put back last;
        // findDocuments reads it in its catch block.
        std::invalid_argument out(String::Format("{0}: {1}").arg(value.get()).arg("error_cannot_be_created"));
        errno = error;
        throw out;
    }
}

void Path::rmdir(const Path& value)
{
    if (::rmdir(value.get().c_str()) != 0)
    {
        throw std::invalid_argument(
            String::Format("{0}: {1}").arg(value.get()).arg("error_cannot_be_removed"));
    }
}

// Only the directory goes through realpath, so links in it are resolved while a link in the last
// name stays. "clip.png" in the working directory /home/u gives /home/u/clip.png.
Path Path::getAbsolute(const Path& value)
{
    std::string directory = value.getDirectoryName();
    if (directory.empty())
    {
        directory = ".";
    }
    std::string fileName = value.getBaseName() + value.getNumber() + value.getExtension();
    if ("." == fileName)
    {
        fileName.clear();
    }

    // realpath may fill PATH_MAX bytes including the final zero, so the buffer must not be
    // smaller.
    char buffer[PATH_MAX] = "";
    if (!::realpath(directory.c_str(), buffer))
    {
        switch (errno)
        {
        case ENOENT:
            throw Error("Path does not exist.");
        case EIO:
            throw Error("File system I/O error.");
        case EACCES:
            throw Error("Permission denied.");
        case ENOTDIR:
            throw Error("Path is not a directory.");
        case EINVAL:
            throw Error("Invalid path.");
        case ENAMETOOLONG:
            throw Error("Path too long.");
        case ELOOP:
            throw Error("Too many sumbolic links.");
        default:
            buffer[0] = 0;
            break;
        }
    }
    Path out(buffer);
    out.append(fileName, '/');
    return out;
}

Path Path::getCWD()
{
    char buffer[pathMax] = "";
    if (!::getcwd(buffer, sizeof(buffer)))
    {
        return Path();
    }
    return Path(buffer);
}

Path Path::getTemp()
{
    // The first variable that is set wins without a look at its folder; the fixed folders below
    // are tested.
    for (const char* name : {"TEMP", "TMP", "TMPDIR"})
    {
        if (const char* value = ::getenv(name))
        {
            return Path(value);
        }
    }
    for (const char* name : {"/tmp", "/var/tmp", "/usr/tmp"})
    {
        if (FileInfo(Path(name)).doesExist())
        {
            return Path(name);
        }
    }
    return Path();
}
} // namespace Core::FileSystem

std::ostream& operator<<(std::ostream& s, const Core::FileSystem::Path& value)
{
    s << value.get();
    return s;
}

picojson::value toJSON(const Core::FileSystem::Path& value)
{
    return toJSON(value.get());
}

void fromJSON(const picojson::value& json, Core::FileSystem::Path& value)
{
    // Tested before anything is changed, so a value of the wrong type leaves the path as it was.
    if (!json.is<std::string>())
    {
        throw std::invalid_argument("error_cannot_parse_the_value");
    }
    std::string text;
    fromJSON(json, text);
    value.set(text);
}
} // namespace zyl
