/*
 * Runs a font system against two DejaVu fonts and checks its answers against known font units,
 * FreeType's own rendering and the log. Requests return futures, so a test sends them and blocks
 * on get(); the first answer also marks the end of loading. A test starts the system on the
 * resource folder or on a scratch folder, moves its timers with simulated ticks and reads the log
 * last, because reading it drops the system. Glyphs come from a shared cache, so equal pointers
 * mean the same entry, and the cache key must differ when the size does.
 */
#include <zylAV/Font/System.h>

#include <zylAV/Image/Data.h>

#include <zylAV/tests/IOTestUtil.h>

#include <zylCore/Context.h>
#include <zylCore/String.h>

#include <gmock/gmock.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <filesystem>
#include <map>
#include <thread>

using namespace zyl;
using namespace zyl::AV;
using ::testing::Contains;
using ::testing::HasSubstr;
using Box = Core::BBox::tBBox2<float>;
using FaceNames = std::map<uint16_t, std::map<uint16_t, std::string>>;

namespace
{
// Must stay above the two file names: globals of one source file are initialized in the order of
// their definition, and both are built from this one.
const std::string fontsDir = std::string(ZYL_SOURCE_DIR) + "/etc/Fonts";
const std::string sansFile = fontsDir + "/DejaVuSans.ttf";
const std::string monoFile = fontsDir + "/DejaVuSansMono.ttf";

//! The ids that the two fonts of the resource folder get, in name order.
Font::Info sans(uint16_t size)
{
    return Font::Info(1, 1, size);
}

// The face is 2 and not 1, because face ids run on across the families, although both faces are
// called "Book".
Font::Info mono(uint16_t size)
{
    return Font::Info(2, 2, size);
}

// Reduces lines to their text, so that a whole result can be compared with a list of strings in
// one expectation.
std::vector<std::string> texts(const std::vector<Font::TextLine>& lines)
{
    std::vector<std::string> out;
    for (const auto& line : lines)
    {
        out.push_back(line.text);
    }
    return out;
}

class FontSystemTest : public Test::IOContextTest
{
protected:
    void TearDown() override { system.reset(); }

    // Loading goes on after this returns. Tests that depend on loaded fonts first wait for the
    // answer to some request.
    void start() { system = Font::System::create(context); }

    //! Starts over with a resource folder whose Fonts folder the function fills.
    void startWithFonts(const std::function<void(const std::filesystem::path&)>& fill)
    {
        // The old context and the handle on its text system are let go before the folder changes,
        // so nothing of the first context is left when the second one is created.
        textSystem.reset();
        context.reset();
        const std::filesystem::path root = resources.path();
        std::filesystem::create_directories(root / "etc" / "Fonts");
        // The new resource path replaces the usual one as a whole, so the text resources have to
        // be copied along for the text system. Only the fonts differ from test to test.
        std::filesystem::copy(std::filesystem::path(ZYL_SOURCE_DIR) / "etc" / "Text", root / "etc" / "Text");
        fill(root / "etc" / "Fonts");
        // Set before the context is created and after the folder is filled, so that the new
        // context starts with the path and the font system finds the folder complete.
        env.set("ZYL_RESOURCE_PATH", root.string());
        context = Core::Context::create("iotest");
        textSystem = context->getSystemT<Core::TextSystem>();
        start();
    }

    //! Waits until the fonts are loaded: the first request is answered after that.
    void waitForFonts() { system->getMetrics(Font::Info()).get(); }

    //! Ticks the context so that the timers fire: at once, then after the time.
    void tick(std::chrono::milliseconds after = std::chrono::milliseconds(0))
    {
        // A call without a time anchors the simulated clock to the present. Later calls add to it
        // without sleeping, so ten seconds pass at once. The first tick of a test should therefore
        // be one without a time, as the clock otherwise starts from its epoch.
        if (after.count() == 0)
        {
            _time = std::chrono::steady_clock::now();
        }
        _time += after;
        context->tick(_time, after);
    }

    std::vector<std::string> log()
    {
        // The system is gone after this, so a test calls log() once, after its last request.
        system.reset();
        return endAndReadLog("zyl::AV::Font::System");
    }

    std::vector<std::shared_ptr<Font::Glyph>> glyphs(const std::string& text, const Font::Info& info)
    {
        return system->getGlyphs(text, info).get();
    }

    float lineHeight(const Font::Info& info) { return system->measure("", info).get().y; }

