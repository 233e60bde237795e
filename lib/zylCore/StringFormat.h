// Message templates with numbered placeholders ("{0}: {1}"), filled one
// argument at a time.
#pragma once

#include <cstddef>
#include <string>

namespace zyl::Core::String
{
//! A message template. Filling never throws: when an argument cannot be
//! placed, the text stays as it was and the reason is kept in the error text.
class Format
{
public:
    Format(const std::string& text);

    //! A placeholder found while filling: where it starts in the text and
    //! how long it is, braces included.
    struct Match
    {
        size_t position = 0;
        size_t length = 0;
    };

    //! Replaces the lowest-numbered placeholder still in the text. The
    //! value becomes ordinary text, so placeholders inside it take part
    //! in later calls.
    Format& arg(const std::string&);
    Format& arg(int);
    Format& arg(float);
    Format& arg(size_t);

    //! The reason of the latest failed arg(); empty when none failed.
    const std::string& getError() const { return _error; }

    operator std::string() const { return _text; }

private:
    std::string _text;
    std::string _error;
};
} // namespace zyl::Core::String
