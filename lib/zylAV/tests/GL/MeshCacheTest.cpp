#include "GLTest.h"

#include <zylAV/OpenGL/MeshCache.h>

#include <cstring>

using namespace zyl;
using namespace zyl::AV;

namespace
{
class MeshCacheTest : public Test::GLTest
{
protected:
    static std::vector<uint8_t> bufferBytes(const OpenGL::MeshCache& cache)
    {
        const auto& vbo = cache.getVBO();
        std::vector<uint8_t> out(cache.getVBOSize() * OpenGL::getVertexByteCount(cache.getVBOType()));
        glBindBuffer(GL_ARRAY_BUFFER, vbo->getID());
        glGetBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(out.size()), out.data());
        return out;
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
    std::vector<uint8_t> expected = first;
    std::memset(expected.data(), 0xEE, 12);
    EXPECT_EQ(expected, bufferBytes(cache));
    EXPECT_EQ(25.F, cache.getPercentageUsed());

    EXPECT_EQ(0U, cache.addItem(std::vector<uint8_t>(60), range));
    EXPECT_EQ(0U, cache.addItem({}, range));
}
