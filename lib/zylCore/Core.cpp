/*
 * Prints failed assertions before aborting, builds the one-line error text and hands out
 * identifiers from one atomic counter.
 */
#include <zylCore/Core.h>

#include <atomic>
#include <cstdlib>
#include <iostream>

namespace zyl::Core
{
void _assert(const char* file, int line)
{
    std::cout << "ASSERT: " << file << ":" << line << std::endl;
    abort();
}

namespace Error
{
std::string format(const std::string& text)
{
    return "ERROR: " + text;
}

std::string format(const std::exception& e)
{
    return format(std::string(e.what()));
}
} // namespace Error

uint64_t createUID()
{
    // fetch_add returns the value before the addition, so the first caller gets 1.
    static std::atomic<uint64_t> counter(1);
    return counter.fetch_add(1);
}
} // namespace zyl::Core
