/*
 * Checks how the atlas's packing tree places images: insert finds a free leaf, cuts it down to the
 * image's size plus border and returns the leaf that holds the image, or null when none fits. The
 * tests read the resulting boxes directly from the tree. A leaf counts as free while its id is 0,
 * so a test has to set the id of a returned node before it inserts again. The last test compares
 * insert with a plain walk over the leaves.
 */
#include <zylAV/OpenGL/TextureAtlas.h>

#include <zylAV/Image/Data.h>

#include <gtest/gtest.h>

using namespace zyl;
using namespace zyl::AV;
using Node = OpenGL::TextureAtlas::BoxPackingNode;
using Box = Core::BBox::tBBox2<int32_t>;

namespace
{
std::shared_ptr<Node> root(int32_t size, uint8_t border = 0)
{
    auto out = Node::create(border);
    // The maximum corner is inclusive: a size of 64 gives 0 to 63, so width is max - min + 1.
    out->box = Box({0, 0}, {size - 1, size - 1});
    return out;
}

std::shared_ptr<Image::Data> image(uint16_t w, uint16_t h)
{
    return Image::Data::create(Image::Info(w, h, Image::Type::L_U8));
}
} // namespace

TEST(BoxPacking, SplitsAcrossTheShorterLeftoverFirst)
{
    // Equal leftovers cut horizontally; the top strip then cuts vertically.
    auto tree = root(64);
    auto node = tree->insert(image(10, 10));
    ASSERT_TRUE(node);
    ASSERT_TRUE(tree->isBranch());
    // 10 by 10 in 64 by 64 leaves 54 both ways. The full-width strip of rows 0 to 9 comes first,
    // then its columns 0 to 9 take the image.
    EXPECT_EQ(Box({0, 0}, {63, 9}), tree->children[0]->box);
    EXPECT_EQ(Box({0, 10}, {63, 63}), tree->children[1]->box);
    const auto& strip = tree->children[0];
    ASSERT_TRUE(strip->isBranch());
    EXPECT_EQ(Box({0, 0}, {9, 9}), strip->children[0]->box);
    EXPECT_EQ(Box({10, 0}, {63, 9}), strip->children[1]->box);
    EXPECT_EQ(strip->children[0], node);

    // A wide image leaves more height than width: vertical cut first.
    auto wide = root(64);
    ASSERT_TRUE(wide->insert(image(60, 10)));
    // 60 by 10 leaves 4 across and 54 down, which gives a full-width strip; 10 by 60 leaves 54
    // across and 4 down, which gives a full-height one.
    EXPECT_EQ(Box({0, 0}, {63, 9}), wide->children[0]->box);
    auto tall = root(64);
    ASSERT_TRUE(tall->insert(image(10, 60)));
    EXPECT_EQ(Box({0, 0}, {9, 63}), tall->children[0]->box);
    EXPECT_EQ(Box({10, 0}, {63, 63}), tall->children[1]->box);
}

TEST(BoxPacking, FitsExactlyOrNotAtAll)
{
    auto tree = root(64);
    // An exact fit uses the root itself, with no split.
    EXPECT_EQ(tree, tree->insert(image(64, 64)));
    EXPECT_FALSE(tree->isBranch());

    auto small = root(64);
    EXPECT_FALSE(small->insert(image(65, 1)));
    EXPECT_FALSE(small->insert(image(1, 65)));
    EXPECT_FALSE(small->isBranch());

    // With a border the image needs twice the border more in each direction.
    auto bordered = root(64, 2);
    // 61 + 2 * 2 = 65 is one too wide, while 60 + 4 = 64 fits exactly.
    EXPECT_FALSE(bordered->insert(image(61, 60)));
    auto node = bordered->insert(image(60, 60));
    ASSERT_TRUE(node);
    EXPECT_EQ(bordered, node);
    auto inner = root(64, 2);
    node = inner->insert(image(10, 6));
    ASSERT_TRUE(node);
    // The node's box includes the border: 10 + 4 = 14 and 6 + 4 = 10.
    EXPECT_EQ(14, node->getW());
    EXPECT_EQ(10, node->getH());
    EXPECT_EQ(2, node->border);
}

TEST(BoxPacking, OccupiedBoxesAreSkippedAndChildrenAreYounger)
{
    auto tree = root(20);
    tree->textureIndex = 3;
    auto a = tree->insert(image(10, 10));
    ASSERT_TRUE(a);
    a->id = 1;
    auto b = tree->insert(image(10, 10));
    ASSERT_TRUE(b);
    EXPECT_NE(a, b);
    EXPECT_EQ(Box({10, 0}, {19, 9}), b->box);
    b->id = 2;
    auto c = tree->insert(image(20, 10));
    ASSERT_TRUE(c);
    EXPECT_EQ(Box({0, 10}, {19, 19}), c->box);
    c->id = 3;
    EXPECT_FALSE(tree->insert(image(1, 1)));

    for (const auto& node : {a, b, c})
    {
        EXPECT_EQ(3, node->textureIndex);
        EXPECT_GT(node->timestamp, tree->timestamp);
    }
    EXPECT_LT(tree->children[0]->timestamp, tree->children[1]->timestamp);
}

namespace
{
// Collects leaves with the first child's side before the second's, the order in which insert has
// to prefer them.
void leaves(const std::shared_ptr<Node>& node, std::vector<std::shared_ptr<Node>>& out)
{
    if (node->isBranch())
    {
        leaves(node->children[0], out);
        leaves(node->children[1], out);
    }
    else
    {
        out.push_back(node);
    }
}
} // namespace

TEST(BoxPacking, TakesTheFirstFreeBoxThatFitsHoweverFullTheTree)
{
    // Images of many shapes until the tree is full: each goes to the top-left corner of the
    // first free leaf, depth first, that is large enough, as a walk of the whole tree finds it.
    auto tree = root(128);
    uint32_t seed = 1;
    auto next = [&seed](uint32_t n)
    {
        // Unsigned overflow wraps, and a fixed seed repeats the same sizes on every run. The upper
        // 16 bits are used because the low bits of such a generator repeat quickly. The first
        // width is 1 + 15496 % 40 = 17.
        seed = seed * 1664525U + 1013904223U;
        return static_cast<uint16_t>(1 + (seed >> 16) % n);
    };
    uint64_t id = 0;
    int misses = 0;
    for (int i = 0; i < 3000; ++i)
    {
        const uint16_t w = next(i % 3 ? 9 : 40);
        const uint16_t h = next(i % 2 ? 9 : 30);
        std::vector<std::shared_ptr<Node>> all;
        leaves(tree, all);
        // Found before the insert, which may split this very leaf.
        std::shared_ptr<Node> expected;
        for (const auto& leaf : all)
        {
            if (0 == leaf->id && leaf->getW() >= w && leaf->getH() >= h)
            {
                expected = leaf;
                break;
            }
        }
        auto node = tree->insert(image(w, h));
        ASSERT_EQ(expected != nullptr, node != nullptr) << i;
        if (node)
        {
            // Only the top-left corner can be compared with the old leaf, as a split shrinks the
            // box but keeps that corner.
            EXPECT_EQ(expected->box.min, node->box.min) << i;
            EXPECT_EQ(w, node->getW()) << i;
            EXPECT_EQ(h, node->getH()) << i;
            node->id = ++id;
        }
        else
        {
            ++misses;
        }
    }
    // The tree filled up on the way.
    EXPECT_GT(misses, 100);
}
