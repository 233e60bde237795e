/*
 * Packs images into square textures by splitting boxes, and hands out ids by which a stored image
 * is found again. addItem asks the tree of each texture in turn for a free box; _store then gives
 * the box its id, copies the pixels and records the box in the item map. When no tree has room,
 * the oldest large enough node is emptied and filled anew. A box counts as taken only through its
 * id, so each successful insert has to be followed by _store before the next insert.
 */
#include <zylAV/OpenGL/TextureAtlas.h>

#include <zylAV/OpenGL/Texture.h>

#include <zylAV/Image/Data.h>

#include <algorithm>
#include <map>

namespace zyl::AV::OpenGL
{
namespace
{
// Shared by every atlas of the process: ages order nodes across
// atlases and an id names one stored image for good.
uint64_t timestampCounter = 0;
// Raised before use, so the first id is 1 and 0 can mean a free box or a refused image.
uint64_t idCounter = 0;
} // namespace

TextureAtlas::BoxPackingNode::BoxPackingNode(uint8_t border) : timestamp(++timestampCounter), border(border)
{
}

// Nodes have to be owned by a shared pointer, because insert hands out shared_from_this.
std::shared_ptr<TextureAtlas::BoxPackingNode> TextureAtlas::BoxPackingNode::create(uint8_t border)
{
    return std::make_shared<BoxPackingNode>(border);
}

std::shared_ptr<TextureAtlas::BoxPackingNode>
TextureAtlas::BoxPackingNode::insert(const std::shared_ptr<Image::Data>& data)
{
    const int32_t neededW = data->getWidth() + 2 * border;
    const int32_t neededH = data->getHeight() + 2 * border;
    if (isBranch())
    {
        // The two bounds may come from different boxes, so passing this test does not promise a
        // fit, but failing it rules one out.
        if (neededW > freeW || neededH > freeH)
        {
            return nullptr;
        }
        auto out = children[0]->insert(data);
        if (!out)
        {
            out = children[1]->insert(data);
        }
        // Refreshed even after a failed insert, since the children may have corrected bounds that
        // were too high.
        freeW = std::max(children[0]->freeW, children[1]->freeW);
        freeH = std::max(children[0]->freeH, children[1]->freeH);
        return out;
    }
    const int32_t w = getW();
    const int32_t h = getH();
    // The box a caller took (its id set after it was returned) counts as full from now on.
    freeW = 0 == id ? w : 0;
    freeH = 0 == id ? h : 0;
    if (id != 0 || neededH > h || neededW > w)
    {
        return nullptr;
    }
    // Only an exact fit is handed out. A larger box is split until one side and then the other
    // matches, which takes at most two splits.
    if (neededW == w && neededH == h)
    {
        return shared_from_this();
    }
    children[0] = create(border);
    children[1] = create(border);
    const int32_t dw = w - neededW;
    const int32_t dh = h - neededH;
    // The cut runs across the side with more room to spare, which keeps the remainder large. For a
    // 30 x 20 need in a 100 x 100 box, dw is 70 and dh is 80, so the box is cut into 100 x 20 and
    // 100 x 80; the first part is then cut into 30 x 20 and 70 x 20.
    if (dh < dw)
    {
        // Corners are inclusive, hence the - 1: the first child ends one pixel before the second
        // begins.
        children[0]->box = {box.min, {box.min.x + neededW - 1, box.max.y}};
        children[1]->box = {{box.min.x + neededW, box.min.y}, box.max};
    }
    else
    {
        children[0]->box = {box.min, {box.max.x, box.min.y + neededH - 1}};
        children[1]->box = {{box.min.x, box.min.y + neededH}, box.max};
    }
    children[0]->textureIndex = textureIndex;
    children[1]->textureIndex = textureIndex;
    auto out = children[0]->insert(data);
    // The second child has not been visited by insert, so its bounds are still the unknown maximum
    // and are set here before the parent takes them over.
    children[1]->freeW = children[1]->getW();
    children[1]->freeH = children[1]->getH();
    freeW = std::max(children[0]->freeW, children[1]->freeW);
    freeH = std::max(children[0]->freeH, children[1]->freeH);
    return out;
}

struct TextureAtlas::Private
{
    uint8_t textureCount = 0;
    uint16_t textureSize = 0;
    Image::Type textureType = Image::Type::None;
    uint8_t border = 0;
    std::vector<std::shared_ptr<Texture>> textures;
    std::vector<std::shared_ptr<BoxPackingNode>> roots;
    // Holds just the boxes with a stored image, by id. The trees own the same nodes, so emptying a
    // region has to update both.
    std::map<uint64_t, std::shared_ptr<BoxPackingNode>> items;
};

TextureAtlas::TextureAtlas(uint8_t textureCount, uint16_t textureSize, Image::Type textureType, GLenum filter,
                           uint8_t border)
    : _p(new Private)
{
    _p->textureCount = textureCount;
    _p->textureSize = textureSize;
    _p->textureType = textureType;
    _p->border = border;
    for (uint8_t i = 0; i < textureCount; ++i)
    {
        // Made without a size, so that no storage is taken before the
        // first image arrives (_store gives it the full size).
        _p->textures.push_back(Texture::create(Image::Info(0, 0, textureType), filter, filter));
        auto root = BoxPackingNode::create(border);
        // The root covers the whole texture, with inclusive corners: a size of 1024 gives 0 to
        // 1023.
        root->box = {{0, 0}, {textureSize - 1, textureSize - 1}};
        root->textureIndex = i;
        _p->roots.push_back(root);
    }
}

TextureAtlas::~TextureAtlas()
{
    _p->items.clear();
    _p->roots.clear();
    _p->textures.clear();
}

uint8_t TextureAtlas::getTextureCount() const
{
    return _p->textureCount;
}

uint16_t TextureAtlas::getTextureSize() const
{
    return _p->textureSize;
}

Image::Type TextureAtlas::getTextureType() const
{
    return _p->textureType;
}

std::vector<GLuint> TextureAtlas::getTextures() const
{
    std::vector<GLuint> out;
    for (const auto& texture : _p->textures)
    {
        out.push_back(texture->getID());
    }
    return out;
}

// On an unknown id the item is left untouched. Coordinates are worked out from the box at each
// call, so nothing besides the node has to be kept up to date.
bool TextureAtlas::getItem(uint64_t id, TextureAtlasItem& item) const
{
    const auto i = _p->items.find(id);
    if (i == _p->items.end())
    {
        return false;
    }
    _toTextureAtlasItem(i->second, item);
    return true;
}

uint64_t TextureAtlas::addItem(const std::shared_ptr<Image::Data>& data, TextureAtlasItem& item,
                               const std::function<void()>& beforeEviction)
{
    const int32_t neededW = data->getWidth() + 2 * _p->border;
    const int32_t neededH = data->getHeight() + 2 * _p->border;
    // No node is larger than a texture: an item that can never fit is refused before the
    // nodes are walked and sorted, which would otherwise happen at every draw of it.
    if (neededW > _p->textureSize || neededH > _p->textureSize)
    {
        return 0;
    }
    for (const auto& root : _p->roots)
    {
        if (auto node = root->insert(data))
        {
            return _store(node, data, item);
        }
    }

    // Every node is a candidate, branches included, so a region with many small images can be
    // emptied as one. The list also keeps the nodes alive while children are detached below.
    std::list<std::shared_ptr<BoxPackingNode>> nodes;
    for (const auto& root : _p->roots)
    {
        _getAllNodes(root, nodes);
    }
    // A parent is created before its children, so a root comes ahead of its whole tree. As a root
    // is large enough for whatever passed the size check, the first candidate already fits.
    nodes.sort([](const std::shared_ptr<BoxPackingNode>& a, const std::shared_ptr<BoxPackingNode>& b)
               { return a->timestamp < b->timestamp; });
    for (const auto& node : nodes)
    {
        if (node->getW() >= neededW && node->getH() >= neededH)
        {
            if (beforeEviction)
            {
                // Has to run while the old pixels and ids are still in place.
                beforeEviction();
            }
            // The ids below the node are found through its children, so this comes before the
            // children are detached.
            _removeFromAtlas(node);
            node->children[0].reset();
            node->children[1].reset();
            node->id = 0;
            // The emptied node becomes the youngest, so successive evictions go round the textures
            // instead of emptying the same one again.
            node->timestamp = ++timestampCounter;
            // The emptied box's ancestors still hold the bounds of when it was full.
            _updateFree(*_p->roots[node->textureIndex]);
            if (auto stored = node->insert(data))
            {
                return _store(stored, data, item);
            }
        }
    }
    return 0;
}

// Borders count as used, because whole boxes are summed. One 512 x 512 box in four textures of
// 1024 gives 6.25.
float TextureAtlas::getPercentageUsed() const
{
    float total = 0.F;
    for (const auto& root : _p->roots)
    {
        std::list<std::shared_ptr<BoxPackingNode>> leaves;
        _getLeafNodes(root, leaves);
        size_t used = 0;
        for (const auto& leaf : leaves)
        {
            if (leaf->id != 0)
            {
                used += static_cast<size_t>(leaf->getW()) * static_cast<size_t>(leaf->getH());
            }
        }
        total += static_cast<float>(used);
    }
    const float size = static_cast<float>(_p->textureSize);
    return total / (size * size) / static_cast<float>(_p->textureCount) * 100.F;
}

uint64_t TextureAtlas::_store(const std::shared_ptr<BoxPackingNode>& node,
                              const std::shared_ptr<Image::Data>& data, TextureAtlasItem& item)
{
    // From here on insert treats the box as full.
    node->id = ++idCounter;
    const auto& texture = _p->textures[node->textureIndex];
    if (!texture->getID())
    {
        texture->set(Image::Info(_p->textureSize, _p->textureSize, _p->textureType));
    }
    // The image is placed inside its border, so the copy starts at the box corner plus the border.
    texture->copy(*data, static_cast<uint16_t>(_p->border + node->box.min.x),
                  static_cast<uint16_t>(_p->border + node->box.min.y));
    _p->items[node->id] = node;
    _toTextureAtlasItem(node, item);
    return node->id;
}

void TextureAtlas::_toTextureAtlasItem(const std::shared_ptr<BoxPackingNode>& node,
                                       TextureAtlasItem& item) const
{
    const float size = static_cast<float>(_p->textureSize);
    const int32_t border = node->border;
    item.w = static_cast<uint16_t>(node->getW());
    item.h = static_cast<uint16_t>(node->getH());
    item.textureIndex = node->textureIndex;
    // Texture coordinates are edges, not pixel centres, so the inclusive maximum needs + 1. With a
    // border of 1, a box from 0 to 29 in a texture of 1024 gives 1/1024 to 29/1024, the 28 pixels
    // of the image.
    item.textureU = Core::Range::Range<float>(static_cast<float>(node->box.min.x + border) / size,
                                              static_cast<float>(node->box.max.x - border + 1) / size);
    item.textureV = Core::Range::Range<float>(static_cast<float>(node->box.min.y + border) / size,
                                              static_cast<float>(node->box.max.y - border + 1) / size);
}

void TextureAtlas::_removeFromAtlas(const std::shared_ptr<BoxPackingNode>& node)
{
    // Free boxes and branches have id 0, which is never a key of the map, so they pass through
    // unharmed.
    const auto i = _p->items.find(node->id);
    if (i != _p->items.end())
    {
        _p->items.erase(i);
        node->id = 0;
    }
    if (node->isBranch())
    {
        _removeFromAtlas(node->children[0]);
        _removeFromAtlas(node->children[1]);
    }
}

void TextureAtlas::_getLeafNodes(const std::shared_ptr<BoxPackingNode>& node,
                                 std::list<std::shared_ptr<BoxPackingNode>>& out)
{
    if (node->isBranch())
    {
        _getLeafNodes(node->children[0], out);
        _getLeafNodes(node->children[1], out);
    }
    else
    {
        out.push_back(node);
    }
}

void TextureAtlas::_getAllNodes(const std::shared_ptr<BoxPackingNode>& node,
                                std::list<std::shared_ptr<BoxPackingNode>>& out)
{
    out.push_back(node);
    if (node->isBranch())
    {
        _getAllNodes(node->children[0], out);
        _getAllNodes(node->children[1], out);
    }
}

// Children are computed before their parent, as each branch takes the maximum of the two below it.
// Full leaves count as 0.
void TextureAtlas::_updateFree(BoxPackingNode& node)
{
    if (node.isBranch())
    {
        _updateFree(*node.children[0]);
        _updateFree(*node.children[1]);
        node.freeW = std::max(node.children[0]->freeW, node.children[1]->freeW);
        node.freeH = std::max(node.children[0]->freeH, node.children[1]->freeH);
    }
    else
    {
        node.freeW = 0 == node.id ? node.getW() : 0;
        node.freeH = 0 == node.id ? node.getH() : 0;
    }
}
} // namespace zyl::AV::OpenGL
