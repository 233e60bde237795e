/*
 * Tests the scene graph through its public interface: bounding boxes, parent and layer links,
 * defaults and printed output. The box tests build a tree of primitives, call bboxUpdate() on the
 * scene and then compare getBBox() with a box worked out by hand. The link tests check both
 * directions, the list held by the parent or layer and the pointer back from the item, including
 * after a refused call. Small two-point meshes stand in for real geometry.
 */
#include <scene/IPrimitive.h>
#include <scene/Material.h>
#include <scene/Scene.h>

#include <zylAV/Geom/TriangleMesh.h>

#include <glm/gtc/matrix_transform.hpp>

#include <gmock/gmock.h>

using namespace zyl;
using namespace zyl::Scene;
using Box = zyl::Core::BBox::tBBox3<float>;

namespace
{
// Builds a primitive whose mesh has just the two opposite corners of the box as vertices, which is
// enough to span it and gives a point count of 2. The mesh box is computed before addMesh(), so
// that it is ready when the primitive takes the mesh.
std::shared_ptr<MeshPrimitive> meshPrimitive(const Box& box)
{
    auto mesh = std::make_shared<AV::Geom::TriangleMesh>();
    mesh->v = {box.min, box.max};
    mesh->bboxUpdate();
    auto out = MeshPrimitive::create();
    out->addMesh(mesh);
    return out;
}

// Compares the corners axis by axis with a tolerance, for boxes that went through a rotation and
// may carry rounding errors. Exact cases use EXPECT_EQ instead.
void expectNear(const Box& expected, const Box& box)
{
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(expected.min[i], box.min[i], 1e-6F) << "min " << i;
        EXPECT_NEAR(expected.max[i], box.max[i], 1e-6F) << "max " << i;
    }
}

// The three half sizes differ, so a swap of axes shows up in the result. The box is symmetric
// about the origin, so the direction of a quarter turn does not.
const Box box123(glm::vec3(-1.F, -2.F, -3.F), glm::vec3(1.F, 2.F, 3.F));

//! A primitive that is not held by a std::shared_ptr.
class Loose : public IPrimitive
{
public:
    std::string getClassName() const override { return "Loose"; }
};
} // namespace

TEST(SceneBox, EmptySceneKeepsTheZeroBox)
{
    auto scene = zyl::Scene::Scene::create();
    scene->bboxUpdate();
    EXPECT_EQ(Box(), scene->getBBox());
    EXPECT_EQ(0.F, scene->getBBoxMax());
}

TEST(SceneBox, Orientation)
{
    auto scene = zyl::Scene::Scene::create();
    scene->addPrimitive(meshPrimitive(box123));
    scene->bboxUpdate();
    EXPECT_EQ(box123, scene->getBBox());
    // The edges are 2, 4 and 6 long, and the maximum is the longest of them, z from -3 to 3.
    EXPECT_EQ(6.F, scene->getBBoxMax());

    // ZUp exchanges the y and z extents: y becomes -3..3 and z becomes -2..2, while x stays.
    scene->setOrient(SceneOrient::ZUp);
    scene->bboxUpdate();
    expectNear(Box(glm::vec3(-1.F, -3.F, -2.F), glm::vec3(1.F, 3.F, 2.F)), scene->getBBox());
}

