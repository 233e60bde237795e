// Small pieces that the image format readers and writers share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace zyl
{
namespace Core
{
class TextSystem;

namespace FileSystem
{
class FileIO;
} // namespace FileSystem

namespace Time
{
class Speed;
} // namespace Time
} // namespace Core

namespace AV
{
class Tags;

namespace Image
{
class Info;
} // namespace Image

namespace IO
{
struct Info;

//! The options of a format that has none: its plugin keeps the base's getOptions and setOptions,
//! and its reader and writer keep nothing.
struct NoOptions
{
};

//! The information of a still image: the file name and one video
//! entry of the image information, no audio and no tags.
Info getImageFileInfo(const std::string& fileName, const Image::Info&);

//! Throws Core::FileSystem::Error "{0}: {1}" with the file name and the
//! translation of the text key (the key itself without a text system).
[[noreturn]] void throwError(const std::string& fileName, const std::string& key,
                             const std::shared_ptr<Core::TextSystem>&);

//! The largest width and height that the image model holds.
constexpr uint64_t imageSizeMax = 65535;

//! How many times its own size a run-length encoded file may expand to.
//! A run of two bytes stands for at most about 128, and files whose rows
//! share their runs reach a few hundred; a file that claims more is
//! refused rather than allowed to allocate a huge image.
constexpr uint64_t encodedExpansionMax = 1024;

//! Throws "error_file_not_supported" when an encoded file of the given
//! size claims more than encodedExpansionMax times as many image bytes.
void checkEncodedSize(uint64_t imageByteCount, uint64_t fileSize, const std::string& fileName,
                      const std::shared_ptr<Core::TextSystem>&);

//! The bytes of one row: width times the bytes per pixel, rounded up to
//! a multiple of the alignment. Cannot overflow for 16-bit widths.
uint64_t getRowByteCount(uint64_t width, uint64_t bytesPerPixel, uint64_t alignment);

//! A frame rate as a speed: a standard rate (23.976, 29.97, 59.94, 24,
//! 25, ...) exactly, any other rate to a thousandth.
Core::Time::Speed getSpeed(float rate);

//! A float in general notation with at most six significant digits
//! (23.976, 1.5, 1e-05).
std::string floatToString(float);

//! Reads up to count numbers separated by white space from a tag's
//! text. A number that does not parse is stored as 0 and ends the
//! reading; numbers missing at the end leave their values as they are.
void readNumbers(const std::string&, int32_t*, size_t count);
void readNumbers(const std::string&, uint32_t*, size_t count);
void readNumbers(const std::string&, uint16_t*, size_t count);
void readNumbers(const std::string&, float*, size_t count);

//! A film key code.
struct Keycode
{
    int id = 0;     //!< The manufacturer.
    int type = 0;   //!< The film type.
    int prefix = 0; //!< The prefix of the key number.
    int count = 0;  //!< The count of the key number.
    int offset = 0; //!< The perforation offset.
};

//! Reads the "Keycode" tag, when there is the tag, into the key code and
//! tells whether there was; a text that is no key code throws as
//! Core::Time::stringToKeycode does.
bool tagToKeycode(const Tags&, Keycode&);

//! A tag whose text the field it is written to cannot hold: no number of the
//! field's kind, or one outside the field's range.
class TagValueError : public std::invalid_argument
{
public:
    TagValueError(const std::string& tag, const std::string& value);

    const std::string& getTag() const;
    const std::string& getValue() const;

private:
    std::string _tag;
    std::string _value;
};

//! Throws Core::FileSystem::Error "{0}: {1} {2}: \"{3}\"" with the file name, the
//! translation of "error_tag_value", the tag and its text.
[[noreturn]] void throwTagError(const std::string& fileName, const TagValueError&,
                                const std::shared_ptr<Core::TextSystem>&);

//! Reads the tag, when there is the tag, as up to count numbers separated by
//! white space, in the same form whatever the locale, and tells whether there
//! was; values after the numbers given keep theirs. Throws TagValueError for
//! text that is not such numbers, for more than count of them and for a
//! number outside the range of the field's type (floats must be finite).
bool tagToNumbers(const Tags&, const std::string& name, int32_t*, size_t count = 1);
bool tagToNumbers(const Tags&, const std::string& name, uint32_t*, size_t count = 1);
bool tagToNumbers(const Tags&, const std::string& name, uint16_t*, size_t count = 1);
bool tagToNumbers(const Tags&, const std::string& name, uint8_t*, size_t count = 1);
bool tagToNumbers(const Tags&, const std::string& name, float*, size_t count = 1);

//! Reads the "Timecode" tag, when there is the tag, as Core::Time::stringToTimecode
//! does and tells whether there was; throws TagValueError unless the text is up to
//! four whole numbers from 0 to 99 separated by colons.
bool tagToTimecode(const Tags&, uint32_t&);

//! Reads the "Keycode" tag, when there is the tag, and tells whether there was;
//! throws TagValueError for a text that is no key code or has a part below 0 or
//! above that of the largest key code the fields hold.
bool tagToKeycode(const Tags&, Keycode&, const Keycode& max);

//! How many bytes of the text fit in size bytes without cutting a UTF-8
//! character: all of it when it fits, else up to the start of the first
//! character that does not fit whole.
size_t getUTF8FitSize(const std::string&, size_t size);

//! Stores the current position, the size of the file written so far, as
//! one 32-bit word at the offset through the handle's byte swapping.
void writeFileSize(const std::shared_ptr<Core::FileSystem::FileIO>&, uint64_t offset);

//! Closes a file that a writer has written through the handle and throws the
//! handle's error when that fails: a network or user-space file system may
//! report only here that it could not store the bytes.
void closeWritten(const std::shared_ptr<Core::FileSystem::FileIO>&);
} // namespace IO
} // namespace AV
} // namespace zyl
