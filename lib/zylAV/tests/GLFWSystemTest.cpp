// What the GLFW system does without an X server; runs without a display.
#include <zylAV/GLFW/System.h>

#include <zylCore/Context.h>
#include <zylCore/TextSystem.h>
#include <zylCore/tests/ServicesTestUtil.h>

#include <gtest/gtest.h>

using namespace zyl;
using namespace zyl::AV;

TEST(GLFWSystem, ErrorMessages)
{
    zyl::Test::TempDir dir;
    TestUtil::Env env;
    env.set("ZYL_DOCUMENTS_PATH", dir.path());
    auto context = Core::Context::create("glfwtest");
    auto textSystem = context->getSystemT<Core::TextSystem>();
    textSystem->waitForReads();
    EXPECT_EQ(textSystem->getText("error_glfw_init"),
              GLFW::getErrorMessage(GLFW::ErrorString::GLFWInit, textSystem));
    EXPECT_EQ(textSystem->getText("error_glfw_window_creation"),
              GLFW::getErrorMessage(GLFW::ErrorString::GLFWWindowCreation, textSystem));
    EXPECT_EQ(textSystem->getText("error_glad_init"),
              GLFW::getErrorMessage(GLFW::ErrorString::GLADInit, textSystem));
    EXPECT_EQ("", GLFW::getErrorMessage(static_cast<GLFW::ErrorString>(3), textSystem));
}

TEST(GLFWSystem, InitFailsWithoutADisplay)
{
    // The sentence, then GLFW's reason: no display at all, or the one that DISPLAY names.
    struct Case
    {
        const char* display;
        std::string reason;
    };
    for (const auto& c : {Case{nullptr, "X11: The DISPLAY environment variable is missing"},
                          Case{":65432", "X11: Failed to open display :65432"}})
    {
        SCOPED_TRACE(c.reason);
        zyl::Test::TempDir dir;
        TestUtil::Env env;
        env.set("ZYL_DOCUMENTS_PATH", dir.path());
        env.unset("ZYL_LOG_CONSOLE");
        env.unset("WAYLAND_DISPLAY");
        if (c.display)
        {
            env.set("DISPLAY", c.display);
        }
        else
        {
            env.unset("DISPLAY");
        }
        std::string expected;
        {
            auto context = Core::Context::create("glfwtest");
            context->getSystemT<Core::TextSystem>()->waitForReads();
            expected = context->getSystemT<Core::TextSystem>()->getText("error_glfw_init");
            try
            {
                GLFW::System::create(context);
                FAIL() << "no error";
            }
            catch (const GLFW::Error& e)
            {
                EXPECT_EQ(expected + " " + c.reason, e.what());
            }
            // The half-made system is registered; the context ends it, which
            // terminates GLFW.
            EXPECT_TRUE(context->getSystemT<GLFW::System>());
        }
        // GLFW's own description reaches the log through the error callback.
        const auto log = TestUtil::readFile(dir.file("glfwtest.log"));
        EXPECT_NE(std::string::npos, log.find(" zyl::CmdLine::GLFW::System | " + c.reason)) << log;
    }
}
