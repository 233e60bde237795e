/*
 * Builds the core system in two steps: create() constructs it bare, then _init() sets up the base
 * class and adds the animation system as a dependency.
 */
#include <zylCore/CoreSystem.h>

#include <zylCore/Animation.h>

namespace zyl::Core
{
void CoreSystem::_init(const std::string&, const std::shared_ptr<Context>& context)
{
    ISystem::_init("zyl::Core::CoreSystem", context);
    addDependency(Animation::System::create(context));
}

CoreSystem::CoreSystem() {}

CoreSystem::~CoreSystem() {}

std::shared_ptr<CoreSystem> CoreSystem::create(const std::string& argv0,
                                               const std::shared_ptr<Context>& context)
{
    // std::make_shared could not reach the protected constructor.
    auto out = std::shared_ptr<CoreSystem>(new CoreSystem);
    out->_init(argv0, context);
    return out;
}
} // namespace zyl::Core
