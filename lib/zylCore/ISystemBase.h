// The base of every system that a context owns.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace zyl::Core
{
class Context;

//! A system registers itself with its context while it initialises; the context then owns it,
//! ticks it once per pass and lets others find it by its type.
class ISystemBase : public std::enable_shared_from_this<ISystemBase>
{
    ISystemBase(const ISystemBase&) = delete;
    ISystemBase& operator=(const ISystemBase&) = delete;

protected:
    //! Stores the name and the context, then registers this system with the context. The system
    //! must already be owned by a std::shared_ptr (std::bad_weak_ptr otherwise).
    void _init(const std::string& name, const std::shared_ptr<Context>&);

    ISystemBase();

public:
    virtual ~ISystemBase() = 0;

    const std::string& getSystemName() const;
    const std::weak_ptr<Context>& getContext() const;

    //! Keeps the given system alive until this one ends. Dependencies are released from the most
    //! recently added to the first.
    void addDependency(const std::shared_ptr<ISystemBase>&);

    //! Called once per pass of the main loop; does nothing by default.
    virtual void tick(const std::chrono::steady_clock::time_point& time,
                      const std::chrono::microseconds& delta);

private:
    struct Private;
    std::unique_ptr<Private> _p;
};
} // namespace zyl::Core
