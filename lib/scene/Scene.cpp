/*
 * Holds a scene as lists of primitives, definitions and layers, measures its bounding box and
 * prints its trees to standard output. Layers form a tree that hides or shows primitives without
 * owning their place in the primitive hierarchy. bboxUpdate walks the primitives depth first, with
 * a matrix stack and the running box as state shared between the recursive calls. Adding a
 * primitive leaves the box as it was, so bboxUpdate has to run before getBBoxMax gives a current
 * size.
 */
#include <scene/Scene.h>

#include <scene/IPrimitive.h>

#include <glm/common.hpp>
#include <glm/vec4.hpp>

#include <algorithm>
#include <iostream>
#include <stdexcept>

namespace zyl::Scene
{
namespace
{
// The rotation by -90 degrees about X as single-precision sine and cosine give it, so that
// (x, y, z) becomes (x, z, -y) within single precision.
const glm::mat4 zUpToYUp(glm::vec4(0.99999994F, 0.F, 0.F, 0.F), glm::vec4(0.F, -4.371139e-8F, -1.F, 0.F),
                         glm::vec4(0.F, 1.F, -4.371139e-8F, 0.F), glm::vec4(0.F, 0.F, 0.F, 1.F));

void printPrimitive(const std::shared_ptr<IPrimitive>& primitive, const std::string& indent)
{
    std::cout << indent << primitive->getClassName() << ": " << primitive->getName() << std::endl;
    if (!primitive->isXFormIdentity())
    {
        std::cout << indent;
        const glm::mat4& m = primitive->getXForm();
        for (int column = 0; column < 4; ++column)
        {
            // Values go out column by column, so a move by (1, 2, 3) shows as "1 2 3 1" in the
            // last group.
            for (int row = 0; row < 4; ++row)
            {
                std::cout << static_cast<double>(m[column][row]) << " ";
            }
            std::cout << " ";
        }
        std::cout << std::endl;
    }
    std::cout << indent << "point count: " << primitive->getPointCount() << std::endl;
    for (const auto& i : primitive->getPrimitives())
    {
        printPrimitive(i, indent + "    ");
    }
}

// The count covers direct items of both kinds, but only sublayers are then listed by name.
void printLayer(const std::shared_ptr<Layer>& layer, const std::string& indent)
{
    std::cout << indent << layer->getName() << ": " << layer->getItems().size() << std::endl;
    for (const auto& i : layer->getItems())
    {
        if (auto sublayer = std::dynamic_pointer_cast<Layer>(i))
        {
            printLayer(sublayer, indent + "    ");
        }
    }
}
} // namespace

ILayerItem::~ILayerItem() {}

Layer::Layer() {}

Layer::~Layer() {}

std::shared_ptr<Layer> Layer::create(const std::string& name)
{
    auto out = std::shared_ptr<Layer>(new Layer);
    out->_name = name;
    return out;
}

// The item must not be null, and this layer must already be owned by a shared_ptr, as create makes
// it, for shared_from_this to work.
void Layer::addItem(const std::shared_ptr<ILayerItem>& item)
{
    // A layer inside itself would make the walk up the layer chain endless.
    for (auto layer = std::static_pointer_cast<Layer>(shared_from_this()); layer; layer = layer->getLayer())
    {
        if (layer == item)
        {
            throw std::invalid_argument("A layer cannot hold itself or a layer that holds it.");
        }
    }
    // An item sits in one layer at a time. Adding one that is already here moves it to the end: a,
    // b, c with a added again becomes b, c, a.
    if (auto old = item->getLayer())
    {
        old->removeItem(item);
    }
    item->_layer = std::static_pointer_cast<Layer>(shared_from_this());
    _items.push_back(item);
}

void Layer::removeItem(const std::shared_ptr<ILayerItem>& item)
{
    const auto i = std::find(_items.begin(), _items.end(), item);
    // An item that is not in this layer is left alone and keeps its link to the layer it is in.
    if (i != _items.end())
    {
        (*i)->_layer.reset();
        _items.erase(i);
    }
}

Scene::Scene() {}

Scene::~Scene() {}

std::shared_ptr<Scene> Scene::create()
{
    return std::shared_ptr<Scene>(new Scene);
}

void Scene::addPrimitive(const std::shared_ptr<IPrimitive>& value)
{
    _primitives.push_back(value);
}

void Scene::addDefinition(const std::shared_ptr<IPrimitive>& value)
{
    _definitions.push_back(value);
}

void Scene::addLayer(const std::shared_ptr<Layer>& value)
{
    _layers.push_back(value);
}

void Scene::bboxUpdate()
{
    _bbox = Core::BBox::tBBox3<float>();
    _bboxEmpty = true;
    _matrixStack.clear();
    const glm::mat4 orient = SceneOrient::ZUp == _orient ? zUpToYUp : glm::mat4(1.F);
    // Matrices apply from right to left: _sceneXForm first, then the turn to Y up, then _xform.
    _matrixStack.push_back(_xform * orient * _sceneXForm);
    for (const auto& i : _primitives)
    {
        _bboxVisit(i);
    }
    _matrixStack.pop_back();
}

void Scene::_bboxVisit(const std::shared_ptr<IPrimitive>& primitive)
{
    // A hidden primitive takes its children out of the box too, whatever their own visibility.
    if (!primitive->isVisible())
    {
        return;
    }
    // One hidden layer anywhere up the chain is enough to hide the primitive.
    for (auto layer = primitive->getLayer(); layer; layer = layer->getLayer())
    {
        if (!layer->isVisible())
        {
            return;
        }
    }
    const bool transformed = !primitive->isXFormIdentity();
    if (transformed)
    {
        _matrixStack.push_back(_matrixStack.back() * primitive->getXForm());
    }
    // This refers into the stack, so use it only before the children are visited, as their pushes
    // may move the matrices.
    const glm::mat4& m = _matrixStack.back();
    const auto& box = primitive->getBBox();
    Core::BBox::tBBox3<float> out;
    // The bits of corner choose max or min for x, y and z: 5 is max x, min y, max z. Two opposite
    // corners would not do: a unit square turned 45 degrees about Z would get zero width instead
    // of about 1.41.
    for (int corner = 0; corner < 8; ++corner)
    {
        const glm::vec4 p(corner & 1 ? box.max.x : box.min.x, corner & 2 ? box.max.y : box.min.y,
                          corner & 4 ? box.max.z : box.min.z, 1.F);
        const glm::vec3 q(m * p);
        if (0 == corner)
        {
            out.min = out.max = q;
        }
        else
        {
            out.min = glm::min(out.min, q);
            out.max = glm::max(out.max, q);
        }
    }
    // The first box replaces the initial one, so the origin is not drawn into the result by
    // default values.
    if (_bboxEmpty)
    {
        _bboxEmpty = false;
        _bbox = out;
    }
    else
    {
        _bbox.min = glm::min(_bbox.min, out.min);
        _bbox.max = glm::max(_bbox.max, out.max);
    }
    for (const auto& i : primitive->getPrimitives())
    {
        _bboxVisit(i);
    }
    if (transformed)
    {
        _matrixStack.pop_back();
    }
}

// The longest edge: a box from (0, 0, 0) to (2, 5, 3) gives 5.
float Scene::getBBoxMax() const
{
    return std::max(std::max(_bbox.max.x - _bbox.min.x, _bbox.max.y - _bbox.min.y),
                    _bbox.max.z - _bbox.min.z);
}

void Scene::printPrimitives()
{
    std::cout << "Primitives" << std::endl;
    for (const auto& i : _primitives)
    {
        printPrimitive(i, "    ");
    }
    std::cout << "Definitions" << std::endl;
    for (const auto& i : _definitions)
    {
        printPrimitive(i, "    ");
    }
}

void Scene::printLayers()
{
    std::cout << "Layers" << std::endl;
    for (const auto& i : _layers)
    {
        printLayer(i, "    ");
    }
}
} // namespace zyl::Scene
