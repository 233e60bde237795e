/*
 * Loads translation files into one table per locale and answers lookups from it while reads run in
 * the background. Startup lists the files, derives the locales from their names, chooses a system
 * locale and starts one asynchronous read per file. Finished reads wait in a list of futures until
 * a lookup, waitForReads or the timer callback merges them under the mutex. The timer callback
 * also tells the observers of merged text and polls the files' times to read changed files again.
 * A shared pointer must own the system before _init runs, because the timer takes a weak reference
 * from it.
 */
#include <zylCore/TextSystem.h>

#include <zylCore/Context.h>
#include <zylCore/FileIO.h>
#include <zylCore/FileInfo.h>
#include <zylCore/FileSystem.h>
#include <zylCore/LogSystem.h>
#include <zylCore/OS.h>
#include <zylCore/Path.h>
#include <zylCore/ResourceSystem.h>
#include <zylCore/String.h>
#include <zylCore/StringFormat.h>
#include <zylCore/Timer.h>

#include <picojson.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <locale>
#include <mutex>
#include <set>

namespace zyl::Core
{
using FileSystem::FileInfo;
using FileSystem::Path;

namespace
{
const std::string systemName = "zyl::Core::TextSystem";

//! The file name less its folder and its ".text" extension.
std::string getTextBaseName(const FileInfo& info)
{
    const Path& path = info.getPath();
    return path.getBaseName() + path.getNumber();
}

//! The language of a locale name such as "en_US.UTF-8" or
//! "LC_CTYPE=en_US.UTF-8;LC_MESSAGES=de_DE.UTF-8".
std::string getLanguage(const std::string& name)
{
    // A single piece is used as it is; several pieces are the per-category form, where the message
    // category decides and otherwise the first category by name.
    std::string value = name;
    const auto pieces = String::split(name, ';', false);
    if (1 == pieces.size())
    {
        value = pieces[0];
    }
    else if (pieces.size() > 1)
    {
        std::map<std::string, std::string> categories;
        for (const auto& piece : pieces)
        {
            const auto i = piece.find('=');
            categories[piece.substr(0, i)] = i != std::string::npos ? piece.substr(i + 1) : std::string();
        }
        const auto i = categories.find("LC_MESSAGES");
        if (i != categories.end())
        {
            value = i->second;
        }
        else if (!categories.empty())
        {
            value = categories.begin()->second;
        }
    }
    std::string out;
    const auto language = String::split(value, '_', false);
    if (!language.empty())
    {
        out = language[0];
    }
    else
    {
        const auto parts = String::split(value, '.', false);
        if (!parts.empty())
        {
            out = parts[0];
        }
    }
    return out;
}

//! Reads one translation file. Runs on a task of its own and touches nothing of the text
//! system, so the system can end while a read is running without waiting on itself.
TextSystem::Table readText(const FileInfo& info, const std::shared_ptr<LogSystem>& logSystem)
{
    TextSystem::Table out;
    const std::string fileName = info.getPath().get();
    logSystem->log(systemName, "Reading text file: " + fileName);
    try
    {
        const std::string baseName = getTextBaseName(info);
        // The locale is the part after the last dot: "main.en.text" has the base name "main.en"
        // and goes under "en".
        const auto dot = baseName.rfind('.');
        const std::string locale = dot != std::string::npos ? baseName.substr(dot + 1) : baseName;

        auto io = FileSystem::FileIO::create();
        io->open(fileName, FileSystem::FileIO::Mode::Read);
        const std::string contents = FileSystem::FileIO::readContents(io);

        picojson::value value;
        const std::string error = picojson::parse(value, contents);
        // picojson returns a syntax error as text; throwing it sends it to the same handler as a
        // failed open, which logs it and leaves the table empty.
        if (!error.empty())
        {
            throw FileSystem::Error(String::Format("{0}: {1}").arg(fileName).arg(error));
        }
        if (value.is<picojson::object>())
        {
            for (const auto& member : value.get<picojson::object>())
            {
                if (!member.first.empty())
                {
                    out[locale][member.first] = member.second.to_str();
                }
            }
        }
    }
    catch (const std::exception& e)
    {
        logSystem->log(systemName, e.what(), LogLevel::Error);
    }
    return out;
}
} // namespace

// The mutex guards text and textFutures as well as the two members marked below. The others are
// used without it, so they must be set at start or touched on the main thread alone.
struct TextSystem::Private
{
    std::shared_ptr<ResourceSystem> resourceSystem;
    std::shared_ptr<LogSystem> logSystem;
    std::vector<FileInfo> textFiles;
    std::vector<std::string> locales;
    std::string systemLocale;
    std::shared_ptr<ValueSubject<std::string>> currentLocale;
    Table text;
    std::shared_ptr<ValueSubject<bool>> textChanged;
    std::mutex mutex;
    std::string locale; //!< The current locale as the lookups see it; guarded by the mutex.
    std::vector<std::future<Table>> textFutures;
    //! Texts were merged since the observers last heard of it; guarded by the mutex. Lookups
    //! merge on any thread, but the observers belong to the main thread, which tells them at
    //! its next timer callback.
    bool textsMerged = false;
    std::future<std::vector<FileInfo>> textFilesFuture;
    std::shared_ptr<Time::Timer> timer;

