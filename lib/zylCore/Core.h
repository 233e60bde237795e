// Assertions, the one-line error form and process-wide identifiers.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace zyl::Core
{
//! Reports a failed internal consistency check on standard output and aborts.
[[noreturn]] void _assert(const char* file, int line);

namespace Error
{
//! "ERROR: " followed by the text, without a line end.
std::string format(const std::string&);
std::string format(const std::exception&);
} // namespace Error

//! A new process-wide identifier; never 0.
uint64_t createUID();
} // namespace zyl::Core

#define ZYL_ASSERT(value)                                                                                    \
    if (!(value))                                                                                            \
    {                                                                                                        \
        ::zyl::Core::_assert(__FILE__, __LINE__);                                                            \
    }
