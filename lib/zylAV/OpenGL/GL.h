// The OpenGL declarations of the AV library: the generated loader's header.
// Include this one (not a system GL header) before anything that includes GLFW.
#pragma once

#include <glad/gl.h>

namespace zyl::AV::OpenGL
{
//! Loads the OpenGL entry points through GLFW for the context current on
//! the calling thread; returns false when that fails.
//!
//! The loader's function pointers are process-wide and GLX hands out the
//! same addresses for every context, so they are loaded once per GLFW
//! initialisation, under a lock, by the first caller that succeeds; later
//! callers (the threads of other contexts) only learn the result and never
//! rewrite pointers that another thread may be calling through.
bool loadEntryPoints();

//! Forgets the loaded entry points; called after glfwTerminate, which
//! unloads the library they point into, so that the next initialisation
//! loads them again.
void resetEntryPoints();

//! Whether OpenGL accepts the value as a pack or unpack row alignment:
//! it takes 1, 2, 4 and 8 only and ignores any other.
inline bool isRowAlignment(int value)
{
    return 1 == value || 2 == value || 4 == value || 8 == value;
}
} // namespace zyl::AV::OpenGL
