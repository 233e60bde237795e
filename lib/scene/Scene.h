// Scenes: trees of primitives, definitions and layers, with the box that the visible trees fill.
#pragma once

#include <zylCore/BBox.h>

#include <glm/mat4x4.hpp>

#include <list>
#include <memory>
#include <string>
#include <vector>

namespace zyl::Scene
{
class IPrimitive;
class Layer;

//! Anything a layer can hold: primitives and sub-layers.
class ILayerItem : public std::enable_shared_from_this<ILayerItem>
{
public:
    virtual ~ILayerItem() = 0;

    //! Empty when no live layer holds the item.
    std::shared_ptr<Layer> getLayer() const { return _layer.lock(); }

protected:
    std::weak_ptr<Layer> _layer;

    friend class Layer;
};

//! A named group of items that can be hidden as a whole, together with the layers it holds.
class Layer : public ILayerItem
{
protected:
    Layer();

public:
    ~Layer() override;

    static std::shared_ptr<Layer> create(const std::string& name = std::string());

    const std::string& getName() const { return _name; }
    void setName(const std::string& value) { _name = value; }

    bool isVisible() const { return _visible; }
    void setVisible(bool value) { _visible = value; }

    const std::vector<std::shared_ptr<ILayerItem>>& getItems() const { return _items; }

    //! Appends the item and makes this layer the item's layer; the item leaves the layer that held
    //! it before.
    void addItem(const std::shared_ptr<ILayerItem>&);

    //! Erases the first entry that is the item and clears its layer; does nothing for other items.
    void removeItem(const std::shared_ptr<ILayerItem>&);

private:
    std::string _name;
    bool _visible = true;
    std::vector<std::shared_ptr<ILayerItem>> _items;
};

//! The scene's up axis.
enum class SceneOrient
{
    YUp,
    ZUp
};

//! Built on one thread and handed over; nothing is locked, and bboxUpdate uses the scene's own
//! working state, so it must not run on one scene from two threads at once.
class Scene : public std::enable_shared_from_this<Scene>
{
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

protected:
    Scene();

public:
    ~Scene();

    static std::shared_ptr<Scene> create();

    //! Appends; the same primitive may be added twice, and no parent or layer link changes.
    void addPrimitive(const std::shared_ptr<IPrimitive>&);
    void addDefinition(const std::shared_ptr<IPrimitive>&);
    void addLayer(const std::shared_ptr<Layer>&);

    //! The trees that make up the scene.
    const std::vector<std::shared_ptr<IPrimitive>>& getPrimitives() const { return _primitives; }
    //! Primitives that the box does not take in.
    const std::vector<std::shared_ptr<IPrimitive>>& getDefinitions() const { return _definitions; }
    const std::vector<std::shared_ptr<Layer>>& getLayers() const { return _layers; }

    SceneOrient getOrient() const { return _orient; }
    void setOrient(SceneOrient value) { _orient = value; }

    //! Applied first, before the orientation.
    const glm::mat4& getSceneXForm() const { return _sceneXForm; }
    void setSceneXForm(const glm::mat4& value) { _sceneXForm = value; }

    //! Applied last, after the orientation.
    const glm::mat4& getXForm() const { return _xform; }
    void setXForm(const glm::mat4& value) { _xform = value; }

    //! All zero until bboxUpdate has found a visible primitive.
    const Core::BBox::tBBox3<float>& getBBox() const { return _bbox; }

    //! Recomputes the box of the visible primitive trees in scene space.
    void bboxUpdate();

    //! The largest of the box's three extents.
    float getBBoxMax() const;

    //! The primitive trees and the definitions as indented text on standard output.
    void printPrimitives();

    //! The layer trees as indented text on standard output.
    void printLayers();

private:
    void _bboxVisit(const std::shared_ptr<IPrimitive>&);

    std::vector<std::shared_ptr<IPrimitive>> _primitives;
    std::vector<std::shared_ptr<IPrimitive>> _definitions;
    std::vector<std::shared_ptr<Layer>> _layers;
    SceneOrient _orient = SceneOrient::YUp;
    glm::mat4 _sceneXForm = glm::mat4(1.F);
    Core::BBox::tBBox3<float> _bbox;
    bool _bboxEmpty = true;
    std::list<glm::mat4> _matrixStack;
    glm::mat4 _xform = glm::mat4(1.F);
};
} // namespace zyl::Scene
