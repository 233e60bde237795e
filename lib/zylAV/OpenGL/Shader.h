// Linked OpenGL programs and their uniforms.
#pragma once

#include <zylAV/OpenGL/GL.h>

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace zyl::AV
{
namespace Image
{
class Color;
} // namespace Image

namespace Render
{
class Shader;
} // namespace Render

namespace OpenGL
{
//! Carries its key untranslated, or the shader's name and the driver's log.
class ShaderError : public std::runtime_error
{
public:
    explicit ShaderError(const std::string&);
};

//! A program compiled and linked from the two sources of a
//! Render::Shader, which it keeps. It belongs to the context current when
//! it was made. The uniform setters act on the current program, so bind
//! first.
class Shader : public std::enable_shared_from_this<Shader>
{
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

protected:
    void _init(const std::shared_ptr<Render::Shader>&);
    Shader();

public:
    ~Shader();

    //! Throws ShaderError.
    static std::shared_ptr<Shader> create(const std::shared_ptr<Render::Shader>&);

    const std::shared_ptr<Render::Shader>& getShader() const { return _shader; }
    GLuint getProgram() const { return _program; }

    void bind();

    void setUniform(GLint, int);
    void setUniform(GLint, float);
    void setUniform(GLint, const glm::vec2&);
    void setUniform(GLint, const glm::vec3&);
    void setUniform(GLint, const glm::vec4&);
    void setUniform(GLint, const glm::mat3&);
    void setUniform(GLint, const glm::mat4&);
    //! The colour as RGBA_F32.
    void setUniform(GLint, const Image::Color&);
    //! Exactly four floats are read.
    void setUniform(GLint, const float*);
    void setUniform(GLint, const std::vector<int>&);
    void setUniform(GLint, const std::vector<float>&);
    void setUniform(GLint, const std::vector<glm::vec3>&);
    void setUniform(GLint, const std::vector<glm::vec4>&);

    //! By name: the location is looked up in this program on every call.
    void setUniform(const std::string&, int);
    void setUniform(const std::string&, float);
    void setUniform(const std::string&, const glm::vec2&);
    void setUniform(const std::string&, const glm::vec3&);
    void setUniform(const std::string&, const glm::vec4&);
    void setUniform(const std::string&, const glm::mat3&);
    void setUniform(const std::string&, const glm::mat4&);
    void setUniform(const std::string&, const Image::Color&);
    void setUniform(const std::string&, const float*);
    void setUniform(const std::string&, const std::vector<int>&);
    void setUniform(const std::string&, const std::vector<float>&);
    void setUniform(const std::string&, const std::vector<glm::vec3>&);
    void setUniform(const std::string&, const std::vector<glm::vec4>&);

    //! A float vector as wide as the colour, for L, LA, RGB and RGBA F32
    //! colours only; other colours set nothing.
    void setUniformF(GLint, const Image::Color&);
    void setUniformF(const std::string&, const Image::Color&);

private:
    GLint _getLocation(const std::string&) const;

    std::shared_ptr<Render::Shader> _shader;
    GLuint _vertex = 0;
    GLuint _fragment = 0;
    GLuint _program = 0;
};
} // namespace OpenGL
} // namespace zyl::AV
