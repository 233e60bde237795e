// Helpers for tests that start contexts: a fixture with a scratch documents
// folder, environment settings that are undone, and whole-file reading and writing.
#pragma once

#include <zylCore/tests/TempDir.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zyl::TestUtil
{
//! Sets or unsets environment variables and puts the old values back when it ends.
class Env
{
public:
    ~Env()
    {
        for (const auto& i : _old)
        {
            if (i.second)
            {
                setenv(i.first.c_str(), i.second->c_str(), 1);
            }
            else
            {
                unsetenv(i.first.c_str());
            }
        }
    }

    void set(const std::string& name, const std::string& value)
    {
        _keep(name);
        setenv(name.c_str(), value.c_str(), 1);
    }

    void unset(const std::string& name)
    {
        _keep(name);
        unsetenv(name.c_str());
    }

private:
    void _keep(const std::string& name)
    {
        if (!_old.count(name))
        {
            const char* value = getenv(name.c_str());
            _old[name] = value ? std::optional<std::string>(value) : std::nullopt;
        }
    }

    std::map<std::string, std::optional<std::string>> _old;
};

//! A test that starts contexts: their documents folder, where the log goes, is a scratch folder,
//! and the environment is put back afterwards.
class ContextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(documents());
        env.set("ZYL_DOCUMENTS_PATH", documents());
        env.unset("ZYL_LOG_CONSOLE");
    }

    std::string documents() const { return dir.file("docs"); }

    //! The log file of a program of the given name.
    std::string logFile(const std::string& program) const { return dir.file("docs/" + program + ".log"); }

    zyl::Test::TempDir dir;
    Env env;
};

inline std::string readFile(const std::string& fileName)
{
    std::ifstream f(fileName, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void writeFile(const std::string& fileName, const std::string& contents)
{
    std::filesystem::create_directories(std::filesystem::path(fileName).parent_path());
    std::ofstream(fileName, std::ios::binary) << contents;
}

inline std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream ss(text);
    std::string line;
    while (std::getline(ss, line))
    {
        out.push_back(line);
    }
    return out;
}

//! What a log line holds after its time stamp ("Sun Mar  3 10:00:00 2024 ", 25 characters in the
//! classic locale): the padded prefix, " | " and the text.
inline std::string withoutTime(const std::string& line)
{
    return line.size() > 25 ? line.substr(25) : std::string();
}

//! The texts of a log file logged under a prefix, without time stamp and prefix; read
//! once the log file is complete.
inline std::vector<std::string> logLines(const std::string& fileName, const std::string& prefix)
{
    std::vector<std::string> out;
    const std::string key = " " + prefix + " | ";
    for (const auto& line : splitLines(readFile(fileName)))
    {
        const auto rest = withoutTime(line);
        const auto i = rest.find(key);
        if (i != std::string::npos && rest.substr(0, i).find_first_not_of(' ') == std::string::npos)
        {
            out.push_back(rest.substr(i + key.size()));
        }
    }
    return out;
}
//! Runs the call in a child process with its standard error in the file, and tells whether it
//! returned true and the child then exited with 0. A call that hangs (an open that waits) fails
//! after 20 seconds rather than stopping the test.
inline bool runInChild(const std::string& errFile, const std::function<bool()>& call)
{
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (0 == child)
    {
        ::alarm(20);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::_exit(err != -1 && 2 == ::dup2(err, 2) && call() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && child == ::waitpid(child, &status, 0) && WIFEXITED(status) &&
           0 == WEXITSTATUS(status);
}

} // namespace zyl::TestUtil
