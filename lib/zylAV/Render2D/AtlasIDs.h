// Which atlas item holds an image or a glyph.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

namespace zyl::AV
{
namespace Image
{
class Data;
} // namespace Image

namespace OpenGL
{
class TextureAtlas;
} // namespace OpenGL

namespace Render2D
{
//! Atlas item ids by image-data id. The data is held weakly: an entry
//! goes once its atlas region is reused or its image is destroyed, so that
//! the map stays about as large as what can still be drawn from the atlas,
//! however many images an application draws over its life.
class AtlasIDs
{
public:
    //! The atlas item id stored for the data, or 0.
    uint64_t get(const Image::Data&) const;

    void set(const std::shared_ptr<Image::Data>&, uint64_t atlasID);

    size_t getSize() const { return _entries.size(); }

    //! Drops the entries whose item the atlas no longer holds or whose
    //! image is gone.
    void dropGone(const OpenGL::TextureAtlas&);

    //! dropGone once the map has doubled since the last time, so that
    //! destroyed images cost a constant share of the stores.
    void dropGoneWhenGrown(const OpenGL::TextureAtlas&);

private:
    struct Entry
    {
        uint64_t atlasID = 0;
        std::weak_ptr<Image::Data> data;
    };
    std::map<uint64_t, Entry> _entries;
    size_t _sizeAfterDrop = 0;
};
} // namespace Render2D
} // namespace zyl::AV
