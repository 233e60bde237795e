// An image: a pixel buffer with the name of the plugin that produced it and its
// metadata tags.
#pragma once

#include <zylAV/Image/Data.h>
#include <zylAV/Image/Pool.h>
#include <zylAV/Image/Tags.h>

#include <memory>
#include <string>

namespace zyl::AV::Image
{
class Image : public Data
{
protected:
    Image() = default;

public:
    //! Laid out as Data::create lays it out, with no plugin name and no tags; the buffer comes
    //! from the heap.
    static std::shared_ptr<Image> create(const Info&);

    //! The same, with the buffer from the given pool (from the heap when there is none).
    static std::shared_ptr<Image> create(const Info&, const std::shared_ptr<Pool>&);

    const std::string& getPluginName() const { return _pluginName; }
    void setPluginName(const std::string& value) { _pluginName = value; }

    const Tags& getTags() const { return _tags; }
    void setTags(const Tags& value) { _tags = value; }

private:
    std::string _pluginName;
    Tags _tags;
};
} // namespace zyl::AV::Image
