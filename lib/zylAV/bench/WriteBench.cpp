// Writing one 1920 x 1080 RGBA frame of the test pattern, as the tool renders it, to PNG and to
// TIFF (LZW) in TMPDIR; for PNG also libpng left to try all five filters on every row itself,
// which gives the same file. Where the machine is busy, count the instructions of one write (a
// run that takes longer than the minimum time is run once):
//
//   valgrind --tool=callgrind --toggle-collect='zyl::AV::IO::PNG::write(*' zylAVBench
//     --benchmark_filter='BM_WritePNG$' --benchmark_min_time=0.01
//
// with '*writeWithLibpng*' for BM_WritePNGLibpngChoosing and 'zyl::AV::IO::TIFF::write(*' for
// BM_WriteTIFF.
#include <zylAV/IO/PNG/PNGWrite.h>
#include <zylAV/IO/TIFF/TIFFWrite.h>

#include <zylAV/Image/Image.h>

#include <benchmark/benchmark.h>

#include <png.h>
#include <tiffio.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

using namespace zyl;
using namespace zyl::AV;

namespace
{
//! Grey, with white bars 10 pixels wide every 100 that leave the last row out.
std::shared_ptr<Image::Image> makePattern(int offset)
{
    const Image::Info info(1920, 1080, Image::Type::RGBA_U8);
    auto out = Image::Image::create(info);
    for (uint16_t y = 0; y < info.size.h; ++y)
    {
        uint8_t* row = out->getData() + static_cast<size_t>(y) * info.size.w * 4;
        for (int x = 0; x < info.size.w; ++x)
        {
            const bool bar = y + 1 < info.size.h && ((x - offset + 10) % 100 + 100) % 100 < 10;
            row[x * 4] = row[x * 4 + 1] = row[x * 4 + 2] = bar ? 255 : 128;
            row[x * 4 + 3] = 255;
        }
    }
    return out;
}

std::string outputName(const char* extension)
{
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder && *folder ? folder : "/tmp") + "/zylAVWriteBench-" +
           std::to_string(::getpid()) + extension;
}

bool writeWithLibpng(const std::string& fileName, const Image::Image& image)
{
    FILE* f = std::fopen(fileName.c_str(), "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    const Image::Size& size = image.getSize();
    png_set_IHDR(png, info, size.w, size.h, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint16_t y = 0; y < size.h; ++y)
        png_write_row(png, image.getData(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return 0 == std::fclose(f);
}

template <typename Write> void run(benchmark::State& state, const char* extension, const Write& write)
{
    const auto image = makePattern(57);
    const std::string fileName = outputName(extension);
    for (auto _ : state)
    {
        if (!write(fileName, *image))
        {
            state.SkipWithError("the file was not written");
            break;
        }
    }
    std::remove(fileName.c_str());
}

void BM_WritePNG(benchmark::State& state)
{
    run(state, ".png",
        [](const std::string& fileName, const Image::Image& image)
        {
            std::vector<std::string> warnings;
            IO::PNG::write(fileName, image, nullptr, warnings);
            return true;
        });
}

void BM_WritePNGLibpngChoosing(benchmark::State& state)
{
    run(state, ".png", writeWithLibpng);
}

void BM_WriteTIFF(benchmark::State& state)
{
    run(state, ".tif",
        [](const std::string& fileName, const Image::Image& image)
        {
            IO::TIFF::write(fileName, image, COMPRESSION_LZW, AV::Tags(), nullptr);
            return true;
        });
}
} // namespace

BENCHMARK(BM_WritePNG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePNGLibpngChoosing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteTIFF)->Unit(benchmark::kMillisecond);
