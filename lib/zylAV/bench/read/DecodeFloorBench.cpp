// What a movie reader that hands out RGBA 8-bit images spends beside FFmpeg's own decode before it
// converts a single pixel. The movie is decoded as `ffmpeg -f null` decodes it (the decoder's
// default threads, frame and slice threads where the codec has them), and each picture is handed
// to a second thread, one at a time, as the movie reader hands its pictures to its converter.
// There, with --write, the picture's RGBA image is written (width × height × 4 bytes of one value,
// with the stores that go round the caches, into one of four buffers reused as a reader's pool
// reuses them), and with --read every byte of the picture's planes is read, as a conversion reads
// them. Neither converts, so their cost is the least that any exact conversion adds to the decode:
// scripts/bench-read.sh (FLOOR=1) sets them beside ffmpeg's plain decode and the reader itself.
//
//   zylAVDecodeFloorBench <movie> [--write 1] [--read 1]
#include "ProcessUsage.h"

#include <zylAV/Image/Buffer.h>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <immintrin.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

using namespace zyl;

namespace
{
__attribute__((target("avx2"))) void writeImage(uint8_t* data, size_t byteCount)
{
    const __m256i value = _mm256_set1_epi8(0x55);
    for (size_t i = 0; i + 32 <= byteCount; i += 32)
    {
        _mm256_stream_si256(reinterpret_cast<__m256i*>(data + i), value);
    }
    _mm_sfence();
}

__attribute__((target("avx2"))) uint64_t readPicture(const AVFrame& picture)
{
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture.format));
    __m256i sum = _mm256_setzero_si256();
    uint64_t tail = 0;
    for (int plane = 0; plane < AV_NUM_DATA_POINTERS && picture.data[plane]; ++plane)
    {
        const bool chroma = descriptor && (1 == plane || 2 == plane);
        const int rows = chroma ? AV_CEIL_RSHIFT(picture.height, descriptor->log2_chroma_h) : picture.height;
        const int rowByteCount =
            av_image_get_linesize(static_cast<AVPixelFormat>(picture.format), picture.width, plane);
        for (int y = 0; y < rows; ++y)
        {
            const uint8_t* row = picture.data[plane] + static_cast<ptrdiff_t>(y) * picture.linesize[plane];
            int x = 0;
            for (; x + 32 <= rowByteCount; x += 32)
            {
                sum = _mm256_add_epi64(
                    sum, _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x)),
                                         _mm256_setzero_si256()));
            }
            for (; x < rowByteCount; ++x)
            {
                tail += row[x];
            }
        }
    }
    alignas(32) std::array<uint64_t, 4> lanes{};
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.data()), sum);
    return tail + lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

// The second thread: one picture at a time, as the reader's converter takes them.
class Worker
{
public:
    Worker(bool write, bool read) : _write(write), _read(read), _thread([this] { _run(); }) {}

    ~Worker()
    {
        {
            std::unique_lock<std::mutex> lock(_mutex);
            _cv.wait(lock, [this] { return !_busy; });
            _stop = true;
        }
        _cv.notify_all();
        _thread.join();
        av_frame_free(&_picture);
    }

    // Waits for the picture before, then takes this one's reference.
    void hand(AVFrame* picture)
    {
        {
            std::unique_lock<std::mutex> lock(_mutex);
            _cv.wait(lock, [this] { return !_busy; });
            av_frame_move_ref(_picture, picture);
            _busy = true;
        }
        _cv.notify_all();
    }

    uint64_t getChecksum() const { return _checksum; }

private:
    void _run()
    {
        size_t next = 0;
        while (true)
        {
            {
                std::unique_lock<std::mutex> lock(_mutex);
                _cv.wait(lock, [this] { return _busy || _stop; });
                if (!_busy)
                {
                    return;
                }
            }
            if (_read)
            {
                _checksum += readPicture(*_picture);
            }
            if (_write)
            {
                const size_t byteCount = static_cast<size_t>(_picture->width) * _picture->height * 4;
                auto& buffer = _images[next];
                next = (next + 1) % _images.size();
                if (!buffer.second || buffer.first != byteCount)
                {
                    buffer = {byteCount, AV::Image::allocateBuffer(byteCount)};
                }
                writeImage(buffer.second.get(), byteCount);
            }
            av_frame_unref(_picture);
            {
                std::lock_guard<std::mutex> lock(_mutex);
                _busy = false;
            }
            _cv.notify_all();
        }
    }

