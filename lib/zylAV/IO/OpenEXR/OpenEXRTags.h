// The standard attributes of an OpenEXR header as image tags and a speed.
#pragma once

#include <zylAV/IO/OpenEXR/OpenEXRLibrary.h>

#include <zylAV/Image/Tags.h>

#include <zylCore/Speed.h>

namespace zyl::AV::IO::OpenEXR
{
//! Sets a tag for every standard attribute the header holds (the owner as "Creator");
//! a frame rate replaces the speed, which is otherwise left as it is.
void readTags(const Imf::Header&, Tags&, Core::Time::Speed&);

//! Adds an attribute for every tag present (the owner from "Owner", else "Creator") and always the
//! frame rate. A number that does not parse throws std::invalid_argument (out of range:
//! std::out_of_range), a bad key code or timecode std::invalid_argument
//! "error_cannot_parse_the_value"; the attributes added before stay.
void writeTags(const Tags&, const Core::Time::Speed&, Imf::Header&);
} // namespace zyl::AV::IO::OpenEXR
