// What a font request is for, and the font system's small records.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace zyl::AV::Font
{
//! Names for callers that turn them into ids through the published name
//! maps; the font system itself never looks them up.
inline const std::string familyDefault = "Noto Sans";
inline const std::string faceDefault = "Regular";
inline const std::string familyMono = "Noto Mono";

//! A font setting. Family and face ids are given from 1 as the fonts load.
class Info
{
public:
    Info() = default;
    Info(uint16_t family, uint16_t face, uint16_t size, uint16_t dpi = 96)
        : family(family), face(face), size(size), dpi(dpi)
    {
    }

    uint16_t family = 1;
    uint16_t face = 1;
    //! The pixel height; the width follows it.
    uint16_t size = 0;
    //! Carried with the request only.
    uint16_t dpi = 96;
    //! After the character code, the only part of a glyph-cache key: callers
    //! give different settings different keys, the font system never sets it.
    uint64_t cacheKey = 0;
};

//! In pixels.
struct Metrics
{
    int16_t ascender = 0;
    int16_t descender = 0;
    int16_t lineHeight = 0;
};

//! The key of a rendered glyph.
class GlyphInfo
{
public:
    GlyphInfo() = default;
    GlyphInfo(uint32_t code, const Info& info) : code(code), info(info) {}

    //! A UTF-32 code point.
    uint32_t code = 0;
    Info info;

    //! Orders by code, then by the cache key alone: glyphs that agree in both
    //! are one cache entry whatever their family, face and size.
    bool operator<(const GlyphInfo& other) const
    {
        return code != other.code ? code < other.code : info.cacheKey < other.info.cacheKey;
    }
};

class Error : public std::runtime_error
{
public:
    explicit Error(const std::string&);
};
} // namespace zyl::AV::Font
