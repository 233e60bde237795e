// The two GLSL sources of a program, with the names that its errors show.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace zyl
{
namespace Core::FileSystem
{
class Path;
} // namespace Core::FileSystem

namespace AV::Render
{
//! Carries the text of the file error that it replaces.
class ShaderError : public std::runtime_error
{
public:
    explicit ShaderError(const std::string&);
};

class Shader : public std::enable_shared_from_this<Shader>
{
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

protected:
    Shader();

public:
    ~Shader();

    //! Sources from text; both names stay empty.
    static std::shared_ptr<Shader> create(const std::string& vertexSource, const std::string& fragmentSource);

    //! Sources read whole from two files, named by their paths. Throws
    //! ShaderError when a file cannot be opened or read.
    static std::shared_ptr<Shader> create(const Core::FileSystem::Path& vertexPath,
                                          const Core::FileSystem::Path& fragmentPath);

    const std::string& getVertexName() const { return _vertexName; }
    const std::string& getVertexSource() const { return _vertexSource; }
    const std::string& getFragmentName() const { return _fragmentName; }
    const std::string& getFragmentSource() const { return _fragmentSource; }

    void setVertexName(const std::string&);
    void setFragmentName(const std::string&);

private:
    std::string _vertexName;
    std::string _vertexSource;
    std::string _fragmentName;
    std::string _fragmentSource;
};
} // namespace AV::Render
} // namespace zyl
