/*
 * Tests the system that finds translation files through environment variables, reads them in the
 * background and looks texts up by identifier or identifiers by text. The fixture writes the files
 * and sets the variables first; each test then creates a context, takes the system from it and
 * usually waits for the reads before asking. Changes on disk are noticed only through a timer, so
 * those tests tick the context themselves. The last tests cover shutdown during reads and lookups
 * from several threads.
 */
#include <zylCore/Context.h>
#include <zylCore/TextSystem.h>

#include "ServicesTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include <utime.h>

using namespace zyl;

namespace
{
// The part of a file name before the extension is its locale, as in "test.en.text". The texts are
// spread over several folders so that one lookup has to draw on all of them.
struct TextFixture : TestUtil::ContextTest
{

    void SetUp() override
    {
        ContextTest::SetUp();
        env.set("ZYL_RESOURCE_PATH", dir.file("root"));
        env.set("ZYL_TEXT_PATH", dir.file("extra"));
        env.set("ZYL_LANG", "en");
        // "b_same" stands before "a_same" so that file order and identifier order would give
        // different answers. The number and the empty identifier are there to check entries that
        // are not plain pairs of texts.
        TestUtil::writeFile(
            dir.file("root/etc/Text/test.en.text"),
            R"({"hello": "Hello", "b_same": "Same", "a_same": "Same", "number": 5, "": "no id"})");
        TestUtil::writeFile(dir.file("docs/other.en.text"), R"({"bye": "Goodbye"})");
        TestUtil::writeFile(dir.file("extra/x.all.text"), R"({"hello": "All"})");
        // The JSON breaks off after the colon, so it cannot be parsed. The upper-case extension
        // must be recognised all the same, and the name alone is enough to make "de" a known
        // locale.
        TestUtil::writeFile(dir.file("extra/broken.de.TEXT"), R"({"hello": )");
    }