    zyl::Test::TempDir resources;
    std::shared_ptr<Font::System> system;

private:
    // The simulated time of the last tick, kept between calls so that steps add up.
    std::chrono::steady_clock::time_point _time;
};
} // namespace

TEST_F(FontSystemTest, LoadsTheResourceFontsAndPublishesTheirNames)
{
    start();
    // Asked for while the fonts are still loading, answered with them.
    EXPECT_EQ(3U, system->measureGlyphs("abc", sans(16)).get().size());

    // These collect every call of the observers and are captured by reference, so they are
    // declared first and outlive them.
    std::vector<std::map<uint16_t, std::string>> names;
    std::vector<FaceNames> faces;
    auto namesObserver = Core::MapObserver<uint16_t, std::string>::create(
        system->observeFontNames(),
        [&names](const std::map<uint16_t, std::string>& value) { names.push_back(value); });
    auto facesObserver = Core::MapObserver<uint16_t, std::map<uint16_t, std::string>>::create(
        system->observeFontFaces(), [&faces](const FaceNames& value) { faces.push_back(value); });
    tick();
    // A second round of timers, which would add a third entry to the lists if the names were
    // published again without a change.
    tick(std::chrono::milliseconds(200));
    const std::map<uint16_t, std::string> expectedNames = {{1, "DejaVu Sans"}, {2, "DejaVu Sans Mono"}};
    const FaceNames expectedFaces = {{1, {{1, "Book"}}}, {2, {{2, "Book"}}}};
    // Once at attachment, once when the loaded fonts are published, and no more.
    ASSERT_EQ(2U, names.size());
    EXPECT_TRUE(names[0].empty());
    EXPECT_EQ(expectedNames, names[1]);
    ASSERT_EQ(2U, faces.size());
    EXPECT_EQ(expectedFaces, faces[1]);

    const auto lines = log();
    EXPECT_THAT(lines, Contains(HasSubstr("FreeType version: 2.")));
    const auto i = std::find(lines.begin(), lines.end(), "Loading font: " + sansFile);
    // Holds only if at least one line comes before the match, so the font is not the first thing
    // logged.
    ASSERT_LT(std::distance(i, lines.end()), lines.end() - lines.begin());
    // A missing line gives a distance of 0 and stops the test here. The checks below read up to
    // i[5], which needs six lines from the match on.
    ASSERT_GT(std::distance(i, lines.end()), 5);
    EXPECT_EQ("    Family: DejaVu Sans", i[1]);
    EXPECT_EQ("    Style: Book", i[2]);
    EXPECT_THAT(i[3], HasSubstr("    Number of glyphs: "));
    EXPECT_EQ("    Scalable: true", i[4]);
    EXPECT_THAT(i[5], HasSubstr("    Kerning: "));
    EXPECT_THAT(lines, Contains("Loading font: " + monoFile));
}

TEST_F(FontSystemTest, TriesEveryEntryOfTheFolderAndKeepsTheIdsOfRepeatedFonts)
{
    startWithFonts(
        [](const std::filesystem::path& fonts)
        {
            std::filesystem::copy_file(sansFile, fonts / "a.ttf");
            std::filesystem::copy_file(monoFile, fonts / "b.ttf");
            std::filesystem::copy_file(sansFile, fonts / "c.ttf");
            std::filesystem::copy_file(monoFile, fonts / ".hidden.ttf");
            // Has the right extension but no font in it, so loading has to fail on the content.
            std::ofstream(fonts / "d.ttf") << "not a font";
            std::filesystem::create_directory(fonts / "folder");
        });
    // The order matters: the tick can only publish names that are already loaded.
    waitForFonts();
    tick();
    // Three files load but only two ids exist. The third file holds the same font as the first and
    // gets its ids again, not 3.
    const std::map<uint16_t, std::string> expectedNames = {{1, "DejaVu Sans"}, {2, "DejaVu Sans Mono"}};
    const FaceNames expectedFaces = {{1, {{1, "Book"}}}, {2, {{2, "Book"}}}};
    EXPECT_EQ(expectedNames, system->observeFontNames()->get());
    EXPECT_EQ(expectedFaces, system->observeFontFaces()->get());
    // The repeated font replaced the first one.
    const auto a = glyphs("a", sans(16));
    ASSERT_EQ(1U, a.size());
    EXPECT_TRUE(a[0]->imageData);

    std::vector<std::string> loading;
    std::vector<std::string> errors;
    for (const auto& line : log())
    {
        if (line.find("Loading font: ") == 0)
        {
            // 14 is the length of the prefix "Loading font: ". Only the file name is kept, as the
            // folder is a different one in each run.
            loading.push_back(std::filesystem::path(line.substr(14)).filename().string());
        }
        else if (line.find("[ERROR] Cannot load font: ") == 0)
        {
            // 26 is the length of the prefix "[ERROR] Cannot load font: ". An entry that fails
            // shows up in both lists, since the attempt is logged before the error.
            errors.push_back(std::filesystem::path(line.substr(26)).filename().string());
        }
    }
    // Folders first, then by name; hidden entries are skipped.
    EXPECT_EQ(std::vector<std::string>({"folder", "a.ttf", "b.ttf", "c.ttf", "d.ttf"}), loading);
    EXPECT_EQ(std::vector<std::string>({"folder", "d.ttf"}), errors);
}