    const bool _write;
    const bool _read;
    AVFrame* _picture = av_frame_alloc();
    std::array<std::pair<size_t, AV::Image::Buffer>, 4> _images;
    uint64_t _checksum = 0;
    std::mutex _mutex;
    std::condition_variable _cv;
    bool _busy = false;
    bool _stop = false;
    std::thread _thread;
};

int fail(const std::string& what, int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof(text));
    std::cerr << what << ": " << text << std::endl;
    return 1;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: zylAVDecodeFloorBench <movie> [--write 1] [--read 1]" << std::endl;
        return 1;
    }
    bool write = false;
    bool read = false;
    for (int i = 2; i + 1 < argc; i += 2)
    {
        const std::string option = argv[i];
        const bool value = std::strtoull(argv[i + 1], nullptr, 10) != 0;
        if ("--write" == option)
        {
            write = value;
        }
        else if ("--read" == option)
        {
            read = value;
        }
    }

    AVFormatContext* format = nullptr;
    int r = avformat_open_input(&format, argv[1], nullptr, nullptr);
    if (r < 0)
    {
        return fail(argv[1], r);
    }
    r = avformat_find_stream_info(format, nullptr);
    const int stream = r < 0 ? r : av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0)
    {
        avformat_close_input(&format);
        return fail(argv[1], stream);
    }
    const AVCodecParameters* parameters = format->streams[stream]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    AVCodecContext* decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    r = !decoder ? AVERROR_DECODER_NOT_FOUND : avcodec_parameters_to_context(decoder, parameters);
    if (r >= 0)
    {
        // ffmpeg's defaults: as many threads as the decoder takes for the cores it may run on.
        decoder->thread_count = 0;
        decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        decoder->pkt_timebase = format->streams[stream]->time_base;
        r = avcodec_open2(decoder, codec, nullptr);
    }
    if (r < 0)
    {
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
        return fail(argv[1], r);
    }

    AVPacket* packet = av_packet_alloc();
    AVFrame* picture = av_frame_alloc();
    size_t frames = 0;
    const double startCPU = AV::Bench::getProcessUsage().cpu;
    const auto start = std::chrono::steady_clock::now();
    uint64_t checksum = 0;
    {
        Worker worker(write, read);
        bool draining = false;
        while (r >= 0)
        {
            if (!draining)
            {
                // Only the file's end drains the decoder; a read that fails ends the run with
                // its error, which a short count of frames alone would hide.
                r = av_read_frame(format, packet);
                if (AVERROR_EOF == r)
                {
                    draining = true;
                    r = avcodec_send_packet(decoder, nullptr);
                }
                else if (r >= 0)
                {
                    if (packet->stream_index == stream)
                    {
                        r = avcodec_send_packet(decoder, packet);
                    }
                    av_packet_unref(packet);
                }
            }
            while (r >= 0)
            {
                r = avcodec_receive_frame(decoder, picture);
                if (r >= 0)
                {
                    ++frames;
                    worker.hand(picture);
                }
            }
            if (AVERROR(EAGAIN) == r && !draining)
            {
                r = 0;
            }
        }
        checksum = worker.getChecksum();
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    const double cpu = AV::Bench::getProcessUsage().cpu - startCPU;
    av_frame_free(&picture);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    if (r != AVERROR_EOF)
    {
        return fail(argv[1], r);
    }
    std::cout << frames << " frames, " << seconds.count() << " s, "
              << (seconds.count() > 0.0 ? frames / seconds.count() : 0.0) << " fps, " << cpu << " s CPU"
              << (read ? ", checksum " + std::to_string(checksum) : std::string()) << std::endl;
    return frames > 0 ? 0 : 1;
}
