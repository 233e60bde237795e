// The font system's FreeType side, all of it on the worker thread: loading the
// fonts, rendering glyphs, metrics, measuring and line breaking.
#include <zylAV/Font/SystemPrivate.h>

#include <zylAV/Image/Data.h>

#include <zylCore/FileInfo.h>

#include FT_GLYPH_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>

namespace zyl::AV::Font
{
namespace
{
using Box = Core::BBox::tBBox2<float>;

bool isBlank(char32_t c)
{
    return U' ' == c || U'\t' == c;
}

bool isLineBreak(char32_t c)
{
    return U'\n' == c || U'\r' == c;
}

//! The width a glyph adds to a line after the hinting correction against
//! the glyph before it, whose right delta the carry holds.
int hintedWidth(const Glyph& glyph, int32_t& carry)
{
    const int out = glyph.advance + getHintingCorrection(carry, glyph.lsbDelta);
    carry = glyph.rsbDelta;
    return out;
}

//! Measuring counts only glyphs with an image.
int measuredWidth(const std::shared_ptr<Glyph>& glyph, int32_t& carry)
{
    if (glyph && glyph->imageData)
    {
        return hintedWidth(*glyph, carry);
    }
    carry = 0;
    return 0;
}

//! Line breaking counts every glyph that exists.
int lineWidth(const std::shared_ptr<Glyph>& glyph, int32_t& carry)
{
    if (glyph)
    {
        return hintedWidth(*glyph, carry);
    }
    carry = 0;
    return 0;
}

//! A length in 1/64 pixel as whole pixels, truncated toward zero and held
//! to the range of the field that keeps it: very large sizes reach past
//! 16 bits.
template <typename T> T toPixels(FT_Pos value)
{
    const float pixels = static_cast<float>(value) * (1.F / 64.F);
    if (pixels <= static_cast<float>(std::numeric_limits<T>::min()))
    {
        return std::numeric_limits<T>::min();
    }
    if (pixels >= static_cast<float>(std::numeric_limits<T>::max()))
    {
        return std::numeric_limits<T>::max();
    }
    return static_cast<T>(pixels);
}

float getLineHeight(FT_Face face)
{
    return static_cast<float>(face->size->metrics.height) * (1.F / 64.F);
}

std::string getString(const char* value)
{
    return value ? value : "";
}

template <typename K, typename V> V nextId(const std::map<K, V>& ids)
{
    V out = 0;
    for (const auto& i : ids)
    {
        out = std::max(out, i.second);
    }
    return out + 1;
}

//! The state of a walk along a line: pen, hinting carry and the last
//! run of blanks that the line may break at.
struct Walk
{
    int x = 0;
    int32_t carry = 0;
    bool hasBreak = false;
    size_t breakPos = 0;
    int breakX = 0;
    //! After a wrap at blanks, the blanks that follow belong to no line.
    bool skipping = false;

    void newLine()
    {
        x = 0;
        carry = 0;
        hasBreak = false;
        skipping = false;
    }

    //! Ends the line at blanks: the walk goes on past all of them.
    void wrapAtBlanks()
    {
        newLine();
        skipping = true;
    }

    //! After a wrap at blanks, whether the character is passed over: a
    //! blank, or a line break, which opens the line that the wrap has
    //! already begun instead of ending an empty one.
    bool skipsAfterWrap(char32_t c)
    {
        if (!skipping)
        {
            return false;
        }
        if (isBlank(c))
        {
            carry = 0;
            return true;
        }
        skipping = false;
        if (isLineBreak(c))
        {
            newLine();
            return true;
        }
        return false;
    }

    //! A blank: a place to break at, unless it opens the whole text. A
    //! line breaks before the first blank of a run, so that it keeps
    //! none of them and the next line starts after the last.
    void remember(size_t pos, int w, bool afterBlank)
    {
        if (pos > 0 && !(afterBlank && hasBreak))
        {
            hasBreak = true;
            breakPos = pos;
            breakX = x;
        }
        x += w;
    }

