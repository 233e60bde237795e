// GLFW and the program's main OpenGL context.
#pragma once

#include <zylCore/ISystem.h>

#include <memory>
#include <stdexcept>
#include <string>

struct GLFWwindow;

namespace zyl
{
namespace Core
{
class TextSystem;
} // namespace Core

namespace AV::GLFW
{
//! Selects the text of an error.
enum class ErrorString
{
    GLFWInit,
    GLFWWindowCreation,
    GLADInit
};

//! The translation of the error's key; empty for a selector outside the three.
std::string getErrorMessage(ErrorString, const std::shared_ptr<Core::TextSystem>&);

//! Carries the translated text of its key.
class Error : public std::runtime_error
{
public:
    explicit Error(const std::string&);
};

//! Initialises GLFW and makes the OpenGL 4.1 core context of a hidden
//! window current on the creating (main) thread for the system's life.
//! "ZYL_OPENGL_DEBUG" set to a non-zero number requests a debug context;
//! a context granted the debug flag logs its high and medium messages.
class System : public Core::ISystem
{
    System(const System&) = delete;
    System& operator=(const System&) = delete;

protected:
    void _init(const std::shared_ptr<Core::Context>&);
    System();

public:
    ~System() override;

    //! Throws Error when GLFW, the window or the entry points fail, and
    //! when another GLFW system lives in the process: one context at a
    //! time (and so one AV system set) can use GLFW.
    static std::shared_ptr<System> create(const std::shared_ptr<Core::Context>&);

    GLFWwindow* getGLFWWindow() const;

private:
    struct Private;
    std::unique_ptr<Private> _p;
};
} // namespace AV::GLFW
} // namespace zyl
