// The metadata of an image or a file: tag names mapped to text.
#pragma once

#include <map>
#include <string>

namespace zyl::AV
{
//! An ordered map from tag name to value; names are compared exactly.
//! Values stay text whatever they hold.
class Tags
{
public:
    bool isEmpty() const { return _tags.empty(); }
    size_t getCount() const { return _tags.size(); }
    const std::map<std::string, std::string>& getTags() const { return _tags; }
    bool hasTag(const std::string& name) const { return _tags.count(name) > 0; }

    //! The value, or an empty text when the tag is absent (hasTag tells an
    //! absent tag from an empty one).
    const std::string& getTag(const std::string& name) const;

    void setTags(const std::map<std::string, std::string>&);
    void setTag(const std::string& name, const std::string& value);

    bool operator==(const Tags&) const;

private:
    std::map<std::string, std::string> _tags;
    static const std::string _empty;
};
} // namespace zyl::AV
