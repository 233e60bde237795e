// The plugin object every file format shares. A format's plugin derives from FormatPlugin and gives
// only its _init, which names the format, its text key and extensions, its options' JSON round trip
// and its reader and writer; whatever else a format does at set-up goes there too. The plugins of
// another plugin interface (the scene library's) take the part without the reader and writer,
// PluginObject.
#pragma once

#include <zylAV/IO/FormatUtil.h>
#include <zylAV/IO/IPlugin.h>

#include <picojson.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace zyl::AV::IO
{
//! The writer of a format that only reads: its plugin keeps the base's write.
class NoWrite;

//! Whether T::create takes the plugin's options between the arguments and the three systems.
template <typename T, typename Options, typename Arguments, typename = void>
struct CreateTakesOptions : std::false_type
{
};

template <typename T, typename Options, typename... Arguments>
struct CreateTakesOptions<
    T, Options, std::tuple<Arguments...>,
    std::void_t<decltype(T::create(std::declval<const Arguments&>()..., std::declval<const Options&>(),
                                   std::declval<const std::shared_ptr<Core::TextSystem>&>(),
                                   std::declval<const std::shared_ptr<Core::ResourceSystem>&>(),
                                   std::declval<const std::shared_ptr<Core::LogSystem>&>()))>>
    : std::true_type
{
};

//! What a plugin of any plugin interface Base has: create, and the options with their JSON round
//! trip. Base gives the _init of name, text key, extensions and context, and the virtual
//! getOptions and setOptions. Self is the plugin, which gives _init(context). The options are
//! locked: readers and writers, which take a copy of them, are asked for on any thread (the
//! thumbnail worker's among them) while the options change.
template <typename Self, typename Base, typename Options = NoOptions> class PluginObject : public Base
{
public:
    //! Constructs the plugin and runs its _init.
    static std::shared_ptr<Self> create(const std::shared_ptr<Core::Context>& context)
    {
        auto out = std::shared_ptr<Self>(new Self);
        static_cast<PluginObject&>(*out)._init(context);
        return out;
    }

    picojson::value getOptions() const override
    {
        if constexpr (std::is_same_v<Options, NoOptions>)
        {
            return Base::getOptions();
        }
        else
        {
            std::lock_guard<std::mutex> lock(_optionsMutex);
            return _toJSON(_options);
        }
    }

    //! The exceptions of the options' fromJSON pass to the caller.
    void setOptions(const picojson::value& value) override
    {
        if constexpr (std::is_same_v<Options, NoOptions>)
        {
            Base::setOptions(value);
        }
        else
        {
            std::lock_guard<std::mutex> lock(_optionsMutex);
            _fromJSON(value, _options);
        }
    }

protected:
    using ToJSON = picojson::value (*)(const Options&);
    using FromJSON = void (*)(const picojson::value&, Options&);

    //! The plugin's own set-up, run by create right after construction.
    virtual void _init(const std::shared_ptr<Core::Context>&) = 0;

    //! The base's _init, for a format without options.
    void _initPlugin(const std::string& pluginName, const std::string& pluginInfo,
                     const std::set<std::string>& fileExtensions,
                     const std::shared_ptr<Core::Context>& context)
    {
        static_assert(std::is_same_v<Options, NoOptions>,
                      "a format with options gives their JSON round trip");
        Base::_init(pluginName, pluginInfo, fileExtensions, context);
    }

    //! The base's _init, and the JSON round trip of the format's options. The JSON functions are
    //! named here, by the format, since they live in the top namespace, where the template does
    //! not see them.
    void _initPlugin(const std::string& pluginName, const std::string& pluginInfo,
                     const std::set<std::string>& fileExtensions,
                     const std::shared_ptr<Core::Context>& context, ToJSON toJSON, FromJSON fromJSON)
    {
        Base::_init(pluginName, pluginInfo, fileExtensions, context);
        _toJSON = toJSON;
        _fromJSON = fromJSON;
    }

    Options _copyOptions() const
    {
        std::lock_guard<std::mutex> lock(_optionsMutex);
        return _options;
    }

    mutable std::mutex _optionsMutex;
    Options _options;

private:
    ToJSON _toJSON = nullptr;
    FromJSON _fromJSON = nullptr;
};

//! The plugin of a file format of this library: a PluginObject whose read and write make the
//! format's reader and writer, each by its static create, with the file, the I/O options, a copy
//! of the plugin's options where the create takes them, and the plugin's text, resource and log
//! systems.
template <typename Self, typename Base, typename Options = NoOptions>
class FormatPlugin : public PluginObject<Self, Base, Options>
{
public:
    std::shared_ptr<IRead> read(const Core::FileSystem::FileInfo& fileInfo,
                                const ReadOptions& readOptions) const override
    {
        return _read ? _read(*this, fileInfo, readOptions) : Base::read(fileInfo, readOptions);
    }

    std::shared_ptr<IWrite> write(const Core::FileSystem::FileInfo& fileInfo, const Info& info,
                                  const WriteOptions& writeOptions) const override
    {
        return _write ? _write(*this, fileInfo, info, writeOptions)
                      : Base::write(fileInfo, info, writeOptions);
    }

protected:
    //! Names the format's reader and writer (NoWrite for none). Called from the format's own
    //! _init, where both are complete, so that the format's header needs neither.
    template <typename Read, typename Write = NoWrite> void _initIO()
    {
        _read = [](const FormatPlugin& plugin, const Core::FileSystem::FileInfo& fileInfo,
                   const ReadOptions& readOptions) -> std::shared_ptr<IRead>
        { return plugin._make<Read>(fileInfo, readOptions); };
        if constexpr (!std::is_same_v<Write, NoWrite>)
        {
            _write = [](const FormatPlugin& plugin, const Core::FileSystem::FileInfo& fileInfo,
                        const Info& info, const WriteOptions& writeOptions) -> std::shared_ptr<IWrite>
            { return plugin._make<Write>(fileInfo, info, writeOptions); };
        }
    }

private:
    template <typename T, typename... Arguments> auto _make(const Arguments&... arguments) const
    {
        if constexpr (CreateTakesOptions<T, Options, std::tuple<Arguments...>>::value)
        {
            return T::create(arguments..., this->_copyOptions(), this->_textSystem, this->_resourceSystem,
                             this->_logSystem);
        }
        else
        {
            return T::create(arguments..., this->_textSystem, this->_resourceSystem, this->_logSystem);
        }
    }

    std::shared_ptr<IRead> (*_read)(const FormatPlugin&, const Core::FileSystem::FileInfo&,
                                    const ReadOptions&) = nullptr;
    std::shared_ptr<IWrite> (*_write)(const FormatPlugin&, const Core::FileSystem::FileInfo&, const Info&,
                                      const WriteOptions&) = nullptr;
};
} // namespace zyl::AV::IO
