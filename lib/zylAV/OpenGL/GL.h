// The OpenGL declarations of the AV library: the generated loader's header.
// Include this one (not a system GL header) before anything that includes GLFW.
#pragma once

#include <glad/gl.h>