    //! Whether the character at the pen overflows the line; a line's
    //! first character never does, and a blank only when the pen has
    //! already reached the maximum.
    bool overflows(char32_t c, int w, uint16_t maxLineWidth) const
    {
        return x > 0 && (isBlank(c) ? x >= maxLineWidth : x + w >= maxLineWidth);
    }
};
} // namespace

FT_Face System::Private::findFace(const Info& info) const
{
    const auto i = ftFaces.find(info.family);
    if (i != ftFaces.end())
    {
        const auto j = i->second.find(info.face);
        if (j != i->second.end())
        {
            return j->second;
        }
    }
    return nullptr;
}

void System::_initFreeType()
{
    auto& p = *_p;
    try
    {
        if (FT_Init_FreeType(&p.ftLibrary))
        {
            p.ftLibrary = nullptr;
            throw Error("FreeType cannot be initialized.");
        }
        FT_Int major = 0;
        FT_Int minor = 0;
        FT_Int patch = 0;
        FT_Library_Version(p.ftLibrary, &major, &minor, &patch);
        {
            std::stringstream ss;
            ss << "FreeType version: " << major << "." << minor << "." << patch;
            _log(ss.str());
        }

        for (const auto& entry : Core::FileSystem::FileInfo::directoryList(p.fontPath))
        {
            const std::string fileName = entry.getFileName(Core::Frame::invalid, true);
            _log("Loading font: " + fileName);
            FT_Face face = nullptr;
            if (FT_New_Face(p.ftLibrary, fileName.c_str(), 0, &face))
            {
                _log("Cannot load font: " + fileName, Core::LogLevel::Error);
                continue;
            }
            const std::string family = getString(face->family_name);
            const std::string style = getString(face->style_name);
            {
                std::stringstream ss;
                ss << "    Family: " << family << "\n"
                   << "    Style: " << style << "\n"
                   << "    Number of glyphs: " << face->num_glyphs << "\n"
                   << "    Scalable: " << (FT_IS_SCALABLE(face) ? "true" : "false") << "\n"
                   << "    Kerning: " << (FT_HAS_KERNING(face) ? "true" : "false");
                _log(ss.str());
            }

            auto familyIt = p.familyIds.find(family);
            if (familyIt == p.familyIds.end())
            {
                familyIt = p.familyIds.insert({family, nextId(p.familyIds)}).first;
            }
            const uint16_t familyId = familyIt->second;
            const auto faceKey = std::make_pair(familyId, style);
            auto faceIt = p.faceIds.find(faceKey);
            if (faceIt == p.faceIds.end())
            {
                faceIt = p.faceIds.insert({faceKey, nextId(p.faceIds)}).first;
            }
            const uint16_t faceId = faceIt->second;
            {
                std::unique_lock<std::mutex> lock(p.fontNamesMutex);
                p.fontNames[familyId] = family;
                p.fontFaces[familyId][faceId] = style;
            }
            // A later file of the same family and style takes the place of the
            // earlier face, which nothing can reach any more.
            FT_Face& slot = p.ftFaces[familyId][faceId];
            if (slot)
            {
                FT_Done_Face(slot);
            }
            slot = face;
        }
        if (p.ftFaces.empty())
        {
            throw Error("No fonts were found.");
        }
    }
    catch (const std::exception& e)
    {
        _log(e.what());
    }
}

void System::_delFreeType()
{
    auto& p = *_p;
    if (p.ftLibrary)
    {
        for (const auto& family : p.ftFaces)
        {
            for (const auto& face : family.second)
            {
                FT_Done_Face(face.second);
            }
        }
        p.ftFaces.clear();
        FT_Done_FreeType(p.ftLibrary);
        p.ftLibrary = nullptr;
    }
}

bool System::Private::getText(const std::string& text, const Info& info, std::u32string& utf32, FT_Face& face,
                              std::string& error)
{
    FT_Face found = findFace(info);
    if (!found || FT_Set_Pixel_Sizes(found, 0, info.size))
    {
        return false;
    }
    try
    {
        utf32 = utf32Convert.fromBytes(text);
    }
    catch (const std::exception& e)
    {
        error = e.what();
        return false;
    }
    face = found;
    return true;
}

std::shared_ptr<Glyph> System::Private::getGlyph(const GlyphInfo& key)
{
    std::shared_ptr<Glyph> out;
    if (glyphCache.get(key, out))
    {
        return out;
    }
    out = Glyph::create();
    out->info = key;
    FT_Face face = findFace(key.info);
    if (!face)
    {
        return out;
    }
    if (FT_Set_Pixel_Sizes(face, 0, key.info.size))
    {
        return nullptr;
    }
    if (const FT_UInt index = FT_Get_Char_Index(face, key.code))
    {
        if (FT_Load_Glyph(face, index, FT_LOAD_FORCE_AUTOHINT) ||
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_LCD))
        {
            return nullptr;
        }
        FT_Glyph source = nullptr;
        if (FT_Get_Glyph(face->glyph, &source))
        {
            return nullptr;
        }
        FT_Glyph ftGlyph = source;
        FT_Vector origin = {0, 0};
        if (FT_Glyph_To_Bitmap(&ftGlyph, FT_RENDER_MODE_LCD, &origin, 0))
        {
            FT_Done_Glyph(source);
            return nullptr;
        }
        if (ftGlyph != source)
        {
            // A glyph that was not yet a bitmap was converted into a copy.
            FT_Done_Glyph(source);
        }
        const FT_Bitmap& bitmap = reinterpret_cast<FT_BitmapGlyph>(ftGlyph)->bitmap;
        // An empty bitmap may still report a width (of a blank, for one):
        // its image is empty in both directions.
        const bool empty = 0 == bitmap.width || 0 == bitmap.rows;
        const auto w = static_cast<uint16_t>(empty ? 0 : bitmap.width / 3);
        const auto h = static_cast<uint16_t>(empty ? 0 : bitmap.rows);
        auto data = Image::Data::create(Image::Info(w, h, Image::Type::RGB_U8));
        // Copy no more of a row than FreeType holds, should the bitmap not be
        // the three bytes per pixel of LCD rendering.
        const size_t pitch = static_cast<size_t>(std::abs(bitmap.pitch));
        const size_t rowBytes = std::min(static_cast<size_t>(w) * 3, pitch);
        for (uint16_t y = 0; y < h; ++y)
        {
            // A negative pitch stores the bottom row first.
            const size_t row = bitmap.pitch >= 0 ? y : h - 1 - y;
            uint8_t* dst = data->getData(y);
            std::memcpy(dst, bitmap.buffer + row * pitch, rowBytes);
            std::memset(dst + rowBytes, 0, static_cast<size_t>(w) * 3 - rowBytes);
        }
        out->imageData = data;
        const FT_GlyphSlot slot = face->glyph;
        out->offset = glm::vec2(static_cast<float>(slot->bitmap_left), static_cast<float>(slot->bitmap_top));
        out->advance = toPixels<uint16_t>(slot->advance.x);
        out->lsbDelta = static_cast<int32_t>(slot->lsb_delta);
        out->rsbDelta = static_cast<int32_t>(slot->rsb_delta);
        FT_Done_Glyph(ftGlyph);
    }
    glyphCache.add(key, out);
    const size_t size = glyphCache.getSize();
    glyphCacheSize = size;
    glyphCachePercentage = static_cast<float>(size) / static_cast<float>(glyphCache.getMax()) * 100.F;
    return out;
}

