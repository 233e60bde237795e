// How the tests start the programs that make and read their fixtures (ImageMagick, ffmpeg, oiiotool,
// Python): in the C locale, whatever locale the test program was started in. Some peers change what
// they write with the locale (ImageMagick under tr_TR writes PNG bytes under a .tif name and exits
// 0), and a test would then blame the reader.
#pragma once

#include <string>

namespace zyl::Test
{
//! The shell command with the C locale for every program it runs.
inline std::string inCLocale(const std::string& command)
{
    return "LC_ALL=C; export LC_ALL; " + command;
}
} // namespace zyl::Test
