// The DPX reader.
#pragma once

#include <zylAV/IO/DPX/DPX.h>
#include <zylAV/IO/DPX/DPXHeader.h>

#include <zylAV/IO/Cineon/CineonRead.h>

namespace zyl::AV::IO::DPX
{
//! Reads DPX files of one image element.
using Read = Cineon::HeaderRead<Options, pluginName, Header, read>;
} // namespace zyl::AV::IO::DPX
