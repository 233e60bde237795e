/*
 * Checks the order in which the scene system and its I/O system join the context, and that the
 * scene system alone keeps its dependencies alive once the context drops them. Weak pointers watch
 * this without adding owners.
 */
#include <scene/IO.h>
#include <scene/SceneSystem.h>

#include <zylAV/AVSystem.h>

#include <zylCore/Context.h>
#include <zylCore/tests/ServicesTestUtil.h>

#include <gtest/gtest.h>

using namespace zyl;

class SceneSystemTest : public TestUtil::ContextTest
{
};

TEST_F(SceneSystemTest, KeepsTheAVSystemSetAndItsIOSystem)
{
    auto context = Core::Context::create("scenesystemtest");
    std::weak_ptr<AV::AVSystem> av = AV::AVSystem::create(context);
    auto scene = Scene::SceneSystem::create(context);
    std::weak_ptr<Scene::IO::System> io = context->getSystemT<Scene::IO::System>();
    ASSERT_TRUE(io.lock());
    const auto& systems = context->getSystems();
    const auto i = std::find(systems.begin(), systems.end(), scene);
    ASSERT_NE(systems.end(), i);
    ASSERT_NE(systems.end(), i + 1);
    EXPECT_EQ(io.lock(), *(i + 1));

    // Out of the context's list, the two live on as the scene system's dependencies.
    context->removeSystem(av.lock());
    context->removeSystem(io.lock());
    EXPECT_TRUE(av.lock());
    EXPECT_TRUE(io.lock());
    context->removeSystem(scene);
    // The context gave up its hold on the line before and this is the last one, so the
    // dependencies must end with it.
    scene.reset();
    EXPECT_FALSE(io.lock());
    EXPECT_FALSE(av.lock());
}
