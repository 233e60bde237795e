/*
 * Checks that the PNG, JPEG and TIFF functions can run in several threads at once. Each frame is
 * first written alone to get its reference bytes, then all frames are written in batches of four
 * and read back together. Files have to match the references exactly, and decoded pixels the
 * source where the format is lossless. A structure shared between calls could show up as a frame
 * with foreign or damaged data.
 */
#include <zylAV/IO/JPEG/JPEGRead.h>
#include <zylAV/IO/JPEG/JPEGWrite.h>
#include <zylAV/IO/PNG/PNGRead.h>
#include <zylAV/IO/PNG/PNGWrite.h>
#include <zylAV/IO/TIFF/TIFFRead.h>
#include <zylAV/IO/TIFF/TIFFWrite.h>

#include "FormatTools.h"

#include <tiffio.h>

#include <future>

using namespace zyl;
using namespace zyl::AV;
using namespace zyl::FormatTest;

// The sequence writer runs up to four writes at once, and readers run several
// reads at once: each call must keep to its own library structures.
TEST(Codec, WritesAndReadsRunConcurrently)
{
    TempDir dir;
    // Brings the three formats to one pair of signatures, so that the same loop can test them.
    struct Format
    {
        const char* extension;
        Image::Type type;
        std::function<void(const std::string&, const Image::Image&)> write;
        std::function<std::shared_ptr<Image::Image>(const std::string&)> read;
    };
    // Declared ahead of the table because the TIFF writer keeps a reference to it. The concurrent
    // writes share it and only read it.
    Tags tags;
    tags.setTag("Description", "concurrent");
    const Format formats[] = {{".png", Image::Type::RGBA_U16,
                               [](const std::string& fileName, const Image::Image& image)
                               {
                                   // Local to the call, so that concurrent writes never append to
                                   // the same vector.
                                   std::vector<std::string> warnings;
                                   IO::PNG::write(fileName, image, nullptr, warnings);
                               },
                               [](const std::string& fileName)
                               {
                                   std::vector<std::string> warnings;
                                   return IO::PNG::readImage(fileName, nullptr, warnings);
                               }},
                              {".jpg", Image::Type::RGB_U8,
                               [](const std::string& fileName, const Image::Image& image)
                               {
                                   std::vector<std::string> warnings;
                                   // Lossless enough to tell the frames apart: the comparison is against a
                                   // single-threaded write.
                                   IO::JPEG::write(fileName, image, 90, "concurrent", nullptr, warnings);
                               },
                               [](const std::string& fileName)
                               {
                                   std::vector<std::string> warnings;
                                   return IO::JPEG::readImage(fileName, nullptr, warnings);
                               }},
                              {".tif", Image::Type::RGB_F32,
                               [&tags](const std::string& fileName, const Image::Image& image)
                               { IO::TIFF::write(fileName, image, COMPRESSION_LZW, tags, nullptr); },
                               [](const std::string& fileName)
                               { return IO::TIFF::readImage(fileName, nullptr); }}};
    const size_t taskCount = 4;
    const size_t frameCount = 16;
    for (const auto& format : formats)
    {
        SCOPED_TRACE(format.extension);
        std::vector<std::shared_ptr<Image::Image>> images;
        // The index is the seed, so each frame has its own pixels and a mix-up between threads
        // shows.
        for (size_t i = 0; i < frameCount; ++i)
            images.push_back(makeImage(Image::Info(96, 64, format.type), unsigned(i)));
        // The same frame written alone: what every concurrent write must match byte for byte.
        const std::string reference = dir.file(std::string("reference") + format.extension);
        std::vector<std::vector<uint8_t>> expected;
        for (const auto& image : images)
        {
            // The same file is overwritten for each frame, so its bytes are read before the next
            // write.
            format.write(reference, *image);
            expected.push_back(readFile(reference));
        }

        // 16 frames make 4 batches of 4. The frame count has to stay a multiple of the task count,
        // or the last batch would index past the images.
        for (size_t start = 0; start < frameCount; start += taskCount)
        {
            std::vector<std::future<void>> tasks;
            // The async policy forces a thread for each write; a deferred task would run only
            // inside get, one after the other. The index is captured by value because the loop
            // goes on changing it.
            for (size_t i = start; i < start + taskCount; ++i)
                tasks.push_back(std::async(
                    std::launch::async,
                    [&, i] { format.write(dir.file(std::to_string(i) + format.extension), *images[i]); }));
            // Waits for the whole batch before the next one starts, and rethrows what a write
            // threw.
            for (auto& task : tasks)
                task.get();
        }
        std::vector<std::future<std::shared_ptr<Image::Image>>> reads;
        // Starts only after the last batch is done, so no file is read while it is being written.
        // All 16 reads may overlap.
        for (size_t i = 0; i < frameCount; ++i)
            reads.push_back(
                std::async(std::launch::async,
                           [&, i] { return format.read(dir.file(std::to_string(i) + format.extension)); }));
        for (size_t i = 0; i < frameCount; ++i)
        {
            EXPECT_EQ(expected[i], readFile(dir.file(std::to_string(i) + format.extension))) << i;
            auto image = reads[i].get();
            EXPECT_EQ(images[i]->getInfo(), image->getInfo());
            // JPEG is lossy, so its pixels differ from the source even when all is well. Its files
            // are still held to the reference bytes above.
            if (Image::Type::RGB_U8 != format.type)
            {
                EXPECT_EQ(pixelsOf(*images[i]), pixelsOf(*image)) << i;
            }
        }
    }
}
