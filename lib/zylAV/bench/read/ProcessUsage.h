// What the whole program has spent so far, for the reading benchmarks' figures.
#pragma once

#include <sys/resource.h>

namespace zyl::AV::Bench
{
struct ProcessUsage
{
    //! Processor time, user and system, of every thread, in seconds.
    double cpu = 0.0;
    //! Page faults, minor and major.
    long faults = 0;
};

inline ProcessUsage getProcessUsage()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& value) { return value.tv_sec + value.tv_usec / 1e6; };
    return ProcessUsage{seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_minflt + usage.ru_majflt};
}
} // namespace zyl::AV::Bench