    //! Cleared when the system ends, so that reads that have not begun skip their file.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);

    void log(const std::string& text, LogLevel level = LogLevel::Information)
    {
        logSystem->log(systemName, text, level);
    }

    std::vector<FileInfo> getTextFiles();
    void reload(const FileInfo&);
};

std::vector<FileInfo> TextSystem::Private::getTextFiles()
{
    std::vector<FileInfo> out;
    FileSystem::DirectoryListOptions options;
    options.filter = "\\.text$";
    auto add = [&out, &options](const Path& path)
    {
        const auto list = FileInfo::directoryList(path, options);
        out.insert(out.end(), list.begin(), list.end());
    };
    // An exception from either of these two folders reaches the caller, while one from the
    // environment variable's folders is only logged and keeps what was found before it.
    add(resourceSystem->getPath(FileSystem::ResourcePath::Text));
    add(resourceSystem->getPath(FileSystem::ResourcePath::Documents));
    try
    {
        for (const auto& dir : OS::getStringListEnv("ZYL_TEXT_PATH"))
        {
            add(Path(dir));
        }
    }
    catch (const std::exception& e)
    {
        log(String::Format("{0}: {1}").arg("ZYL_TEXT_PATH").arg(e.what()), LogLevel::Error);
    }
    return out;
}

void TextSystem::Private::reload(const FileInfo& info)
{
    // The task holds the log system weakly, so a read that has not begun does not keep it alive.
    std::weak_ptr<LogSystem> weakLog = logSystem;
    auto aliveFlag = alive;
    auto future = std::async(std::launch::async,
                             [weakLog, aliveFlag, info]
                             {
                                 auto logSystem = weakLog.lock();
                                 return *aliveFlag && logSystem ? readText(info, logSystem) : Table();
                             });
    // Starting the task needs no lock; the list does, because lookups on other threads walk it and
    // erase from it.
    std::lock_guard<std::mutex> lock(mutex);
    textFutures.push_back(std::move(future));
}

void TextSystem::_init(const std::shared_ptr<Context>& context)
{
    ISystemBase::_init(systemName, context);
    auto& p = *_p;

    p.resourceSystem = context->getSystemT<ResourceSystem>();
    p.logSystem = context->getSystemT<LogSystem>();
    addDependency(p.resourceSystem);
    addDependency(p.logSystem);
    addDependency(context->getSystemT<Time::TimerSystem>());

    // Lookups start with "en"; the system locale found below is only stored, and takes effect when
    // a caller passes it to setCurrentLocale.
    p.locale = "en";
    p.currentLocale = ValueSubject<std::string>::create(p.locale);
    p.textChanged = ValueSubject<bool>::create(false);

    p.textFiles = p.getTextFiles();

    std::set<std::string> locales;
    for (const auto& info : p.textFiles)
    {
        std::string locale = Path(getTextBaseName(info)).getExtension();
        if (!locale.empty() && '.' == locale[0])
        {
            locale.erase(0, 1);
        }
        if (locale != "all")
        {
            locales.insert(locale);
        }
    }
    p.locales = std::vector<std::string>(locales.begin(), locales.end());
    std::string found;
    for (size_t i = 0; i < p.locales.size(); ++i)
    {
        found += (i > 0 ? ", " : "") + p.locales[i];
    }
    p.log("Found text files: " + found);

    const std::string lang = OS::getEnv("ZYL_LANG");
    if (!lang.empty())
    {
        p.systemLocale = lang;
        p.log("ZYL_LANG: " + lang);
    }
    else
    {
        try
        {
            // std::locale throws if the environment names a locale the platform lacks; the system
            // locale then stays empty and is left to the fallback below.
            const std::string name = std::locale("").name();
            p.log("std::locale: " + name);
            const std::string language = getLanguage(name);
            if (!language.empty())
            {
                p.systemLocale = language;
            }
        }
        catch (const std::exception& e)
        {
            p.log(e.what(), LogLevel::Error);
        }
    }
    // A language without files gives way to English, or else to the first name in sorted order:
    // "fr" becomes "en" with files for de and en, but "de" with files for de and es. With no
    // locales at all the value stays as it is.
    if (std::find(p.locales.begin(), p.locales.end(), p.systemLocale) == p.locales.end() &&
        !p.locales.empty())
    {
        const bool hasEnglish = std::find(p.locales.begin(), p.locales.end(), "en") != p.locales.end();
        p.systemLocale = hasEnglish ? "en" : p.locales[0];
    }
    p.log("System locale: " + p.systemLocale);

    for (const auto& info : p.textFiles)
    {
        p.reload(info);
    }

    // The weak reference keeps the timer from holding the system alive. The timer comes last so
    // that its callback finds the file list and the subjects ready.
    const std::weak_ptr<TextSystem> weak = std::static_pointer_cast<TextSystem>(shared_from_this());
    p.timer = Time::createRepeatingTimer(context, Time::TimerValue::Medium, weak,
                                         [](TextSystem& system) { system._timerCallback(); });
}

TextSystem::TextSystem() : _p(new Private) {}

TextSystem::~TextSystem()
{
    // The pending reads are waited for when the private record goes; none of them refers to
    // this system, so this also works when the last reference goes on another thread.
    *_p->alive = false;
    _p->timer.reset();
}

std::shared_ptr<TextSystem> TextSystem::create(const std::shared_ptr<Context>& context)
{
    auto out = std::shared_ptr<TextSystem>(new TextSystem);
    out->_init(context);
    return out;
}

std::string TextSystem::getText(const std::string& id)
{
    // Merging comes before the lock because _mergeReads takes the same mutex, which one thread
    // cannot lock twice.
    _mergeReads();
    auto& p = *_p;
    std::lock_guard<std::mutex> lock(p.mutex);
    const auto i = p.text.find(p.locale);
    if (i != p.text.end())
    {
        const auto j = i->second.find(id);
        if (j != i->second.end())
        {
            return j->second;
        }
    }
    // An unknown identifier, a locale without a table and a read not yet finished all give the
    // identifier itself.
    return id;
}

std::string TextSystem::getID(const std::string& text)
{
    _mergeReads();
    auto& p = *_p;
    std::lock_guard<std::mutex> lock(p.mutex);
    const auto i = p.text.find(p.locale);
    if (i != p.text.end())
    {
        // The table is keyed by identifier, so a search by text walks the locale's entries; of
        // several identifiers with the same text, the first one met is returned.
        for (const auto& j : i->second)
        {
            if (j.second == text)
            {
                return j.first;
            }
        }
    }
    return text;
}

const std::vector<std::string>& TextSystem::getLocales() const
{
    return _p->locales;
}

const std::string& TextSystem::getSystemLocale() const
{
    return _p->systemLocale;
}

std::shared_ptr<IValueSubject<std::string>> TextSystem::observeCurrentLocale() const
{
    return _p->currentLocale;
}

void TextSystem::setCurrentLocale(const std::string& value)
{
    auto& p = *_p;
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        if (value != p.locale)
        {
            p.locale = value;
            changed = true;
        }
    }
    // The observers are told after the lock is released, because one that asks for text would take
    // the mutex again on the same thread.
    if (changed)
    {
        p.currentLocale->setIfChanged(value);
        // The value stays true after the first change, so setting it only if changed would tell no
        // one later.
        p.textChanged->setAlways(true);
    }
}

