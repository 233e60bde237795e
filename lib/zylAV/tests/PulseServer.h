// A PulseAudio server of a test's own: started in a folder of its own, on a unix socket only,
// with the modules the test names, and ended with the object.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace zyl::Test
{
class PulseServer
{
public:
    //! Starts the server with these lines of its start-up script (null sinks, say) and waits, for
    //! ten seconds at most, until it takes connections. Check isRunning(): a machine without
    //! PulseAudio, or where it cannot start, has none.
    explicit PulseServer(const std::vector<std::string>& script);
    ~PulseServer();

    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    bool isRunning() const;

    //! Why there is no server, for a skipped test.
    const std::string& getError() const;

    //! The address for PULSE_SERVER.
    std::string getAddress() const;

    //! Stops the server with SIGSTOP, as a hung server or a dead network server behaves: it takes
    //! connections and answers nothing.
    void stop();

    //! Ends the server; what is connected to it sees the connection go.
    void end();

private:
    std::string _folder;
    pid_t _pid = 0;
    std::string _error;
};
} // namespace zyl::Test