TEST_F(FontSystemTest, WithoutFontsEveryRequestIsAnsweredEmpty)
{
    startWithFonts([](const std::filesystem::path&) {});
    // Ids that would be valid with the usual fonts, so the empty answers come from the empty
    // folder alone.
    const Font::Info info = sans(16);
    const auto metrics = system->getMetrics(info).get();
    EXPECT_EQ(0, metrics.ascender);
    EXPECT_EQ(0, metrics.descender);
    EXPECT_EQ(0, metrics.lineHeight);
    EXPECT_EQ(glm::vec2(0.F, 0.F), system->measure("abc", info).get());
    EXPECT_TRUE(system->measureGlyphs("abc", info).get().empty());
    EXPECT_TRUE(system->textLines("abc", 100, info).get().empty());
    // Glyphs without image, which are not cached.
    const auto result = glyphs("ab", info);
    ASSERT_EQ(2U, result.size());
    for (const auto& glyph : result)
    {
        ASSERT_TRUE(glyph);
        EXPECT_FALSE(glyph->imageData);
        EXPECT_EQ(0, glyph->advance);
    }
    // The code is filled in even without a font, so a caller can still tell which character each
    // glyph stands for.
    EXPECT_EQ('b', result[1]->info.code);
    EXPECT_EQ(0U, system->getGlyphCacheSize());

    const auto lines = log();
    // Contains() with a plain string compares whole lines. The second line thus ends after the
    // colon and blank, with no reason given.
    EXPECT_THAT(lines, Contains("No fonts were found."));
    EXPECT_THAT(lines, Contains("[ERROR] Error converting string 'abc': "));
}

TEST_F(FontSystemTest, MetricsFollowTheFontAndSize)
{
    start();
    for (const auto& info : {Font::Info(0, 0, 16), Font::Info(1, 2, 16), Font::Info(3, 1, 16)})
    {
        // None of the three pairs exists: no family 0, a face 2 that belongs to family 2 and not
        // 1, and no family 3. Both ids have to match, and a miss gives zeros instead of an
        // exception.
        const auto metrics = system->getMetrics(info).get();
        EXPECT_EQ(0, metrics.ascender) << info.family << " " << info.face;
        EXPECT_EQ(0, metrics.descender);
        EXPECT_EQ(0, metrics.lineHeight);
    }
    // DejaVu Sans: ascender 1901, descender -483 and line height 2384 of 2048 units,
    // each rounded to whole pixels.
    for (uint16_t size : {16, 32})
    {
        // At size 16 the exact values are 14.9, -3.8 and 18.6 pixels. The tolerance of one pixel
        // allows for rounding in either direction.
        const auto metrics = system->getMetrics(sans(size)).get();
        EXPECT_NEAR(size * 1901.F / 2048.F, metrics.ascender, 1.F) << size;
        EXPECT_NEAR(size * -483.F / 2048.F, metrics.descender, 1.F) << size;
        EXPECT_NEAR(size * 2384.F / 2048.F, metrics.lineHeight, 1.F) << size;
        // Ties two requests together: the metrics and the height measured for an empty text must
        // be the same number.
        EXPECT_EQ(metrics.lineHeight, static_cast<int16_t>(lineHeight(sans(size))));
    }
    // At the largest sizes the ascender and line height pass 16 bits and stop there.
    const auto huge = system->getMetrics(sans(60000)).get();
    // Unclamped, the ascender would be about 55693 and the line height about 69844, both above the
    // largest signed 16-bit value. The descender, about -14150, still fits and must come through
    // unchanged.
    EXPECT_EQ(32767, huge.ascender);
    EXPECT_NEAR(60000 * -483.F / 2048.F, huge.descender, 1.F);
    EXPECT_EQ(32767, huge.lineHeight);
}

