/*
 * Converts ratios to and from floats, text streams and JSON, with num/den as the text form. toJSON
 * and fromJSON go through the stream operators, so the form is defined there alone.
 */
#include <zylCore/Rational.h>

#include <zylCore/JSON.h>
#include <zylCore/String.h>

#include <picojson.h>

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace zyl
{
namespace Core::Math
{
float Rational::toFloat() const
{
    // Float division by zero does not trap: 1/0 gives infinity.
    return static_cast<float>(num) / static_cast<float>(den);
}

Rational Rational::fromFloat(float value)
{
    // The fraction is lost: 23.976 gives 24/1.
    return Rational(static_cast<int>(std::lround(value)), 1);
}
} // namespace Core::Math

std::ostream& operator<<(std::ostream& s, const Core::Math::Rational& value)
{
    // Built apart and written unformatted, so that no width, fill or sign flag
    // of the target stream applies.
    std::stringstream ss;
    ss << value.num << "/" << value.den;
    const std::string text = ss.str();
    s.write(text.data(), static_cast<std::streamsize>(text.size()));
    return s;
}

std::istream& operator>>(std::istream& s, Core::Math::Rational& value)
{
    // Throws at once if the stream has already failed.
    s.exceptions(std::istream::failbit | std::istream::badbit);
    std::string word;
    s >> word;
    const auto pieces = Core::String::split(word, '/');
    if (pieces.size() != 2)
    {
        throw std::invalid_argument("error_cannot_parse_the_value");
    }
    // Both numbers are parsed before the assignment, so a failure in either leaves the value
    // untouched.
    const int den = std::stoi(pieces[1]);
    const int num = std::stoi(pieces[0]);
    value = Core::Math::Rational(num, den);
    return s;
}

picojson::value toJSON(const Core::Math::Rational& value)
{
    std::stringstream ss;
    ss << value;
    return picojson::value(ss.str());
}

void fromJSON(const picojson::value& json, Core::Math::Rational& value)
{
    std::stringstream ss(Core::JSON::getString(json));
    ss >> value;
}
} // namespace zyl
