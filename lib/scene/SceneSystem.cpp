/*
 * Creates the scene library's system: it initialises itself under the context first, then takes
 * the AV system set and a newly made scene I/O system as dependencies, which orders their start
 * and lifetime.
 */
#include <scene/SceneSystem.h>

#include <scene/IO.h>

#include <zylAV/AVSystem.h>

#include <zylCore/Context.h>

namespace zyl::Scene
{
SceneSystem::SceneSystem() {}

SceneSystem::~SceneSystem() {}

std::shared_ptr<SceneSystem> SceneSystem::create(const std::shared_ptr<Core::Context>& context)
{
    auto out = std::shared_ptr<SceneSystem>(new SceneSystem);
    out->_init(context);
    return out;
}

void SceneSystem::_init(const std::shared_ptr<Core::Context>& context)
{
    ISystem::_init("zyl::Scene::SceneSystem", context);
    addDependency(context->getSystemT<AV::AVSystem>());
    addDependency(IO::System::create(context));
}
} // namespace zyl::Scene
