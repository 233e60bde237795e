// What the codec-library readers and writers share: their error texts and the
// size check that comes before any pixel buffer is allocated.
#pragma once

#include <zylAV/IO/IO.h>

#include <zylCore/FileSystem.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zyl
{
namespace Core
{
class LogSystem;
class TextSystem;
} // namespace Core

namespace AV::IO
{
//! Translates a text key (a reader or writer passes its text system's
//! lookup; without one the key stands for itself).
using GetText = std::function<std::string(const std::string&)>;

//! The lookup of a text system; the key itself without one.
GetText getTextFunction(const std::shared_ptr<Core::TextSystem>&);

//! Logs each message of the library at level Warning under the plugin name, as
//! "{0}: {1}" with the file name.
void logWarnings(const std::shared_ptr<Core::LogSystem>&, const std::string& pluginName,
                 const std::string& fileName, const std::vector<std::string>&);

//! The information of a still-image file: one video track and the file's tags.
Info getStillInfo(const std::string& fileName, const Image::Info&, const Core::Time::Speed&,
                  const Core::Frame::Sequence&, const Tags& = Tags());

//! "{0}: {1}" with the file name and the translated key.
std::string getErrorText(const std::string& fileName, const std::string& key, const GetText&);

Core::FileSystem::Error getError(const std::string& fileName, const std::string& key, const GetText&);

//! The text above followed by a blank and the system's description of the error number (none
//! for 0): "out.0001.tif: The file cannot be opened. No such file or directory".
Core::FileSystem::Error getError(const std::string& fileName, const std::string& key, int error,
                                 const GetText&);

//! The text above followed by the library's messages, joined with blanks.
Core::FileSystem::Error getError(const std::string& fileName, const std::string& key,
                                 const std::vector<std::string>& messages, const GetText&);

//! Closes the stream that a writer has written (Core::FileSystem::fclose) and
//! sets it null; its last bytes reach the file only here, and a network or
//! user-space file system may report only here that it could not store them.
//! A failure throws "error_file_close" followed by the messages.
void closeWritten(FILE*&, const std::string& fileName, const std::vector<std::string>& messages,
                  const GetText&);

//! The size of an open file, 0 when it cannot be asked.
uint64_t getFileSize(int fileDescriptor);

//! Decoded images up to this size are read from any file; bigger ones
//! only from a file that could hold them at a ratio a codec reaches.
constexpr uint64_t imageByteCountUnchecked = uint64_t(1) << 28;
constexpr uint64_t codecRatioMax = 2048;

//! Refuses a width or height the image model cannot hold
//! ("error_unsupported_file") and an image far bigger than its file
//! could encode ("error_incomplete_file").
void checkImageSize(const std::string& fileName, uint64_t width, uint64_t height, uint64_t pixelByteCount,
                    uint64_t fileSize, const GetText&);
} // namespace AV::IO
} // namespace zyl
