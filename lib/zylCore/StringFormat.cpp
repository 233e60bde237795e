#include <zylCore/StringFormat.h>

#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace zyl
{
    namespace Core
    {
        namespace String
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
                    // twice is caught whichever one would be filled.
                    const std::regex expression("\\{([0-9]+)\\}");
                    std::string working = _text;
                    size_t offset = 0;
                    std::map<int, Match> matches;
                    std::smatch match;
                    while (std::regex_search(working, match, expression))
                    {
                        if (match.size() != 2)
                        {
                            throw std::runtime_error("error_cannot_parse_argument");
                        }
                        const int number = std::stoi(match[1].str());
                        if (matches.count(number))
                        {
                            throw std::runtime_error("error_duplicate_argument");
                        }
                        const size_t position = static_cast<size_t>(match.position(0));
                        const size_t length = static_cast<size_t>(match.length(0));
                        matches[number] = Match{offset + position, length};
                        offset += position + length;
                        working = match.suffix().str();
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
        } // namespace String
    }     // namespace Core
} // namespace zyl
