// What the file system reports about one file, directory or frame sequence.
#pragma once

#include <zylCore/DirectoryList.h>
#include <zylCore/Frame.h>
#include <zylCore/Path.h>

#include <ctime>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace zyl
{
namespace Core::FileSystem
{
enum class FileType
{
    File,     //!< An ordinary file, or anything that is neither of the others
    Sequence, //!< Numbered files grouped as one frame sequence
    Directory,

    Count,
    First = File
};

//! The owner permission bits as text: read 1 ("r"), write 2 ("w"), execute 4 ("x").
std::string getFilePermissionsLabel(int);

//! One entry of the file system. For a sequence the path's number holds
//! the text of the whole sequence (such as 0001-0100), so the path is the
//! name that stands for the series.
class FileInfo
{
public:
    FileInfo();
    FileInfo(const Path&, bool stat = true);
    FileInfo(const Path&, FileType, bool stat = true);

    const Path& getPath() const;
    bool doesExist() const;
    FileType getType() const;
    //! In bytes; for a sequence the sum over its frame files.
    uint64_t getSize() const;
    uint32_t getUser() const;
    //! The owner permission bits: read 1, write 2, execute 4.
    int getPermissions() const;
    //! The last modification, in whole seconds.
    time_t getTime() const;
    const Frame::Sequence& getSequence() const;

    //! Resets everything but the path, then asks the file system when stat is set.
    void setPath(const Path&, bool stat = true);
    //! As above with the given type; a sequence is read from the path's number.
    void setPath(const Path&, FileType, bool stat = true);

    //! Turns a numbered file into a sequence of the frames its number holds.
    void evalSequence();

    //! Stores the sequence and puts its text into the path's number.
    void setSequence(const Frame::Sequence&);
    //! Normalises, orders and joins the ranges and renames the path after them.
    void sortSequence();

    //! Asks the file system; false when it fails (for a sequence, when any
    //! frame file is missing). Never throws.
    bool stat(std::string* error = nullptr);

    //! The name of one frame of a sequence, zero-filled to the sequence's
    //! width, or with Frame::invalid the name of the whole entry.
    std::string getFileName(Frame::Number = Frame::invalid, bool withDirectory = true) const;

    //! The entries of a folder, filtered, folded into sequences as the
    //! options ask, and sorted; an unreadable folder lists as empty. Every
    //! file is in one entry, and every frame of a sequence is a file of the
    //! folder: a listed name is one file (see Path::fromFile), and only files
    //! whose numbers are written to one width make one sequence.
    static std::vector<FileInfo> directoryList(const Path&,
                                               const DirectoryListOptions& = DirectoryListOptions());

    //! The sequence of more than one frame that a numbered file belongs to,
    //! or the file's own information. A name that is no file (a range
    //! written out, say) finds the sequence of its base name and extension.
    static FileInfo getFileSequence(const Path&, const std::set<std::string>& extensions);

private:
    struct SequenceIndex;
    static void _fileSequence(FileInfo&, const DirectoryListOptions&, std::vector<FileInfo>&, SequenceIndex&);
    static void _sort(const DirectoryListOptions&, std::vector<FileInfo>&);

    bool _isNumbered() const;

    Path _path;
    bool _exists = false;
    FileType _type = FileType::File;
    uint64_t _size = 0;
    uint32_t _user = 0;
    int _permissions = 0;
    time_t _time = 0;
    Frame::Sequence _sequence;
};
} // namespace Core::FileSystem

ZYL_ENUM_DECLARE_JSON(Core::FileSystem::FileType);

std::ostream& operator<<(std::ostream&, const Core::FileSystem::FileInfo&);

picojson::value toJSON(const Core::FileSystem::FileInfo&);

//! Reads the path and type and asks the file system again; throws
//! std::invalid_argument for a value that is not an object.
void fromJSON(const picojson::value&, Core::FileSystem::FileInfo&);
} // namespace zyl