std::shared_ptr<IValueSubject<bool>> TextSystem::observeTextChanged() const
{
    return _p->textChanged;
}

void TextSystem::waitForReads()
{
    {
        // The reads take no lock of this system, so waiting under the lock cannot deadlock.
        std::lock_guard<std::mutex> lock(_p->mutex);
        for (const auto& future : _p->textFutures)
        {
            if (future.valid())
            {
                future.wait();
            }
        }
    }
    // Waiting leaves the futures valid, so their tables can still be taken here; the lock has to
    // be released first, as the merge takes it again.
    _mergeReads();
}

void TextSystem::_mergeReads()
{
    auto& p = *_p;
    std::lock_guard<std::mutex> lock(p.mutex);
    auto i = p.textFutures.begin();
    while (i != p.textFutures.end())
    {
        if (i->valid() && i->wait_for(std::chrono::seconds(0)) == std::future_status::ready)
        {
            for (const auto& locale : i->get())
            {
                for (const auto& text : locale.second)
                {
                    // Entries are added or overwritten, not removed: an identifier deleted from a
                    // file keeps its last text until the system ends.
                    p.text[locale.first][text.first] = text.second;
                    p.textsMerged = true;
                }
            }
            i = p.textFutures.erase(i);
        }
        else
        {
            ++i;
        }
    }
}

