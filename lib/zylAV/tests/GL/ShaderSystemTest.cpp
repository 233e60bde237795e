/*
 * Exercises the lookup of OpenGL programs by a pair of shader file names, against real files in a
 * temporary folder. The fixture points the resource path at that folder, creates a context, then
 * the GLFW system and the shader system on top of it. Tests write files, ask for programs and then
 * change or remove the files to tell a cached result from a fresh read. Teardown releases the
 * shader system before the context.
 */
#include <zylAV/GLFW/System.h>
#include <zylAV/OpenGL/Shader.h>
#include <zylAV/Render/Shader.h>
#include <zylAV/Render/ShaderSystem.h>

#include <zylCore/Context.h>
#include <zylCore/FileSystem.h>
#include <zylCore/tests/ServicesTestUtil.h>

#include <gtest/gtest.h>

#include <filesystem>

using namespace zyl;
using namespace zyl::AV;

namespace
{
// Valid as a vertex and as a fragment shader.
const std::string source = "#version 410\nvoid main() {}\n";

// A resource root of its own, so that the Shaders folder can change.
class ShaderSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The shader folder lies below this resource path, so "first.glsl" is looked up as
        // etc/Shaders/first.glsl inside the temporary directory.
        env.set("ZYL_DOCUMENTS_PATH", dir.path());
        env.set("ZYL_RESOURCE_PATH", dir.path());
        env.unset("ZYL_LOG_CONSOLE");
        std::filesystem::create_directories(shaders());
        context = Core::Context::create("shadertest");
        auto glfw = GLFW::System::create(context);
        system = Render::ShaderSystem::create(context);
        // Programs are deleted in the main context: GLFW must outlive them.
        system->addDependency(glfw);
    }

    void TearDown() override
    {
        // A test may have reset both pointers already; resetting an empty shared_ptr does nothing.
        system.reset();
        context.reset();
    }

    std::string shaders() const { return dir.file("etc/Shaders"); }

    void write(const std::string& name, const std::string& text) const
    {
        TestUtil::writeFile(shaders() + "/" + name, text);
    }

    zyl::Test::TempDir dir;
    TestUtil::Env env;
    std::shared_ptr<Core::Context> context;
    std::shared_ptr<Render::ShaderSystem> system;
};
} // namespace

TEST_F(ShaderSystemTest, CachesOneProgramPerPairOfNames)
{
    write("first.glsl", source);
    write("second.glsl", source);
    auto a = system->getShader("first.glsl", "second.glsl");
    ASSERT_TRUE(a);
    EXPECT_NE(0U, a->getProgram());
    EXPECT_EQ(shaders() + "/first.glsl", a->getShader()->getVertexName());
    EXPECT_EQ(shaders() + "/second.glsl", a->getShader()->getFragmentName());
    EXPECT_EQ(source, a->getShader()->getVertexSource());

    // The files are not read again.
    std::filesystem::remove(shaders() + "/first.glsl");
    EXPECT_EQ(a, system->getShader("first.glsl", "second.glsl"));

    // The swapped pair is a new key, so both files are read and the one removed above must exist
    // again.
    write("first.glsl", source);
    auto b = system->getShader("second.glsl", "first.glsl");
    ASSERT_TRUE(b);
    EXPECT_NE(a, b);
    EXPECT_EQ(b, system->getShader("second.glsl", "first.glsl"));
}

TEST_F(ShaderSystemTest, FailuresPropagateAndAreNotCached)
{
    write("vertex.glsl", source);
    EXPECT_THROW(system->getShader("vertex.glsl", "fragment.glsl"), Core::FileSystem::Error);
    write("fragment.glsl", source);
    EXPECT_TRUE(system->getShader("vertex.glsl", "fragment.glsl"));

    write("bad.glsl", "#version 410\nvoid main() { nonsense }\n");
    // The second round must throw as well, which shows that the failed pair left no entry behind.
    for (int i = 0; i < 2; ++i)
    {
        try
        {
            system->getShader("bad.glsl", "fragment.glsl");
            FAIL() << "no error";
        }
        catch (const OpenGL::ShaderError& e)
        {
            EXPECT_EQ(0U, std::string(e.what()).find(shaders() + "/bad.glsl: ")) << e.what();
        }
    }
}

TEST_F(ShaderSystemTest, NothingOnceTheContextHasGone)
{
    write("first.glsl", source);
    // This second reference keeps the system alive after the fixture lets go, so that it can be
    // called without its context.
    auto keep = system;
    system.reset();
    context.reset();
    EXPECT_FALSE(keep->getShader("first.glsl", "first.glsl"));
    keep.reset();
}