TEST_F(FontSystemTest, GlyphsCarryTheirLCDImageAndPlacement)
{
    start();
    // The four escaped bytes are one character in UTF-8, U+10FFFD, so the text has three
    // characters and gives three glyphs.
    const auto result = glyphs("A \xF4\x8F\xBF\xBD", sans(32));
    ASSERT_EQ(3U, result.size());

    // One third of FreeType's LCD bitmap, row by row without its padding.
    const auto& a = *result[0];
    EXPECT_EQ('A', a.info.code);
    EXPECT_EQ(32, a.info.info.size);
    ASSERT_TRUE(a.imageData);
    const auto& image = *a.imageData;
    EXPECT_EQ(Image::Type::RGB_U8, image.getType());
    EXPECT_EQ(1, image.getInfo().layout.alignment);
    EXPECT_NEAR(32 * 1401.F / 2048.F, a.advance, 1.F);
    EXPECT_NEAR(32 * .729F, image.getHeight(), 1.5F);
    // The letter stands on the baseline, so the distance from there to its top row equals its
    // height.
    EXPECT_EQ(static_cast<float>(image.getHeight()), a.offset.y);
    // At several sizes, so that some of FreeType's rows are padded.
    FT_Library library = nullptr;
    // A second FreeType library, separate from the one under test, renders the same letter for a
    // byte by byte comparison.
    ASSERT_EQ(0, FT_Init_FreeType(&library));
    FT_Face face = nullptr;
    ASSERT_EQ(0, FT_New_Face(library, sansFile.c_str(), 0, &face));
    size_t padded = 0;
    for (uint16_t size = 20; size < 28; ++size)
    {
        Font::Info info = sans(size);
        // The cache does not look at the size. Without a key of its own, each size would get the
        // image that was cached for the first.
        info.cacheKey = size;
        const auto glyph = glyphs("A", info)[0];
        ASSERT_EQ(0, FT_Set_Pixel_Sizes(face, 0, size));
        // The load flag and the render mode have to match those of the font system, or the bytes
        // and the placement would differ.
        ASSERT_EQ(0, FT_Load_Glyph(face, FT_Get_Char_Index(face, 'A'), FT_LOAD_FORCE_AUTOHINT));
        ASSERT_EQ(0, FT_Render_Glyph(face->glyph, FT_RENDER_MODE_LCD));
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        const auto& data = *glyph->imageData;
        // FreeType counts the width of an LCD bitmap in subpixels, three to a pixel. A bitmap
        // width of 42 is an image 14 pixels wide.
        EXPECT_EQ(bitmap.width / 3, data.getWidth());
        ASSERT_EQ(bitmap.rows, data.getHeight());
        // Counts the sizes whose rows are longer in memory than their visible part.
        padded += bitmap.pitch > static_cast<int>(bitmap.width);
        for (uint16_t y = 0; y < data.getHeight(); ++y)
        {
            // The source moves on by the pitch, which includes the padding, and only the three
            // bytes of each visible pixel are compared.
            ASSERT_EQ(0, std::memcmp(bitmap.buffer + y * bitmap.pitch, data.getData(y), data.getWidth() * 3))
                << "size " << size << ", row " << y;
        }
        EXPECT_EQ(static_cast<float>(face->glyph->bitmap_left), glyph->offset.x);
        EXPECT_EQ(face->glyph->lsb_delta, glyph->lsbDelta);
        EXPECT_EQ(face->glyph->rsb_delta, glyph->rsbDelta);
    }
    // If no size had padded rows, the comparison above would pass even for an image that copied
    // the padding.
    EXPECT_GT(padded, 0U);
    // The face goes first, because closing the library also destroys the faces that are still open
    // in it.
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    // A blank has an empty image and its full advance; a character the font lacks
    // has no image.
    ASSERT_TRUE(result[1]->imageData);
    // An empty image and no image are different answers: a blank is a glyph of the font with
    // nothing to draw.
    EXPECT_EQ(Image::Size(0, 0), result[1]->imageData->getSize());
    EXPECT_NEAR(32 * 651.F / 2048.F, result[1]->advance, 1.F);
    EXPECT_FALSE(result[2]->imageData);
    EXPECT_EQ(0x10FFFDU, result[2]->info.code);
    // Three glyphs of the first text and one for each of the eight sizes. The character that the
    // font lacks is cached as well, unlike glyphs of a font that is not loaded.
    EXPECT_EQ(11U, system->getGlyphCacheSize());
}

