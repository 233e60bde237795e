/*
 * Hands the font error's message to std::runtime_error, whose what() returns it.
 */
#include <zylAV/Font/Info.h>

namespace zyl::AV::Font
{
Error::Error(const std::string& message) : std::runtime_error(message) {}
} // namespace zyl::AV::Font