void System::Private::measure(const std::u32string& utf32, const Info& info, FT_Face face,
                              uint16_t maxLineWidth, glm::vec2& size, std::vector<Box>* boxes)
{
    const float lineHeight = getLineHeight(face);
    float y = lineHeight;
    Walk walk;
    for (size_t pos = 0; pos < utf32.size(); ++pos)
    {
        const char32_t c = utf32[pos];
        const auto glyph = getGlyph(GlyphInfo(c, info));
        if (boxes)
        {
            const float x = static_cast<float>(walk.x);
            const float advance = glyph ? static_cast<float>(glyph->advance) : 0.F;
            boxes->push_back(Box({x, y - lineHeight}, {x + advance, y}));
        }
        const int w = measuredWidth(glyph, walk.carry);
        if (walk.skipsAfterWrap(c))
        {
            continue;
        }
        if (isLineBreak(c))
        {
            // A blank of an earlier line is no place to break this one.
            size.x = std::max(size.x, static_cast<float>(walk.x));
            walk.newLine();
            y += lineHeight;
        }
        else if (walk.overflows(c, w, maxLineWidth))
        {
            y += lineHeight;
            if (!walk.hasBreak)
            {
                size.x = std::max(size.x, static_cast<float>(walk.x));
                if (isBlank(c))
                {
                    walk.wrapAtBlanks();
                }
                else
                {
                    walk.carry = 0;
                    walk.x = w;
                }
            }
            else
            {
                // The characters after the blanks move to the new line and are
                // measured again there.
                size.x = std::max(size.x, static_cast<float>(walk.breakX));
                pos = walk.breakPos;
                walk.wrapAtBlanks();
                if (boxes)
                {
                    boxes->resize(pos + 1);
                }
            }
        }
        else if (isBlank(c))
        {
            walk.remember(pos, w, pos > 0 && isBlank(utf32[pos - 1]));
        }
        else
        {
            walk.x += w;
        }
    }
    size.x = std::max(size.x, static_cast<float>(walk.x));
    size.y = y;
}