TEST_F(FontSystemTest, GlyphCacheIsKeyedByCodeAndCacheKey)
{
    start();
    waitForFonts();
    EXPECT_EQ(0U, system->getGlyphCacheSize());
    EXPECT_EQ(0.F, system->getGlyphCachePercentage());

    const auto small = glyphs("ab", sans(16));
    EXPECT_EQ(2U, system->getGlyphCacheSize());
    // Two entries of a maximum of 10000 are 0.02 percent; the value runs to 100, not to 1.
    EXPECT_FLOAT_EQ(.02F, system->getGlyphCachePercentage());

    // Another size with the same cache key is the same entry; another key is not.
    Font::Info large = sans(32);
    // Compares pointers, so it passes only if the very same glyphs come back, still at size 16.
    EXPECT_EQ(small, glyphs("ab", large));
    large.cacheKey = 1;
    const auto other = glyphs("ab", large);
    EXPECT_NE(small[0], other[0]);
    EXPECT_GT(other[0]->imageData->getHeight(), small[0]->imageData->getHeight());
    // Two characters under two cache keys.
    EXPECT_EQ(4U, system->getGlyphCacheSize());

    // Cached ahead of use, then answered from the cache.
    system->cacheGlyphs("xyz", sans(16));
    EXPECT_EQ(3U, glyphs("xyz", sans(16)).size());
    // The three new characters add three entries, although they were requested twice.
    EXPECT_EQ(7U, system->getGlyphCacheSize());

    // Past the maximum the oldest go; results still hold theirs.
    std::u32string many;
    // Distinct private use characters, so each makes an entry of its own. With the 7 present that
    // is 10057, and 57 have to leave.
    for (char32_t c = 0xF0000; c < 0xF0000 + 10050; ++c)
    {
        many.push_back(c);
    }
    // The characters lie above 0xFFFF, so this needs a wchar_t of 32 bits to hold each in one
    // element.
    const auto all = glyphs(Core::String::fromWide(std::wstring(many.begin(), many.end())), sans(16));
    EXPECT_EQ(10050U, all.size());
    EXPECT_EQ(10000U, system->getGlyphCacheSize());
    EXPECT_FLOAT_EQ(100.F, system->getGlyphCachePercentage());
    EXPECT_TRUE(small[0]->imageData);
    // The first glyph is still held here, so its address cannot be used again. A different pointer
    // proves that the entry was dropped and the glyph made anew.
    EXPECT_NE(small[0], glyphs("a", sans(16))[0]);
}

TEST_F(FontSystemTest, LogsTheGlyphCacheEveryTenSeconds)
{
    start();
    waitForFonts();
    tick();
    glyphs("ab", sans(16));
    // Ten simulated seconds after the first tick, which logged the empty cache; the second message
    // reports the two glyphs requested in between.
    tick(std::chrono::seconds(10));
    const auto lines = log();
    EXPECT_THAT(lines, Contains("Glyph cache: 0, 0%"));
    EXPECT_THAT(lines, Contains("Glyph cache: 2, 0.02%"));
}

