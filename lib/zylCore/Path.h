// File paths cut into directory, base name, number and extension.
#pragma once

#include <zylCore/FileSystem.h>
#include <zylCore/JSON.h>

#include <iosfwd>
#include <string>
#include <vector>

namespace zyl
{
namespace Core::FileSystem
{
//! A path kept as four consecutive pieces, so that the frame number of a
//! numbered file (or the text of a whole frame sequence, such as 1-10,20)
//! can be read and replaced directly. The whole path is always the four
//! pieces joined; nothing else is stored.
class Path
{
public:
    Path();
    Path(const std::string&);
    //! The path with a name appended.
    Path(const Path&, const std::string&);

    //! The path of a file that the directory holds, under the name the directory lists. Such a
    //! name is one file, never a range: its number is only the run of digits right before the
    //! extension, and a "-", "," or "#" before those stays with the base name (clip_2020-12-25.png
    //! is the file numbered 25 of clip_2020-12-, where a name given as text reads frames 12 to 2020).
    static Path fromFile(const Path& directory, const std::string& name);

    std::string get() const;
    const std::string& getDirectoryName() const;
    const std::string& getBaseName() const;
    const std::string& getNumber() const;
    const std::string& getExtension() const;

    //! Cuts the text into the four pieces, unless it equals get() already.
    void set(std::string);
    //! Replace one piece; nothing is cut again.
    void setDirectoryName(const std::string&);
    void setBaseName(const std::string&);
    void setNumber(const std::string&);
    void setExtension(const std::string&);
    //! Keeps the directory and sets the rest from the name.
    void setFileName(const std::string&);

    //! Appends a name, putting a separator between when neither side has one. Only "/"
    //! separates folders: a backslash is a character of a name.
    void append(const std::string&, char separator = '/');

    //! "/" or a drive root such as C:/.
    bool isRoot() const;

    //! Goes to the parent directory; false (and no change) when there is none.
    bool cdUp(char separator = '/');

    //! Cuts the whole text, however long; nothing is dropped.
    static void split(const std::string&, std::string& directoryName, std::string& baseName,
                      std::string& number, std::string& extension);

    //! Removes one trailing separator from texts longer than two characters.
    static void removeTrailingSeparator(std::string&);

    //! The directory components; a leading separator (or a doubled one,
    //! for network paths) is a component of its own.
    static std::vector<std::string> splitDir(const std::string&);
    static std::string joinDirs(const std::vector<std::string>&, char separator = '/');

    //! Throw std::invalid_argument on failure.
    static void mkdir(const Path&);
    static void rmdir(const Path&);

    //! The path with its directory resolved; the file itself need not exist.
    //! Throws Error when the directory cannot be resolved.
    static Path getAbsolute(const Path&);

    //! The working directory; an empty path when it cannot be read.
    static Path getCWD();

    //! The folder for temporary files; an empty path when none is found.
    static Path getTemp();

private:
    std::string _directoryName;
    std::string _baseName;
    std::string _number;
    std::string _extension;
};
} // namespace Core::FileSystem

std::ostream& operator<<(std::ostream&, const Core::FileSystem::Path&);

picojson::value toJSON(const Core::FileSystem::Path&);

//! Throws std::invalid_argument for a value that is not a string.
void fromJSON(const picojson::value&, Core::FileSystem::Path&);
} // namespace zyl
