// The font service: FreeType on a worker thread, answering requests from any thread.
#pragma once

#include <zylAV/Font/Glyph.h>

#include <zylCore/BBox.h>
#include <zylCore/ISystem.h>
#include <zylCore/MapObserver.h>

#include <glm/vec2.hpp>

#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct FT_FaceRec_;

namespace zyl::AV::Font
{
//! Loads every font of the resource Fonts folder when its worker starts,
//! renders glyphs for sub-pixel text, reports metrics, measures text and
//! breaks it into lines. Requests return at once with a future; the worker
//! serves them in batches, each kind in the order queued. Every request of a
//! living system gets a value, zero or empty when it cannot be served; one
//! still queued when the system is destroyed reports a broken promise.
//!
//! Rendered glyphs stay in a least-recently-used cache of 10000 entries.
//! The published family and face names are refreshed every 100 ms on the
//! main thread.
class System : public Core::ISystem
{
    System(const System&) = delete;
    System& operator=(const System&) = delete;

protected:
    void _init(const std::shared_ptr<Core::Context>&);
    System();

public:
    ~System() override;

    static std::shared_ptr<System> create(const std::shared_ptr<Core::Context>&);

    //! Family id to family name.
    std::shared_ptr<Core::IMapSubject<uint16_t, std::string>> observeFontNames() const;
    //! Family id to face id to face name.
    std::shared_ptr<Core::IMapSubject<uint16_t, std::map<uint16_t, std::string>>> observeFontFaces() const;

    size_t getGlyphCacheSize() const;
    float getGlyphCachePercentage() const;

    std::future<Metrics> getMetrics(const Info&);

    //! The width of the widest line and the height of all lines of UTF-8 text.
    std::future<glm::vec2> measure(const std::string&, const Info&);

    //! One box per character: from its pen position across its advance, one
    //! line height tall, on its line.
    std::future<std::vector<Core::BBox::tBBox2<float>>> measureGlyphs(const std::string&, const Info&);

    //! One glyph per character; an entry is empty where FreeType failed.
    std::future<std::vector<std::shared_ptr<Glyph>>> getGlyphs(const std::string&, const Info&);

    //! Breaks at blanks (space, tab) and line breaks (line feed, carriage
    //! return) so that lines stay below the maximum width where they can.
    std::future<std::vector<TextLine>> textLines(const std::string&, uint16_t maxLineWidth, const Info&);

    //! Renders the glyphs into the cache ahead of use.
    void cacheGlyphs(const std::string&, const Info&);

private:
    void _run();
    void _initFreeType();
    void _delFreeType();
    void _handleMetricsRequests();
    void _handleMeasureRequests();
    void _handleMeasureGlyphsRequests();
    void _handleGlyphsRequests();
    void _handleTextLinesRequests();
    void _publishNames();
    void _logStatistics();
    std::string _conversionMessage(const std::string& text, const std::string& reason) const;
    //! Prepares a text request, logging why when it cannot be served.
    bool _getText(const std::string& text, const Info&, std::u32string& utf32, FT_FaceRec_*& face);

    struct Private;
    std::unique_ptr<Private> _p;
};
} // namespace zyl::AV::Font
