/*
 * Runs the window system against a real driver and checks which context it makes current, that it
 * can start twice in one process, and when debug messages reach the log. The environment is
 * prepared before a context is created, because the tests choose debug output through a variable.
 * Context and system live in an inner block wherever the log is checked, so that both references
 * are gone before the file is read. The expectations then work on the lines of one prefix: the
 * system's own or that of the debug callback.
 */
#include <zylAV/GLFW/System.h>
#include <zylAV/OpenGL/GL.h>

#include <zylCore/Context.h>
#include <zylCore/tests/ServicesTestUtil.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace zyl;
using namespace zyl::AV;

namespace
{
const std::string systemPrefix = "zyl::AV::GLFW::System";
const std::string callbackPrefix = "zyl::CmdLine::GLFW::System";

// A context whose log file lands in a scratch folder.
class GLFWSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        env.set("ZYL_DOCUMENTS_PATH", dir.path());
        env.unset("ZYL_LOG_CONSOLE");
        // A value inherited from the shell would turn the unset case of
        // NoDebugOutputUnlessRequested into a request.
        env.unset("ZYL_OPENGL_DEBUG");
    }

    //! The log lines of one prefix, without time stamp and prefix; read
    //! after the context has ended, when the log file is complete.
    std::vector<std::string> linesOf(const std::string& prefix) const
    {
        return TestUtil::logLines(dir.file("glfwtest.log"), prefix);
    }

    // Compares whole lines, so a line that merely contains the text does not count.
    static size_t count(const std::vector<std::string>& lines, const std::string& text)
    {
        return std::count(lines.begin(), lines.end(), text);
    }

    // Needs a current context with loaded entry points. The messages share source, type and id, so
    // only the severity can decide which of them are logged.
    static void insertMessages()
    {
        const std::pair<GLenum, const char*> messages[] = {{GL_DEBUG_SEVERITY_HIGH, "high message"},
                                                           {GL_DEBUG_SEVERITY_MEDIUM, "medium message"},
                                                           {GL_DEBUG_SEVERITY_LOW, "low message"},
                                                           {GL_DEBUG_SEVERITY_NOTIFICATION, "note message"}};
        for (const auto& m : messages)
        {
            // The length of -1 tells OpenGL that the text is null-terminated.
            glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER, 1, m.first, -1, m.second);
        }
    }

    zyl::Test::TempDir dir;
    TestUtil::Env env;
};
} // namespace

TEST_F(GLFWSystemTest, MakesTheHiddenMainContextCurrent)
{
    {
        auto context = Core::Context::create("glfwtest");
        auto system = GLFW::System::create(context);
        EXPECT_EQ(system, context->getSystemT<GLFW::System>());
        GLFWwindow* window = system->getGLFWWindow();
        ASSERT_TRUE(window);
        EXPECT_EQ(window, glfwGetCurrentContext());
        EXPECT_EQ(0, glfwGetWindowAttrib(window, GLFW_VISIBLE));
        int w = 0;
        int h = 0;
        glfwGetWindowSize(window, &w, &h);
        EXPECT_EQ(1280, w);
        EXPECT_EQ(720, h);
        EXPECT_EQ(context.get(), glfwGetWindowUserPointer(window));
        EXPECT_EQ(GLFW_OPENGL_CORE_PROFILE, glfwGetWindowAttrib(window, GLFW_OPENGL_PROFILE));
        EXPECT_TRUE(glfwGetWindowAttrib(window, GLFW_OPENGL_FORWARD_COMPAT));

        // The entry points are loaded for this context.
        GLint major = 0;
        GLint minor = 0;
        glGetIntegerv(GL_MAJOR_VERSION, &major);
        glGetIntegerv(GL_MINOR_VERSION, &minor);
        // Version 4.1 gives 41 and 4.6 gives 46, while 3.3 gives 33 and fails.
        EXPECT_GE(major * 10 + minor, 41);
    }
    const auto lines = linesOf(systemPrefix);
    // Stops here on a short log, since the indexes below would be out of range. With four lines
    // the last one is also distinct from the three checked by index.
    ASSERT_GE(lines.size(), 4U);
    EXPECT_EQ(systemPrefix + " starting...", lines[0]);
    // A find result of 0 means that the line starts with the text; the rest varies with the
    // installed version.
    EXPECT_EQ(0U, lines[1].find("GLFW version: 3.")) << lines[1];
    EXPECT_EQ(0U, lines[2].find("OpenGL version: 4.")) << lines[2];
    EXPECT_EQ(systemPrefix + " exiting...", lines.back());
}

TEST_F(GLFWSystemTest, StartsAgainAfterEnding)
{
    // GLFW terminates with the system; a second system loads everything anew.
    for (int i = 0; i < 2; ++i)
    {
        auto context = Core::Context::create("glfwtest");
        auto system = GLFW::System::create(context);
        // Zero is never a generated texture name, so any other value shows that the call reached
        // the new context.
        GLuint texture = 0;
        glGenTextures(1, &texture);
        EXPECT_NE(0U, texture);
        glDeleteTextures(1, &texture);
    }
}

TEST_F(GLFWSystemTest, DebugOutputOnRequest)
{
    // Has to be set before the system is created, as the debug flag is fixed when the context is
    // made.
    env.set("ZYL_OPENGL_DEBUG", "1");
    {
        auto context = Core::Context::create("glfwtest");
        auto system = GLFW::System::create(context);
        GLint flags = 0;
        glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
        // A debug context is a request that the driver may not honour. Skipping returns from the
        // test, so the log is not checked either.
        if (!(flags & GL_CONTEXT_FLAG_DEBUG_BIT))
        {
            GTEST_SKIP() << "the driver made no debug context";
        }
        EXPECT_TRUE(glIsEnabled(GL_DEBUG_OUTPUT));
        // Synchronous output runs the callback inside the call that raised the message, so nothing
        // is still pending when the block ends.
        EXPECT_TRUE(glIsEnabled(GL_DEBUG_OUTPUT_SYNCHRONOUS));
        insertMessages();
    }
    const auto lines = linesOf(callbackPrefix);
    EXPECT_EQ(1U, count(lines, "high message"));
    EXPECT_EQ(1U, count(lines, "medium message"));
    EXPECT_EQ(0U, count(lines, "low message"));
    EXPECT_EQ(0U, count(lines, "note message"));
}

TEST_F(GLFWSystemTest, NoDebugOutputUnlessRequested)
{
    // The null entry stands for the unset variable and must come first: a value set in one pass
    // stays set for the next.
    for (const char* value : {static_cast<const char*>(nullptr), "", "0"})
    {
        if (value)
        {
            env.set("ZYL_OPENGL_DEBUG", value);
        }
        {
            auto context = Core::Context::create("glfwtest");
            auto system = GLFW::System::create(context);
            GLint flags = 0;
            glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
            if (flags & GL_CONTEXT_FLAG_DEBUG_BIT)
            {
                continue; // a driver may make debug contexts on its own
            }
            void* callback = nullptr;
            glGetPointerv(GL_DEBUG_CALLBACK_FUNCTION, &callback);
            EXPECT_EQ(nullptr, callback);
            // Switched on by hand so that a missing message can be put down to the missing
            // callback, not to disabled output.
            glEnable(GL_DEBUG_OUTPUT);
            insertMessages();
        }
        EXPECT_EQ(0U, count(linesOf(callbackPrefix), "high message")) << (value ? value : "unset");
    }
}
