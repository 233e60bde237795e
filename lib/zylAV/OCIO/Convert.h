// A conversion from a colour space of the current configuration.
#pragma once

#include <string>

namespace zyl::AV::OCIO
{
//! Names an input colour space and either an output colour space or a
//! display and one of its views; ordered by input, then output, display
//! and view, so that it can key the caches of conversions.
class Convert
{
public:
    Convert() = default;
    Convert(const std::string& input, const std::string& output) : input(input), output(output) {}
    //! Through the view of the display, with the view's looks and view
    //! transform, as OpenColorIO's display-view transform shows it.
    Convert(const std::string& input, const std::string& display, const std::string& view)
        : input(input), display(display), view(view)
    {
    }

    std::string input;
    std::string output;
    //! When both are set, the conversion goes through the view of the
    //! display and the output is not used.
    std::string display;
    std::string view;

    //! Whether the conversion goes through a display and a view.
    bool isDisplayView() const { return !display.empty() && !view.empty(); }

    //! The input is set, and the output or the display and view.
    bool isValid() const { return !input.empty() && (!output.empty() || isDisplayView()); }

    bool operator==(const Convert& other) const
    {
        return input == other.input && output == other.output && display == other.display &&
               view == other.view;
    }
    bool operator!=(const Convert& other) const { return !(*this == other); }
    bool operator<(const Convert& other) const
    {
        if (input != other.input)
        {
            return input < other.input;
        }
        if (output != other.output)
        {
            return output < other.output;
        }
        return display != other.display ? display < other.display : view < other.view;
    }
};
} // namespace zyl::AV::OCIO
