// A context without start-up, for tests that register only the systems they need,
// tick times counted from the steady clock's epoch, and a test of one such system.
#pragma once

#include <zylCore/Context.h>

#include <gtest/gtest.h>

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

//! What the tick of a test reaches: its system alone, or every system of the context.
enum class Tick
{
    System,
    Context,
};

//! A test of one system, made in a bare context at the start.
template <typename System, Tick reach = Tick::System> struct BareSystemTest : ::testing::Test
{
    std::shared_ptr<BareContext> context = BareContext::create();
    std::shared_ptr<System> system = System::create(context);

    //! A tick ms milliseconds after the clock's epoch.
    void tick(int64_t ms)
    {
        if constexpr (Tick::System == reach)
            system->tick(at(ms), std::chrono::microseconds(0));
        else
            context->tick(at(ms), std::chrono::microseconds(0));
    }
};
} // namespace zyl::Test
