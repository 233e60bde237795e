/*
 * Runs a pulseaudio process that belongs to one test. The constructor makes a folder, writes the
 * start-up script into it, spawns the server with an environment that points there, and polls the
 * socket until a connection succeeds. Failures are not thrown: they leave _pid at 0 and the reason
 * in _error. A positive _pid means a child that this object still has to reap, and end() does so
 * before the destructor removes the folder.
 */
#include <zylAV/tests/PulseServer.h>

#include <zylAV/tests/Spawn.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zyl::Test
{
namespace
{
//! A folder of its own whose socket path fits in a socket address, however long TMPDIR is.
std::string makeFolder()
{
    std::string base = std::filesystem::temp_directory_path().string();
    // The 32 bytes leave room for "/zylPulseXXXXXX" (15), "/native" (7) and the closing zero, 23
    // in all.
    if (base.size() + 32 > sizeof(sockaddr_un::sun_path))
    {
        base = "/tmp";
    }
    std::string path = base + "/zylPulseXXXXXX";
    // mkdtemp() writes the chosen name over the X's in place, so path names the real folder
    // afterwards.
    return ::mkdtemp(path.data()) ? path : std::string();
}

bool canConnect(const std::string& socketPath)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        return false;
    }
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and its last byte is not written, so the path stays terminated.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    // The socket file may exist before the server listens; only a connection that succeeds shows
    // that it is ready.
    const bool out = 0 == ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    ::close(fd);
    return out;
}
} // namespace

PulseServer::PulseServer(const std::vector<std::string>& script)
{
    _folder = makeFolder();
    if (_folder.empty())
    {
        _error = "no folder for the server";
        return;
    }
    // The socket last, so that a connection finds every sink made.
    {
        // The stream closes with this block, so the script is flushed before the server is started
        // on it.
        std::ofstream file(_folder + "/server.pa");
        for (const auto& line : script)
        {
            file << line << "\n";
        }
        file << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << _folder << "/native\n";
    }
    std::vector<std::string> environment;
    for (char** i = environ; *i; ++i)
    {
        const std::string variable = *i;
        // An entry without '=' counts as all name, since substr() then runs to the end.
        const std::string name = variable.substr(0, variable.find('='));
        if (name != "HOME" && name != "XDG_RUNTIME_DIR" && name != "XDG_CONFIG_HOME" &&
            name != "PULSE_SERVER" && name.compare(0, 6, "PULSE_") != 0 && name != "DBUS_SESSION_BUS_ADDRESS")
        {
            environment.push_back(variable);
        }
    }
    // Added after the inherited values were left out above, so that no name appears twice.
    for (const char* name :
         {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH"})
    {
        environment.push_back(std::string(name) + "=" + _folder);
    }
    const auto envp = toArgv(environment);
    // With --daemonize=no the server stays the spawned child, so _pid is the process that
    // waitpid() and kill() act on. The log on stderr goes to server.log, which the error text
    // quotes.
    std::vector<std::string> args = {"pulseaudio",
                                     "-n",
                                     "-F",
                                     _folder + "/server.pa",
                                     "--daemonize=no",
                                     "--exit-idle-time=120",
                                     "--use-pid-file=no",
                                     "--disallow-exit",
                                     "--log-target=stderr"};
    const auto argv = toArgv(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const std::string log = _folder + "/server.log";
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A server left behind by a test program that crashed ends once it has had no client for two
    // minutes. Its own process group, so that a signal to the test's group does not reach it, and
    // signals at their defaults, whatever the test program set.
    sigset_t signals;
    // A blocked signal stays blocked across exec, hence the empty mask.
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setpgroup(&attributes, 0);
    // The attributes set above take effect only with their flags.
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    // The error number is returned, not left in errno.
    const int r = posix_spawnp(&_pid, "pulseaudio", &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0)
    {
        // After a failed spawn _pid has no defined value, and end() must not signal it.
        _pid = 0;
        _error = std::string("pulseaudio cannot be started: ") + std::strerror(r);
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!canConnect(_folder + "/native"))
    {
        int status = 0;
        // This reaps a server that has exited. Its pid may then be reused, so it is forgotten at
        // once.
        if (::waitpid(_pid, &status, WNOHANG) == _pid)
        {
            _pid = 0;
        }
        if (0 == _pid || std::chrono::steady_clock::now() > deadline)
        {
            std::ifstream file(log);
            std::stringstream ss;
            ss << file.rdbuf();
            _error = "pulseaudio did not start: " + ss.str();
            // Kills the server after a timeout; does nothing if it was reaped above.
            end();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

PulseServer::~PulseServer()
{
    // The server goes first, as it could still write into the folder.
    end();
    if (!_folder.empty())
    {
        std::error_code ec;
        std::filesystem::remove_all(_folder, ec);
    }
}

bool PulseServer::isRunning() const
{
    return _pid > 0;
}

const std::string& PulseServer::getError() const
{
    return _error;
}

std::string PulseServer::getAddress() const
{
    return "unix:" + _folder + "/native";
}

void PulseServer::stop()
{
    // kill() with pid 0 would signal the test's own process group.
    if (_pid > 0)
    {
        ::kill(_pid, SIGSTOP);
    }
}

void PulseServer::end()
{
    // SIGKILL also ends a server halted by stop(). Clearing _pid makes a second call, such as the
    // destructor's, do nothing.
    if (_pid > 0)
    {
        ::kill(_pid, SIGKILL);
        int status = 0;
        ::waitpid(_pid, &status, 0);
        _pid = 0;
    }
}
} // namespace zyl::Test
