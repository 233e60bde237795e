/*
 * Compares the configuration records and moves Config to and from JSON. Writing and reading share
 * the same five member names, so a name changed on one side must change on the other. Reading
 * fills an existing record in place, which lets the caller supply defaults for members that the
 * JSON lacks.
 */
#include <zylAV/OCIO/Config.h>

#include <zylCore/JSON.h>
#include <zylCore/Path.h>

#include <picojson.h>

#include <stdexcept>

namespace zyl
{
namespace AV::OCIO
{
bool Config::operator==(const Config& other) const
{
    return fileName == other.fileName && name == other.name && display == other.display &&
           view == other.view && fileColorSpaces == other.fileColorSpaces;
}

std::string Config::getNameFromFileName(const std::string& fileName)
{
    // For "/luts/aces/config.ocio" the path moves up to the folder and the result is "aces". The
    // base name, number and extension are joined again so that a folder name holding digits or a
    // dot stays whole.
    Core::FileSystem::Path path(fileName);
    path.cdUp('/');
    return path.getBaseName() + path.getNumber() + path.getExtension();
}

bool View::operator==(const View& other) const
{
    return name == other.name && colorSpace == other.colorSpace && looks == other.looks;
}

bool Display::operator==(const Display& other) const
{
    return name == other.name && defaultView == other.defaultView && views == other.views;
}
} // namespace AV::OCIO

picojson::value toJSON(const AV::OCIO::Config& value)
{
    picojson::object out;
    out["FileName"] = toJSON(value.fileName);
    out["Name"] = toJSON(value.name);
    out["Display"] = toJSON(value.display);
    out["View"] = toJSON(value.view);
    picojson::object fileColorSpaces;
    for (const auto& i : value.fileColorSpaces)
    {
        fileColorSpaces[i.first] = toJSON(i.second);
    }
    out["FileColorSpaces"] = picojson::value(fileColorSpaces);
    return picojson::value(out);
}

void fromJSON(const picojson::value& value, AV::OCIO::Config& out)
{
    if (!value.is<picojson::object>())
    {
        throw std::invalid_argument("error_cannot_parse_the_value");
    }
    // Members arrive in the sorted order of the object's keys, so a bad "FileName" throws after
    // "Display" was taken and before "View" is. Unknown keys are skipped.
    for (const auto& i : value.get<picojson::object>())
    {
        if ("FileName" == i.first)
        {
            fromJSON(i.second, out.fileName);
        }
        else if ("Name" == i.first)
        {
            fromJSON(i.second, out.name);
        }
        else if ("Display" == i.first)
        {
            fromJSON(i.second, out.display);
        }
        else if ("View" == i.first)
        {
            fromJSON(i.second, out.view);
        }
        else if ("FileColorSpaces" == i.first)
        {
            if (!i.second.is<picojson::object>())
            {
                throw std::invalid_argument("error_cannot_parse_the_value");
            }
            // The map is replaced, not merged: keys that the JSON does not list are gone
            // afterwards.
            out.fileColorSpaces.clear();
            for (const auto& j : i.second.get<picojson::object>())
            {
                // Parsed into a local first, so an entry that throws adds no key to the map.
                std::string colorSpace;
                fromJSON(j.second, colorSpace);
                out.fileColorSpaces[j.first] = colorSpace;
            }
        }
    }
}
} // namespace zyl
