// What the registries of file plugins share: a map of plugins keyed by name, so that every walk over it
// runs in the byte-wise order of the names. P is a plugin type with getPluginName, getPluginInfo,
// getFileExtensions, getOptions and setOptions.
#pragma once

#include <picojson.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

namespace zyl::AV::IO::PluginList
{
template <typename P> using Map = std::map<std::string, std::shared_ptr<P>>;

template <typename P> std::set<std::string> getNames(const Map<P>& plugins)
{
    std::set<std::string> out;
    for (const auto& i : plugins)
    {
        out.insert(i.first);
    }
    return out;
}

//! Every extension of every plugin.
template <typename P> std::set<std::string> getFileExtensions(const Map<P>& plugins)
{
    std::set<std::string> out;
    for (const auto& i : plugins)
    {
        const auto& extensions = i.second->getFileExtensions();
        out.insert(extensions.begin(), extensions.end());
    }
    return out;
}

//! The named plugin's options; a null value when there is no such plugin.
template <typename P> picojson::value getOptions(const Map<P>& plugins, const std::string& name)
{
    const auto i = plugins.find(name);
    return i != plugins.end() ? i->second->getOptions() : picojson::value();
}

//! Passes the options to the named plugin, letting its exceptions out; false when there is
//! no such plugin.
template <typename P>
bool setOptions(const Map<P>& plugins, const std::string& name, const picojson::value& value)
{
    const auto i = plugins.find(name);
    if (i == plugins.end())
    {
        return false;
    }
    i->second->setOptions(value);
    return true;
}

//! The three lines with which a registry lists a plugin at start-up; the information is the
//! translated text of the plugin's information key.
template <typename P> std::string getLogText(const P& plugin, const std::string& information)
{
    std::stringstream ss;
    ss << "I/O plugin: " << plugin.getPluginName() << '\n';
    ss << "    Information: " << information << '\n';
    ss << "    File extensions: ";
    const auto& extensions = plugin.getFileExtensions();
    for (auto j = extensions.begin(); j != extensions.end(); ++j)
    {
        ss << (j != extensions.begin() ? ", " : "") << *j;
    }
    ss << '\n';
    return ss.str();
}
} // namespace zyl::AV::IO::PluginList