    std::string logFile() const { return ContextTest::logFile("test"); }
};

//! Asks until the text arrives, as callers that do not wait see it arrive.
std::string pollText(const std::shared_ptr<Core::TextSystem>& textSystem, const std::string& id,
                     const std::string& expected)
{
    std::string out;
    // Asks at most 500 times, 10 ms apart, so about five seconds. The last answer is returned even
    // when it is wrong, which lets the caller's comparison show it.
    for (int i = 0; i < 500 && (out = textSystem->getText(id)) != expected; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return out;
}
} // namespace

TEST_F(TextFixture, TranslatesBothWays)
{
    auto context = Core::Context::create("test");
    auto textSystem = context->getSystemT<Core::TextSystem>();
    // Asked before waitForReads on purpose: the text must arrive without it. After the wait,
    // single calls are enough.
    EXPECT_EQ("Hello", pollText(textSystem, "hello", "Hello"));
    textSystem->waitForReads();
    EXPECT_EQ("Goodbye", textSystem->getText("bye"));
    // A JSON number is served as its text, and an unknown identifier comes back unchanged.
    EXPECT_EQ("5", textSystem->getText("number"));
    EXPECT_EQ("unknown_id", textSystem->getText("unknown_id"));
    EXPECT_EQ("hello", textSystem->getID("Hello"));
    // Two identifiers with one text: the first in identifier order.
    EXPECT_EQ("a_same", textSystem->getID("Same"));
    EXPECT_EQ("No such text", textSystem->getID("No such text"));
    // The entry with the empty identifier is not found by its text, so the text itself comes back.
    EXPECT_EQ("no id", textSystem->getID("no id"));

    // "de" is listed although its only file is broken, while "all" is not listed although it can
    // be selected below.
    const std::vector<std::string> locales = {"de", "en"};
    EXPECT_EQ(locales, textSystem->getLocales());
    EXPECT_EQ("en", textSystem->getSystemLocale());

    textSystem->setCurrentLocale("all");
    EXPECT_EQ("All", textSystem->getText("hello"));
    // "bye" exists only in English, and a lookup in another locale does not fall back to it.
    EXPECT_EQ("bye", textSystem->getText("bye"));
}

TEST_F(TextFixture, BrokenFileIsLoggedAndSkipped)
{
    {
        // The inner block releases the system and the context before the log is read.
        auto context = Core::Context::create("test");
        auto textSystem = context->getSystemT<Core::TextSystem>();
        textSystem->waitForReads();
        textSystem->setCurrentLocale("de");
        // The locale's only file failed, so the identifier comes back, not the English "Hello".
        EXPECT_EQ("hello", textSystem->getText("hello"));
    }
    const std::string log = TestUtil::readFile(logFile());
    EXPECT_NE(std::string::npos,
              log.find("zyl::Core::TextSystem | [ERROR] " + dir.file("extra/broken.de.TEXT") +
                       ": syntax error at line 1 near: "))
        << log;
    EXPECT_NE(std::string::npos, log.find("zyl::Core::TextSystem | Found text files: de, en")) << log;
}

TEST_F(TextFixture, SystemLocaleFallsBackToEnglish)
{
    // Replaces the fixture's "en" before the context is created; no file carries the locale "fr".
    env.set("ZYL_LANG", "fr");
    auto context = Core::Context::create("test");
    EXPECT_EQ("en", context->getSystemT<Core::TextSystem>()->getSystemLocale());
}

TEST_F(TextFixture, ModifiedFileIsReadAgain)
{
    auto context = Core::Context::create("test");
    auto textSystem = context->getSystemT<Core::TextSystem>();
    textSystem->waitForReads();
    ASSERT_EQ("Hello", textSystem->getText("hello"));

    const std::string fileName = dir.file("root/etc/Text/test.en.text");
    TestUtil::writeFile(fileName, R"({"hello": "Hello again"})");
    utimbuf times;
    // Moves the file's time ten seconds ahead, since a rewrite within the same second could leave
    // the same whole-second time and look unchanged.
    times.actime = times.modtime = time(nullptr) + 10;
    ASSERT_EQ(0, utime(fileName.c_str(), &times));

    // The timer polls once a second of tick time; the ticks here run faster than the clock.
    auto t = std::chrono::steady_clock::now();
    std::string text;
    // Each turn moves tick time by a full second but sleeps only 10 ms, which gives the background
    // read time to finish.
    for (int i = 0; i < 500 && (text = textSystem->getText("hello")) != "Hello again"; ++i)
    {
        context->tick(t, std::chrono::microseconds(0));
        t += std::chrono::seconds(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ("Hello again", text);
    // Identifiers that left the file keep their old texts.
    EXPECT_EQ("Same", textSystem->getText("a_same"));
}

TEST_F(TextFixture, EndsWhileReadsAreRunning)
{
    // Fifty extra files make it likely that reads are still pending when the context goes.
    for (int i = 0; i < 50; ++i)
    {
        TestUtil::writeFile(dir.file("extra/many" + std::to_string(i) + ".en.text"), R"({"a": "b"})");
    }
    // The last reference goes on another thread while the reads may still run; the system must end
    // without waiting on itself.
    auto done = std::async(
        std::launch::async,
        []
        {
            // Declared outside the block so that it outlives the context. It is then moved into
            // the thread, which leaves no reference here and makes the reset there the last one.
            std::shared_ptr<Core::TextSystem> textSystem;
            {
                auto context = Core::Context::create("test");
                textSystem = context->getSystemT<Core::TextSystem>();
            }
            std::thread([textSystem = std::move(textSystem)]() mutable { textSystem.reset(); }).join();
            // A new context must still be possible after such an end.
            auto context = Core::Context::create("test");
        });
    EXPECT_EQ(std::future_status::ready, done.wait_for(std::chrono::seconds(30)));
}

namespace
{
// Adds nothing to the fixture; the separate suite name lets a test filter pick the threaded test
// on its own.
struct TextSystemThreads : TextFixture
{
};
} // namespace

// Lookups on other threads take in the texts of files read again after they changed on disk, while
// the main thread adds and removes observers; those observers hear of the new texts on the main
// thread only, at a timer callback.
TEST_F(TextSystemThreads, ObserversHearOfTextsOnTheMainThread)
{
    const size_t fileCount = 40;
    auto fileName = [this](size_t i) { return dir.file("extra/many" + std::to_string(i) + ".en.text"); };
    // The round is part of the text, so "3/7" can only come from the fourth writing of file 7, and
    // a stale text never passes for a new one.
    auto textOf = [](int round, size_t i) { return std::to_string(round) + "/" + std::to_string(i); };
    for (size_t i = 0; i < fileCount; ++i)
    {
        // The files exist before the context does, so every later round is a change to a known
        // file.
        TestUtil::writeFile(fileName(i), "{}");
    }
    auto context = Core::Context::create("test");
    auto textSystem = context->getSystemT<Core::TextSystem>();
    textSystem->waitForReads();
    const auto mainThread = std::this_thread::get_id();
    std::atomic<size_t> elsewhere{0};
    // A plain integer is enough, as only the main thread raises it; the count for other threads
    // has to be atomic.
    size_t heard = 0;
    auto observer = Core::ValueObserver<bool>::create(textSystem->observeTextChanged(),
                                                      [&](bool)
                                                      {
                                                          if (std::this_thread::get_id() == mainThread)
                                                              ++heard;
                                                          else
                                                              ++elsewhere;
                                                      });
    auto t = std::chrono::steady_clock::now();
    for (int round = 0; round < 20; ++round)
    {
        for (size_t i = 0; i < fileCount; ++i)
        {
            TestUtil::writeFile(fileName(i),
                                "{\"id" + std::to_string(i) + "\": \"" + textOf(round, i) + "\"}");
            utimbuf times;
            // Ten seconds more each round, so the time always differs from the one the previous
            // round set.
            times.actime = times.modtime = time(nullptr) + 10 * (round + 1);
            ASSERT_EQ(0, utime(fileName(i).c_str(), &times));
        }
        // Cleared before the lookup threads start and before the next tick, so both counts cover
        // this round alone.
        heard = 0;
        elsewhere = 0;
        std::atomic<bool> allIn{false};
        std::vector<std::thread> lookups;
        for (int n = 0; n < 3; ++n)
        {
            lookups.emplace_back(
                [&]
                {
                    while (!allIn)
                    {
                        bool all = true;
                        for (size_t i = 0; i < fileCount; ++i)
                        {
                            // The &= does not stop at the first miss, so each pass asks for all 40
                            // identifiers and keeps the lookups busy.
                            all &= textSystem->getText("id" + std::to_string(i)) == textOf(round, i);
                        }
                        allIn = allIn || all;
                    }
                });
        }
        // The timer polls the files once a second of tick time and reads the changed ones again.
        while (!allIn)
        {
            context->tick(t, std::chrono::microseconds(0));
            t += std::chrono::seconds(1);
            for (int n = 0; n < 100; ++n)
            {
                // The returned observer is dropped at once, so observers are added and removed a
                // hundred times per tick while the lookups run.
                Core::ValueObserver<bool>::create(textSystem->observeTextChanged(), [](bool) {});
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (auto& i : lookups)
        {
            i.join();
        }
        // The last texts may have been taken in after the latest timer callback, so one more
        // second of tick time lets the observer hear of them before the counts are checked.
        context->tick(t, std::chrono::microseconds(0));
        t += std::chrono::seconds(1);
        EXPECT_EQ(0u, elsewhere.load()) << round;
        EXPECT_GT(heard, 0u) << round;
    }
}
