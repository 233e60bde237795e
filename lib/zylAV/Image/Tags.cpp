/*
 * Keeps tags in a map and hands out values by reference, without copying.
 */
#include <zylAV/Image/Tags.h>

namespace zyl::AV
{
const std::string Tags::_empty;

const std::string& Tags::getTag(const std::string& name) const
{
    const auto i = _tags.find(name);
    // find, unlike operator[], adds no entry for a missing name.
    return i != _tags.end() ? i->second : _empty;
}

void Tags::setTags(const std::map<std::string, std::string>& value)
{
    _tags = value;
}

void Tags::setTag(const std::string& name, const std::string& value)
{
    _tags[name] = value;
}

bool Tags::operator==(const Tags& other) const
{
    return _tags == other._tags;
}
} // namespace zyl::AV
