// What a program's signals are: the calling thread's mask and the process's actions, to check that
// a part of the program leaves them as it found them.
#pragma once

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <pthread.h>

namespace zyl::Test
{
struct SignalState
{
    sigset_t mask;
    struct sigaction actions[NSIG];

    static SignalState get()
    {
        SignalState out;
        std::memset(&out, 0, sizeof(out));
        pthread_sigmask(SIG_SETMASK, nullptr, &out.mask);
        for (int i = 1; i < NSIG; ++i)
        {
            sigaction(i, nullptr, &out.actions[i]);
        }
        return out;
    }

    //! What differs, signal by signal.
    std::vector<std::string> compare(const SignalState& other) const
    {
        std::vector<std::string> out;
        for (int i = 1; i < NSIG; ++i)
        {
            if (sigismember(&mask, i) != sigismember(&other.mask, i))
            {
                out.push_back(std::string("mask of ") + strsignal(i));
            }
            const auto& a = actions[i];
            const auto& b = other.actions[i];
            if (a.sa_handler != b.sa_handler || a.sa_flags != b.sa_flags)
            {
                out.push_back(std::string("action of ") + strsignal(i));
            }
        }
        return out;
    }
};
} // namespace zyl::Test