std::vector<TextLine> System::Private::breakLines(const std::u32string& utf32, const Info& info, FT_Face face,
                                                  uint16_t maxLineWidth,
                                                  const std::function<void(const std::string&)>& onError)
{
    const float lineHeight = getLineHeight(face);
    std::vector<std::shared_ptr<Glyph>> glyphs;
    glyphs.reserve(utf32.size());
    for (const char32_t c : utf32)
    {
        glyphs.push_back(getGlyph(GlyphInfo(c, info)));
    }

    std::vector<TextLine> out;
    auto emit = [&](size_t begin, size_t end, int width)
    {
        TextLine line;
        try
        {
            line.text = utf32Convert.toBytes(utf32.substr(begin, end - begin));
        }
        catch (const std::exception& e)
        {
            onError(e.what());
            return;
        }
        line.size = glm::vec2(static_cast<float>(width), lineHeight);
        line.glyphs.assign(glyphs.begin() + begin, glyphs.begin() + end);
        out.push_back(std::move(line));
    };

    size_t start = 0;
    Walk walk;
    for (size_t pos = 0; pos < utf32.size(); ++pos)
    {
        const char32_t c = utf32[pos];
        const int w = lineWidth(glyphs[pos], walk.carry);
        if (walk.skipsAfterWrap(c))
        {
            // A line break opens the next line; blanks belong to none.
            start = isLineBreak(c) ? pos : pos + 1;
            continue;
        }
        if (isLineBreak(c))
        {
            // The line break opens the next line.
            emit(start, pos, walk.x);
            start = pos;
            walk.newLine();
        }
        else if (walk.overflows(c, w, maxLineWidth))
        {
            if (!walk.hasBreak)
            {
                emit(start, pos, walk.x);
                if (isBlank(c))
                {
                    start = pos + 1;
                    walk.wrapAtBlanks();
                }
                else
                {
                    start = pos;
                    walk.x = w;
                    walk.carry = 0;
                }
            }
            else
            {
                // The blanks belong to neither line.
                emit(start, walk.breakPos, walk.breakX);
                pos = walk.breakPos;
                start = pos + 1;
                walk.wrapAtBlanks();
            }
        }
        else if (isBlank(c))
        {
            walk.remember(pos, w, pos > 0 && isBlank(utf32[pos - 1]));
        }
        else
        {
            walk.x += w;
        }
    }
    if (start < utf32.size())
    {
        emit(start, utf32.size(), walk.x);
    }
    return out;
}