TEST_F(FontSystemTest, MeasuresLinesAndGlyphBoxes)
{
    start();
    const Font::Info info = sans(16);
    const float h = lineHeight(info);
    EXPECT_NEAR(16 * 2384.F / 2048.F, h, 1.F);
    EXPECT_EQ(glm::vec2(0.F, h), system->measure("", info).get());

    const auto a = glyphs("a", info)[0];
    const glm::vec2 one = system->measure("a", info).get();
    EXPECT_NEAR(a->advance, one.x, 1.F);
    EXPECT_EQ(h, one.y);
    const float ab = system->measure("ab", info).get().x;
    const float wide = system->measure("WWW", info).get().x;
    // The width is that of the widest line, not the sum, and the height counts both lines.
    EXPECT_EQ(glm::vec2(wide, 2 * h), system->measure("ab\nWWW", info).get());
    // A carriage return breaks a line like a line feed does, and one at the end still opens
    // another line.
    EXPECT_EQ(glm::vec2(ab, 2 * h), system->measure("ab\r", info).get());
    // A character that the font lacks adds nothing.
    EXPECT_EQ(ab, system
                      ->measure("a\xF4\x8F\xBF\xBD"
                                "b",
                                info)
                      .get()
                      .x);

    // Five boxes for four letters, since the line feed gets one too. That keeps the index of a box
    // equal to the index of its character.
    const auto boxes = system->measureGlyphs("ab\ncd", info).get();
    ASSERT_EQ(5U, boxes.size());
    EXPECT_EQ(Box({0.F, 0.F}, {static_cast<float>(a->advance), h}), boxes[0]);
    EXPECT_EQ(one.x, boxes[1].min.x);
    // This is the box of the line feed. It still lies on the first line, while textLines() puts
    // the same character at the start of the next.
    EXPECT_EQ(0.F, boxes[2].min.y);
    EXPECT_EQ(Box({0.F, h}, {boxes[3].max.x, 2 * h}), boxes[3]);
    EXPECT_EQ(boxes[3].max.x, boxes[4].min.x);
}

TEST_F(FontSystemTest, MeasuringAgreesWithLineBreakingAtTheMaximumWidth)
{
    start();
    // Lines only wrap at 65535 pixels; a blank of an earlier line must not move
    // text that was already measured.
    const Font::Info info = sans(16);
    // The letters together are wider than 65535 pixels, so the second line has to wrap once. If a
    // letter were 16 pixels wide, 4095 of them would fit and 905 would go to the third line.
    const std::string text = "a b\n" + std::string(5000, 'W');
    const auto lines = system->textLines(text, 65535, info).get();
    ASSERT_EQ(std::vector<std::string>({"a b", "\n" + std::string(lines[1].text.size() - 1, 'W'),
                                        std::string(5000 - lines[1].text.size() + 1, 'W')}),
              texts(lines));
    const glm::vec2 size = system->measure(text, info).get();
    EXPECT_EQ(3 * lineHeight(info), size.y);
    EXPECT_EQ(lines[1].size.x, size.x);
    // Four characters before the letters and 5000 letters: wrapping drops no box.
    EXPECT_EQ(5004U, system->measureGlyphs(text, info).get().size());

    // A run of blanks that crosses the maximum, between two words that nearly
    // reach it: the wrap leaves all the blanks out and makes no line of its own.
    const Font::Info monoInfo = mono(16);
    // The longest word that stays below the maximum. With an advance of 10 pixels it has 6553
    // letters and is 65530 pixels wide.
    const std::string word(65534 / glyphs("W", monoInfo)[0]->advance, 'W');
    const std::string blanks = word + std::string(word.size(), ' ') + word;
    std::vector<size_t> lengths;
    for (const auto& line : texts(system->textLines(blanks, 65535, monoInfo).get()))
    {
        lengths.push_back(line.size());
    }
    EXPECT_EQ(std::vector<size_t>({word.size(), word.size()}), lengths);
    EXPECT_EQ(2 * lineHeight(monoInfo), system->measure(blanks, monoInfo).get().y);
    // Lines leave the blanks out, but the boxes still cover all three parts of the text.
    EXPECT_EQ(blanks.size(), system->measureGlyphs(blanks, monoInfo).get().size());
}

