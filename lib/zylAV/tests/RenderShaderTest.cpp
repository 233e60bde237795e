/*
 * Checks that a shader object keeps its two sources and names, whether built from strings or
 * loaded from paths. The strings are not valid GLSL and no GL context is made, so creation must
 * not compile them.
 */
#include <zylAV/Render/Shader.h>

#include <zylCore/FileIO.h>
#include <zylCore/FileSystem.h>
#include <zylCore/Path.h>
#include <zylCore/tests/TempDir.h>

#include <gtest/gtest.h>

using namespace zyl;
using namespace zyl::AV;

TEST(RenderShader, FromText)
{
    auto shader = Render::Shader::create("vertex text", "fragment text");
    EXPECT_EQ("vertex text", shader->getVertexSource());
    EXPECT_EQ("fragment text", shader->getFragmentSource());
    EXPECT_EQ("", shader->getVertexName());
    EXPECT_EQ("", shader->getFragmentName());
    shader->setVertexName("v");
    shader->setFragmentName("f");
    EXPECT_EQ("v", shader->getVertexName());
    EXPECT_EQ("f", shader->getFragmentName());
}

TEST(RenderShader, FromFiles)
{
    zyl::Test::TempDir dir;
    // The explicit length of 20 keeps the zero byte and the tail; built from the bare literal, the
    // string would stop after 15 characters. The loaded source must therefore be read by size, not
    // up to a terminator.
    const std::string vertex = dir.write("a.glsl", std::string("void main() {}\n\0tail", 20));
    const std::string fragment = dir.write("b.glsl", "");
    auto shader = Render::Shader::create(Core::FileSystem::Path(vertex), Core::FileSystem::Path(fragment));
    EXPECT_EQ(std::string("void main() {}\n\0tail", 20), shader->getVertexSource());
    EXPECT_EQ("", shader->getFragmentSource());
    EXPECT_EQ(vertex, shader->getVertexName());
    EXPECT_EQ(fragment, shader->getFragmentName());
}

TEST(RenderShader, MissingFilesThrowTheShaderError)
{
    zyl::Test::TempDir dir;
    const std::string good = dir.write("good.glsl", "text");
    // Each stage is missing in turn, so a failure to load either one must surface as a
    // ShaderError.
    for (const auto& paths :
         {std::make_pair(dir.file("missing.glsl"), good), std::make_pair(good, dir.file("missing.glsl"))})
    {
        // The message is the file layer's own.
        std::string fileError;
        try
        {
            auto io = Core::FileSystem::FileIO::create();
            io->open(dir.file("missing.glsl"), Core::FileSystem::FileIO::Mode::Read);
        }
        catch (const Core::FileSystem::Error& e)
        {
            fileError = e.what();
        }
        // Had open() not thrown, fileError would be empty and the comparison below would prove
        // nothing.
        ASSERT_FALSE(fileError.empty());
        try
        {
            Render::Shader::create(Core::FileSystem::Path(paths.first), Core::FileSystem::Path(paths.second));
            FAIL();
        }
        catch (const Render::ShaderError& e)
        {
            EXPECT_EQ(fileError, e.what());
        }
    }
}
