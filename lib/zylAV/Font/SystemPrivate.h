// The font system's state, shared by its request side and its FreeType side.
#pragma once

#include <zylAV/Font/System.h>

#include <zylCore/Cache.h>
#include <zylCore/Path.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <utility>

namespace zyl
{
namespace Core::Time
{
class Timer;
} // namespace Core::Time

namespace AV::Font
{
struct MetricsRequest
{
    Info info;
    std::promise<Metrics> promise;
};

struct MeasureRequest
{
    std::string text;
    Info info;
    uint16_t maxLineWidth = 65535;
    std::promise<glm::vec2> promise;
};

struct MeasureGlyphsRequest
{
    std::string text;
    Info info;
    uint16_t maxLineWidth = 65535;
    std::promise<std::vector<Core::BBox::tBBox2<float>>> promise;
};

struct GlyphsRequest
{
    std::string text;
    Info info;
    bool cacheOnly = false;
    std::promise<std::vector<std::shared_ptr<Glyph>>> promise;
};

struct TextLinesRequest
{
    std::string text;
    Info info;
    uint16_t maxLineWidth = 65535;
    std::promise<std::vector<TextLine>> promise;
};

//! UTF-8 to and from UTF-32 up to U+10FFFF; malformed input throws.
struct UTF32Convert
{
    std::u32string fromBytes(const std::string&) const;
    std::string toBytes(const std::u32string&) const;
};

using FaceNames = std::map<uint16_t, std::map<uint16_t, std::string>>;

struct System::Private
{
    FT_Library ftLibrary = nullptr;
    Core::FileSystem::Path fontPath;
    std::map<uint16_t, std::string> fontNames;
    std::shared_ptr<Core::MapSubject<uint16_t, std::string>> fontNamesSubject;
    std::mutex fontNamesMutex;
    std::shared_ptr<Core::Time::Timer> fontNamesTimer;
    FaceNames fontFaces;
    std::shared_ptr<Core::MapSubject<uint16_t, std::map<uint16_t, std::string>>> fontFacesSubject;
    std::map<uint16_t, std::map<uint16_t, FT_Face>> ftFaces;
    std::map<std::string, uint16_t> familyIds;
    std::map<std::pair<uint16_t, std::string>, uint16_t> faceIds;

    std::list<MetricsRequest> metricsQueue;
    std::list<MeasureRequest> measureQueue;
    std::list<MeasureGlyphsRequest> measureGlyphsQueue;
    std::list<GlyphsRequest> glyphsQueue;
    std::list<TextLinesRequest> textLinesQueue;
    std::condition_variable requestCV;
    std::mutex requestMutex;

    std::list<MetricsRequest> metricsRequests;
    std::list<MeasureRequest> measureRequests;
    std::list<MeasureGlyphsRequest> measureGlyphsRequests;
    std::list<GlyphsRequest> glyphsRequests;
    std::list<TextLinesRequest> textLinesRequests;

    UTF32Convert utf32Convert;
    Core::Memory::Cache<GlyphInfo, std::shared_ptr<Glyph>> glyphCache;
    std::atomic<size_t> glyphCacheSize{0};
    std::atomic<float> glyphCachePercentage{0.F};
    std::shared_ptr<Core::Time::Timer> statsTimer;
    std::thread thread;
    std::atomic<bool> running{false};

    //! The loaded face of the family and face ids, or null.
    FT_Face findFace(const Info&) const;

    //! The face at the request's size and the text in UTF-32; false when the
    //! font or size is not available (error left empty) or the text is not
    //! UTF-8 (error set).
    bool getText(const std::string& text, const Info&, std::u32string& utf32, FT_Face& face,
                 std::string& error);

    //! From the cache, else rendered; empty when FreeType fails.
    std::shared_ptr<Glyph> getGlyph(const GlyphInfo&);

    //! Widens size.x to the widest line and sets size.y to the text's height;
    //! boxes, when given, receive one box per character.
    void measure(const std::u32string&, const Info&, FT_Face, uint16_t maxLineWidth, glm::vec2& size,
                 std::vector<Core::BBox::tBBox2<float>>* boxes);

    //! The lines of the text, every glyph made first.
    //! Lines whose UTF-8 cannot be made are left out and reported to the
    //! callback.
    std::vector<TextLine> breakLines(const std::u32string&, const Info&, FT_Face, uint16_t maxLineWidth,
                                     const std::function<void(const std::string&)>& onError);
};
} // namespace AV::Font
} // namespace zyl