TEST_F(FontSystemTest, BreaksLinesAtBlanksAndLineBreaks)
{
    start();
    // A monospaced font, with maximum widths between whole characters.
    const Font::Info info = mono(16);
    const float w = glyphs("a", info)[0]->advance;
    // The half characters in the widths below need room to fall clearly between two whole ones
    // after the cast to whole pixels.
    ASSERT_GT(w, 5.F);
    struct Case
    {
        const char* name;
        std::string text;
        // Maximum width in characters, turned into pixels by the advance. With an advance of 10,
        // 3.5 becomes 35 and holds three letters, so "abcdefgh" splits into "abc", "def" and "gh".
        float max;
        std::vector<std::string> lines;
    };
    // A line break stays in the text as the first character of the line it opens, so a carriage
    // return and line feed make two lines. Blanks at a wrap belong to neither line, however many
    // there are, and blanks at the end are dropped once they cross the maximum. Only a blank that
    // opens the whole text keeps a line of its own. A width of 0 still places one character per
    // line. Empty text gives no line at all, though measure() reports one line height for it.
    const std::vector<Case> cases = {
        {"Empty", "", 100.F, {}},
        {"LineFeedOpensTheNextLine", "ab\ncd", 100.F, {"ab", "\ncd"}},
        {"TrailingLineFeed", "ab\n", 100.F, {"ab", "\n"}},
        {"CarriageReturnAndLineFeed", "ab\r\ncd", 100.F, {"ab", "\r", "\ncd"}},
        {"AtTheLastBlank", "aaa bbb ccc", 7.5F, {"aaa bbb", "ccc"}},
        {"WordWithoutBlank", "abcdefgh", 3.5F, {"abc", "def", "gh"}},
        {"NoWidth", "abc", 0.F, {"a", "b", "c"}},
        {"BlankOpeningTheText", " ab", 1.5F, {" ", "a", "b"}},
        {"BlankCrossingTheMaximum", "ab cd", 2.5F, {"ab", "cd"}},
        {"Tab", "ab\tcd", 2.5F, {"ab", "cd"}},
        {"BlankOpeningALine", "ab\n cd", 2.5F, {"ab", "\n", "cd"}},
        {"BlanksAtTheWrap", "aaaa  bbbb cccc", 4.5F, {"aaaa", "bbbb", "cccc"}},
        {"BlanksBeforeTheOverflow", "aa   bb", 4.5F, {"aa", "bb"}},
        {"BlanksAtNoWidth", "a  b", 0.F, {"a", "b"}},
        {"BlanksBeforeALineBreak", "aaaa  \nbb", 4.5F, {"aaaa", "\nbb"}},
        {"TrailingBlanks", "aaaa  ", 4.5F, {"aaaa"}},
    };
    for (const auto& test : cases)
    {
        const auto lines = system->textLines(test.text, static_cast<uint16_t>(test.max * w), info).get();
        EXPECT_EQ(test.lines, texts(lines)) << test.name;
        for (const auto& line : lines)
        {
            // One glyph for each character of the line, the line break included, so both can be
            // walked with one index.
            EXPECT_EQ(Core::String::toWide(line.text).size(), line.glyphs.size()) << test.name;
            EXPECT_EQ(lineHeight(info), line.size.y) << test.name;
        }
    }

    // Widths leave out the line break that opens a line and the blank that ends one.
    const auto lines = system->textLines("ab cd\n", 25 * w, info).get();
    ASSERT_EQ(2U, lines.size());
    EXPECT_NEAR(5 * w, lines[0].size.x, 2.F);
    EXPECT_EQ(0.F, lines[1].size.x);
    const auto broken = system->textLines("ab cd", 2.5F * w, info).get();
    ASSERT_EQ(2U, broken.size());
    EXPECT_NEAR(2 * w, broken[0].size.x, 1.F);
    // Equal pointers from the cache show that the second line starts at the "c", without a glyph
    // for the blank.
    EXPECT_EQ(glyphs("cd", info), broken[1].glyphs);
    const auto run = system->textLines("aa   bb", 4.5F * w, info).get();
    ASSERT_EQ(2U, run.size());
    // Two of the three blanks would still fit into the width, yet none of them counts.
    EXPECT_NEAR(2 * w, run[0].size.x, 1.F);
    EXPECT_EQ(glyphs("bb", info), run[1].glyphs);
}

TEST_F(FontSystemTest, MalformedTextAndMissingFontsAreLogged)
{
    start();
    // The byte 0xFF cannot occur in UTF-8. The whole text is then refused, including the valid
    // letter before it.
    const std::string bad = "a\xFF";
    EXPECT_EQ(glm::vec2(0.F, 0.F), system->measure(bad, sans(16)).get());
    EXPECT_TRUE(system->measureGlyphs(bad, sans(16)).get().empty());
    EXPECT_TRUE(glyphs(bad, sans(16)).empty());
    EXPECT_TRUE(system->textLines(bad, 100, sans(16)).get().empty());
    EXPECT_EQ(glm::vec2(0.F, 0.F), system->measure("ab", Font::Info(7, 1, 16)).get());
    // A font that is not loaded gives glyphs without image, which are not cached.
    const auto missing = glyphs("ab", Font::Info(7, 1, 16));
    ASSERT_EQ(2U, missing.size());
    EXPECT_FALSE(missing[0]->imageData);
    EXPECT_EQ(0U, system->getGlyphCacheSize());

    size_t malformed = 0;
    size_t missingFont = 0;
    for (const auto& line : log())
    {
        // The end of the line is the standard library's own message for the failed conversion, so
        // it depends on the library in use.
        malformed += line == "[ERROR] Error converting string '" + bad + "': wstring_convert::from_bytes";
        missingFont += line == "[ERROR] Error converting string 'ab': ";
    }
    // One for each of the four kinds of request made with the bad text. For the missing font only
    // measure() logs an error; the glyph request does not.
    EXPECT_EQ(4U, malformed);
    EXPECT_EQ(1U, missingFont);
}

