/*
 * Turns a pair of shader sources into a linked program and sends values to its uniforms. Creation
 * compiles the vertex stage, then the fragment stage, then links, and the first failure throws
 * with the driver's log. Setters that take a name look up its location and mostly pass on to the
 * overload that takes a location, which makes the OpenGL call. The lookup uses this object's
 * program while the value goes to the current one, so bind must come before any setter. Colours
 * are brought to four floats first, except in setUniformF, which sends their own channels.
 */
#include <zylAV/OpenGL/Shader.h>

#include <zylAV/Render/Shader.h>

#include <zylAV/Image/Color.h>

#include <zylCore/StringFormat.h>

#include <glm/gtc/type_ptr.hpp>

#include <cstring>

namespace zyl::AV::OpenGL
{
namespace
{
// The driver's log is cut to what this buffer holds.
const GLsizei logSize = 255;

std::string error(const std::string& name, const char* log)
{
    return Core::String::Format("{0}: {1}").arg(name).arg(log);
}

GLuint createShader(GLenum type, const char* creationError)
{
    const GLuint out = glCreateShader(type);
    if (!out)
    {
        throw ShaderError(creationError);
    }
    return out;
}

// Needs a current context and a shader name from createShader. The name argument serves the error
// message alone.
void compileSource(GLuint shader, const std::string& source, const std::string& name)
{
    const char* text = source.c_str();
    // With no lengths given, OpenGL reads the text up to its terminating zero, which c_str
    // supplies.
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint status = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (!status)
    {
        // Starts as an empty string, so the message stays valid if the driver writes nothing. The
        // size passed includes the terminator, leaving 254 characters of log.
        char log[logSize] = "";
        glGetShaderInfoLog(shader, logSize, nullptr, log);
        throw ShaderError(error(name, log));
    }
}

// Handles the four common types without building a converted colour. Bytes are divided by 255, so
// 255 gives 1 and 51 gives 0.2, and types without alpha get 1, fully opaque.
void colorToRGBA(const Image::Color& color, float out[4])
{
    const uint8_t* p = color.getData();
    switch (color.getType())
    {
    case Image::Type::RGBA_F32:
        std::memcpy(out, p, 4 * sizeof(float));
        return;
    case Image::Type::RGB_F32:
        std::memcpy(out, p, 3 * sizeof(float));
        out[3] = 1.F;
        return;
    case Image::Type::RGBA_U8:
    case Image::Type::RGB_U8:
    {
        const bool alpha = Image::Type::RGBA_U8 == color.getType();
        for (int i = 0; i < 3; ++i)
        {
            out[i] = p[i] / 255.F;
        }
        out[3] = alpha ? p[3] / 255.F : 1.F;
        return;
    }
    default:
        break;
    }
    // Every other type, such as the L and LA ones, goes through the general conversion. The local
    // keeps the converted bytes alive during the copy.
    const Image::Color rgba = color.convert(Image::Type::RGBA_F32);
    std::memcpy(out, rgba.getData(), 4 * sizeof(float));
}
} // namespace

ShaderError::ShaderError(const std::string& message) : std::runtime_error(message) {}

Shader::Shader() {}

// Each name is tested because _init may have thrown before making all three. Deleting the program
// first detaches the shaders, unless it is current, when OpenGL puts the deletion off until it no
// longer is.
Shader::~Shader()
{
    if (_program)
    {
        glDeleteProgram(_program);
        _program = 0;
    }
    if (_vertex)
    {
        glDeleteShader(_vertex);
        _vertex = 0;
    }
    if (_fragment)
    {
        glDeleteShader(_fragment);
        _fragment = 0;
    }
}

// Names are stored in members as soon as they exist, so that a throw from a later compile or link
// leaves them to the destructor.
void Shader::_init(const std::shared_ptr<Render::Shader>& shader)
{
    _shader = shader;

    _vertex = createShader(GL_VERTEX_SHADER, "error_opengl_vertex_shader_creation");
    compileSource(_vertex, _shader->getVertexSource(), _shader->getVertexName());
    _fragment = createShader(GL_FRAGMENT_SHADER, "error_opengl_fragment_shader_creation");
    compileSource(_fragment, _shader->getFragmentSource(), _shader->getFragmentName());

    _program = glCreateProgram();
    glAttachShader(_program, _vertex);
    glAttachShader(_program, _fragment);
    glLinkProgram(_program);
    GLint status = 0;
    // Stages that compile separately can still fail together, for instance when an input of the
    // fragment stage does not match the vertex stage's output.
    glGetProgramiv(_program, GL_LINK_STATUS, &status);
    if (!status)
    {
        char log[logSize] = "";
        glGetProgramInfoLog(_program, logSize, nullptr, log);
        // A link error concerns both stages, but the message carries the vertex shader's name
        // alone.
        throw ShaderError(error(_shader->getVertexName(), log));
    }
}

std::shared_ptr<Shader> Shader::create(const std::shared_ptr<Render::Shader>& shader)
{
    // Held by a shared_ptr before _init runs, so a failed build is destroyed along with its OpenGL
    // names.
    auto out = std::shared_ptr<Shader>(new Shader);
    out->_init(shader);
    return out;
}

void Shader::bind()
{
    glUseProgram(_program);
}

void Shader::setUniform(GLint location, int value)
{
    // Samplers are set through this overload too; their value is the number of a texture unit.
    glUniform1i(location, value);
}

void Shader::setUniform(GLint location, float value)
{
    glUniform1f(location, value);
}

void Shader::setUniform(GLint location, const glm::vec2& value)
{
    glUniform2fv(location, 1, glm::value_ptr(value));
}

void Shader::setUniform(GLint location, const glm::vec3& value)
{
    glUniform3fv(location, 1, glm::value_ptr(value));
}

void Shader::setUniform(GLint location, const glm::vec4& value)
{
    glUniform4fv(location, 1, glm::value_ptr(value));
}

void Shader::setUniform(GLint location, const glm::mat3& value)
{
    // GL_FALSE means no transposing: glm stores matrices column by column, as OpenGL expects.
    glUniformMatrix3fv(location, 1, GL_FALSE, glm::value_ptr(value));
}

void Shader::setUniform(GLint location, const glm::mat4& value)
{
    glUniformMatrix4fv(location, 1, GL_FALSE, glm::value_ptr(value));
}

void Shader::setUniform(GLint location, const Image::Color& value)
{
    float rgba[4] = {0.F, 0.F, 0.F, 0.F};
    colorToRGBA(value, rgba);
    glUniform4fv(location, 1, rgba);
}

void Shader::setUniform(GLint location, const float* value)
{
    // The count of 1 means one four-component vector, so the pointer must lead to at least four
    // floats.
    glUniform4fv(location, 1, value);
}

void Shader::setUniform(GLint location, const std::vector<int>& value)
{
    // The count is in array elements. An empty vector gives 0 and changes nothing.
    glUniform1iv(location, static_cast<GLsizei>(value.size()), value.data());
}

void Shader::setUniform(GLint location, const std::vector<float>& value)
{
    glUniform1fv(location, static_cast<GLsizei>(value.size()), value.data());
}

void Shader::setUniform(GLint location, const std::vector<glm::vec3>& value)
{
    // The count is in vectors, not floats: three elements send nine floats, which glm::vec3 stores
    // without gaps. An empty vector has no element 0 to take an address from, hence the null.
    glUniform3fv(location, static_cast<GLsizei>(value.size()),
                 value.empty() ? nullptr : glm::value_ptr(value[0]));
}

void Shader::setUniform(GLint location, const std::vector<glm::vec4>& value)
{
    glUniform4fv(location, static_cast<GLsizei>(value.size()),
                 value.empty() ? nullptr : glm::value_ptr(value[0]));
}

void Shader::setUniform(const std::string& name, int value)
{
    // A name that is not an active uniform gives location -1, which OpenGL ignores silently, so a
    // uniform the driver dropped as unused does no harm. The same holds for the other setters by
    // name.
    setUniform(_getLocation(name), value);
}

void Shader::setUniform(const std::string& name, float value)
{
    setUniform(_getLocation(name), value);
}

void Shader::setUniform(const std::string& name, const glm::vec2& value)
{
    setUniform(_getLocation(name), value);
}

void Shader::setUniform(const std::string& name, const glm::vec3& value)
{
    setUniform(_getLocation(name), value);
}

void Shader::setUniform(const std::string& name, const glm::vec4& value)
{
    setUniform(_getLocation(name), value);
}

void Shader::setUniform(const std::string& name, const glm::mat3& value)
{
    setUniform(_getLocation(name), value);
}

void Shader::setUniform(const std::string& name, const glm::mat4& value)
{
    setUniform(_getLocation(name), value);
}

void Shader::setUniform(const std::string& name, const Image::Color& value)
{
    const GLint location = _getLocation(name);
    // The converted colour must be a named local, as the pointer passed below leads into its data.
    const Image::Color rgba = value.convert(Image::Type::RGBA_F32);
    glUniform4fv(location, 1, reinterpret_cast<const GLfloat*>(rgba.getData()));
}

void Shader::setUniform(const std::string& name, const float* value)
{
    setUniform(_getLocation(name), value);
}

void Shader::setUniform(const std::string& name, const std::vector<int>& value)
{
    setUniform(_getLocation(name), value);
}

void Shader::setUniform(const std::string& name, const std::vector<float>& value)
{
    setUniform(_getLocation(name), value);
}

void Shader::setUniform(const std::string& name, const std::vector<glm::vec3>& value)
{
    setUniform(_getLocation(name), value);
}

void Shader::setUniform(const std::string& name, const std::vector<glm::vec4>& value)
{
    setUniform(_getLocation(name), value);
}

// The colour's channel count picks the call, so it must agree with the uniform's declared type: an
// RGB_F32 colour needs a vec3. A mismatch is an OpenGL error and leaves the uniform as it was.
void Shader::setUniformF(GLint location, const Image::Color& value)
{
    const auto* data = reinterpret_cast<const GLfloat*>(value.getData());
    switch (value.getType())
    {
    case Image::Type::L_F32:
        glUniform1fv(location, 1, data);
        break;
    case Image::Type::LA_F32:
        glUniform2fv(location, 1, data);
        break;
    case Image::Type::RGB_F32:
        glUniform3fv(location, 1, data);
        break;
    case Image::Type::RGBA_F32:
        glUniform4fv(location, 1, data);
        break;
    default:
        break;
    }
}

void Shader::setUniformF(const std::string& name, const Image::Color& value)
{
    setUniformF(_getLocation(name), value);
}

GLint Shader::_getLocation(const std::string& name) const
{
    // Asks the driver each time. Code that sets a uniform often can keep the location and use the
    // overloads that take one, as it stays fixed until the program is linked again.
    return glGetUniformLocation(_program, name.c_str());
}
} // namespace zyl::AV::OpenGL