TEST(SceneBox, TransformsComposeFromTheSceneDownToTheChild)
{
    auto scene = zyl::Scene::Scene::create();
    auto parent = meshPrimitive(Box(glm::vec3(0.F), glm::vec3(1.F)));
    parent->setXForm(glm::translate(glm::mat4(1.F), glm::vec3(10.F, 0.F, 0.F)));
    auto child = MeshPrimitive::create();
    // The child has no mesh; its box is set directly and must still count in the walk.
    child->setBBox(Box(glm::vec3(0.F), glm::vec3(1.F)));
    child->setXForm(glm::scale(glm::mat4(1.F), glm::vec3(3.F)));
    parent->addChild(child);
    scene->addPrimitive(parent);
    // A definition is not part of the box.
    scene->addDefinition(meshPrimitive(Box(glm::vec3(-100.F), glm::vec3(100.F))));
    scene->setSceneXForm(glm::scale(glm::mat4(1.F), glm::vec3(2.F)));
    // The order of the two scene transforms matters: z 0..3 is scaled to 0..6 and then moved to
    // 5..11. Moving first would give 10..16.
    scene->setXForm(glm::translate(glm::mat4(1.F), glm::vec3(0.F, 0.F, 5.F)));
    scene->bboxUpdate();
    // The child spans 0..3 inside its parent, so 10..13 in x; the scene scales by 2, then moves by 5 in z.
    EXPECT_EQ(Box(glm::vec3(20.F, 0.F, 5.F), glm::vec3(26.F, 6.F, 11.F)), scene->getBBox());
}

TEST(SceneBox, HiddenPrimitivesAndLayersAddNothing)
{
    struct Case
    {
        const char* name;
        //! Hides the primitive; returns the layers to keep alive, as items refer to them only weakly.
        std::function<std::vector<std::shared_ptr<Layer>>(const std::shared_ptr<IPrimitive>& hidden)> hide;
    };
    using Layers = std::vector<std::shared_ptr<Layer>>;
    const std::vector<Case> cases = {{"hidden primitive",
                                      [](const std::shared_ptr<IPrimitive>& p)
                                      {
                                          p->setVisible(false);
                                          return Layers{};
                                      }},
                                     {"hidden layer",
                                      [](const std::shared_ptr<IPrimitive>& p)
                                      {
                                          auto layer = Layer::create("a");
                                          layer->addItem(p);
                                          layer->setVisible(false);
                                          return Layers{layer};
                                      }},
                                     {"hidden enclosing layer", [](const std::shared_ptr<IPrimitive>& p)
                                      {
                                          // Only the outer layer is hidden and the inner one keeps
                                          // its own flag, so the primitive's visibility has to be
                                          // found by following the chain of enclosing layers.
                                          auto outer = Layer::create("outer");
                                          auto inner = Layer::create("inner");
                                          outer->addItem(inner);
                                          inner->addItem(p);
                                          outer->setVisible(false);
                                          return Layers{outer, inner};
                                      }}};
    for (const auto& test : cases)
    {
        auto scene = zyl::Scene::Scene::create();
        scene->addPrimitive(meshPrimitive(Box(glm::vec3(0.F), glm::vec3(1.F))));
        auto hidden = meshPrimitive(Box(glm::vec3(5.F), glm::vec3(6.F)));
        // The child lies on the other side of the visible box, so the test also fails if hiding a
        // primitive leaves its children counted: the minimum would drop to -9.
        hidden->addChild(meshPrimitive(Box(glm::vec3(-9.F), glm::vec3(-8.F))));
        scene->addPrimitive(hidden);
        // The returned layers must stay in scope until bboxUpdate() has run. If the result were
        // dropped, the layers would expire and the primitive would no longer be hidden by them.
        const auto layers = test.hide(hidden);
        scene->bboxUpdate();
        EXPECT_EQ(Box(glm::vec3(0.F), glm::vec3(1.F)), scene->getBBox()) << test.name;
    }
}

// A primitive without meshes has a zero box, which is not skipped but counts as a point at its
// transformed origin. Here that point is (-2, 0, 0), which pulls the minimum away from 1 on every
// axis.
TEST(SceneBox, ZeroBoxStillAddsTheOrigin)
{
    auto scene = zyl::Scene::Scene::create();
    auto empty = MeshPrimitive::create();
    empty->setXForm(glm::translate(glm::mat4(1.F), glm::vec3(-2.F, 0.F, 0.F)));
    scene->addPrimitive(empty);
    scene->addPrimitive(meshPrimitive(Box(glm::vec3(1.F), glm::vec3(2.F))));
    scene->bboxUpdate();
    EXPECT_EQ(Box(glm::vec3(-2.F, 0.F, 0.F), glm::vec3(2.F)), scene->getBBox());
}

