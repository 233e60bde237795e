// Words for posix_spawn.
#pragma once

#include <string>
#include <vector>

namespace zyl::Test
{
//! The words as a null-terminated array of C strings, which live as long as the words do.
inline std::vector<char*> toArgv(std::vector<std::string>& words)
{
    std::vector<char*> out;
    for (auto& i : words)
    {
        out.push_back(i.data());
    }
    out.push_back(nullptr);
    return out;
}
} // namespace zyl::Test
