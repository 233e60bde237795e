// The system that brings up the scene library.
#pragma once

#include <zylCore/ISystem.h>

#include <memory>

namespace zyl::Scene
{
//! Keeps the AV system set and the scene I/O system alive as its dependencies.
class SceneSystem : public Core::ISystem
{
    SceneSystem(const SceneSystem&) = delete;
    SceneSystem& operator=(const SceneSystem&) = delete;

protected:
    void _init(const std::shared_ptr<Core::Context>&);
    SceneSystem();

public:
    ~SceneSystem() override;

    //! Registers with the context after the AV system set, then creates the scene I/O system.
    static std::shared_ptr<SceneSystem> create(const std::shared_ptr<Core::Context>&);
};
} // namespace zyl::Scene