TEST(MeshPrimitive, AddMeshWidensOrReplacesTheBox)
{
    auto primitive = meshPrimitive(Box(glm::vec3(0.F), glm::vec3(1.F)));
    auto far = std::make_shared<AV::Geom::TriangleMesh>();
    // The third point lies inside the span of the other two, so it raises the point count (2 + 3 =
    // 5) without changing the box.
    far->v = {glm::vec3(5.F), glm::vec3(6.F, 7.F, 8.F), glm::vec3(5.5F)};
    far->bboxUpdate();
    primitive->addMesh(far);
    EXPECT_EQ(Box(glm::vec3(0.F), glm::vec3(6.F, 7.F, 8.F)), primitive->getBBox());
    EXPECT_EQ(5u, primitive->getPointCount());
    EXPECT_EQ(2u, primitive->getMeshes().size());

    // A box that is flat on one axis is not valid, so the next mesh replaces it.
    auto flat = meshPrimitive(Box(glm::vec3(0.F), glm::vec3(1.F, 1.F, 0.F)));
    // A union would keep the minimum at 0; the expected result starts at 5, as in the new mesh
    // alone.
    flat->addMesh(far);
    EXPECT_EQ(far->bbox, flat->getBBox());
}

TEST(Primitive, ChildrenMoveBetweenParents)
{
    auto a = MeshPrimitive::create();
    auto b = MeshPrimitive::create();
    auto c = MeshPrimitive::create();
    auto d = MeshPrimitive::create();
    a->addChild(c);
    a->addChild(d);
    // Adding a child that already has a parent moves it: c leaves a, and d stays behind there.
    b->addChild(c);
    EXPECT_EQ(std::vector<std::shared_ptr<IPrimitive>>{d}, a->getPrimitives());
    EXPECT_EQ(std::vector<std::shared_ptr<IPrimitive>>{c}, b->getPrimitives());
    EXPECT_EQ(b, c->getParent());

    // Here a is no longer the parent of c, so the call must leave the link to b alone.
    a->removeChild(c);
    EXPECT_EQ(b, c->getParent());
    b->removeChild(c);
    EXPECT_FALSE(c->getParent());
    EXPECT_TRUE(b->getPrimitives().empty());

    a->clearChildren();
    EXPECT_TRUE(a->getPrimitives().empty());
    EXPECT_FALSE(d->getParent());

    // The object lives on the stack, so no shared pointer owns it and it cannot hand out one to
    // itself as parent. The throw comes after c has been detached from its old parent, which is
    // why b ends up empty.
    Loose loose;
    b->addChild(c);
    EXPECT_THROW(loose.addChild(c), std::bad_weak_ptr);
    EXPECT_TRUE(b->getPrimitives().empty());
}

// A cycle is refused at any depth: root is the grandparent of leaf, middle its parent, and leaf is
// itself. Unlike the throw for an unowned parent, this one comes before any link changes, so the
// old tree stays intact.
TEST(Primitive, RefusesToHoldItselfOrAnAncestor)
{
    auto root = MeshPrimitive::create();
    auto middle = MeshPrimitive::create();
    auto leaf = MeshPrimitive::create();
    root->addChild(middle);
    middle->addChild(leaf);
    EXPECT_THROW(leaf->addChild(root), std::invalid_argument);
    EXPECT_THROW(leaf->addChild(middle), std::invalid_argument);
    EXPECT_THROW(leaf->addChild(leaf), std::invalid_argument);
    EXPECT_EQ(std::vector<std::shared_ptr<IPrimitive>>{middle}, root->getPrimitives());
    EXPECT_EQ(middle, leaf->getParent());
    EXPECT_FALSE(root->getParent());
    EXPECT_TRUE(leaf->getPrimitives().empty());

    // The refused tree still has a finite box walk.
    auto scene = zyl::Scene::Scene::create();
    scene->addPrimitive(root);
    scene->bboxUpdate();
    EXPECT_EQ(Box(), scene->getBBox());
}

