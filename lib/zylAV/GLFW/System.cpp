#include <zylAV/GLFW/System.h>

#include <zylAV/OpenGL/GL.h>

#include <zylCore/Context.h>
#include <zylCore/CoreSystem.h>
#include <zylCore/LogSystem.h>
#include <zylCore/OS.h>
#include <zylCore/TextSystem.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <chrono>
#include <mutex>
#include <sstream>
#include <thread>

namespace zyl::AV::GLFW
{
namespace
{
const int windowWidth = 1280;
const int windowHeight = 720;

// The callbacks' prefix differs from the system's registered name.
const std::string callbackPrefix = "zyl::CmdLine::GLFW::System";

// GLFW's error callback carries no user pointer: this is its only way
// to the log.
std::weak_ptr<Core::LogSystem> logSystemWeak;

const int initAttempts = 4;

// One GLFW system at a time in the process: GLFW and the OpenGL entry points are the
// process's, and a system that ended them would pull them from under another's windows,
// contexts and threads. A second one is refused.
std::mutex inUseMutex;
bool inUse = false;

void glfwErrorCallback(int, const char* description)
{
    if (auto logSystem = logSystemWeak.lock())
    {
        logSystem->log(callbackPrefix, description ? description : "", Core::LogLevel::Information);
    }
}

void GLAD_API_PTR glDebugOutput(GLenum, GLenum, GLuint, GLenum severity, GLsizei, const GLchar* message,
                                const void* userParam)
{
    if (severity != GL_DEBUG_SEVERITY_HIGH && severity != GL_DEBUG_SEVERITY_MEDIUM)
    {
        return;
    }
    const auto* context = static_cast<const Core::Context*>(userParam);
    if (auto logSystem = context->getSystemT<Core::LogSystem>())
    {
        logSystem->log(callbackPrefix, message ? message : "", Core::LogLevel::Information);
    }
}
} // namespace

std::string getErrorMessage(ErrorString value, const std::shared_ptr<Core::TextSystem>& textSystem)
{
    switch (value)
    {
    case ErrorString::GLFWInit:
        return textSystem->getText("error_glfw_init");
    case ErrorString::GLFWWindowCreation:
        return textSystem->getText("error_glfw_window_creation");
    case ErrorString::GLADInit:
        return textSystem->getText("error_glad_init");
    }
    return std::string();
}

Error::Error(const std::string& message) : std::runtime_error(message) {}

struct System::Private
{
    std::shared_ptr<Core::TextSystem> textSystem;
    GLFWwindow* window = nullptr;
    //! Whether this system holds GLFW; a refused one leaves it alone.
    bool owner = false;
};

System::System() : _p(new Private) {}

System::~System()
{
    if (!_p->owner)
    {
        return;
    }
    if (_p->window)
    {
        glfwDestroyWindow(_p->window);
        _p->window = nullptr;
    }
    glfwTerminate();
    OpenGL::resetEntryPoints();
    std::lock_guard<std::mutex> lock(inUseMutex);
    inUse = false;
}

void System::_init(const std::shared_ptr<Core::Context>& context)
{
    ISystem::_init("zyl::AV::GLFW::System", context);

    addDependency(context->getSystemT<Core::CoreSystem>());
    _p->textSystem = context->getSystemT<Core::TextSystem>();
    {
        std::lock_guard<std::mutex> lock(inUseMutex);
        if (inUse)
        {
            throw Error(_p->textSystem->getText("error_glfw_in_use"));
        }
        inUse = true;
        _p->owner = true;
    }
    logSystemWeak = context->getSystemT<Core::LogSystem>();

    glfwSetErrorCallback(glfwErrorCallback);
    {
        int major = 0;
        int minor = 0;
        int revision = 0;
        glfwGetVersion(&major, &minor, &revision);
        std::stringstream ss;
        ss << "GLFW version: " << major << "." << minor << "." << revision;
        _log(ss.str());
    }

    // With a display named, a refused connection is usually the server being busy with
    // many clients starting at once: try again shortly before giving up.
    const bool displayNamed = !Core::OS::getEnv("DISPLAY").empty();
    bool init = glfwInit();
    for (int attempt = 1; !init && displayNamed && attempt < initAttempts; ++attempt)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100 * attempt));
        init = glfwInit();
    }
    if (!init)
    {
        // GLFW's own reason says what is missing: no display, or the one named in DISPLAY.
        std::string message = getErrorMessage(ErrorString::GLFWInit, _p->textSystem);
        const char* reason = nullptr;
        glfwGetError(&reason);
        if (reason && reason[0])
        {
            message += std::string(" ") + reason;
        }
        throw Error(message);
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, 1);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    // Nothing draws into this window (drawing goes to offscreen buffers), and any sample
    // count makes GLFW choose a multisampled configuration, which doubles the time to create
    // this window and every later one (hints stay set for them).
    glfwWindowHint(GLFW_SAMPLES, 0);
    glfwWindowHint(GLFW_VISIBLE, 0);
    glfwWindowHint(GLFW_DOUBLEBUFFER, 1);
    if (Core::OS::getIntEnv("ZYL_OPENGL_DEBUG") != 0)
    {
        glfwWindowHint(GLFW_OPENGL_DEBUG_CONTEXT, 1);
    }
    _p->window = glfwCreateWindow(windowWidth, windowHeight, context->getName().c_str(), nullptr, nullptr);
    if (!_p->window)
    {
        throw Error(getErrorMessage(ErrorString::GLFWWindowCreation, _p->textSystem));
    }
    {
        std::stringstream ss;
        ss << "OpenGL version: " << glfwGetWindowAttrib(_p->window, GLFW_CONTEXT_VERSION_MAJOR) << "."
           << glfwGetWindowAttrib(_p->window, GLFW_CONTEXT_VERSION_MINOR) << "."
           << glfwGetWindowAttrib(_p->window, GLFW_CONTEXT_REVISION);
        _log(ss.str());
    }

    glfwSetWindowUserPointer(_p->window, context.get());
    glfwMakeContextCurrent(_p->window);
    if (!OpenGL::loadEntryPoints())
    {
        throw Error(getErrorMessage(ErrorString::GLADInit, _p->textSystem));
    }

    GLint flags = 0;
    glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
    // The debug calls exist only where the driver offers GL_KHR_debug;
    // calling them otherwise would go through null pointers.
    if ((flags & GL_CONTEXT_FLAG_DEBUG_BIT) && GLAD_GL_KHR_debug && glDebugMessageCallback &&
        glDebugMessageControl)
    {
        glEnable(GL_DEBUG_OUTPUT);
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        glDebugMessageCallback(glDebugOutput, context.get());
        glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
    }

    glfwSwapInterval(1);
}

std::shared_ptr<System> System::create(const std::shared_ptr<Core::Context>& context)
{
    auto out = std::shared_ptr<System>(new System);
    out->_init(context);
    return out;
}

GLFWwindow* System::getGLFWWindow() const
{
    return _p->window;
}
} // namespace zyl::AV::GLFW
