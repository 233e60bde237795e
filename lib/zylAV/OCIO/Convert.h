// A conversion between two colour spaces of the current configuration.
#pragma once

#include <string>

namespace zyl::AV::OCIO
{
//! Names an input and an output colour space; ordered by input, then
//! output, so that it can key the caches of conversions.
class Convert
{
public:
    Convert() = default;
    Convert(const std::string& input, const std::string& output) : input(input), output(output) {}

    std::string input;
    std::string output;

    //! Both names are set.
    bool isValid() const { return !input.empty() && !output.empty(); }

    bool operator==(const Convert& other) const { return input == other.input && output == other.output; }
    bool operator!=(const Convert& other) const { return !(*this == other); }
    bool operator<(const Convert& other) const
    {
        return input < other.input || (input == other.input && output < other.output);
    }
};
} // namespace zyl::AV::OCIO
