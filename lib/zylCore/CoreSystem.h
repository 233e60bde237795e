// The core library's own system, which brings the animation system.
#pragma once

#include <zylCore/ISystem.h>

namespace zyl::Core
{
//! Created last by the context's start-up; systems of other libraries that need the core
//! library to stay up depend on it.
class CoreSystem : public ISystem
{
protected:
    void _init(const std::string& argv0, const std::shared_ptr<Context>&);
    CoreSystem();

public:
    ~CoreSystem() override;

    static std::shared_ptr<CoreSystem> create(const std::string& argv0, const std::shared_ptr<Context>&);
};
} // namespace zyl::Core
