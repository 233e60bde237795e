#include <zylAV/IO/OpenEXR/OpenEXRChunkRead.h>

#include <zylAV/IO/OpenEXR/OpenEXRLibrary.h>
#include <zylAV/IO/OpenEXR/OpenEXRPiz.h>
#include <zylAV/IO/OpenEXR/OpenEXRZipBytes.h>

#include <OpenEXR/IlmThreadPool.h>

#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace zyl::AV::IO::OpenEXR
{
namespace
{
// The library reports its errors through a callback of the context; the last one of
// this thread is kept for the caller's reason.
thread_local std::string lastMessage;

void keepMessage(exr_const_context_t, exr_result_t code, const char* message)
{
    lastMessage = message ? message : exr_get_default_error_message(code);
}

std::string getMessage(exr_result_t code)
{
    return lastMessage.empty() ? exr_get_default_error_message(code) : lastMessage;
}

struct Context
{
    Context() = default;
    ~Context()
    {
        if (context)
            exr_finish(&context);
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    exr_context_t context = nullptr;
};

int64_t divideUp(int64_t value, int64_t divisor)
{
    return (value + divisor - 1) / divisor;
}

// What every worker reads and what they share.
struct Job
{
    exr_const_context_t context = nullptr;
    const ChunkTarget* target = nullptr;
    uint64_t fileSize = 0;
    bool inflate = false; //!< ZIP and ZIPS, which libdeflate inflates.
    bool piz = false;
    Core::BBox::tBBox2<int> dataWindow;
    Core::BBox::tBBox2<int> intersection;

    // Scanlines: the rows of a chunk. Tiles: the tile size and the tiles of a row.
    bool tiled = false;
    int32_t rowsPerChunk = 1;
    int32_t tileWidth = 1;
    int32_t tileHeight = 1;
    int64_t tilesX = 1;
    int64_t chunkCount = 0;

    std::atomic<int64_t> next{0};
    std::atomic<bool> failed{false};
    std::atomic<bool> damaged{false};
    // The pool hands tasks out and counts them back through the library's own
    // primitives, which the thread sanitizer does not see; the helpers' start and end
    // are also passed through this lock, so that their accesses are ordered with the
    // caller's set-up and with its return.
    std::mutex mutex;
    std::condition_variable finished;
    int64_t helpersRunning = 0;
    std::string error;

    void fail(const std::string& value)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!failed.exchange(true))
            error = value;
    }
};

// One thread's decoding: the library's pipeline with its buffers, reused from one
// chunk to the next, and the inflater.
struct Worker
{
    explicit Worker(Job& job) : job(job) {}
    ~Worker()
    {
        if (initialised)
            exr_decoding_destroy(job.context, &decode);
        if (inflater)
            libdeflate_free_decompressor(inflater);
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    Job& job;
    exr_decode_pipeline_t decode = {}; // The library's empty pipeline, every field zero.
    bool initialised = false;
    libdeflate_decompressor* inflater = nullptr;
    std::vector<uint8_t> inflated;
    std::vector<uint8_t> outside; //!< A chunk that reaches beyond the display window.
    std::vector<PizChannel> pizChannels;
    int64_t firstRow = 0; //!< The chunk's first row in the file's coordinates.
};

// Data that would not compress is stored as it is. True when the chunk is such, or can be
// nothing, with what came of it.
bool isStored(exr_decode_pipeline_t* decode, exr_result_t& result)
{
    const uint64_t packedSize = decode->chunk.packed_size;
    const uint64_t size = decode->chunk.unpacked_size;
    result = EXR_ERR_SUCCESS;
    if (packedSize >= size)
    {
        if (packedSize != size)
            result = EXR_ERR_CORRUPT_CHUNK;
        else if (decode->unpacked_buffer != decode->packed_buffer)
            std::memcpy(decode->unpacked_buffer, decode->packed_buffer, size);
        return true;
    }
    if (!decode->unpacked_buffer || decode->unpacked_alloc_size < size || !decode->packed_buffer)
    {
        result = EXR_ERR_CORRUPT_CHUNK;
        return true;
    }
    return false;
}

// The decompress step of the pipeline for ZIP and ZIPS: zlib's stream, then the
// format's byte predictor and the interleaving of the two halves of the data, in one pass.
exr_result_t inflateChunk(exr_decode_pipeline_t* decode)
{
    exr_result_t result = EXR_ERR_SUCCESS;
    if (isStored(decode, result))
        return result;
    const uint64_t packedSize = decode->chunk.packed_size;
    const uint64_t size = decode->chunk.unpacked_size;
    Worker& worker = *static_cast<Worker*>(decode->decoding_user_data);
    if (!worker.inflater)
    {
        worker.inflater = libdeflate_alloc_decompressor();
        if (!worker.inflater)
            return EXR_ERR_OUT_OF_MEMORY;
    }
    if (worker.inflated.size() < size)
        worker.inflated.resize(size);
    uint8_t* t = worker.inflated.data();
    // Without a count of the bytes it made, the stream must fill the chunk exactly.
    if (libdeflate_zlib_decompress(worker.inflater, decode->packed_buffer, packedSize, t, size, nullptr) !=
        LIBDEFLATE_SUCCESS)
        return EXR_ERR_CORRUPT_CHUNK;
    restoreZipBytes(t, size, static_cast<uint8_t*>(decode->unpacked_buffer));
    return EXR_ERR_SUCCESS;
}

// Each thread keeps its PIZ decoder from one read to the next: its tables and a chunk's values,
// 1 to 3 MB, would otherwise be new pages, faulted in and cleared, for every frame.
PizDecoder& getPizDecoder()
{
    thread_local PizDecoder decoder;
    return decoder;
}

// The decompress step of the pipeline for PIZ, into the chunk's uncompressed layout.
exr_result_t decodePizChunk(exr_decode_pipeline_t* decode)
{
    exr_result_t result = EXR_ERR_SUCCESS;
    if (isStored(decode, result))
        return result;
    Worker& worker = *static_cast<Worker*>(decode->decoding_user_data);
    worker.pizChannels.resize(size_t(std::max<int16_t>(decode->channel_count, 0)));
    for (int16_t c = 0; c < decode->channel_count; ++c)
    {
        const exr_coding_channel_info_t& channel = decode->channels[c];
        PizChannel& to = worker.pizChannels[size_t(c)];
        to.width = channel.width;
        to.height = channel.height;
        to.words = channel.bytes_per_element / 2;
        to.ySampling = channel.y_samples;
    }
    return getPizDecoder().decode(static_cast<const uint8_t*>(decode->packed_buffer),
                                  decode->chunk.packed_size, worker.pizChannels,
                                  static_cast<int32_t>(worker.firstRow), decode->chunk.height,
                                  static_cast<uint8_t*>(decode->unpacked_buffer), decode->chunk.unpacked_size)
               ? EXR_ERR_SUCCESS
               : EXR_ERR_CORRUPT_CHUNK;
}

bool decodeChunk(Worker& worker, int64_t index)
{
    Job& job = worker.job;
    const ChunkTarget& target = *job.target;
    exr_chunk_info_t chunk;
    exr_result_t result = EXR_ERR_SUCCESS;
    if (job.tiled)
    {
        result = exr_read_tile_chunk_info(job.context, 0, static_cast<int>(index % job.tilesX),
                                          static_cast<int>(index / job.tilesX), 0, 0, &chunk);
    }
    else
    {
        result = exr_read_scanline_chunk_info(
            job.context, 0, static_cast<int>(job.dataWindow.min.y + index * job.rowsPerChunk), &chunk);
    }
    // The library checks the table of chunks against the file; its sizes are checked
    // here once more before it allocates and reads what they claim.
    if (EXR_ERR_SUCCESS == result &&
        (chunk.packed_size > job.fileSize || chunk.data_offset > job.fileSize - chunk.packed_size))
    {
        lastMessage = "chunk beyond the end of the file";
        result = EXR_ERR_CORRUPT_CHUNK;
    }
    if (EXR_ERR_SUCCESS == result)
    {
        result = worker.initialised ? exr_decoding_update(job.context, 0, &chunk, &worker.decode)
                                    : exr_decoding_initialize(job.context, 0, &chunk, &worker.decode);
        worker.initialised = true;
    }
    if (result != EXR_ERR_SUCCESS)
    {
        job.fail(getMessage(result));
        return false;
    }

    // The chunk's pixels, in the file's coordinates; the channels of the target have no
    // subsampling, so their sample counts are the chunk's size.
    exr_decode_pipeline_t& decode = worker.decode;
    int32_t width = -1;
    int32_t height = -1;
    for (int16_t c = 0; c < decode.channel_count; ++c)
    {
        exr_coding_channel_info_t& channel = decode.channels[c];
        channel.decode_to_ptr = nullptr;
        const auto i = std::find(target.channels.begin(), target.channels.end(), channel.channel_name);
        if (i == target.channels.end())
            continue;
        if ((width >= 0 && (channel.width != width || channel.height != height)) || channel.width < 0 ||
            channel.height < 0 || size_t(channel.bytes_per_element) != target.channelBytes)
        {
            job.fail("channels of different sizes");
            return false;
        }
        width = channel.width;
        height = channel.height;
    }
    // The library gives a tile's place as its column and row.
    const int64_t x0 = job.tiled ? job.dataWindow.min.x + int64_t(index % job.tilesX) * job.tileWidth
                                 : int64_t(chunk.start_x);
    const int64_t y0 = job.tiled ? job.dataWindow.min.y + int64_t(index / job.tilesX) * job.tileHeight
                                 : int64_t(chunk.start_y);
    const auto& display = target.displayWindow;
    const auto& intersection = job.intersection;
    const int64_t ix0 = std::max<int64_t>(x0, intersection.min.x);
    const int64_t ix1 = std::min<int64_t>(x0 + width - 1, intersection.max.x);
    const int64_t iy0 = std::max<int64_t>(y0, intersection.min.y);
    const int64_t iy1 = std::min<int64_t>(y0 + height - 1, intersection.max.y);
    if (width <= 0 || height <= 0 || ix0 > ix1 || iy0 > iy1)
    {
        // Nothing of it is shown.
        return true;
    }
    const bool inside = x0 == ix0 && y0 == iy0 && x0 + width - 1 == ix1 && y0 + height - 1 == iy1;
    uint8_t* base = nullptr;
    size_t lineBytes = 0;
    if (inside)
    {
        base = target.data + size_t(y0 - display.min.y) * target.rowBytes +
               size_t(x0 - display.min.x) * target.pixelBytes;
        lineBytes = target.rowBytes;
    }
    else
    {
        lineBytes = size_t(width) * target.pixelBytes;
        worker.outside.resize(lineBytes * size_t(height));
        base = worker.outside.data();
    }
    for (int16_t c = 0; c < decode.channel_count; ++c)
    {
        exr_coding_channel_info_t& channel = decode.channels[c];
        const auto i = std::find(target.channels.begin(), target.channels.end(), channel.channel_name);
        if (i == target.channels.end())
            continue;
        channel.decode_to_ptr = base + size_t(i - target.channels.begin()) * target.channelBytes;
        channel.user_pixel_stride = static_cast<int32_t>(target.pixelBytes);
        channel.user_line_stride = static_cast<int32_t>(lineBytes);
        channel.user_bytes_per_element = channel.bytes_per_element;
        channel.user_data_type = channel.data_type;
    }
    result = exr_decoding_choose_default_routines(job.context, 0, &decode);
    if (EXR_ERR_SUCCESS == result)
    {
        if (job.inflate)
            decode.decompress_fn = inflateChunk;
        else if (job.piz)
            decode.decompress_fn = decodePizChunk;
        worker.firstRow = y0;
        decode.decoding_user_data = &worker;
        result = exr_decoding_run(job.context, 0, &decode);
        if (EXR_ERR_CORRUPT_CHUNK == result)
            job.damaged = true;
    }
    if (result != EXR_ERR_SUCCESS)
    {
        job.fail(getMessage(result));
        return false;
    }
    if (!inside)
    {
        const size_t count = size_t(ix1 - ix0 + 1) * target.pixelBytes;
        for (int64_t y = iy0; y <= iy1; ++y)
        {
            std::memcpy(target.data + size_t(y - display.min.y) * target.rowBytes +
                            size_t(ix0 - display.min.x) * target.pixelBytes,
                        worker.outside.data() + size_t(y - y0) * lineBytes +
                            size_t(ix0 - x0) * target.pixelBytes,
                        count);
        }
    }
    return true;
}

void work(Job& job)
{
    lastMessage.clear();
    try
    {
        Worker worker(job);
        while (!job.failed)
        {
            const int64_t index = job.next++;
            if (index >= job.chunkCount || !decodeChunk(worker, index))
                break;
        }
    }
    catch (const std::exception& e)
    {
        job.fail(e.what());
    }
}

class ChunkTask : public IlmThread::Task
{
public:
    ChunkTask(IlmThread::TaskGroup* group, Job& job) : IlmThread::Task(group), _job(job) {}

    void execute() override
    {
        {
            std::lock_guard<std::mutex> lock(_job.mutex);
        }
        work(_job);
        std::lock_guard<std::mutex> lock(_job.mutex);
        --_job.helpersRunning;
        _job.finished.notify_all();
    }

private:
    Job& _job;
};

ChunkResult fail(std::string& error, const std::string& value)
{
    error = value;
    return ChunkResult::Refused;
}
} // namespace

ChunkResult readChunks(const std::string& fileName, const ChunkTarget& target, std::string& error)
{
    lastMessage.clear();
    exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
    init.error_handler_fn = keepMessage;
    Context context;
    exr_result_t result = exr_start_read(&context.context, fileName.c_str(), &init);
    if (result != EXR_ERR_SUCCESS)
        return fail(error, getMessage(result));

    Job job;
    job.context = context.context;
    job.target = &target;
    std::error_code sizeError;
    job.fileSize = static_cast<uint64_t>(std::filesystem::file_size(fileName, sizeError));
    exr_storage_t storage = EXR_STORAGE_LAST_TYPE;
    exr_compression_t compression = EXR_COMPRESSION_NONE;
    exr_attr_box2i_t window = {};
    if (sizeError || exr_get_storage(job.context, 0, &storage) != EXR_ERR_SUCCESS ||
        exr_get_compression(job.context, 0, &compression) != EXR_ERR_SUCCESS ||
        exr_get_data_window(job.context, 0, &window) != EXR_ERR_SUCCESS)
        return fail(error, getMessage(EXR_ERR_FILE_BAD_HEADER));
    // The library's record is packed: its fields are taken by value.
    job.dataWindow = Core::BBox::tBBox2<int>(glm::ivec2(window.min.x, window.min.y),
                                             glm::ivec2(window.max.x, window.max.y));
    if (storage != EXR_STORAGE_SCANLINE && storage != EXR_STORAGE_TILED)
        return fail(error, "not a flat image");
    job.inflate = EXR_COMPRESSION_ZIP == compression || EXR_COMPRESSION_ZIPS == compression;
    job.piz = EXR_COMPRESSION_PIZ == compression;
    const exr_attr_chlist_t* channels = nullptr;
    if (exr_get_channels(job.context, 0, &channels) != EXR_ERR_SUCCESS || !channels)
        return fail(error, getMessage(EXR_ERR_FILE_BAD_HEADER));

    if (!isDecodedByTheCore(compression))
        return fail(error, "compression left to the C++ interface");

    // Every channel of the target must be there, whole and of the target's size.
    for (const auto& name : target.channels)
    {
        const exr_attr_chlist_entry_t* found = nullptr;
        for (int i = 0; i < channels->num_channels; ++i)
            if (name == channels->entries[i].name.str)
                found = channels->entries + i;
        if (!found || found->x_sampling != 1 || found->y_sampling != 1 ||
            (EXR_PIXEL_HALF == found->pixel_type ? 2U : 4U) != target.channelBytes)
            return fail(error, "channel " + name + " cannot be read into the image");
    }

    const auto& display = target.displayWindow;
    const auto& data = job.dataWindow;
    job.intersection.min =
        glm::ivec2(std::max(display.min.x, data.min.x), std::max(display.min.y, data.min.y));
    job.intersection.max =
        glm::ivec2(std::min(display.max.x, data.max.x), std::min(display.max.y, data.max.y));
    const int64_t rows = int64_t(display.max.y) - display.min.y + 1;
    if (display.min.x != data.min.x || display.min.y != data.min.y || display.max.x != data.max.x ||
        display.max.y != data.max.y)
        std::memset(target.data, 0, size_t(rows) * target.rowBytes);
    if (job.intersection.min.x > job.intersection.max.x || job.intersection.min.y > job.intersection.max.y)
        return ChunkResult::Read;

    int32_t chunkCount = 0;
    if (exr_get_chunk_count(job.context, 0, &chunkCount) != EXR_ERR_SUCCESS || chunkCount < 1)
        return fail(error, getMessage(EXR_ERR_FILE_BAD_HEADER));
    const int64_t height = int64_t(data.max.y) - data.min.y + 1;
    if (EXR_STORAGE_TILED == storage)
    {
        job.tiled = true;
        int32_t levelWidth = 0;
        int32_t levelHeight = 0;
        if (exr_get_tile_sizes(job.context, 0, 0, 0, &job.tileWidth, &job.tileHeight) != EXR_ERR_SUCCESS ||
            exr_get_level_sizes(job.context, 0, 0, 0, &levelWidth, &levelHeight) != EXR_ERR_SUCCESS ||
            job.tileWidth < 1 || job.tileHeight < 1 || levelWidth < 1 || levelHeight < 1)
            return fail(error, getMessage(EXR_ERR_FILE_BAD_HEADER));
        job.tilesX = divideUp(levelWidth, job.tileWidth);
        job.chunkCount = job.tilesX * divideUp(levelHeight, job.tileHeight);
    }
    else
    {
        if (exr_get_scanlines_per_chunk(job.context, 0, &job.rowsPerChunk) != EXR_ERR_SUCCESS ||
            job.rowsPerChunk < 1)
            return fail(error, getMessage(EXR_ERR_FILE_BAD_HEADER));
        job.chunkCount = divideUp(height, job.rowsPerChunk);
    }
    // The first level's tiles come first in the table; a table shorter than them is damaged.
    if (job.chunkCount > chunkCount)
        return fail(error, getMessage(EXR_ERR_FILE_BAD_HEADER));

    {
        // The pool's threads and this one take chunks in turn until none is left.
        IlmThread::TaskGroup group;
        const int64_t helpers =
            std::min<int64_t>(IlmThread::ThreadPool::globalThreadPool().numThreads(), job.chunkCount - 1);
        {
            std::lock_guard<std::mutex> lock(job.mutex);
            job.helpersRunning = helpers;
        }
        for (int64_t i = 0; i < helpers; ++i)
            IlmThread::ThreadPool::addGlobalTask(new ChunkTask(&group, job));
        work(job);
        std::unique_lock<std::mutex> lock(job.mutex);
        job.finished.wait(lock, [&job] { return 0 == job.helpersRunning; });
    }
    if (job.failed)
    {
        fail(error, job.error);
        return job.damaged ? ChunkResult::Damaged : ChunkResult::Refused;
    }
    return ChunkResult::Read;
}
} // namespace zyl::AV::IO::OpenEXR
