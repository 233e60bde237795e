/*
 * Works out, once at creation, where the program's resources, documents, log and settings lie, and
 * answers later queries from a map. create runs _init, which finds the program's folder, derives
 * the resource root from it, then finds the documents folder and builds the other paths on these
 * two. Exceptions while searching for the program or creating the documents folder are reported on
 * standard error and do not stop the start. Environment variables can replace the resource root
 * and the documents folder.
 */
#include <zylCore/ResourceSystem.h>

#include <zylCore/Context.h>
#include <zylCore/FileInfo.h>
#include <zylCore/OS.h>
#include <zylCore/Path.h>

#include <cerrno>
#include <iostream>
#include <map>
#include <vector>

namespace zyl
{
namespace Core
{
using FileSystem::FileInfo;
using FileSystem::Path;
using FileSystem::ResourcePath;

namespace
{
bool exists(const Path& path)
{
    return FileInfo(path).doesExist();
}

// The name may lack the suffix that the file on disk carries.
bool executableExists(const std::string& name)
{
    return exists(Path(name)) || exists(Path(name + ".com")) || exists(Path(name + ".exe"));
}

Path findApplicationPath(const std::string& argv0)
{
    Path out;
    try
    {
        // A name found as given, with relative ones taken from the working directory, wins over
        // the PATH search.
        if (executableExists(argv0))
        {
            // getAbsolute resolves the directory piece only, so it is given the folder text with
            // its final slash. A bare name has an empty folder and yields the working directory.
            out = Path::getAbsolute(Path(Path(argv0).getDirectoryName()));
        }
        else
        {
            for (const auto& dir : OS::getStringListEnv("PATH"))
            {
                // The first match in PATH order counts. The folder is kept as the variable spells
                // it, not resolved.
                if (executableExists(Path(Path(dir), argv0).get()))
                {
                    out = Path(dir);
                    break;
                }
            }
        }
    }
    catch (const std::exception& e)
    {
        std::cerr << "[ERROR] Cannot find the application path: " << e.what() << std::endl;
    }
    return out;
}

Path findResourceRoot(const Path& applicationPath)
{
    const std::string env = OS::getEnv("ZYL_RESOURCE_PATH");
    if (!env.empty())
    {
        return Path(env);
    }
    // The program's folder, its parent and its grandparent, so that both an installed
    // program and one in the build tree find the resources. A folder that holds only "bin"
    // names no resources: it is taken only when no candidate holds them, so that a "bin"
    // somewhere above a program (a home or build folder) does not hide resources further up.
    std::vector<Path> candidates;
    auto dirs = Path::splitDir(applicationPath.get());
    // /opt/zyl/bin gives the candidates /opt/zyl/bin, /opt/zyl and /opt. An empty application path
    // gives none and so an empty root.
    for (int level = 0; level < 3 && !dirs.empty(); ++level)
    {
        candidates.emplace_back(Path::joinDirs(dirs));
        dirs.pop_back();
    }
    for (const auto& candidate : candidates)
    {
        // The text file lies either directly in the root or under etc/Text; _init tests the first
        // form again to choose the layout.
        if (exists(Path(candidate, "zylCore.en.text")) || exists(Path(candidate, "etc/Text/zylCore.en.text")))
        {
            return candidate;
        }
    }
    for (const auto& candidate : candidates)
    {
        if (exists(Path(candidate, "bin")))
        {
            return candidate;
        }
    }
    return Path();
}

Path findDocuments()
{
    const std::string env = OS::getEnv("ZYL_DOCUMENTS_PATH");
    if (!env.empty())
    {
        // Taken as it stands: neither created nor extended by "ZYL".
        return Path(env);
    }
    Path out = OS::getPath(OS::DirectoryShortcut::Documents);
    try
    {
        if (!exists(out))
        {
            // mkdir makes one level, so the outer folder must exist before "ZYL" can be made in
            // it.
            Path::mkdir(out);
        }
        out.append("ZYL");
        if (!exists(out))
        {
            Path::mkdir(out);
        }
    }
    catch (const std::exception&)
    {
        // The system's reason in words, rather than the creation's untranslated key: no text
        // system exists yet to translate it.
        const int error = errno;
        std::cerr << "[ERROR] Cannot create the documents path: " << out.get() << ": "
                  << OS::getErrorText(error) << std::endl;
    }
    return out;
}
} // namespace

struct ResourceSystem::Private
{
    Path applicationPath;
    std::map<ResourcePath, Path> paths;
};

void ResourceSystem::_init(const std::string& argv0, const std::shared_ptr<Context>& context)
{
    ISystemBase::_init("zyl::Core::ResourceSystem", context);
    auto& p = *_p;

    p.applicationPath = findApplicationPath(argv0);

    const Path root = findResourceRoot(p.applicationPath);
    p.paths[ResourcePath::Application] = root;

    const Path documents = findDocuments();
    p.paths[ResourcePath::Documents] = documents;

    // The folder and extension of argv0 are left out: "/usr/bin/viewer.exe" gives viewer.log and
    // viewer.json in the documents folder.
    const std::string baseName = Path(argv0).getBaseName();
    p.paths[ResourcePath::LogFile] = Path(documents, baseName + ".log");
    p.paths[ResourcePath::SettingsFile] = Path(documents, baseName + ".json");

    const bool flat = exists(Path(root, "zylCore.en.text"));
    const std::vector<std::pair<ResourcePath, std::string>> folders = {
        {ResourcePath::Audio, "Audio"},   {ResourcePath::Fonts, "Fonts"},
        {ResourcePath::Icons, "Icons"},   {ResourcePath::Images, "Images"},
        {ResourcePath::Models, "Models"}, {ResourcePath::Shaders, "Shaders"},
        {ResourcePath::Text, "Text"},     {ResourcePath::Color, "Color"}};
    for (const auto& folder : folders)
    {
        // With the root /opt/zyl, fonts are in /opt/zyl itself when flat, otherwise in
        // /opt/zyl/etc/Fonts. An empty root leaves paths relative to the working directory, such
        // as etc/Fonts.
        p.paths[folder.first] = flat ? root : Path(Path(root, "etc"), folder.second);
    }
    p.paths[ResourcePath::Documentation] =
        flat ? root : Path(Path(Path(root, "docs"), "_site"), "documentation.html");
}

ResourceSystem::ResourceSystem() : _p(new Private) {}

ResourceSystem::~ResourceSystem() {}

std::shared_ptr<ResourceSystem> ResourceSystem::create(const std::string& argv0,
                                                       const std::shared_ptr<Context>& context)
{
    auto out = std::shared_ptr<ResourceSystem>(new ResourceSystem);
    // Must run before the object is handed out: the constructor leaves the map empty, and getPath
    // answers a missing entry with an empty path.
    out->_init(argv0, context);
    return out;
}

Path ResourceSystem::getPath(ResourcePath value) const
{
    const auto i = _p->paths.find(value);
    return i != _p->paths.end() ? i->second : Path();
}
} // namespace Core

ZYL_ENUM_IMPLEMENT(Core::FileSystem::ResourcePath, "resource_path_application", "resource_path_documents",
                   "resource_path_log_file", "resource_path_settings_file", "resource_path_audio",
                   "resource_path_fonts", "resource_path_icons", "resource_path_images",
                   "resource_path_models", "resource_path_shaders", "resource_path_text",
                   "resource_path_color", "resource_path_documentation");
} // namespace zyl
