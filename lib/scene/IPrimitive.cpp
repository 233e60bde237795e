/*
 * Keeps trees of primitives in which parents own their children and children point back weakly,
 * and gives the base answers that concrete primitives override. addChild and removeChild change
 * both sides of a link, so that a child has one parent at a time. The base class has no geometry
 * of its own; MeshPrimitive adds meshes with a running box and point count, while the cameras add
 * only a class name.
 */
#include <scene/IPrimitive.h>

#include <scene/Material.h>

#include <zylAV/Geom/TriangleMesh.h>

#include <zylCore/Core.h>

#include <glm/common.hpp>

#include <algorithm>
#include <stdexcept>

namespace zyl::Scene
{
// The getters return references, so their empty answers need objects that outlive the call.
const std::vector<std::shared_ptr<AV::Geom::TriangleMesh>> IPrimitive::_meshesDummy;
const std::vector<std::shared_ptr<AV::Geom::PointList>> IPrimitive::_polyLinesDummy;
const std::shared_ptr<AV::Geom::PointList> IPrimitive::_pointListDummy;

IPrimitive::IPrimitive() : _uid(Core::createUID()) {}

IPrimitive::~IPrimitive() {}

bool IPrimitive::isShaded() const
{
    return true;
}

const std::vector<std::shared_ptr<IPrimitive>>& IPrimitive::getPrimitives() const
{
    // This is the live list: adding or removing a child while iterating over it invalidates the
    // iterators.
    return _children;
}

const std::vector<std::shared_ptr<AV::Geom::TriangleMesh>>& IPrimitive::getMeshes() const
{
    return _meshesDummy;
}

const std::vector<std::shared_ptr<AV::Geom::PointList>>& IPrimitive::getPolyLines() const
{
    return _polyLinesDummy;
}

const std::shared_ptr<AV::Geom::PointList>& IPrimitive::getPointList() const
{
    // The shared pointer is null, so callers must test it before use.
    return _pointListDummy;
}

size_t IPrimitive::getPointCount() const
{
    return 0;
}

void IPrimitive::addChild(const std::shared_ptr<IPrimitive>& child)
{
    // A primitive below itself would make every walk down the tree endless (and the tree would
    // own itself). Raw pointers, so that a primitive not held by a std::shared_ptr still gets
    // its std::bad_weak_ptr below.
    for (const IPrimitive* ancestor = this; ancestor;)
    {
        if (ancestor == child.get())
        {
            throw std::invalid_argument("A primitive cannot hold itself or a primitive that holds it.");
        }
        const auto parent = ancestor->_parent.lock();
        ancestor = parent.get();
    }
    if (auto parent = child->_parent.lock())
    {
        // Must run before the new link is set, since removeChild clears the child's parent. Adding
        // a child again to the same parent moves it to the end: with children [a, b], adding a
        // gives [b, a].
        parent->removeChild(child);
    }
    child->_parent = std::static_pointer_cast<IPrimitive>(shared_from_this());
    _children.push_back(child);
}

void IPrimitive::removeChild(const std::shared_ptr<IPrimitive>& child)
{
    const auto i = std::find(_children.begin(), _children.end(), child);
    if (i != _children.end())
    {
        (*i)->_parent.reset();
        _children.erase(i);
    }
}

void IPrimitive::clearChildren()
{
    for (const auto& i : _children)
    {
        // A child still held elsewhere would otherwise go on naming this primitive as its parent.
        i->_parent.reset();
    }
    _children.clear();
}

MeshPrimitive::MeshPrimitive() {}

MeshPrimitive::~MeshPrimitive() {}

std::shared_ptr<MeshPrimitive> MeshPrimitive::create()
{
    return std::shared_ptr<MeshPrimitive>(new MeshPrimitive);
}

std::string MeshPrimitive::getClassName() const
{
    return "MeshPrimitive";
}

const std::vector<std::shared_ptr<AV::Geom::TriangleMesh>>& MeshPrimitive::getMeshes() const
{
    return _meshes;
}

size_t MeshPrimitive::getPointCount() const
{
    return _pointCount;
}

void MeshPrimitive::addMesh(const std::shared_ptr<AV::Geom::TriangleMesh>& mesh)
{
    _meshes.push_back(mesh);
    // The box is read only now, so the mesh's own box must be up to date before the call.
    const auto& box = mesh->bbox;
    const bool valid = _bbox.max.x > _bbox.min.x && _bbox.max.y > _bbox.min.y && _bbox.max.z > _bbox.min.z;
    if (valid)
    {
        _bbox.min = glm::min(_bbox.min, box.min);
        _bbox.max = glm::max(_bbox.max, box.max);
    }
    else
    {
        _bbox = box;
    }
    // Counts positions, not triangle corners: meshes of 8 and 4 positions give 12.
    _pointCount += mesh->v.size();
}

ICamera::~ICamera() {}

DefaultCamera::DefaultCamera() {}

DefaultCamera::~DefaultCamera() {}

std::shared_ptr<DefaultCamera> DefaultCamera::create()
{
    return std::shared_ptr<DefaultCamera>(new DefaultCamera);
}

std::string DefaultCamera::getClassName() const
{
    return "DefaultCamera";
}

PolarCamera::PolarCamera() {}

PolarCamera::~PolarCamera() {}

std::shared_ptr<PolarCamera> PolarCamera::create()
{
    return std::shared_ptr<PolarCamera>(new PolarCamera);
}

std::string PolarCamera::getClassName() const
{
    return "PolarCamera";
}
} // namespace zyl::Scene