void TextSystem::_timerCallback()
{
    auto& p = *_p;
    _mergeReads();
    bool merged = false;
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        // Swapping reads and clears the flag under one lock, so a merge on another thread is
        // either reported now or left for the next callback.
        std::swap(merged, p.textsMerged);
    }
    if (merged)
    {
        p.textChanged->setAlways(true);
    }
    if (p.textFilesFuture.valid())
    {
        // A poll still running is left alone and no second one starts; calling get now would block
        // the main thread until the poll ended.
        if (p.textFilesFuture.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        {
            return;
        }
        const auto polled = p.textFilesFuture.get();
        // polled was built from the paths of textFiles in the same order, so index i is the same
        // file in both.
        const size_t size = std::min(polled.size(), p.textFiles.size());
        for (size_t i = 0; i < size; ++i)
        {
            if (polled[i].getTime() > p.textFiles[i].getTime())
            {
                p.reload(polled[i]);
                // Storing the new time keeps the next poll from reading the same change again.
                p.textFiles[i] = polled[i];
            }
        }
    }
    std::vector<Path> paths;
    for (const auto& info : p.textFiles)
    {
        paths.push_back(info.getPath());
    }
    // The task works on its own copy of the paths and shares nothing with the system. The first
    // callback only starts a poll; times are compared in a later callback that finds it finished.
    p.textFilesFuture = std::async(std::launch::async,
                                   [paths]
                                   {
                                       std::vector<FileInfo> out;
                                       for (const auto& path : paths)
                                       {
                                           out.push_back(FileInfo(path));
                                       }
                                       return out;
                                   });
}
} // namespace zyl::Core