bool System::_getText(const std::string& text, const Info& info, std::u32string& utf32, FT_Face& face)
{
    std::string error;
    if (!_p->getText(text, info, utf32, face, error))
    {
        _log(_conversionMessage(text, error), Core::LogLevel::Error);
        return false;
    }
    return true;
}

void System::_handleMetricsRequests()
{
    auto& p = *_p;
    for (auto& request : p.metricsRequests)
    {
        Metrics metrics;
        FT_Face face = p.findFace(request.info);
        if (face && !FT_Set_Pixel_Sizes(face, 0, request.info.size))
        {
            const auto& m = face->size->metrics;
            metrics.ascender = toPixels<int16_t>(m.ascender);
            metrics.descender = toPixels<int16_t>(m.descender);
            metrics.lineHeight = toPixels<int16_t>(m.height);
        }
        request.promise.set_value(metrics);
    }
    p.metricsRequests.clear();
}

void System::_handleMeasureRequests()
{
    auto& p = *_p;
    for (auto& request : p.measureRequests)
    {
        glm::vec2 size(0.F, 0.F);
        std::u32string utf32;
        FT_Face face = nullptr;
        if (_getText(request.text, request.info, utf32, face))
        {
            p.measure(utf32, request.info, face, request.maxLineWidth, size, nullptr);
        }
        request.promise.set_value(size);
    }
    p.measureRequests.clear();
}

void System::_handleMeasureGlyphsRequests()
{
    auto& p = *_p;
    for (auto& request : p.measureGlyphsRequests)
    {
        std::vector<Box> boxes;
        std::u32string utf32;
        FT_Face face = nullptr;
        if (_getText(request.text, request.info, utf32, face))
        {
            glm::vec2 size(0.F, 0.F);
            p.measure(utf32, request.info, face, request.maxLineWidth, size, &boxes);
        }
        request.promise.set_value(boxes);
    }
    p.measureGlyphsRequests.clear();
}

void System::_handleGlyphsRequests()
{
    auto& p = *_p;
    for (auto& request : p.glyphsRequests)
    {
        std::u32string utf32;
        try
        {
            utf32 = p.utf32Convert.fromBytes(request.text);
        }
        catch (const std::exception& e)
        {
            _log(_conversionMessage(request.text, e.what()), Core::LogLevel::Error);
        }
        std::vector<std::shared_ptr<Glyph>> glyphs;
        glyphs.reserve(utf32.size());
        for (const char32_t c : utf32)
        {
            glyphs.push_back(p.getGlyph(GlyphInfo(c, request.info)));
        }
        if (!request.cacheOnly)
        {
            request.promise.set_value(glyphs);
        }
    }
    p.glyphsRequests.clear();
}

void System::_handleTextLinesRequests()
{
    auto& p = *_p;
    for (auto& request : p.textLinesRequests)
    {
        std::vector<TextLine> lines;
        std::u32string utf32;
        FT_Face face = nullptr;
        if (_getText(request.text, request.info, utf32, face))
        {
            lines = p.breakLines(utf32, request.info, face, request.maxLineWidth,
                                 [this, &request](const std::string& reason)
                                 { _log(_conversionMessage(request.text, reason), Core::LogLevel::Error); });
        }
        request.promise.set_value(lines);
    }
    p.textLinesRequests.clear();
}
} // namespace zyl::AV::Font
