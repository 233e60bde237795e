// A context without start-up, for tests that register only the systems they need,
// and tick times counted from the steady clock's epoch.
#pragma once

#include <zylCore/Context.h>

#include <chrono>
#include <cstdint>
#include <memory>

namespace zyl::Test
{
class BareContext : public Core::Context
{
public:
    static std::shared_ptr<BareContext> create() { return std::shared_ptr<BareContext>(new BareContext); }
};

//! The steady-clock time point ms milliseconds after the clock's epoch.
inline std::chrono::steady_clock::time_point at(int64_t ms)
{
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms));
}
} // namespace zyl::Test
