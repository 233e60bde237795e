/*
 * Keeps the list of loaded colour configurations and which of them is current, and publishes both
 * with the colour spaces, displays and views that follow from them. Adding, removing, editing or
 * selecting an entry first changes the private lists and the current index, then runs
 * _configUpdate. That step hands the current configuration to OpenColorIO as its global one and
 * rebuilds the dependent lists. It can also change the chosen view, which is why the selecting and
 * editing paths publish the current record only after it.
 */
#include <zylAV/OCIO/System.h>

#include <zylAV/OCIO/Library.h>

#include <zylCore/Context.h>
#include <zylCore/CoreSystem.h>
#include <zylCore/FileInfo.h>
#include <zylCore/OS.h>
#include <zylCore/ResourceSystem.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace zyl::AV::OCIO
{
namespace
{
// The library answers with a null pointer for some missing names.
std::string text(const char* value)
{
    return value ? value : std::string();
}

// One file, one spelling: a relative name, "./name" and the absolute name of a
// file list and compare as the same entry.
std::string normalize(const std::string& fileName)
{
    if (fileName.empty())
    {
        return fileName;
    }
    // With "/work" as the working folder, "./a/../b.ocio" becomes "/work/b.ocio". The tidying is
    // purely textual: it does not read the disk or resolve symbolic links.
    return std::filesystem::absolute(std::filesystem::path(fileName)).lexically_normal().string();
}
} // namespace

struct System::Private
{
    //! Parallel lists: entry i of one belongs to entry i of the other.
    std::vector<OCIO_NAMESPACE::ConstConfigRcPtr> ocioConfigs;
    std::vector<Config> configs;
    // A copy of the current entry, or a default record when there is none. _configUpdate may give
    // it another view than the entry in the list has.
    Config currentConfig;
    // Index into both lists, or -1 when no configuration is current.
    int currentIndex = -1;

    std::shared_ptr<Core::ListSubject<Config>> configsSubject;
    std::shared_ptr<Core::ValueSubject<Config>> currentConfigSubject;
    std::shared_ptr<Core::ValueSubject<int>> currentIndexSubject;
    std::shared_ptr<Core::ListSubject<std::string>> colorSpacesSubject;
    std::shared_ptr<Core::ListSubject<Display>> displaysSubject;
    std::shared_ptr<Core::ListSubject<std::string>> viewsSubject;

    int size() const { return static_cast<int>(configs.size()); }
};

System::System() : _p(new Private) {}

System::~System() {}

void System::_init(const std::shared_ptr<Core::Context>& context)
{
    ISystem::_init("zyl::AV::OCIO::System", context);
    auto& p = *_p;
    addDependency(context->getSystemT<Core::CoreSystem>());

    // The subjects have to exist before the first _configUpdate below, which publishes through
    // them.
    p.configsSubject = Core::ListSubject<Config>::create();
    p.currentConfigSubject = Core::ValueSubject<Config>::create();
    p.currentIndexSubject = Core::ValueSubject<int>::create(-1);
    p.colorSpacesSubject = Core::ListSubject<std::string>::create();
    p.displaysSubject = Core::ListSubject<Display>::create();
    p.viewsSubject = Core::ListSubject<std::string>::create();

    OCIO_NAMESPACE::SetLoggingLevel(OCIO_NAMESPACE::LOGGING_LEVEL_NONE);
    _log(std::string("OCIO version: ") + OCIO_NAMESPACE::GetVersion());

    // Nothing is loaded yet, so this installs an empty configuration in the library and publishes
    // lists that hold just their blank entries.
    _configUpdate();

    const std::string env = Core::OS::getEnv("OCIO");
    // Without the variable the library would still answer with a configuration of its own, one
    // that belongs to no file and so has no place in the list.
    if (!env.empty())
    {
        if (auto config = OCIO_NAMESPACE::Config::CreateFromEnv())
        {
            Config record;
            record.fileName = normalize(env);
            record.name = Config::getNameFromFileName(record.fileName);
            p.configs.push_back(record);
            p.ocioConfigs.push_back(config);
            p.configsSubject->setIfChanged(p.configs);
            // The index is still -1 here, so selecting 0 counts as a change and runs the full
            // update.
            setCurrentIndex(0);
        }
    }
}

std::shared_ptr<System> System::create(const std::shared_ptr<Core::Context>& context)
{
    auto out = std::shared_ptr<System>(new System);
    out->_init(context);
    return out;
}

std::shared_ptr<Core::IListSubject<Config>> System::observeConfigs() const
{
    return _p->configsSubject;
}

std::shared_ptr<Core::IValueSubject<Config>> System::observeCurrentConfig() const
{
    return _p->currentConfigSubject;
}

std::shared_ptr<Core::IValueSubject<int>> System::observeCurrentIndex() const
{
    return _p->currentIndexSubject;
}

std::shared_ptr<Core::IListSubject<std::string>> System::observeColorSpaces() const
{
    return _p->colorSpacesSubject;
}

std::shared_ptr<Core::IListSubject<Display>> System::observeDisplays() const
{
    return _p->displaysSubject;
}

std::shared_ptr<Core::IListSubject<std::string>> System::observeViews() const
{
    return _p->viewsSubject;
}

int System::addConfig(const std::string& fileName)
{
    Config config;
    config.fileName = fileName;
    // Passing true fills in the name, display and view from the configuration itself; the overload
    // below keeps the ones in the caller's record.
    return _addConfig(config, true);
}

int System::addConfig(const Config& config)
{
    return _addConfig(config, false);
}

// The entry at the removed position becomes current, or the new last one if the end was removed.
// Of three entries, removing index 1 leaves the former third current at index 1, and removing
// index 2 leaves index 1 current.
void System::removeConfig(int index)
{
    auto& p = *_p;
    if (index < 0 || index >= p.size())
    {
        // Nothing is removed, so nothing else changes either.
        return;
    }
    p.ocioConfigs.erase(p.ocioConfigs.begin() + index);
    p.configs.erase(p.configs.begin() + index);
    p.configsSubject->setIfChanged(p.configs);
    // Removing the sole entry gives 0 - 1 = -1, which is the value for no current entry.
    if (index >= p.size())
    {
        index = p.size() - 1;
    }
    p.currentConfig = index >= 0 && index < p.size() ? p.configs[index] : Config();
    p.currentConfigSubject->setIfChanged(p.currentConfig);
    p.currentIndex = index;
    p.currentIndexSubject->setIfChanged(p.currentIndex);
    // Runs after the index and record are set, because it reads both.
    _configUpdate();
}

// Edits the current entry in place, for instance to choose another display or view. The
// configuration already loaded for that entry stays, and no file is read. With no current entry
// the given record is dropped and the current one becomes a default record.
void System::setCurrentConfig(const Config& config)
{
    auto& p = *_p;
    if (config == p.currentConfig)
    {
        return;
    }
    if (p.currentIndex >= 0 && p.currentIndex < p.size())
    {
        p.configs[p.currentIndex] = config;
        p.currentConfig = config;
    }
    else
    {
        p.currentConfig = Config();
    }
    // Comes before the record is published, since choosing a display with other views may replace
    // the chosen view.
    _configUpdate();
    p.configsSubject->setIfChanged(p.configs);
    p.currentConfigSubject->setIfChanged(p.currentConfig);
}

// Out-of-range values are clamped: with three entries, 7 selects 2 and -5 selects none. Selecting
// the index that is already current does nothing.
void System::setCurrentIndex(int index)
{
    auto& p = *_p;
    if (p.configs.empty())
    {
        if (-1 == p.currentIndex)
        {
            return;
        }
        index = -1;
    }
    else
    {
        // Below -1 means none, like -1 itself.
        index = std::max(-1, std::min(index, p.size() - 1));
        if (index == p.currentIndex)
        {
            return;
        }
    }
    _setCurrent(index);
}

// Makes the index current without comparing it to the old one, so it also serves when another
// entry has come to stand at the same index. The caller passes -1 or a valid index.
void System::_setCurrent(int index)
{
    auto& p = *_p;
    p.currentIndex = index;
    p.currentConfig = index >= 0 && index < p.size() ? p.configs[index] : Config();
    _configUpdate();
    p.currentConfigSubject->setIfChanged(p.currentConfig);
    p.currentIndexSubject->setIfChanged(p.currentIndex);
}

// Searches the displays published last, so the answer belongs to the configuration current at the
// latest update. An unknown display or view gives an empty text, as does the blank display at the
// head of the list, which has no views.
std::string System::getColorSpace(const std::string& display, const std::string& view) const
{
    for (const auto& i : _p->displaysSubject->get())
    {
        if (display == i.name)
        {
            for (const auto& j : i.views)
            {
                if (view == j.name)
                {
                    return j.colorSpace;
                }
            }
        }
    }
    return std::string();
}

// Loads a configuration, puts it at the end of the list and makes it current. Returns its index,
// or -1 when the context is gone or anything throws; exceptions are logged and do not reach the
// caller.
int System::_addConfig(const Config& config, bool useDefaults)
{
    auto context = getContext().lock();
    if (!context)
    {
        return -1;
    }
    auto& p = *_p;
    try
    {
        Core::FileSystem::FileInfo fileInfo(Core::FileSystem::Path(config.fileName));
        // A name that is no existing file is tried as a folder among the colour resources: "aces"
        // looks in the "aces" folder there and takes the first .ocio file listed. When none is
        // found the name stays as given and loading it fails below.
        if (!fileInfo.doesExist())
        {
            auto path =
                context->getSystemT<Core::ResourceSystem>()->getPath(Core::FileSystem::ResourcePath::Color);
            path.append(config.fileName, '/');
            Core::FileSystem::DirectoryListOptions options;
            options.filter = ".*\\.ocio$";
            const auto list = Core::FileSystem::FileInfo::directoryList(path, options);
            if (!list.empty())
            {
                fileInfo = list.front();
            }
        }
        const std::string fileName = normalize(fileInfo.getFileName(Core::Frame::invalid, true));

        // Load before anything changes, so that a file that fails to load (also one that
        // is already in the list) leaves the list as it was. The library keeps the files it
        // read and the processors it made: a configuration loaded again reads its files, and
        // what they refer to, as they stand now.
        Library::clearCaches();
        auto ocioConfig = OCIO_NAMESPACE::Config::CreateFromFile(fileName.c_str());
        Config record = config;
        record.fileName = fileName;
        if (useDefaults)
        {
            // Named after the file found, so that every spelling of it gets one name.
            record.name = Config::getNameFromFileName(fileName);
            // The display is read first because the default view is asked for by display.
            record.display = text(ocioConfig->getDefaultDisplay());
            record.view = text(ocioConfig->getDefaultView(record.display.c_str()));
            record.fileColorSpaces[std::string()] = std::string();
        }

        // An entry for the same file is replaced, not duplicated. Reloading B in the list A, B, C
        // gives A, C, B. The position advances only when nothing was erased, because erasing moves
        // the next entry into the current place.
        for (size_t i = 0; i < p.configs.size();)
        {
            if (fileName == p.configs[i].fileName)
            {
                p.configs.erase(p.configs.begin() + i);
                p.ocioConfigs.erase(p.ocioConfigs.begin() + i);
            }
            else
            {
                ++i;
            }
        }
        // Taken after the removal, so it is the position that the new entry gets: 2 in that
        // example.
        const int index = p.size();
        p.ocioConfigs.push_back(ocioConfig);
        p.configs.push_back(record);
        p.configsSubject->setIfChanged(p.configs);

        // The removal may have moved the current entry, or the new entry may take the
        // current index: either way the index alone no longer says what is current, so
        // the new entry is made current and published unconditionally.
        _setCurrent(index);
        return index;
    }
    catch (const std::exception& e)
    {
        _log(e.what(), Core::LogLevel::Error);
    }
    return -1;
}

// Rebuilds what depends on the current entry. Callers set currentIndex, currentConfig and the
// entry in the list beforehand, since all three are read here.
void System::_configUpdate()
{
    auto& p = *_p;
    const int index = p.currentIndex;

    // Both lists open with a blank entry that stands for no choice, so the library's colour space
    // i is found at i + 1, and a configuration with 3 colour spaces publishes 4 names.
    std::vector<std::string> colorSpaces = {std::string()};
    std::vector<Display> displays = {Display()};
    try
    {
        OCIO_NAMESPACE::ConstConfigRcPtr config;
        if (index >= 0 && index < static_cast<int>(p.ocioConfigs.size()))
        {
            config = p.ocioConfigs[index];
        }
        // With no current entry an empty configuration takes its place, so that the library does
        // not go on using the one that was current before.
        if (!config)
        {
            config = OCIO_NAMESPACE::Config::Create();
        }
        // Library::getProcessor picks this up as the current configuration, so conversions made
        // from here on use it.
        OCIO_NAMESPACE::SetCurrentConfig(config);

        for (int i = 0; i < config->getNumColorSpaces(); ++i)
        {
            colorSpaces.push_back(text(config->getColorSpaceNameByIndex(i)));
        }
        for (int i = 0; i < config->getNumDisplays(); ++i)
        {
            const std::string name = text(config->getDisplay(i));
            Display display;
            display.name = name;
            display.defaultView = text(config->getDefaultView(name.c_str()));
            for (int j = 0; j < config->getNumViews(name.c_str()); ++j)
            {
                const std::string view = text(config->getView(name.c_str(), j));
                display.views.push_back(
                    {view, Library::getDisplayColorSpaceName(*config, name.c_str(), view.c_str()),
                     Library::getDisplayLooks(*config, name.c_str(), view.c_str())});
            }
            displays.push_back(display);
        }
    }
    catch (const std::exception& e)
    {
        _log(e.what(), Core::LogLevel::Error);
    }
    p.colorSpacesSubject->setIfChanged(colorSpaces);
    p.displaysSubject->setIfChanged(displays);

    // Unlike the two lists above, this one has no blank entry. It stays empty when no entry is
    // current or its display is not found.
    std::vector<std::string> views;
    if (index >= 0 && index < p.size())
    {
        const std::string& name = p.configs[index].display;
        for (const auto& display : displays)
        {
            if (name == display.name)
            {
                for (const auto& view : display.views)
                {
                    views.push_back(view.name);
                }
                break;
            }
        }
    }
    // The chosen view is checked only when the list of names has changed. If the new display lacks
    // it, the display's first view takes over, or an empty text when there are no views.
    if (p.viewsSubject->setIfChanged(views))
    {
        if (std::find(views.begin(), views.end(), p.currentConfig.view) == views.end())
        {
            p.currentConfig.view = views.empty() ? std::string() : views.front();
        }
        p.currentConfigSubject->setIfChanged(p.currentConfig);
    }
}
} // namespace zyl::AV::OCIO
