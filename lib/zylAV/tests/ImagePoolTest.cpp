#include <zylAV/Image/Image.h>
#include <zylAV/Image/Pool.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

using namespace zyl::AV::Image;

TEST(ImagePool, HeldImagesStayAndReleasedBuffersAreReused)
{
    auto pool = Pool::create();
    const Info info(64, 32, Type::RGBA_U8);
    auto held = Image::create(info, pool);
    std::memset(held->getData(), 0x5A, held->getDataByteCount());

    // Another image while the first is held gets a buffer of its own.
    auto other = Image::create(info, pool);
    EXPECT_NE(held->getData(), other->getData());
    std::memset(other->getData(), 0xA5, other->getDataByteCount());
    const uint8_t* const released = other->getData();
    const auto releasedUID = other->getUID();
    other.reset();
    EXPECT_EQ(1u, pool->getFreeCount());

    // The next image of that size takes the released buffer, as a new image; the held one keeps
    // its pixels throughout.
    auto reused = Image::create(info, pool);
    EXPECT_EQ(released, reused->getData());
    EXPECT_GT(reused->getUID(), releasedUID);
    EXPECT_EQ(0u, pool->getFreeCount());
    std::memset(reused->getData(), 0, reused->getDataByteCount());
    for (size_t i = 0; i < held->getDataByteCount(); ++i)
    {
        ASSERT_EQ(0x5A, held->getData()[i]) << i;
    }

    // A buffer of another size is not taken for it, and stays for its own size.
    reused.reset();
    auto smaller = Image::create(Info(32, 32, Type::RGBA_U8), pool);
    EXPECT_NE(released, smaller->getData());
    EXPECT_EQ(1u, pool->getFreeCount());
}

TEST(ImagePool, ReusedBufferHasClearPaddingAndEqualsAFreshOne)
{
    // Rows of 9 bytes padded to 12: the padding of a reused buffer is zero again, so that equal
    // pixels still compare equal byte for byte.
    auto pool = Pool::create();
    const Info info(3, 4, Type::RGB_U8, Layout(Mirror(), 4));
    auto first = Image::create(info, pool);
    std::memset(first->getData(), 0xFF, first->getDataByteCount());
    const uint8_t* const buffer = first->getData();
    first.reset();

    auto reused = Image::create(info, pool);
    ASSERT_EQ(buffer, reused->getData());
    auto fresh = Image::create(info);
    for (uint16_t y = 0; y < info.size.h; ++y)
    {
        std::memset(reused->getData(y), 7, 9);
        std::memset(fresh->getData(y), 7, 9);
    }
    EXPECT_TRUE(*reused == *fresh);
}

TEST(ImagePool, KeepsAtMostItsMaximumAndOutlivesNoImage)
{
    auto pool = Pool::create(2);
    const Info info(16, 16, Type::L_U8);
    std::vector<std::shared_ptr<Image>> images;
    for (int i = 0; i < 3; ++i)
    {
        images.push_back(Image::create(info, pool));
    }
    images.clear();
    EXPECT_EQ(2u, pool->getFreeCount());

    // An image that outlives its pool frees its own buffer.
    auto survivor = Image::create(info, pool);
    std::weak_ptr<Pool> weak = pool;
    pool.reset();
    EXPECT_TRUE(weak.expired());
    std::memset(survivor->getData(), 1, survivor->getDataByteCount());
    survivor.reset();
}

TEST(ImagePool, ManyThreadsTakeAndRelease)
{
    // Images made on some threads and released on others, as a reader's tasks and its user do.
    auto pool = Pool::create();
    const Info info(32, 8, Type::RGBA_U8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                std::shared_ptr<Image> previous;
                for (int i = 0; i < 500; ++i)
                {
                    auto image = Image::create(info, pool);
                    std::memset(image->getData(), t, image->getDataByteCount());
                    previous = image;
                    ASSERT_EQ(t, previous->getData()[image->getDataByteCount() - 1]);
                }
            });
    }
    for (auto& i : threads)
    {
        i.join();
    }
    EXPECT_LE(pool->getFreeCount(), 4u);
}

TEST(ImagePool, TrimKeepsTheNewestBuffers)
{
    auto pool = Pool::create(4);
    std::vector<std::shared_ptr<Image>> images;
    for (uint16_t w = 1; w <= 4; ++w)
    {
        images.push_back(Image::create(Info(w, 1, Type::L_U8), pool));
    }
    for (auto& i : images)
    {
        i.reset();
    }
    ASSERT_EQ(4u, pool->getFreeCount());
    pool->trim(1);
    EXPECT_EQ(1u, pool->getFreeCount());
    // The one kept is the last released: an image of its size takes it.
    auto image = Image::create(Info(4, 1, Type::L_U8), pool);
    EXPECT_EQ(0u, pool->getFreeCount());
    pool->trim(0);
    EXPECT_EQ(0u, pool->getFreeCount());
}
