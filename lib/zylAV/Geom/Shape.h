// Parametric shapes that write themselves into a triangle mesh.
#pragma once

#include <zylAV/Geom/TriangleMesh.h>

#include <utility>

namespace zyl::AV::Geom
{
//! Every shape but the cube appends to the mesh, numbering its corners
//! after the positions and texture coordinates already there; the cube
//! replaces the mesh's geometry. Normals are flat, and each corner's
//! texture coordinate is the one added with its position.
class IShape
{
public:
    virtual ~IShape() = 0;

    virtual void triangulate(TriangleMesh&) const = 0;
};

//! A square in the plane y = 0.
class Square : public IShape
{
public:
    explicit Square(float radius = .5F);

    float getRadius() const { return _radius; }
    void setRadius(float);

    void triangulate(TriangleMesh&) const override;

private:
    float _radius = .5F;
};

//! An open ring of points in the plane y = 0, filled as a fan.
class Circle : public IShape
{
public:
    explicit Circle(float radius = .5F, size_t resolution = 10);

    float getRadius() const { return _radius; }
    size_t getResolution() const { return _resolution; }
    void setRadius(float);
    void setResolution(size_t);

    void triangulate(TriangleMesh&) const override;

private:
    float _radius = .5F;
    size_t _resolution = 10;
};

//! A cube centred on the origin.
class Cube : public IShape
{
public:
    explicit Cube(float radius = .5F);

    float getRadius() const { return _radius; }
    void setRadius(float);

    void triangulate(TriangleMesh&) const override;

private:
    float _radius = .5F;
};

//! A sphere around the y axis; the spans are fractions of a full turn (u)
//! and of a half turn from the +y pole (v).
class Sphere : public IShape
{
public:
    explicit Sphere(float radius = .5F, const std::pair<size_t, size_t>& resolution = {10, 10});

    float getRadius() const { return _radius; }
    const std::pair<size_t, size_t>& getResolution() const { return _resolution; }
    const std::pair<float, float>& getUSpan() const { return _uSpan; }
    const std::pair<float, float>& getVSpan() const { return _vSpan; }
    bool hasTextureSpan() const { return _textureSpan; }
    void setRadius(float);
    void setResolution(const std::pair<size_t, size_t>&);
    void setUSpan(const std::pair<float, float>&);
    void setVSpan(const std::pair<float, float>&);
    void setTextureSpan(bool);

    void triangulate(TriangleMesh&) const override;

private:
    float _radius = .5F;
    std::pair<size_t, size_t> _resolution = {10, 10};
    std::pair<float, float> _uSpan = {0.F, 1.F};
    std::pair<float, float> _vSpan = {0.F, 1.F};
    bool _textureSpan = true;
};

//! A cylinder along the y axis, centred on the origin; the span is a
//! fraction of a full turn.
class Cylinder : public IShape
{
public:
    explicit Cylinder(float radius = .5F, float length = 1.F, size_t resolution = 10);

    float getRadius() const { return _radius; }
    float getLength() const { return _length; }
    bool isCapped() const { return _capped; }
    size_t getResolution() const { return _resolution; }
    const std::pair<float, float>& getSpan() const { return _span; }
    void setRadius(float);
    void setLength(float);
    void setCapped(bool);
    void setResolution(size_t);
    void setSpan(const std::pair<float, float>&);

    void triangulate(TriangleMesh&) const override;

private:
    float _radius = .5F;
    float _length = 1.F;
    bool _capped = false;
    size_t _resolution = 10;
    std::pair<float, float> _span = {0.F, 1.F};
    bool _textureSpan = true;
};
} // namespace zyl::AV::Geom
