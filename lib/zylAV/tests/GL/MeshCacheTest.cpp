/*
 * Adds vertex data to a mesh cache and reads the result back from OpenGL, so that the placement,
 * eviction and growth which the cache reports are checked against what the GPU holds. The
 * fixture's helpers query the buffer and the vertex array, and both tests compare their answers
 * with the ranges and IDs that addItem and getItem give. The first test fills a tiny cache to its
 * last slot, and the second drives a large one through each buffer size until it wraps round.
 * Ranges count vertices and include both ends, while the item data is counted in bytes.
 */
#include "GLTest.h"

#include <zylAV/OpenGL/MeshCache.h>

#include <algorithm>
#include <cstring>

using namespace zyl;
using namespace zyl::AV;

namespace
{
class MeshCacheTest : public Test::GLTest
{
protected:
    // Reads the whole buffer, slots that no item occupies included. The cache must have taken an
    // item first, since there is no buffer to dereference before that.
    static std::vector<uint8_t> bufferBytes(const OpenGL::MeshCache& cache)
    {
        const auto& vbo = cache.getVBO();
        std::vector<uint8_t> out(vbo->getSize() * OpenGL::getVertexByteCount(cache.getVBOType()));
        glBindBuffer(GL_ARRAY_BUFFER, vbo->getID());
        glGetBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(out.size()), out.data());
        return out;
    }

    //! The bytes that OpenGL holds for the cache's buffer.
    static GLint64 glBufferSize(const OpenGL::MeshCache& cache)
    {
        GLint64 out = 0;
        glBindBuffer(GL_ARRAY_BUFFER, cache.getVBO()->getID());
        glGetBufferParameteri64v(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &out);
        return out;
    }

    //! The buffer that the cache's vertex array draws from.
    static GLuint arrayBuffer(const OpenGL::MeshCache& cache)
    {
        GLint out = 0;
        cache.getVAO()->bind();
        // The query answers for the vertex array bound at the time, hence the bind above. A cache
        // that grew into a new buffer without pointing attribute 0 at it would give the old ID
        // here.
        glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &out);
        glBindVertexArray(0);
        return static_cast<GLuint>(out);
    }
};
} // namespace

TEST_F(MeshCacheTest, StoresWholeVerticesAtTheirSlots)
{
    OpenGL::MeshCache cache(4, OpenGL::VBOType::Pos3_F32);
    EXPECT_EQ(4U, cache.getVBOSize());
    EXPECT_EQ(OpenGL::VBOType::Pos3_F32, cache.getVBOType());
    // No GPU memory is taken before the first item.
    EXPECT_FALSE(cache.getVBO());
    EXPECT_FALSE(cache.getVAO());

    // Four vertices of three floats, 12 bytes each, fill the cache exactly.
    std::vector<uint8_t> first(48);
    for (size_t i = 0; i < first.size(); ++i)
    {
        first[i] = static_cast<uint8_t>(i + 1);
    }
    Core::Range::Range<size_t> range;
    const uint64_t a = cache.addItem(first, range);
    ASSERT_NE(0U, a);
    ASSERT_TRUE(cache.getVBO());
    ASSERT_TRUE(cache.getVAO());
    EXPECT_EQ(4U, cache.getVBO()->getSize());
    EXPECT_EQ(first, bufferBytes(cache));
    EXPECT_EQ(100.F, cache.getPercentageUsed());

    // One vertex and a stray part of another: the first evicts the full cache
    // and lands in slot 0, and the stray bytes do not reach slot 1.
    const std::vector<uint8_t> second(12 + 5, 0xEE);
    const uint64_t b = cache.addItem(second, range);
    ASSERT_NE(0U, b);
    EXPECT_EQ(Core::Range::Range<size_t>(0, 0), range);
    EXPECT_FALSE(cache.getItem(a, range));
    // Eviction forgets the item but leaves its bytes: only the first 12 change, and the other 36
    // still belong to the first item.
    std::vector<uint8_t> expected = first;
    std::memset(expected.data(), 0xEE, 12);
    EXPECT_EQ(expected, bufferBytes(cache));
    EXPECT_EQ(25.F, cache.getPercentageUsed());

    // Five vertices can never fit in four slots, and an empty item has nothing to store; both give
    // the ID 0, which means not stored.
    EXPECT_EQ(0U, cache.addItem(std::vector<uint8_t>(60), range));
    EXPECT_EQ(0U, cache.addItem({}, range));
}

