/*
 * Turns a pair of shader file names into a program and remembers it for later requests. getShader
 * looks in the cache first, and otherwise finds the folder through the context, reads both files,
 * and stores the program once it has been made.
 */
#include <zylAV/Render/ShaderSystem.h>

#include <zylAV/OpenGL/Shader.h>
#include <zylAV/Render/Shader.h>

#include <zylCore/Context.h>
#include <zylCore/FileIO.h>
#include <zylCore/Path.h>
#include <zylCore/ResourceSystem.h>

#include <map>

namespace zyl::AV::Render
{
struct ShaderSystem::Private
{
    // The key is ordered, vertex name first, so files shared between programs are still read once
    // for each pair.
    std::map<std::pair<std::string, std::string>, std::shared_ptr<OpenGL::Shader>> cache;
};

ShaderSystem::ShaderSystem() : _p(new Private) {}

ShaderSystem::~ShaderSystem() {}

void ShaderSystem::_init(const std::shared_ptr<Core::Context>& context)
{
    ISystem::_init("zyl::AV::Render::ShaderSystem", context);
}

std::shared_ptr<ShaderSystem> ShaderSystem::create(const std::shared_ptr<Core::Context>& context)
{
    auto out = std::shared_ptr<ShaderSystem>(new ShaderSystem);
    out->_init(context);
    return out;
}

std::shared_ptr<OpenGL::Shader> ShaderSystem::getShader(const std::string& vertex,
                                                        const std::string& fragment)
{
    const auto key = std::make_pair(vertex, fragment);
    const auto i = _p->cache.find(key);
    // Checked before the context, so a program already made is returned even after the context has
    // gone. Later changes to the files are not noticed.
    if (i != _p->cache.end())
    {
        return i->second;
    }
    const auto context = getContext().lock();
    if (!context)
    {
        return nullptr;
    }
    const auto folder =
        context->getSystemT<Core::ResourceSystem>()->getPath(Core::FileSystem::ResourcePath::Shaders);
    auto io = Core::FileSystem::FileIO::create();
    const auto read = [&folder, &io](const std::string& name, std::string& path)
    {
        // A copy, because append changes the path and the folder is needed for both files.
        auto p = folder;
        p.append(name, '/');
        path = p.get();
        io->open(path, Core::FileSystem::FileIO::Mode::Read);
        return Core::FileSystem::FileIO::readContents(io);
    };
    std::string vertexPath;
    std::string fragmentPath;
    const std::string vertexSource = read(vertex, vertexPath);
    const std::string fragmentSource = read(fragment, fragmentPath);
    // Built from text rather than from paths, since that form would replace file errors with
    // ShaderError. The names are therefore set by hand.
    auto shader = Shader::create(vertexSource, fragmentSource);
    shader->setVertexName(vertexPath);
    shader->setFragmentName(fragmentPath);
    auto out = OpenGL::Shader::create(shader);
    // Reached only when nothing threw, so a failed program leaves no entry.
    _p->cache[key] = out;
    return out;
}
} // namespace zyl::AV::Render
