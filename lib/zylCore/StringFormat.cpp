#include <zylCore/StringFormat.h>

#include <map>
#include <sstream>
#include <stdexcept>

namespace zyl::Core::String
{
namespace
{
template <typename T> std::string toString(T value)
{
    std::stringstream ss;
    ss << value;
    return ss.str();
}
} // namespace

Format::Format(const std::string& text) : _text(text) {}

Format& Format::arg(const std::string& value)
{
    try
    {
        // Every placeholder is collected first, so that a number used
        // twice is caught whichever one would be filled. A plain scan, not a
        // regular expression: the library's matcher recurses once per digit,
        // and a value may hold any run of digits.
        std::map<int, Match> matches;
        const size_t size = _text.size();
        size_t i = 0;
        while (i < size)
        {
            if (_text[i] != '{')
            {
                ++i;
                continue;
            }
            size_t end = i + 1;
            while (end < size && _text[end] >= '0' && _text[end] <= '9')
            {
                ++end;
            }
            if (end == i + 1 || end == size || _text[end] != '}')
            {
                // No brace lies between here and the end of the digits.
                i = end;
                continue;
            }
            const int number = std::stoi(_text.substr(i + 1, end - i - 1));
            if (matches.count(number))
            {
                throw std::runtime_error("error_duplicate_argument");
            }
            matches[number] = Match{i, end + 1 - i};
            i = end + 1;
        }
        if (matches.empty())
        {
            throw std::runtime_error("error_argument_not_found");
        }
        const Match& lowest = matches.begin()->second;
        _text.replace(lowest.position, lowest.length, value);
    }
    catch (const std::exception& e)
    {
        _error = e.what();
    }
    return *this;
}

Format& Format::arg(int value)
{
    return arg(toString(value));
}

Format& Format::arg(float value)
{
    return arg(toString(value));
}

Format& Format::arg(size_t value)
{
    return arg(toString(value));
}
} // namespace zyl::Core::String