TEST_F(MeshCacheTest, BufferGrowsWithWhatItHoldsUpToItsSize)
{
    // The first buffer holds 65,536 vertices and doubles, but never past the cache's size; the
    // items land and are evicted as in a buffer of full size, and keep their vertices as it grows.
    const OpenGL::VBOType type = OpenGL::VBOType::Pos3_F32;
    const size_t stride = OpenGL::getVertexByteCount(type);
    OpenGL::MeshCache cache(300000, type);
    struct Step
    {
        size_t count;
        Core::Range::Range<size_t> range;
        size_t bufferSize;
        std::vector<size_t> evicted;
    };
    // The third item ends at 70,042 vertices, past 65,536, so the buffer doubles; the fifth ends
    // at 290,042, where doubling would give 524,288 and the limit of 300,000 applies. The last
    // would end at 340,042, so it starts again at slot 0 and evicts each item it touches, the
    // third as a whole although it overlaps only in part.
    const std::vector<Step> steps = {{6, {0, 5}, 65536, {}},
                                     {36, {6, 41}, 65536, {}},
                                     {70000, {42, 70041}, 131072, {}},
                                     {100000, {70042, 170041}, 262144, {}},
                                     {120000, {170042, 290041}, 300000, {}},
                                     {50000, {0, 49999}, 300000, {0, 1, 2}}};
    struct Item
    {
        uint64_t uid = 0;
        std::vector<uint8_t> bytes;
        bool held = true;
    };
    std::vector<Item> items;
    for (size_t step = 0; step < steps.size(); ++step)
    {
        SCOPED_TRACE(step);
        const auto& test = steps[step];
        Item item;
        item.bytes.resize(test.count * stride);
        for (size_t i = 0; i < item.bytes.size(); ++i)
        {
            // The step shifts the pattern, so that one item's bytes cannot pass for another's.
            item.bytes[i] = static_cast<uint8_t>(i * 7 + step * 31 + 1);
        }
        Core::Range::Range<size_t> range;
        item.uid = cache.addItem(item.bytes, range);
        ASSERT_NE(0U, item.uid);
        EXPECT_EQ(test.range, range);
        items.push_back(item);
        for (size_t i : test.evicted)
        {
            items[i].held = false;
        }

        ASSERT_TRUE(cache.getVBO());
        EXPECT_EQ(test.bufferSize, cache.getVBO()->getSize());
        // Asks OpenGL for the real allocation, as the line above only checks the size the buffer
        // object reports.
        EXPECT_EQ(static_cast<GLint64>(test.bufferSize * stride), glBufferSize(cache));
        EXPECT_EQ(300000U, cache.getVBOSize());
        EXPECT_EQ(cache.getVBO()->getID(), arrayBuffer(cache));
        const auto buffer = bufferBytes(cache);
        // Earlier items are compared again after each step, which catches a growth that loses or
        // moves the old contents.
        for (size_t i = 0; i < items.size(); ++i)
        {
            Core::Range::Range<size_t> itemRange;
            ASSERT_EQ(items[i].held, cache.getItem(items[i].uid, itemRange)) << "item " << i;
            if (items[i].held)
            {
                const auto first = buffer.begin() + static_cast<ptrdiff_t>(itemRange.min * stride);
                EXPECT_TRUE(std::equal(items[i].bytes.begin(), items[i].bytes.end(), first)) << "item " << i;
            }
        }
    }
    // The fourth, fifth and last items remain, 270,000 of 300,000 or 90 percent; the evicted third
    // item's slots from 50,000 on no longer count.
    EXPECT_EQ(static_cast<float>(50000 + 100000 + 120000) / 300000.F * 100.F, cache.getPercentageUsed());
}
