#include <zylAV/IO/OpenEXR/OpenEXRLibrary.h>

#include <zylCore/FileSystem.h>
#include <zylCore/StringFormat.h>

namespace zyl
{
    namespace AV
    {
        namespace IO
        {
            namespace OpenEXR
            {
                void throwLibraryError(const std::string& fileName, const std::exception& error)
                {
                    throw Core::FileSystem::Error(
                        Core::String::Format("{0}: {1}").arg(fileName).arg(error.what()));
                }
            } // namespace OpenEXR
        }     // namespace IO
    }         // namespace AV
} // namespace zyl
