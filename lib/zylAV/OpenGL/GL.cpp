#include <zylAV/OpenGL/GL.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <mutex>

namespace zyl::AV::OpenGL
{
namespace
{
std::mutex mutex;
int version = 0;
} // namespace

bool loadEntryPoints()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (0 == version)
    {
        // Glad 2's loader: the GL version it found, or 0 on failure.
        version = gladLoadGL(glfwGetProcAddress);
    }
    return version != 0;
}

void resetEntryPoints()
{
    std::lock_guard<std::mutex> lock(mutex);
    version = 0;
}
} // namespace zyl::AV::OpenGL
