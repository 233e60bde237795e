/*
 * Builds the JSON text of a value in memory and hands it to the file in one write. format walks
 * the value and calls itself for members and elements one level deeper, passing keys and strings
 * through quote. The text grows in one string shared by the whole walk, so the file is not touched
 * until the text is complete.
 */
#include <zylCore/PicoJSON.h>

#include <zylCore/FileIO.h>
#include <zylCore/String.h>

#include <picojson.h>

#include <cstdio>
#include <sstream>

namespace zyl::Core::PicoJSON
{
namespace
{
// Strings reach the writer unescaped (the value converters store text as it
// stands), so every quote, backslash and control character is escaped here.
void quote(const std::string& text, std::string& out)
{
    out += '"';
    for (const char c : text)
    {
        switch (c)
        {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
            {
                char buffer[8];
                std::snprintf(buffer, sizeof(buffer), "\\u%04x", static_cast<unsigned>(c));
                out += buffer;
            }
            else
            {
                out += c;
            }
            break;
        }
    }
    out += '"';
}

// For an object at level 0 whose member "a" holds an array of "1", the key stands after 4 blanks,
// the "1" after 8 and the closing "]" after 4 again. continueLine is true for a member's value
// because its key has already begun the line.
void format(const picojson::value& value, size_t level, bool continueLine, std::string& out)
{
    if (!continueLine)
    {
        out += String::indent(level, 4);
    }
    if (value.is<picojson::object>())
    {
        const auto& object = value.get<picojson::object>();
        out += "{\n";
        size_t i = 0;
        for (const auto& member : object)
        {
            out += String::indent(level + 1, 4);
            quote(member.first, out);
            out += ": ";
            format(member.second, level + 1, true, out);
            if (++i < object.size())
            {
                out += ", ";
            }
            out += "\n";
        }
        out += String::indent(level, 4);
        out += "}";
    }
    else if (value.is<picojson::array>())
    {
        const auto& array = value.get<picojson::array>();
        out += "[\n";
        for (size_t i = 0; i < array.size(); ++i)
        {
            format(array[i], level + 1, false, out);
            if (i + 1 < array.size())
            {
                out += ", ";
            }
            out += "\n";
        }
        out += String::indent(level, 4);
        out += "]";
    }
    else if (value.is<std::string>())
    {
        quote(value.get<std::string>(), out);
    }
    else if (value.is<double>())
    {
        // Numbers travel as JSON strings in this system; quoting also keeps
        // the text valid for infinities and NaN.
        std::stringstream ss;
        // The stream's default of six significant digits applies: 24 is written as "24" and
        // 1234567 as "1.23457e+06".
        ss << value.get<double>();
        quote(ss.str(), out);
    }
    else if (value.is<bool>())
    {
        out += value.get<bool>() ? "true" : "false";
    }
    else
    {
        out += "null";
    }
}
} // namespace

void write(const picojson::value& value, const std::shared_ptr<FileSystem::FileIO>& io, size_t level,
           bool continueLine)
{
    std::string text;
    format(value, level, continueLine, text);
    io->write(text.data(), text.size());
}
} // namespace zyl::Core::PicoJSON
