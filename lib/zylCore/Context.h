// The application context: the root object that owns every system.
#pragma once

#include <zylCore/ISystemBase.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zyl::Core
{
//! Owns its systems in one list in registration order, which is also the order in which they are
//! ticked and searched. Always owned by a std::shared_ptr.
class Context : public std::enable_shared_from_this<Context>
{
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

protected:
    //! Starts the context from the program path. Called once, on a context that is already owned
    //! by a std::shared_ptr; derived applications call it from their own initialisation.
    void _init(const std::string& argv0);

    Context();

public:
    virtual ~Context();

    //! A plain context started from the program path.
    static std::shared_ptr<Context> create(const std::string& argv0);

    //! The application name; empty until start-up.
    const std::string& getName() const;

    //! The first registered system that is a T (or of a class derived from T), or an empty pointer.
    template <typename T> std::shared_ptr<T> getSystemT() const;

    //! The systems in registration order.
    const std::vector<std::shared_ptr<ISystemBase>>& getSystems() const;

    //! Removes every entry that points to the given system.
    void removeSystem(const std::shared_ptr<ISystemBase>&);

    //! One pass: takes a frame-rate sample, then ticks every system in registration order and
    //! measures what each one cost. Derived applications that override it call this one.
    virtual void tick(const std::chrono::steady_clock::time_point& time,
                      const std::chrono::microseconds& delta);

    //! The mean frame rate over the newest 100 passes, in frames per second.
    float getFPSAverage() const;

    //! The cost of every system in the last completed pass, longest first.
    const std::vector<std::pair<std::string, std::chrono::microseconds>>& getSystemTickTimes() const;

private:
    void _addSystem(const std::shared_ptr<ISystemBase>&);
    void _logTickOrder();

    friend class ISystemBase;

    struct Private;
    std::unique_ptr<Private> _p;
};

template <typename T> inline std::shared_ptr<T> Context::getSystemT() const
{
    for (const auto& i : getSystems())
    {
        if (auto system = std::dynamic_pointer_cast<T>(i))
        {
            return system;
        }
    }
    return nullptr;
}
} // namespace zyl::Core
