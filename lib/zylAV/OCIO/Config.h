// The records that describe colour configurations, their displays and views.
#pragma once

#include <zylCore/JSON.h>

#include <map>
#include <string>
#include <vector>

namespace zyl
{
namespace AV::OCIO
{
//! A configuration file and the display and view chosen in it.
struct Config
{
    //! Once added, the full name of the file that was loaded.
    std::string fileName;
    std::string name;
    std::string display;
    std::string view;
    //! A colour-space name per key, stored and compared only.
    std::map<std::string, std::string> fileColorSpaces;

    bool operator==(const Config&) const;
    bool operator!=(const Config& other) const { return !(*this == other); }

    //! The name shown for a configuration file: the name of the folder
    //! that holds it, or the name itself when it has no folder.
    static std::string getNameFromFileName(const std::string&);
};

struct View
{
    std::string name;
    //! The display colour space of the view.
    std::string colorSpace;
    std::string looks;

    bool operator==(const View&) const;
    bool operator!=(const View& other) const { return !(*this == other); }
};

struct Display
{
    std::string name;
    std::string defaultView;
    //! In the configuration's order.
    std::vector<View> views;

    bool operator==(const Display&) const;
    bool operator!=(const Display& other) const { return !(*this == other); }
};
} // namespace AV::OCIO

picojson::value toJSON(const AV::OCIO::Config&);

//! Throws std::invalid_argument "error_cannot_parse_the_value" for a value that
//! is not an object or a member of the wrong kind; members read before the
//! failure keep their new values, missing members leave their fields alone.
void fromJSON(const picojson::value&, AV::OCIO::Config&);
} // namespace zyl
