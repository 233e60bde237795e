// Compiles the shader files of the resource Shaders folder and keeps one
// program per pair of file names.
#pragma once

#include <zylCore/ISystem.h>

#include <memory>
#include <string>

namespace zyl::AV
{
namespace OpenGL
{
class Shader;
} // namespace OpenGL

namespace Render
{
//! Main thread only, with the main OpenGL context current; programs live
//! in that context.
class ShaderSystem : public Core::ISystem
{
    ShaderSystem(const ShaderSystem&) = delete;
    ShaderSystem& operator=(const ShaderSystem&) = delete;

protected:
    void _init(const std::shared_ptr<Core::Context>&);
    ShaderSystem();

public:
    ~ShaderSystem() override;

    static std::shared_ptr<ShaderSystem> create(const std::shared_ptr<Core::Context>&);

    //! The program of two file names in the Shaders folder, read and
    //! compiled on the first request. File and compile errors propagate
    //! unchanged and nothing is kept, so a later call tries again. Gives
    //! an empty pointer once the context has gone.
    std::shared_ptr<OpenGL::Shader> getShader(const std::string& vertex, const std::string& fragment);

private:
    struct Private;
    std::unique_ptr<Private> _p;
};
} // namespace Render
} // namespace zyl::AV