TEST_F(FontSystemTest, ASequenceCutOffAtTheEndKeepsTheTextBeforeIt)
{
    start();
    // The first two bytes of a three-byte sequence. Unlike 0xFF they could still be completed, so
    // they are left off without an error.
    const std::string cut = "cut \xE2\x82";
    const std::string kept = "cut ";
    const glm::vec2 size = system->measure(kept, sans(16)).get();
    // Keeps the comparison below from passing because both texts were refused and measured as
    // zero.
    EXPECT_GT(size.x, 0.F);
    EXPECT_EQ(size, system->measure(cut, sans(16)).get());
    EXPECT_EQ(system->measureGlyphs(kept, sans(16)).get().size(),
              system->measureGlyphs(cut, sans(16)).get().size());
    EXPECT_EQ(glyphs(kept, sans(16)), glyphs(cut, sans(16)));
    const auto lines = system->textLines(cut, 100, sans(16)).get();
    EXPECT_EQ(texts(system->textLines(kept, 100, sans(16)).get()), texts(lines));
    EXPECT_FALSE(lines.empty());
    for (const auto& line : log())
    {
        EXPECT_EQ(std::string::npos, line.find("Error converting string")) << line;
    }
}

TEST_F(FontSystemTest, RequestsStillQueuedAtDestructionAreBroken)
{
    // Enough fonts that loading outlasts the requests and the destruction.
    startWithFonts(
        [](const std::filesystem::path& fonts)
        {
            for (int i = 0; i < 200; ++i)
            {
                // Links instead of copies, so the folder takes little space while the font is
                // still loaded once for each name.
                std::filesystem::create_symlink(sansFile, fonts / ("font" + std::to_string(i) + ".ttf"));
            }
        });
    // None of these futures may be waited for here, as that would let the loading finish and the
    // requests be answered.
    auto metrics = system->getMetrics(sans(16));
    auto size = system->measure("a", sans(16));
    auto boxes = system->measureGlyphs("a", sans(16));
    auto glyphList = system->getGlyphs("a", sans(16));
    auto lines = system->textLines("a", 100, sans(16));
    // The context holds the system too.
    system.reset();
    // With the last owner gone the system is destroyed, and its unanswered promises with it. That
    // makes the futures ready with an error, so get() below returns instead of blocking.
    textSystem.reset();
    context.reset();
    // Takes a reference to any future type, because get() changes the future. An answer that did
    // arrive gives false.
    const auto isBroken = [](auto& future)
    {
        try
        {
            future.get();
        }
        catch (const std::future_error& e)
        {
            return e.code() == std::future_errc::broken_promise;
        }
        return false;
    };
    EXPECT_TRUE(isBroken(metrics));
    EXPECT_TRUE(isBroken(size));
    EXPECT_TRUE(isBroken(boxes));
    EXPECT_TRUE(isBroken(glyphList));
    EXPECT_TRUE(isBroken(lines));
}

TEST_F(FontSystemTest, ServesRequestsFromManyThreads)
{
    start();
    // Fetched before the threads start, so the glyphs are in the cache and each thread must get
    // these same pointers.
    const auto expected = glyphs("abc", sans(16));
    const glm::vec2 size = system->measure("abc", sans(16)).get();
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 50; ++i)
                {
                    // Both requests are sent before either is waited for, so requests of different
                    // kinds are queued together.
                    auto g = system->getGlyphs("abc", sans(16));
                    auto m = system->measure("abc", sans(16));
                    wrong += g.get() != expected;
                    wrong += m.get() != size;
                }
            });
    }
    for (auto& thread : threads)
    {
        // The threads use local variables by reference, so all must end before the counter is read
        // and the test returns.
        thread.join();
    }
    EXPECT_EQ(0, wrong);
}
