// A folder of its own for one test, removed with everything in it afterwards, and with the process
// folder that holds it when a signal ends the program first.
#pragma once

#include <zylCore/tests/ProcessFolder.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zyl::Test
{
//! The names of what a folder holds, sorted.
inline std::vector<std::string> listFolder(const std::string& path)
{
    std::vector<std::string> out;
    for (const auto& i : std::filesystem::directory_iterator(path))
    {
        out.push_back(i.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

class TempDir
{
public:
    //! Who may reach the folder: the process's own user alone, or every user, for a test that
    //! acts as other users (the folder itself is made 0700 all the same).
    enum class Reach
    {
        Process,
        Everyone
    };

    explicit TempDir(Reach reach = Reach::Process)
    {
        const std::string& folder = Reach::Process == reach ? getProcessFolder() : getOpenProcessFolder();
        if (folder.empty())
        {
            return;
        }
        std::string t = folder + "/zylTestXXXXXX";
        if (::mkdtemp(t.data()))
        {
            _path = t;
        }
    }
    ~TempDir()
    {
        if (!_path.empty())
        {
            std::error_code ec;
            std::filesystem::remove_all(_path, ec);
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    //! The folder, without a trailing separator.
    const std::string& path() const { return _path; }

    std::string file(const std::string& name) const { return _path + "/" + name; }

    //! Creates a file holding the given bytes and returns its full name.
    std::string write(const std::string& name, const std::string& contents = std::string()) const
    {
        const std::string out = file(name);
        std::ofstream(out, std::ios::binary) << contents;
        return out;
    }

    std::string mkdir(const std::string& name) const
    {
        const std::string out = file(name);
        std::filesystem::create_directory(out);
        return out;
    }

private:
    std::string _path;
};
} // namespace zyl::Test
