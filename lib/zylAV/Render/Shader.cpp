/*
 * Holds the vertex and fragment source of a program as plain text, without touching OpenGL. One
 * create takes the text itself and the other reads it from files; the name setters let a caller
 * who read the files itself add the names afterwards.
 */
#include <zylAV/Render/Shader.h>

#include <zylCore/FileIO.h>
#include <zylCore/Path.h>

namespace zyl::AV::Render
{
ShaderError::ShaderError(const std::string& message) : std::runtime_error(message) {}

Shader::Shader() {}

Shader::~Shader() {}

std::shared_ptr<Shader> Shader::create(const std::string& vertexSource, const std::string& fragmentSource)
{
    // The constructor is protected, so make_shared cannot reach it.
    auto out = std::shared_ptr<Shader>(new Shader);
    out->_vertexSource = vertexSource;
    out->_fragmentSource = fragmentSource;
    return out;
}

std::shared_ptr<Shader> Shader::create(const Core::FileSystem::Path& vertexPath,
                                       const Core::FileSystem::Path& fragmentPath)
{
    auto out = std::shared_ptr<Shader>(new Shader);
    try
    {
        auto io = Core::FileSystem::FileIO::create();
        const std::string vertexName = vertexPath.get();
        io->open(vertexName, Core::FileSystem::FileIO::Mode::Read);
        out->_vertexSource = Core::FileSystem::FileIO::readContents(io);
        out->_vertexName = vertexName;
        const std::string fragmentName = fragmentPath.get();
        io->open(fragmentName, Core::FileSystem::FileIO::Mode::Read);
        out->_fragmentSource = Core::FileSystem::FileIO::readContents(io);
        out->_fragmentName = fragmentName;
    }
    catch (const std::exception& e)
    {
        // Callers get one error type for whatever went wrong with either file, and the half-filled
        // object is released on the way out.
        throw ShaderError(e.what());
    }
    return out;
}

void Shader::setVertexName(const std::string& value)
{
    _vertexName = value;
}

void Shader::setFragmentName(const std::string& value)
{
    _fragmentName = value;
}
} // namespace zyl::AV::Render
