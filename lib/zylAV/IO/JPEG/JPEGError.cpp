#include <zylAV/IO/JPEG/JPEGError.h>

#include <algorithm>

namespace zyl::AV::IO::JPEG
{
namespace
{
// Progressive files of ordinary encoders have about ten scans.
const int scanCountMax = 500;

JPEGErrorStruct* getError(j_common_ptr cinfo)
{
    return reinterpret_cast<JPEGErrorStruct*>(cinfo->err);
}

// No exception may leave a hook through the library. The library repeats a warning as often as
// the damage it reports comes up again (once for every read past the end of a file, say), so a
// warning is kept once, where it first came; the error that ends a call always comes last.
void addMessage(j_common_ptr cinfo, bool warning) noexcept
{
    try
    {
        char buffer[JMSG_LENGTH_MAX] = {};
        cinfo->err->format_message(cinfo, buffer);
        auto& messages = getError(cinfo)->messages;
        if (!warning || std::find(messages.begin(), messages.end(), buffer) == messages.end())
        {
            messages.push_back(buffer);
        }
    }
    catch (...)
    {
    }
}

void scanLimit(j_common_ptr cinfo)
{
    if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > scanCountMax)
        longjmp(getError(cinfo)->jump, 1);
}
} // namespace

jpeg_error_mgr* initError(JPEGErrorStruct& error)
{
    jpeg_error_mgr* out = jpeg_std_error(&error.pub);
    error.pub.error_exit = zylJPEGError;
    error.pub.emit_message = zylJPEGWarning;
    return out;
}

void initScanLimit(j_decompress_ptr jpeg, jpeg_progress_mgr& progress)
{
    progress.progress_monitor = scanLimit;
    jpeg->progress = &progress;
}
} // namespace zyl::AV::IO::JPEG

extern "C"
{
    void zylJPEGError(j_common_ptr cinfo)
    {
        zyl::AV::IO::JPEG::addMessage(cinfo, false);
        longjmp(zyl::AV::IO::JPEG::getError(cinfo)->jump, 1);
    }

    void zylJPEGWarning(j_common_ptr cinfo, int msgLevel)
    {
        if (msgLevel <= 0)
            zyl::AV::IO::JPEG::addMessage(cinfo, true);
    }
}
