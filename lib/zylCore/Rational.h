// An exact ratio of two integers, for frame rates and time bases.
#pragma once

#include <zylCore/JSON.h>

#include <iosfwd>

namespace zyl
{
namespace Core::Math
{
//! Never reduced or normalised: 2/4 stays 2/4, and the denominator may be 0.
class Rational
{
public:
    Rational() {}
    Rational(int num, int den) : num(num), den(den) {}

    int num = 0;
    int den = 0;

    //! Both fields converted to single precision, then divided; 0/0 is NaN.
    float toFloat() const;

    //! The nearest integer (halves away from zero) over 1.
    static Rational fromFloat(float);

    //! Field by field, so 1/2 and 2/4 differ.
    bool operator==(const Rational& other) const { return num == other.num && den == other.den; }
    bool operator!=(const Rational& other) const { return !(*this == other); }
};
} // namespace Core::Math

std::ostream& operator<<(std::ostream&, const Core::Math::Rational&);

//! Reads one word of the form num/den. The stream is set to throw on failbit
//! and badbit (and stays so); a word that is not two pieces around "/" throws
//! std::invalid_argument "error_cannot_parse_the_value", a piece that is no
//! number the errors of std::stoi. The value changes only on success.
std::istream& operator>>(std::istream&, Core::Math::Rational&);

picojson::value toJSON(const Core::Math::Rational&);
void fromJSON(const picojson::value&, Core::Math::Rational&);
} // namespace zyl
