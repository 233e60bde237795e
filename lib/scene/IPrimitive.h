// Scene primitives: trees of named, transformed things with their own boxes, meshes and materials.
#pragma once

#include <scene/Scene.h>

#include <zylAV/Image/Color.h>

#include <zylCore/BBox.h>

#include <glm/mat4x4.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zyl
{
namespace AV::Geom
{
class PointList;
class TriangleMesh;
} // namespace AV::Geom

namespace Scene
{
class IMaterial;

//! Where a primitive's colour comes from. Nothing in the library reads it yet.
enum class ColorMode
{
    Own,
    Override,
    Inherit
};

//! Where a primitive's material comes from. Nothing in the library reads it yet.
enum class MaterialMode
{
    Own,
    Override,
    Inherit
};

//! A node of a primitive tree. A primitive holds its children and its material; a child refers to
//! its parent only weakly, so a tree has no ownership cycle. Always held by a std::shared_ptr.
class IPrimitive : public ILayerItem
{
protected:
    IPrimitive();

public:
    ~IPrimitive() override = 0;

    virtual std::string getClassName() const = 0;
    virtual bool isShaded() const;
    virtual const std::vector<std::shared_ptr<IPrimitive>>& getPrimitives() const;
    virtual const std::vector<std::shared_ptr<AV::Geom::TriangleMesh>>& getMeshes() const;
    virtual const std::vector<std::shared_ptr<AV::Geom::PointList>>& getPolyLines() const;
    virtual const std::shared_ptr<AV::Geom::PointList>& getPointList() const;
    virtual size_t getPointCount() const;

    uint64_t getUID() const { return _uid; }

    const std::string& getName() const { return _name; }
    void setName(const std::string& value) { _name = value; }

    bool isVisible() const { return _visible; }
    void setVisible(bool value) { _visible = value; }

    //! In the primitive's own space.
    const Core::BBox::tBBox3<float>& getBBox() const { return _bbox; }
    void setBBox(const Core::BBox::tBBox3<float>& value) { _bbox = value; }

    //! Only applied, and printed, once set.
    const glm::mat4& getXForm() const { return _xform; }
    bool isXFormIdentity() const { return _xformIdentity; }
    void setXForm(const glm::mat4& value)
    {
        _xform = value;
        _xformIdentity = false;
    }

    ColorMode getColorMode() const { return _colorMode; }
    void setColorMode(ColorMode value) { _colorMode = value; }
    const AV::Image::Color& getColor() const { return _color; }
    void setColor(const AV::Image::Color& value) { _color = value; }

    MaterialMode getMaterialMode() const { return _materialMode; }
    void setMaterialMode(MaterialMode value) { _materialMode = value; }
    const std::shared_ptr<IMaterial>& getMaterial() const { return _material; }
    void setMaterial(const std::shared_ptr<IMaterial>& value) { _material = value; }

    //! Empty for a root or when the parent is gone.
    std::shared_ptr<IPrimitive> getParent() const { return _parent.lock(); }

    //! Moves the child here from its old parent, if it has one. Throws std::bad_weak_ptr when this
    //! primitive is not held by a std::shared_ptr (the child has then already left its old parent),
    //! and std::invalid_argument, changing nothing, when the child is this primitive or one above it.
    void addChild(const std::shared_ptr<IPrimitive>&);

    //! Erases the first entry that is the child and clears its parent; does nothing for others.
    void removeChild(const std::shared_ptr<IPrimitive>&);

    void clearChildren();

protected:
    uint64_t _uid = 0;
    std::string _name;
    bool _visible = true;
    Core::BBox::tBBox3<float> _bbox;
    glm::mat4 _xform = glm::mat4(1.F);
    bool _xformIdentity = true;
    ColorMode _colorMode = ColorMode::Inherit;
    AV::Image::Color _color;
    MaterialMode _materialMode = MaterialMode::Inherit;
    std::shared_ptr<IMaterial> _material;
    std::weak_ptr<IPrimitive> _parent;
    std::vector<std::shared_ptr<IPrimitive>> _children;

    static const std::vector<std::shared_ptr<AV::Geom::TriangleMesh>> _meshesDummy;
    static const std::vector<std::shared_ptr<AV::Geom::PointList>> _polyLinesDummy;
    static const std::shared_ptr<AV::Geom::PointList> _pointListDummy;
};

//! Triangle meshes; its box is the union of theirs.
class MeshPrimitive : public IPrimitive
{
protected:
    MeshPrimitive();

public:
    ~MeshPrimitive() override;

    static std::shared_ptr<MeshPrimitive> create();

    std::string getClassName() const override;
    const std::vector<std::shared_ptr<AV::Geom::TriangleMesh>>& getMeshes() const override;
    size_t getPointCount() const override;

    //! Appends the mesh, widens the box by the mesh's box (a box that is not valid on every axis is
    //! replaced by it) and counts the mesh's positions.
    void addMesh(const std::shared_ptr<AV::Geom::TriangleMesh>&);

private:
    std::vector<std::shared_ptr<AV::Geom::TriangleMesh>> _meshes;
    size_t _pointCount = 0;
};

class ICamera : public IPrimitive
{
public:
    ~ICamera() override = 0;
};

class DefaultCamera : public ICamera
{
protected:
    DefaultCamera();

public:
    ~DefaultCamera() override;

    static std::shared_ptr<DefaultCamera> create();

    std::string getClassName() const override;
};

class PolarCamera : public ICamera
{
protected:
    PolarCamera();

public:
    ~PolarCamera() override;

    static std::shared_ptr<PolarCamera> create();

    std::string getClassName() const override;
};
} // namespace Scene
} // namespace zyl
