// The JSON text writer: indented JSON text from picojson values.
#pragma once

#include <zylCore/JSON.h>

#include <cstddef>
#include <memory>

namespace zyl::Core
{
namespace FileSystem
{
class FileIO;
} // namespace FileSystem

namespace PicoJSON
{
//! Writes a value as indented JSON text (four blanks per level) into an open file.
//! continueLine means the value continues a started line, so its first line is not
//! indented. A whole document is written with level 0 and continueLine false; it ends
//! without a line feed. Numbers are written as JSON strings, like every JSON form of
//! this system; string contents and keys are escaped. Throws the file's error when a
//! write fails.
void write(const picojson::value&, const std::shared_ptr<FileSystem::FileIO>&, size_t level = 0,
           bool continueLine = false);
} // namespace PicoJSON
} // namespace zyl::Core
