// Many small images kept in a few large textures of one pixel type.
#pragma once

#include <zylAV/OpenGL/GL.h>

#include <zylAV/Image/Type.h>

#include <zylCore/BBox.h>
#include <zylCore/Range.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <list>
#include <memory>
#include <vector>

namespace zyl::AV
{
namespace Image
{
class Data;
} // namespace Image

namespace OpenGL
{
//! Where a stored image lies: the packed box's size (the image plus twice
//! the border), the texture that holds it and the texture coordinates of
//! the image's own pixels.
struct TextureAtlasItem
{
    uint16_t w = 0;
    uint16_t h = 0;
    uint8_t textureIndex = 0;
    Core::Range::Range<float> textureU;
    Core::Range::Range<float> textureV;
};

//! Each texture is divided by a binary tree of boxes; a new image takes
//! the first free box that is large enough, and a full atlas empties its
//! oldest region (in practice a whole texture) for it. Ids are never
//! reused: a caller whose id is gone stores its image again.
//!
//! A texture gets its storage when the first image is stored in it, so an
//! atlas that is never drawn from costs no texture memory; until then its
//! name is 0.
//!
//! All work happens on the thread of the OpenGL context that was current
//! at construction; the id and age counters are process-wide and not
//! guarded for several threads.
class TextureAtlas
{
    TextureAtlas(const TextureAtlas&) = delete;
    TextureAtlas& operator=(const TextureAtlas&) = delete;

public:
    TextureAtlas(uint8_t textureCount, uint16_t textureSize, Image::Type textureType, GLenum filter,
                 uint8_t border);
    ~TextureAtlas();

    uint8_t getTextureCount() const;
    uint16_t getTextureSize() const;
    Image::Type getTextureType() const;

    //! The OpenGL texture names in index order.
    std::vector<GLuint> getTextures() const;

    //! Fills the item when the id is stored; does not make it younger.
    bool getItem(uint64_t id, TextureAtlasItem&) const;

    //! Stores the pixels and returns the new id, or 0 (leaving the item as
    //! it was) when the image is larger than a texture. When the atlas is
    //! full, beforeEviction runs before a region is emptied and overwritten:
    //! a caller that still has to draw from that region draws it there.
    uint64_t addItem(const std::shared_ptr<Image::Data>&, TextureAtlasItem&,
                     const std::function<void()>& beforeEviction = nullptr);

    //! The part of the area covered by stored boxes, in percent.
    float getPercentageUsed() const;

    class BoxPackingNode : public std::enable_shared_from_this<BoxPackingNode>
    {
    public:
        explicit BoxPackingNode(uint8_t border);

        static std::shared_ptr<BoxPackingNode> create(uint8_t border);

        uint64_t id = 0;
        uint64_t timestamp = 0;
        Core::BBox::tBBox2<int32_t> box;
        uint8_t border = 0;
        uint8_t textureIndex = 0;
        std::shared_ptr<BoxPackingNode> children[2];

        //! The largest width and the largest height of a free box below this
        //! node: insert skips a subtree whose free boxes are all too narrow or
        //! too short, so that a store costs about the same however full the
        //! tree is. They are never below the truth; they may lie above it
        //! (unknown at first, and a box taken after insert returns it), until
        //! the next insert that passes through the node.
        int32_t freeW = std::numeric_limits<int32_t>::max();
        int32_t freeH = std::numeric_limits<int32_t>::max();

        bool isBranch() const { return children[0] != nullptr; }

        //! The box that takes the image, splitting free boxes as needed;
        //! empty when none is large enough.
        std::shared_ptr<BoxPackingNode> insert(const std::shared_ptr<Image::Data>&);

        //! The width and height of the box, both ends included.
        int32_t getW() const { return box.max.x - box.min.x + 1; }
        int32_t getH() const { return box.max.y - box.min.y + 1; }
    };

private:
    void _toTextureAtlasItem(const std::shared_ptr<BoxPackingNode>&, TextureAtlasItem&) const;
    void _removeFromAtlas(const std::shared_ptr<BoxPackingNode>&);
    static void _getLeafNodes(const std::shared_ptr<BoxPackingNode>&,
                              std::list<std::shared_ptr<BoxPackingNode>>&);
    static void _getAllNodes(const std::shared_ptr<BoxPackingNode>&,
                             std::list<std::shared_ptr<BoxPackingNode>>&);
    //! Recomputes the free-box bounds of a whole tree, after a region of it
    //! was emptied.
    static void _updateFree(BoxPackingNode&);
    uint64_t _store(const std::shared_ptr<BoxPackingNode>&, const std::shared_ptr<Image::Data>&,
                    TextureAtlasItem&);

    struct Private;
    std::unique_ptr<Private> _p;
};
} // namespace OpenGL
} // namespace zyl::AV
