#include <zylAV/IO/OpenEXR/OpenEXRLibrary.h>

#include <zylCore/FileSystem.h>
#include <zylCore/StringFormat.h>

namespace zyl::AV::IO::OpenEXR
{
void throwLibraryError(const std::string& fileName, const std::exception& error)
{
    throw Core::FileSystem::Error(Core::String::Format("{0}: {1}").arg(fileName).arg(error.what()));
}

void setDwaCompressionLevel(Imf::Header& header, float value)
{
#if OPENEXR_VERSION_MAJOR > 3 || (OPENEXR_VERSION_MAJOR == 3 && OPENEXR_VERSION_MINOR >= 1)
    // A setting of the header that the compressor reads; it is not stored in the file.
    header.dwaCompressionLevel() = value;
#else
    // Read by the compressor from the header's attribute, which is stored in the file.
    Imf::addDwaCompressionLevel(header, value);
#endif
}

bool isDecodedByTheCore(exr_compression_t compression)
{
    // The C core of OpenEXR 3.1 cannot decode DWA chunks. Its B44 decoder gives other pixels
    // than the C++ interface for chunks that end in partial blocks (a last chunk of one or two
    // rows, a last tile one pixel wide, any chunk of 32-bit channels), without an error, and
    // does not check that a chunk's size fits its blocks, so B44 goes through the C++ interface.
    // PIZ chunks are decoded by our own decoder in the core's pipeline, quicker than either
    // library's.
    switch (compression)
    {
    case EXR_COMPRESSION_DWAA:
    case EXR_COMPRESSION_DWAB:
    case EXR_COMPRESSION_B44:
    case EXR_COMPRESSION_B44A:
        return false;
    default:
        return true;
    }
}
} // namespace zyl::AV::IO::OpenEXR
