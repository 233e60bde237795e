/*
 * Checks, against live OpenGL programs, that a scene material hands its colours and numbers over
 * to a render material. Each test fills a scene material, has createMaterial build the render
 * counterpart, binds that one and reads the uniforms back by name. The expected values are
 * therefore what the shader program holds after both the copy and the sending, not what the
 * setters stored. The fixture supplies the GLFW and shader systems that the programs need.
 */
#include <scene/Material.h>

#include <zylAV/GLFW/System.h>
#include <zylAV/OpenGL/Shader.h>
#include <zylAV/Render/ShaderSystem.h>
#include <zylAV/Render3D/DefaultMaterial.h>

#include <zylCore/Context.h>
#include <zylCore/tests/ServicesTestUtil.h>

#include <gtest/gtest.h>

using namespace zyl;

namespace
{
class SceneMaterialTest : public TestUtil::ContextTest
{
protected:
    void SetUp() override
    {
        ContextTest::SetUp();
        context = Core::Context::create("scenematerialtest");
        glfw = AV::GLFW::System::create(context);
        shaders = AV::Render::ShaderSystem::create(context);
        // Programs are deleted in the main context.
        shaders->addDependency(glfw);
    }

    void TearDown() override
    {
        // The shader system goes first, since it holds the GLFW system as a dependency; both are
        // let go before the test's own hold on the context.
        shaders.reset();
        glfw.reset();
        context.reset();
    }

    //! The value of a uniform of the bound render material's program.
    static std::vector<float> uniform(const std::shared_ptr<AV::Render3D::IMaterial>& material,
                                      const std::string& name, size_t count)
    {
        const GLuint program = material->getShader()->getProgram();
        // The filler is a number that no test expects, so a uniform that was not found fails the
        // caller's comparison too. The location is checked with EXPECT because the ASSERT macros
        // cannot be used in a function that returns a value.
        std::vector<float> out(count, -12345.F);
        const GLint location = glGetUniformLocation(program, name.c_str());
        EXPECT_NE(-1, location) << name;
        if (location != -1)
        {
            // The lighting switch is fetched as an integer and turned into a float, so that true
            // compares as 1 and false as 0 beside the other values.
            if (1 == count && (name.find("disableLighting") != std::string::npos))
            {
                GLint value = -1;
                glGetUniformiv(program, location, &value);
                out[0] = static_cast<float>(value);
            }
            else
            {
                glGetUniformfv(program, location, out.data());
            }
        }
        return out;
    }

    //! Binds the render material and sends its values.
    static void bind(const std::shared_ptr<AV::Render3D::IMaterial>& material)
    {
        material->getShader()->bind();
        material->bind(AV::Render3D::BindData());
    }

    std::shared_ptr<Core::Context> context;
    std::shared_ptr<AV::GLFW::System> glfw;
    std::shared_ptr<AV::Render::ShaderSystem> shaders;
};
} // namespace

TEST_F(SceneMaterialTest, DefaultsReachTheRenderMaterial)
{
    auto material = Scene::DefaultMaterial::create();
    EXPECT_EQ(AV::Image::Type::RGB_F32, material->getAmbient().getType());
    EXPECT_EQ(AV::Image::Type::RGB_F32, material->getDiffuse().getType());

    auto render = material->createMaterial(context);
    ASSERT_TRUE(std::dynamic_pointer_cast<AV::Render3D::DefaultMaterial>(render));
    bind(render);
    // The colours are sent with an alpha of 1.
    EXPECT_EQ(std::vector<float>({0.F, 0.F, .4F, 1.F}), uniform(render, "defaultMaterial.ambient", 4));
    EXPECT_EQ(std::vector<float>({.5F, .5F, .5F, 1.F}), uniform(render, "defaultMaterial.diffuse", 4));
    EXPECT_EQ(std::vector<float>({0.F, 0.F, 0.F, 1.F}), uniform(render, "defaultMaterial.emission", 4));
    EXPECT_EQ(std::vector<float>({1.F, 1.F, 1.F, 1.F}), uniform(render, "defaultMaterial.specular", 4));
    EXPECT_EQ(std::vector<float>({0.F}), uniform(render, "defaultMaterial.shine", 1));
    EXPECT_EQ(std::vector<float>({0.F}), uniform(render, "defaultMaterial.transparency", 1));
    EXPECT_EQ(std::vector<float>({0.F}), uniform(render, "defaultMaterial.reflectivity", 1));
    EXPECT_EQ(std::vector<float>({0.F}), uniform(render, "defaultMaterial.disableLighting", 1));

    // A second call has to give another object; handing out a shared render material would fail
    // here.
    EXPECT_NE(render, material->createMaterial(context));
}

TEST_F(SceneMaterialTest, EveryValueIsCopied)
{
    auto material = Scene::DefaultMaterial::create();
    material->setAmbient(AV::Image::Color(.1F, .2F, .3F));
    // Diffuse is given four numbers and the other colours three. Its alpha of .5 must come through
    // below, while ambient, emission and specular arrive with 1.
    material->setDiffuse(AV::Image::Color(.4F, .5F, .6F, .5F));
    material->setEmission(AV::Image::Color(.7F, .8F, .9F));
    material->setSpecular(AV::Image::Color(.25F, .125F, .0625F));
    material->setShine(8.F);
    material->setTransparency(.5F);
    material->setReflectivity(.75F);
    material->setDisableLighting(true);
    // The values are taken at this call and not at bind, so the shine of 1 set next must leave the
    // 8 in place.
    auto render = material->createMaterial(context);

    // Changes after the copy do not reach it.
    material->setShine(1.F);
    bind(render);
    EXPECT_EQ(std::vector<float>({.1F, .2F, .3F, 1.F}), uniform(render, "defaultMaterial.ambient", 4));
    EXPECT_EQ(std::vector<float>({.4F, .5F, .6F, .5F}), uniform(render, "defaultMaterial.diffuse", 4));
    EXPECT_EQ(std::vector<float>({.7F, .8F, .9F, 1.F}), uniform(render, "defaultMaterial.emission", 4));
    EXPECT_EQ(std::vector<float>({.25F, .125F, .0625F, 1.F}), uniform(render, "defaultMaterial.specular", 4));
    EXPECT_EQ(std::vector<float>({8.F}), uniform(render, "defaultMaterial.shine", 1));
    EXPECT_EQ(std::vector<float>({.5F}), uniform(render, "defaultMaterial.transparency", 1));
    EXPECT_EQ(std::vector<float>({.75F}), uniform(render, "defaultMaterial.reflectivity", 1));
    EXPECT_EQ(std::vector<float>({1.F}), uniform(render, "defaultMaterial.disableLighting", 1));
}
