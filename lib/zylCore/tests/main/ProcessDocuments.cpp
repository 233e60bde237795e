// Linked into every test and benchmark program: the program logs into a documents folder of its own
// under the temporary folder, never into the user's, and two runs at the same time (CTest starts one
// process per test) never share a log file. A test that names a folder of its own for a context
// still does so; it only replaces this default.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace
{
class ProcessDocuments
{
public:
    ProcessDocuments() : _pid(::getpid())
    {
        std::error_code error;
        _path = std::filesystem::temp_directory_path(error) /
                ("zyl-" + std::string(program_invocation_short_name) + "-" + std::to_string(_pid));
        std::filesystem::create_directories(_path, error);
        setenv("ZYL_DOCUMENTS_PATH", _path.c_str(), 1);
    }

    ~ProcessDocuments()
    {
        // A child forked by a test that ends through exit() must not take the parent's folder.
        if (::getpid() == _pid)
        {
            std::error_code error;
            std::filesystem::remove_all(_path, error);
        }
    }

    ProcessDocuments(const ProcessDocuments&) = delete;
    ProcessDocuments& operator=(const ProcessDocuments&) = delete;

private:
    pid_t _pid;
    std::filesystem::path _path;
};

const ProcessDocuments processDocuments;
} // namespace
