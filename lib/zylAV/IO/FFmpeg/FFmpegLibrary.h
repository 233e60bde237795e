// FFmpeg's libraries, opened on first use. Linked to the program they made it load and relocate
// more than a hundred libraries at every start (a third of its start-up), whether it ever read a
// movie or not.
#pragma once

// Gives the reader one table of function pointers through which it calls FFmpeg, so that the
// program needs none of these libraries at link time. The headers below supply types, constants
// and version macros; the functions themselves are looked up by name while the program runs. A
// single list of library and function pairs is expanded twice, here into the table's members and
// in load() into the lookups that fill them. Callers go through getLibrary(), which runs load()
// once and then hands out the same static table, unchanged from then on. setLogSystem() is
// independent of that and may be called before or after it.
extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/buffer.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace zyl
{
namespace Core
{
// A forward declaration is enough here, since only a reference to a weak pointer to it is named;
// the source file, which calls log(), includes the full header. The pointer is weak because
// FFmpeg's callback stays installed for the rest of the process and must not keep the log alive.
// For each message the callback locks it into a shared pointer under the mutex that setLogSystem()
// also takes, so the log cannot end halfway through a write, and a message that finds it expired
// is dropped.
class LogSystem;
}

namespace AV::IO::FFmpeg
{
// Every FFmpeg function the reader calls, with the library that holds it.
#define ZYL_FFMPEG_FUNCTIONS(X)                                                                              \
    X(avutil, av_buffer_create)                                                                              \
    X(avutil, av_dict_free)                                                                                  \
    X(avutil, av_dict_get)                                                                                   \
    X(avutil, av_dict_set)                                                                                   \
    X(avutil, av_display_rotation_get)                                                                       \
    X(avutil, av_frame_alloc)                                                                                \
    X(avutil, av_frame_free)                                                                                 \
    X(avutil, av_frame_get_buffer)                                                                           \
    X(avutil, av_frame_ref)                                                                                  \
    X(avutil, av_frame_unref)                                                                                \
    X(avutil, av_get_bytes_per_sample)                                                                       \
    X(avutil, av_log_get_level)                                                                              \
    X(avutil, av_log_set_callback)                                                                           \
    X(avutil, av_log_set_level)                                                                              \
    X(avutil, av_opt_set_int)                                                                                \
    X(avutil, av_parse_time)                                                                                 \
    X(avutil, av_rescale_q)                                                                                  \
    X(avutil, av_rescale_q_rnd)                                                                              \
    X(avutil, av_sample_fmt_is_planar)                                                                       \
    X(avutil, av_strerror)                                                                                   \
    X(swresample, swr_alloc)                                                                                 \
    X(swresample, swr_convert_frame)                                                                         \
    X(swresample, swr_free)                                                                                  \
    X(swscale, sws_alloc_context)                                                                            \
    X(swscale, sws_freeContext)                                                                              \
    X(swscale, sws_getCoefficients)                                                                          \
    X(swscale, sws_getColorspaceDetails)                                                                     \
    X(swscale, sws_init_context)                                                                             \
    X(swscale, sws_isSupportedInput)                                                                         \
    X(swscale, sws_scale_frame)                                                                              \
    X(swscale, sws_setColorspaceDetails)                                                                     \
    X(avcodec, av_packet_alloc)                                                                              \
    X(avcodec, av_packet_free)                                                                               \
    X(avcodec, av_packet_move_ref)                                                                           \
    X(avcodec, av_packet_unref)                                                                              \
    X(avcodec, avcodec_alloc_context3)                                                                       \
    X(avcodec, avcodec_close)                                                                                \
    X(avcodec, avcodec_find_decoder)                                                                         \
    X(avcodec, avcodec_flush_buffers)                                                                        \
    X(avcodec, avcodec_free_context)                                                                         \
    X(avcodec, avcodec_open2)                                                                                \
    X(avcodec, avcodec_parameters_alloc)                                                                     \
    X(avcodec, avcodec_parameters_copy)                                                                      \
    X(avcodec, avcodec_parameters_free)                                                                      \
    X(avcodec, avcodec_parameters_to_context)                                                                \
    X(avcodec, avcodec_receive_frame)                                                                        \
    X(avcodec, avcodec_send_packet)                                                                          \
    X(avformat, av_demuxer_iterate)                                                                          \
    X(avformat, av_dump_format)                                                                              \
    X(avformat, av_read_frame)                                                                               \
    X(avformat, av_seek_frame)                                                                               \
    X(avformat, av_stream_get_side_data)                                                                     \
    X(avformat, avformat_alloc_context)                                                                      \
    X(avformat, avformat_close_input)                                                                        \
    X(avformat, avformat_find_stream_info)                                                                   \
    X(avformat, avformat_index_get_entries_count)                                                            \
    X(avformat, avformat_index_get_entry)                                                                    \
    X(avformat, avformat_open_input)                                                                         \
    X(avformat, avio_size)

//! The entry points, each of the type of the declaration in FFmpeg's headers.
struct Library
{
// Takes each pointer's type from FFmpeg's own declaration, so a changed signature shows up as a
// compile error at the call instead of a bad call. The operand of decltype is not evaluated, so
// naming the function there leaves no symbol for the linker to find. The leading :: picks the
// global function, not the member of the same name being declared. For example, X(avutil,
// av_frame_alloc) becomes decltype(&::av_frame_alloc) av_frame_alloc = nullptr. The library
// argument goes unused here, but in load() it names the local variable that holds the opened
// library, so the two spellings must match.
#define ZYL_FFMPEG_POINTER(library, name) decltype(&::name) name = nullptr;
    // To call another FFmpeg function, add a row to the list: it yields both the member here and
    // its lookup in load(). The row needs a declaration in one of the headers included above, and
    // the library it names has to export the function. One name that cannot be found makes the
    // whole load throw, even if that function would seldom be called. The members start out null,
    // but load() fills a local table and returns it only once every lookup has succeeded, so
    // callers of getLibrary() need not test a pointer before using it.
    ZYL_FFMPEG_FUNCTIONS(ZYL_FFMPEG_POINTER)
#undef ZYL_FFMPEG_POINTER
};

//! Opens the libraries of the FFmpeg release the program was built against on the first
//! call, and then routes FFmpeg's messages of level error and worse into the log of the
//! last plugin created. Throws std::runtime_error when a library or an entry point is
//! missing (on every call).
const Library& getLibrary();

//! Where FFmpeg's messages go; the log system may end before the libraries do.
void setLogSystem(const std::weak_ptr<Core::LogSystem>&);
} // namespace AV::IO::FFmpeg
} // namespace zyl
