// Text functions shared by the whole system. Texts are byte strings, UTF-8 where it matters.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zyl::Core::String
{
//! Changes the ASCII letters alone, whatever the process's locale: names, extensions and labels
//! compare the same under every locale (in Turkish, the C library's tolower leaves 'I' as it is).
std::string toUpper(const std::string&);
std::string toLower(const std::string&);

//! level × count blanks.
std::string indent(size_t level, size_t count);

//! Removes a trailing line feed, then a trailing carriage return.
void removeTrailingNewline(std::string&);

//! Doubles every backslash.
std::string escape(const std::string&);

//! Turns each pair of backslashes into one; a lone backslash stays.
std::string unescape(const std::string&);

//! A fast parser for numbers in long text files. It checks no character: each counts as its
//! code minus the code of '0'. The text needs no terminator.
void fromString(const char* data, size_t size, float& out);

//! The maximal runs of characters other than the separator; with keepEmpty, every separator
//! that directly follows another adds an empty piece.
std::vector<std::string> split(const std::string&, char separator, bool keepEmpty = false);

std::string join(const std::vector<std::string>&, char separator);

//! Whether a case-insensitive ECMAScript expression matches any part of the value; an
//! invalid expression gives false.
bool match(const std::string& value, const std::string& expression);

//! UTF-8 to one code point per wchar_t. Throws std::range_error for input that is not UTF-8;
//! a sequence cut off by the end of the text is dropped, the text before it being kept.
std::wstring toWide(const std::string&);

//! One code point per wchar_t to UTF-8. Throws std::range_error for a value that is no
//! Unicode character.
std::string fromWide(const std::wstring&);

std::string getAlphabetLower();
std::string getAlphabetUpper();

//! Translation identifiers of sample names.
std::vector<std::string> getTestNames();
std::string getRandomName();
std::vector<std::string> getRandomNames(size_t);

//! Sample lines of text.
std::vector<std::string> getTestSentences();
std::string getRandomSentence();

//! Consecutive lines from a random start, continuing with the first after the last.
std::vector<std::string> getRandomSentences(size_t);

//! The lines of getRandomSentences joined with line feeds.
std::string getRandomText(size_t);
} // namespace zyl::Core::String
