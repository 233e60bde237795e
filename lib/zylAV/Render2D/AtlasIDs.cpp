/*
 * Maps the id of image data to its atlas item and removes stale entries in occasional walks over
 * the map.
 */
#include <zylAV/Render2D/AtlasIDs.h>

#include <zylAV/Image/Data.h>
#include <zylAV/OpenGL/TextureAtlas.h>

#include <algorithm>

namespace zyl::AV::Render2D
{
namespace
{
// A few entries are not worth a walk.
const size_t dropGoneMin = 64;
} // namespace

// The id may be out of date, as the atlas is not asked here; the caller has to check it with
// getItem.
uint64_t AtlasIDs::get(const Image::Data& data) const
{
    const auto i = _entries.find(data.getUID());
    return i != _entries.end() ? i->second.atlasID : 0;
}

void AtlasIDs::set(const std::shared_ptr<Image::Data>& data, uint64_t atlasID)
{
    auto& entry = _entries[data->getUID()];
    entry.atlasID = atlasID;
    entry.data = data;
}

void AtlasIDs::dropGone(const OpenGL::TextureAtlas& atlas)
{
    OpenGL::TextureAtlasItem item;
    for (auto i = _entries.begin(); i != _entries.end();)
    {
        if (i->second.data.expired() || !atlas.getItem(i->second.atlasID, item))
        {
            i = _entries.erase(i);
        }
        else
        {
            ++i;
        }
    }
    _sizeAfterDrop = _entries.size();
}

void AtlasIDs::dropGoneWhenGrown(const OpenGL::TextureAtlas& atlas)
{
    // With 100 entries left by the last walk, the next one comes at 201; with 32 or fewer, at 65.
    if (_entries.size() > std::max(dropGoneMin, 2 * _sizeAfterDrop))
    {
        dropGone(atlas);
    }
}
} // namespace zyl::AV::Render2D