TEST(Primitive, Defaults)
{
    auto a = MeshPrimitive::create();
    auto b = MeshPrimitive::create();
    EXPECT_NE(a->getUID(), b->getUID());
    EXPECT_EQ("MeshPrimitive", a->getClassName());
    EXPECT_EQ("DefaultCamera", DefaultCamera::create()->getClassName());
    EXPECT_EQ("PolarCamera", PolarCamera::create()->getClassName());
    EXPECT_TRUE(a->isVisible());
    EXPECT_TRUE(a->isShaded());
    EXPECT_TRUE(a->isXFormIdentity());
    EXPECT_EQ(AV::Image::Type::None, a->getColor().getType());
    EXPECT_FALSE(a->getMaterial());
    EXPECT_TRUE(a->getPolyLines().empty());
    EXPECT_FALSE(a->getPointList());
    // Cameras answer the same geometry queries as meshes, with empty results.
    EXPECT_TRUE(DefaultCamera::create()->getMeshes().empty());
    EXPECT_EQ(0u, PolarCamera::create()->getPointCount());
}

TEST(Layer, RefusesToHoldItself)
{
    auto outer = Layer::create("outer");
    auto inner = Layer::create("inner");
    outer->addItem(inner);
    EXPECT_THROW(inner->addItem(outer), std::invalid_argument);
    EXPECT_THROW(inner->addItem(inner), std::invalid_argument);
    EXPECT_EQ(outer, inner->getLayer());
    EXPECT_FALSE(outer->getLayer());

    auto other = Layer::create("other");
    auto primitive = MeshPrimitive::create();
    inner->addItem(primitive);
    // An item belongs to one layer at a time, so adding it to another takes it out of the first.
    other->addItem(primitive);
    EXPECT_TRUE(inner->getItems().empty());
    EXPECT_EQ(other, primitive->getLayer());
}

TEST(ScenePrint, PrimitivesAndLayers)
{
    auto scene = zyl::Scene::Scene::create();
    auto root = meshPrimitive(box123);
    root->setName("root");
    auto child = DefaultCamera::create();
    child->setName("camera");
    glm::mat4 m(1.F);
    // glm matrices are column-major, so m[3] is the translation column. It is printed as the last
    // group of four numbers.
    m[3] = glm::vec4(1.5F, -2.F, 3.F, 1.F);
    child->setXForm(m);
    root->addChild(child);
    scene->addPrimitive(root);
    auto definition = PolarCamera::create();
    scene->addDefinition(definition);

    auto top = Layer::create("top");
    auto sub = Layer::create("sub");
    top->addItem(sub);
    top->addItem(root);
    // No other variable holds this layer, so it reaches the output because sub owns its items.
    sub->addItem(Layer::create("leaf"));
    scene->addLayer(top);

    ::testing::internal::CaptureStdout();
    scene->printPrimitives();
    scene->printLayers();
    // The matrix line appears for the camera, which has a transform, but not for root, whose
    // transform is the identity. The number after a layer name counts its direct items: top has 2,
    // sub and root, yet just the nested layers get lines of their own.
    EXPECT_EQ("Primitives\n"
              "    MeshPrimitive: root\n"
              "    point count: 2\n"
              "        DefaultCamera: camera\n"
              "        1 0 0 0  0 1 0 0  0 0 1 0  1.5 -2 3 1  \n"
              "        point count: 0\n"
              "Definitions\n"
              "    PolarCamera: \n"
              "    point count: 0\n"
              "Layers\n"
              "    top: 2\n"
              "        sub: 1\n"
              "            leaf: 0\n",
              ::testing::internal::GetCapturedStdout());
}
