/*
 * Checks that OCIO::System keeps three things in step: the list of configuration records, the
 * current record with its colour spaces, displays and views, and the current configuration of the
 * OpenColorIO library itself. The fixture's tests set the environment first, then create the
 * system, change it through its methods and read the result back from its observables and from the
 * library. The tests at the end cover the plain Config and Convert values, which need no context.
 */
#include <zylAV/OCIO/Convert.h>
#include <zylAV/OCIO/System.h>

#include "OCIOTestConfig.h"

#include <zylCore/Context.h>
#include <zylCore/tests/ServicesTestUtil.h>

#include <OpenColorIO/OpenColorIO.h>
#include <picojson.h>

#include <gtest/gtest.h>

#include <filesystem>

using namespace zyl;
using namespace zyl::AV;

namespace
{
// Offers two small configurations with different colour spaces, so a test can tell from a list of
// names which of them is loaded. The system is not made in SetUp, because a test may have to set
// variables that are read at the start.
class OCIOSystemTest : public TestUtil::ContextTest
{
protected:
    void SetUp() override
    {
        ContextTest::SetUp();
        // A value from the machine's own environment would be loaded at the start and put an
        // unexpected entry in the list.
        env.unset("OCIO");
        configA = zyl::Test::writeOCIOConfigA(dir.file("alpha"));
        configB = zyl::Test::writeOCIOConfigB(dir.file("beta"));
    }

    void create()
    {
        context = Core::Context::create("ociotest");
        system = OCIO::System::create(context);
    }

    //! The log lines of the system, after the context has written them all.
    std::vector<std::string> logLines()
    {
        // Afterwards both pointers are null, so the accessors below can no longer be used: a test
        // calls this last.
        system.reset();
        context.reset();
        return TestUtil::logLines(logFile("ociotest"), "zyl::AV::OCIO::System");
    }

    std::vector<std::string> colorSpaces() const { return system->observeColorSpaces()->get(); }
    std::vector<std::string> views() const { return system->observeViews()->get(); }
    int currentIndex() const { return system->observeCurrentIndex()->get(); }
    const OCIO::Config& current() const { return system->observeCurrentConfig()->get(); }
    const std::vector<OCIO::Config>& configs() const { return system->observeConfigs()->get(); }

    // Asks the library and not the system, which shows whether a change has also reached the
    // global configuration that conversions use. The library lists just the names in the file,
    // without the empty one that the system puts in front.
    static std::vector<std::string> libraryColorSpaces()
    {
        std::vector<std::string> out;
        auto config = OCIO_NAMESPACE::GetCurrentConfig();
        for (int i = 0; i < config->getNumColorSpaces(); ++i)
        {
            out.push_back(config->getColorSpaceNameByIndex(i));
        }
        return out;
    }

    std::string configA;
    std::string configB;
    // Declared ahead of the system, so that the system is destroyed first.
    std::shared_ptr<Core::Context> context;
    std::shared_ptr<OCIO::System> system;
};

// What the system lists for each file: an empty name, which stands for no colour space, then the
// file's own in their order.
const std::vector<std::string> colorSpacesA = {"", "linear", "curve", "grey"};
const std::vector<std::string> colorSpacesB = {"", "a", "b"};
} // namespace

// With nothing loaded the index is -1. The colour space and display lists still hold their one
// empty entry, while the list of views is empty.
TEST_F(OCIOSystemTest, StartsEmptyWithoutOCIO)
{
    create();
    EXPECT_TRUE(configs().empty());
    EXPECT_EQ(-1, currentIndex());
    EXPECT_EQ(OCIO::Config(), current());
    EXPECT_EQ(std::vector<std::string>{""}, colorSpaces());
    EXPECT_EQ(std::vector<OCIO::Display>{OCIO::Display()}, system->observeDisplays()->get());
    EXPECT_TRUE(views().empty());
    EXPECT_TRUE(libraryColorSpaces().empty());
    EXPECT_EQ("", system->getColorSpace("", ""));

    const auto lines = logLines();
    // Stops the test before the two lines are indexed.
    ASSERT_GE(lines.size(), 2U);
    EXPECT_EQ("zyl::AV::OCIO::System starting...", lines[0]);
    EXPECT_EQ(std::string("OCIO version: ") + OCIO_NAMESPACE::GetVersion(), lines[1]);
}

// A file named by the variable gets a record with only its file and name. Display and view stay
// empty, unlike those of a file passed to addConfig.
TEST_F(OCIOSystemTest, LoadsTheConfigurationThatOCIONames)
{
    env.set("OCIO", configA);
    create();
    ASSERT_EQ(1U, configs().size());
    OCIO::Config expected;
    expected.fileName = configA;
    expected.name = "alpha";
    EXPECT_EQ(expected, configs()[0]);
    EXPECT_EQ(expected, current());
    EXPECT_EQ(0, currentIndex());
    EXPECT_EQ(colorSpacesA, colorSpaces());
    // Skips the leading empty name, which the library does not have.
    EXPECT_EQ(std::vector<std::string>(colorSpacesA.begin() + 1, colorSpacesA.end()), libraryColorSpaces());

    const std::vector<OCIO::Display> displays = {
        OCIO::Display(),
        {"Screen", "Curve", {{"Curve", "curve", "warm"}, {"Plain", "linear", ""}}},
        {"Mono", "Grey", {{"Grey", "grey", ""}}}};
    EXPECT_EQ(displays, system->observeDisplays()->get());
    // The record names no display, so the leading empty one, without views, is
    // chosen.
    EXPECT_TRUE(views().empty());
    // A view is looked up within its display: Plain belongs to Screen only, so asking for it on
    // Mono, or on no display, gives an empty name.
    EXPECT_EQ("linear", system->getColorSpace("Screen", "Plain"));
    EXPECT_EQ("grey", system->getColorSpace("Mono", "Grey"));
    EXPECT_EQ("", system->getColorSpace("Mono", "Plain"));
    EXPECT_EQ("", system->getColorSpace("", "Plain"));
}

TEST_F(OCIOSystemTest, AConfigurationThatOCIONamesAndCannotBeLoadedFailsTheStart)
{
    env.set("OCIO", dir.file("missing.ocio"));
    // The context is made outside the assertion, so that only the system's own start can satisfy
    // it. The same missing file passed to addConfig later is merely logged and answered with -1.
    context = Core::Context::create("ociotest");
    EXPECT_ANY_THROW(OCIO::System::create(context));
}

TEST_F(OCIOSystemTest, AddsAFileWithItsDefaults)
{
    create();
    // Neither an index nor the -1 for none, so the checks below cannot pass on the starting value.
    int index = -2;
    auto observer = Core::ValueObserver<int>::create(system->observeCurrentIndex(),
                                                     [&index](int value) { index = value; });
    EXPECT_EQ(0, system->addConfig(configA));
    EXPECT_EQ(0, index);
    OCIO::Config expected;
    expected.fileName = configA;
    expected.name = "alpha";
    expected.display = "Screen";
    expected.view = "Curve";
    // The entry under the empty key is part of the defaults, and a record without it would not
    // compare equal.
    expected.fileColorSpaces[""] = "";
    ASSERT_EQ(1U, configs().size());
    EXPECT_EQ(expected, configs()[0]);
    EXPECT_EQ(expected, current());
    EXPECT_EQ(colorSpacesA, colorSpaces());
    EXPECT_EQ((std::vector<std::string>{"Curve", "Plain"}), views());

    // A record as it stands: no defaults, and a display the file lacks has no
    // views.
    OCIO::Config record;
    record.fileName = configB;
    record.name = "mine";
    record.display = "Nowhere";
    // The overload for a record keeps its fields as given; the new entry still becomes current,
    // and the library switches to its file.
    EXPECT_EQ(1, system->addConfig(record));
    EXPECT_EQ(1, index);
    EXPECT_EQ(record, configs()[1]);
    EXPECT_EQ(colorSpacesB, colorSpaces());
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), libraryColorSpaces());
    EXPECT_TRUE(views().empty());
}

TEST_F(OCIOSystemTest, AddsTheFirstConfigurationOfAColorFolder)
{
    // Resources of their own: etc/Color/studio holds two configurations and a
    // file whose name does not match.
    const std::string root = dir.file("resources");
    // Sorts ahead of both configurations, so taking the folder's first file whatever its ending
    // would fail.
    zyl::Test::writeText(root + "/etc/Color/studio/0notes.txt", "not a configuration");
    zyl::Test::writeOCIOConfigB(root + "/etc/Color/studio/b");
    zyl::Test::writeText(root + "/etc/Color/studio/b.ocio", zyl::Test::ocioConfigB);
    // Written after b.ocio, so the expected answer follows from the order of the names and not
    // from the order of writing.
    zyl::Test::writeText(root + "/etc/Color/studio/a.ocio", zyl::Test::ocioConfigB);
    // Set before the system is created, so that the folder is in place for its start.
    env.set("ZYL_RESOURCE_PATH", root);
    create();
    EXPECT_EQ(0, system->addConfig("studio"));
    ASSERT_EQ(1U, configs().size());
    EXPECT_EQ(root + "/etc/Color/studio/a.ocio", configs()[0].fileName);
    // The name is the folder's, not the file's.
    EXPECT_EQ("studio", configs()[0].name);
    EXPECT_EQ("Other", configs()[0].display);
    EXPECT_EQ("V", configs()[0].view);
    EXPECT_EQ(colorSpacesB, colorSpaces());
    EXPECT_EQ(std::vector<std::string>{"V"}, views());
    EXPECT_EQ("b", system->getColorSpace("Other", "V"));
}

TEST_F(OCIOSystemTest, AFileThatCannotBeLoadedIsLoggedAndAddsNothing)
{
    create();
    // Gives the failing calls an entry, an index and lists that they could spoil.
    ASSERT_EQ(0, system->addConfig(configA));
    // A folder relative to the working folder is taken as it is, not looked up
    // in the Color folder, and fails to load.
    EXPECT_EQ(-1, system->addConfig(dir.path()));
    EXPECT_EQ(-1, system->addConfig(dir.file("missing.ocio")));
    EXPECT_EQ(1U, configs().size());
    EXPECT_EQ(0, currentIndex());
    EXPECT_EQ(colorSpacesA, colorSpaces());

    const auto lines = logLines();
    size_t errors = 0;
    for (const auto& line : lines)
    {
        // A line counts once even when both searches match, as they can for the missing file,
        // whose path lies in the same folder. The good file lies there too, so a total of 2 also
        // shows that its loading was not logged.
        errors +=
            line.find("missing.ocio") != std::string::npos || line.find(dir.path()) != std::string::npos;
    }
    EXPECT_EQ(2U, errors);
}

// Traces the list through three repeated adds. From A, B, C, adding A gives B, C, A; adding A once
// more leaves the order; adding B gives C, A, B. The current index is 2 throughout although the
// entry there changes, so comparing indices alone would miss the change.
TEST_F(OCIOSystemTest, AddingAFileAgainMovesItToTheEndAndMakesItCurrent)
{
    const std::string configC = zyl::Test::writeOCIOConfigB(dir.file("gamma"));
    create();
    ASSERT_EQ(0, system->addConfig(configA));
    ASSERT_EQ(1, system->addConfig(configB));
    ASSERT_EQ(2, system->addConfig(configC));
    // The new entry lands on the index that C held: the record, the lists and
    // the library's configuration must still follow it.
    EXPECT_EQ(2, system->addConfig(configA));
    ASSERT_EQ(3U, configs().size());
    EXPECT_EQ(configB, configs()[0].fileName);
    EXPECT_EQ(configC, configs()[1].fileName);
    EXPECT_EQ(configA, configs()[2].fileName);
    EXPECT_EQ(2, currentIndex());
    EXPECT_EQ(configs()[2], current());
    EXPECT_EQ(colorSpacesA, colorSpaces());
    EXPECT_EQ((std::vector<std::string>{"Curve", "Plain"}), views());
    EXPECT_EQ((std::vector<std::string>{"linear", "curve", "grey"}), libraryColorSpaces());

    // The current, last entry again, as a record with a display the file lacks.
    OCIO::Config record = configs()[2];
    record.display = "Nowhere";
    EXPECT_EQ(2, system->addConfig(record));
    EXPECT_EQ(record.display, current().display);
    EXPECT_TRUE(views().empty());

    // An entry before the current one: the entries behind it move up.
    EXPECT_EQ(2, system->addConfig(configB));
    EXPECT_EQ(configC, configs()[0].fileName);
    EXPECT_EQ(configA, configs()[1].fileName);
    EXPECT_EQ(configB, current().fileName);
    EXPECT_EQ(2, currentIndex());
    EXPECT_EQ(colorSpacesB, colorSpaces());
}

TEST_F(OCIOSystemTest, AFailedAddOfAListedFileChangesNothing)
{
    create();
    ASSERT_EQ(0, system->addConfig(configA));
    ASSERT_EQ(1, system->addConfig(configB));
    // A copy, since the accessor returns a reference to the live list.
    const auto before = configs();
    // Spoils the file on disk while its entry is still listed. The new load has to fail before the
    // old entry is touched, or the list would lose it.
    zyl::Test::writeText(configA, "not a configuration");
    EXPECT_EQ(-1, system->addConfig(configA));
    EXPECT_EQ(before, configs());
    EXPECT_EQ(1, currentIndex());
    EXPECT_EQ(before[1], current());
    EXPECT_EQ(colorSpacesB, colorSpaces());

    // The entry kept what it had loaded before.
    system->setCurrentIndex(0);
    EXPECT_EQ(before[0], current());
    EXPECT_EQ(colorSpacesA, colorSpaces());
    EXPECT_EQ((std::vector<std::string>{"linear", "curve", "grey"}), libraryColorSpaces());
}

TEST_F(OCIOSystemTest, RemovingMakesTheNextOrTheLastEntryCurrent)
{
    create();
    ASSERT_EQ(0, system->addConfig(configA));
    ASSERT_EQ(1, system->addConfig(configB));
    const std::string configC = zyl::Test::writeOCIOConfigB(dir.file("gamma"));
    ASSERT_EQ(2, system->addConfig(configC));

    // C at index 2 was current. Removing index 0 makes the entry that moves into its place
    // current, so B is chosen and not C.
    system->removeConfig(0);
    ASSERT_EQ(2U, configs().size());
    EXPECT_EQ(0, currentIndex());
    EXPECT_EQ(configB, current().fileName);

    // An index outside the list changes nothing: not the list, nor what is current.
    size_t notified = 0;
    auto observer =
        Core::ValueObserver<int>::create(system->observeCurrentIndex(), [&notified](int) { ++notified; });
    // Set back to zero in case making the observer has already reported the present value.
    notified = 0;
    // Below the list, just past its end and far past it: with two entries, 2 is the first index
    // that is not valid.
    for (int index : {-1, 2, 99})
    {
        system->removeConfig(index);
        EXPECT_EQ(2U, configs().size()) << index;
        EXPECT_EQ(0, currentIndex()) << index;
        EXPECT_EQ(configB, current().fileName) << index;
        EXPECT_EQ(colorSpacesB, colorSpaces()) << index;
    }
    EXPECT_EQ(0U, notified);

    system->setCurrentIndex(1);
    // No entry follows the removed one, so the choice falls back to the new last entry, at index
    // 0.
    system->removeConfig(1);
    EXPECT_EQ(0, currentIndex());
    // Removing the only entry leads back to the state of a fresh start, in the library as well.
    system->removeConfig(0);
    EXPECT_TRUE(configs().empty());
    EXPECT_EQ(-1, currentIndex());
    EXPECT_EQ(OCIO::Config(), current());
    EXPECT_EQ(std::vector<std::string>{""}, colorSpaces());
    EXPECT_TRUE(views().empty());
    EXPECT_TRUE(libraryColorSpaces().empty());
}

TEST_F(OCIOSystemTest, ChoosingTheCurrentEntry)
{
    create();
    ASSERT_EQ(0, system->addConfig(configA));
    ASSERT_EQ(1, system->addConfig(configB));

    size_t notified = 0;
    auto observer = Core::ValueObserver<OCIO::Config>::create(
        system->observeCurrentConfig(), [&notified](const OCIO::Config&) { ++notified; });
    notified = 0;
    // B was added last and is already current, so choosing it again must not wake the observers.
    system->setCurrentIndex(1);
    EXPECT_EQ(0U, notified);

    system->setCurrentIndex(0);
    // Exactly one notice for one change: observers must not see a half-changed state in between.
    EXPECT_EQ(1U, notified);
    EXPECT_EQ(configA, current().fileName);
    EXPECT_EQ(colorSpacesA, colorSpaces());

    // Past the end the index is cut to the last entry, here 1.
    system->setCurrentIndex(99);
    EXPECT_EQ(1, currentIndex());
    EXPECT_EQ(colorSpacesB, colorSpaces());

    // Here -1 is not cut to 0 but means that no entry is current. The list itself stays, so an
    // entry can be chosen again later.
    system->setCurrentIndex(-1);
    EXPECT_EQ(-1, currentIndex());
    EXPECT_EQ(OCIO::Config(), current());
    EXPECT_EQ(std::vector<std::string>{""}, colorSpaces());
    EXPECT_TRUE(libraryColorSpaces().empty());
    EXPECT_EQ(2U, configs().size());
}

TEST_F(OCIOSystemTest, ReplacingTheCurrentRecord)
{
    create();
    OCIO::Config record;
    record.name = "none current";
    // With no entry current there is nothing to replace, and the record is dropped and not added.
    system->setCurrentConfig(record);
    EXPECT_EQ(OCIO::Config(), current());
    EXPECT_TRUE(configs().empty());

    ASSERT_EQ(0, system->addConfig(configA));
    record = current();
    record.view = "Plain";
    // Writes to both places: the entry in the list and the current record.
    system->setCurrentConfig(record);
    EXPECT_EQ(record, configs()[0]);
    EXPECT_EQ(record, current());

    // Another display: its views replace the list, and the current record's view,
    // not among them, becomes the first of them; the list entry keeps its view.
    record.display = "Mono";
    system->setCurrentConfig(record);
    EXPECT_EQ(std::vector<std::string>{"Grey"}, views());
    EXPECT_EQ("Grey", current().view);
    EXPECT_EQ("Mono", current().display);
    EXPECT_EQ("Plain", configs()[0].view);
    EXPECT_EQ("Mono", configs()[0].display);

    // The loaded configuration stays, also when the record names another file.
    record = current();
    record.fileName = configB;
    system->setCurrentConfig(record);
    EXPECT_EQ(configB, configs()[0].fileName);
    EXPECT_EQ(colorSpacesA, colorSpaces());
}

// Files are told apart by one absolute, normalised path. Without that, the same file spelled in
// two ways would take two entries.
TEST_F(OCIOSystemTest, EverySpellingOfAFileIsOneEntry)
{
    // The file as the OCIO variable names it, relative to the working folder.
    const auto relative = std::filesystem::relative(configA, std::filesystem::current_path()).string();
    env.set("OCIO", relative);
    create();
    ASSERT_EQ(1U, configs().size());
    EXPECT_EQ(configA, configs()[0].fileName);
    EXPECT_EQ("alpha", configs()[0].name);
    // Goes into a subfolder and back out, which normalising has to cancel.
    const std::string inFolder = dir.file("alpha/luts/../config.ocio");
    for (const std::string& spelling :
         {relative, "./" + relative, configA, inFolder, dir.path() + "//alpha/./config.ocio"})
    {
        // Adding the only entry again takes it out and puts it back, so the index stays 0 and the
        // length 1.
        EXPECT_EQ(0, system->addConfig(spelling)) << spelling;
        ASSERT_EQ(1U, configs().size()) << spelling;
        EXPECT_EQ(configA, configs()[0].fileName) << spelling;
        EXPECT_EQ("alpha", configs()[0].name) << spelling;
    }
}

TEST_F(OCIOSystemTest, AddingAgainReadsTheFilesAsTheyStand)
{
    // A table of two points from 0 to 1 with values in between interpolated. The identity maps .5
    // to .5; the table written later ends at .5 and so maps .5 to .25.
    zyl::Test::writeText(dir.file("alpha/luts/curve.spi1d"),
                         zyl::Test::ocioSpi1D(2, 0.F, 1.F, [](float x) { return x; }));
    create();
    auto apply = [](float value)
    {
        float rgb[3] = {value, value, value};
        // Fetched afresh in each call, so the test holds on to no configuration or processor from
        // before.
        OCIO_NAMESPACE::GetCurrentConfig()
            ->getProcessor("linear", "curve")
            ->getDefaultCPUProcessor()
            ->applyRGB(rgb);
        return rgb[0];
    };
    ASSERT_EQ(0, system->addConfig(configA));
    EXPECT_NEAR(.5F, apply(.5F), 1e-6F);
    zyl::Test::writeText(dir.file("alpha/luts/curve.spi1d"),
                         zyl::Test::ocioSpi1D(2, 0.F, 1.F, [](float x) { return x * .5F; }));
    // The configuration file has not changed, only the table it refers to. A table kept from the
    // first read would give .5 again.
    ASSERT_EQ(0, system->addConfig(configA));
    EXPECT_NEAR(.25F, apply(.5F), 1e-6F);
}

TEST_F(OCIOSystemTest, SharedViewsAnswerTheirDisplaysColorSpace)
{
    const std::string configFile = zyl::Test::writeOCIOStudioConfig(dir.file("studio"));
    create();
    ASSERT_EQ(0, system->addConfig(configFile));
    // The same shared view answers differently by display: Film gives Rec.1886 on one and sRGB on
    // the other, each time the display's own name.
    EXPECT_EQ("Rec.1886", system->getColorSpace("Rec.1886", "Film"));
    EXPECT_EQ("sRGB", system->getColorSpace("sRGB", "Film"));
    EXPECT_EQ("sRGB", system->getColorSpace("sRGB", "Graded"));
    const auto& displays = system->observeDisplays()->get();
    // The leading empty display counts as well, so the file's second display is at index 2.
    ASSERT_EQ(3U, displays.size());
    EXPECT_EQ((OCIO::Display{"Rec.1886", "Film", {{"Film", "Rec.1886", ""}}}), displays[2]);
}

TEST_F(OCIOSystemTest, TheShippedConfigurationIsFoundByItsFolder)
{
    // Points the resource lookup at the source tree, so the configuration tested is the one in
    // etc/Color there.
    env.set("ZYL_RESOURCE_PATH", ZYL_SOURCE_DIR);
    create();
    ASSERT_EQ(0, system->addConfig("zyl"));
    const auto& config = configs()[0];
    EXPECT_EQ("zyl", config.name);
    // Normalising the stored path again must change nothing, which shows that it was stored in
    // normal form.
    EXPECT_EQ(std::filesystem::path(config.fileName).lexically_normal().string(), config.fileName);
    EXPECT_EQ(std::filesystem::absolute(std::string(ZYL_SOURCE_DIR) + "/etc/Color/zyl/config.ocio")
                  .lexically_normal()
                  .string(),
              config.fileName);
    EXPECT_EQ("sRGB", config.display);
    EXPECT_EQ("Display", config.view);
    EXPECT_EQ((std::vector<std::string>{"", "Linear Rec.709", "ACEScg", "sRGB", "Rec.1886", "Raw"}),
              colorSpaces());
    EXPECT_EQ((std::vector<std::string>{"Display", "Raw"}), views());

    // Mid-grey shown on the sRGB display.
    float rgb[3] = {.18F, .18F, .18F};
    OCIO_NAMESPACE::GetCurrentConfig()
        ->getProcessor("Linear Rec.709", "sRGB")
        ->getDefaultCPUProcessor()
        ->applyRGB(rgb);
    // The sRGB curve gives 1.055 * .18^(1/2.4) - .055, about .4614. A conversion that did nothing
    // would leave .18.
    EXPECT_NEAR(.4614F, rgb[0], 1e-4F);
}

// The name is that of the folder holding the file. A dot in the folder's name does not cut it
// short, and a path without a folder gives the file name itself.
TEST(OCIOConfig, NameFromFileName)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/studio/aces/config.ocio", "aces"},
        {"aces/config.ocio", "aces"},
        {"/studio/aces_1.2/config.ocio", "aces_1.2"},
        {"config.ocio", "config.ocio"}};
    for (const auto& i : cases)
    {
        EXPECT_EQ(i.second, OCIO::Config::getNameFromFileName(i.first)) << i.first;
    }
}

TEST(OCIOConfig, JSONRoundTripAndErrors)
{
    OCIO::Config config;
    // The backslashes must survive escaping and reading back.
    config.fileName = "C:\\studio\\config.ocio";
    config.name = "studio";
    config.display = "Screen";
    config.view = "Film";
    config.fileColorSpaces = {{"", ""}, {"*.exr", "linear"}};
    const auto json = toJSON(config);
    OCIO::Config read;
    fromJSON(json, read);
    EXPECT_EQ(config, read);
    const auto& object = json.get<picojson::object>();
    // Pins the member names, because records saved under other names would no longer be found.
    for (const char* key : {"FileName", "Name", "Display", "View", "FileColorSpaces"})
    {
        EXPECT_TRUE(object.count(key)) << key;
    }

    // Missing members leave their fields; other members are ignored.
    picojson::object partial;
    partial["View"] = picojson::value("Raw");
    partial["Other"] = picojson::value(1.0);
    // Read over the result of the round trip, so the display checked below is still the one from
    // there.
    fromJSON(picojson::value(partial), read);
    EXPECT_EQ("Raw", read.view);
    EXPECT_EQ("Screen", read.display);

    picojson::object badMap;
    badMap["FileColorSpaces"] = picojson::value("linear");
    picojson::object badName;
    badName["Name"] = picojson::value(2.0);
    // In turn: not an object at all, a string where the map belongs, and a number where a string
    // belongs.
    for (const auto& bad : {picojson::value("studio"), picojson::value(badMap), picojson::value(badName)})
    {
        try
        {
            fromJSON(bad, read);
            // Reached only when nothing was thrown, and prints the value that was wrongly
            // accepted.
            FAIL() << bad.serialize();
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_STREQ("error_cannot_parse_the_value", e.what());
        }
    }
}

TEST(OCIOConvert, ValidityAndOrder)
{
    EXPECT_FALSE(OCIO::Convert().isValid());
    EXPECT_FALSE(OCIO::Convert("linear", "").isValid());
    EXPECT_FALSE(OCIO::Convert("", "srgb").isValid());
    EXPECT_TRUE(OCIO::Convert("linear", "srgb").isValid());

    // The first name decides before the second is looked at, although z sorts after a.
    EXPECT_LT(OCIO::Convert("a", "z"), OCIO::Convert("b", "a"));
    EXPECT_LT(OCIO::Convert("a", "b"), OCIO::Convert("a", "c"));
    // A name that begins another sorts before it.
    EXPECT_LT(OCIO::Convert("a", "b"), OCIO::Convert("a", "bb"));
    // An ordered container needs this: a key that was less than itself could not be found again.
    EXPECT_FALSE(OCIO::Convert("a", "b") < OCIO::Convert("a", "b"));
    EXPECT_EQ(OCIO::Convert("a", "b"), OCIO::Convert("a", "b"));
    EXPECT_NE(OCIO::Convert("a", "b"), OCIO::Convert("a", "c"));

    // Through a display's view: both names are needed, and they key the conversion too.
    EXPECT_TRUE(OCIO::Convert("linear", "sRGB", "Film").isValid());
    EXPECT_TRUE(OCIO::Convert("linear", "sRGB", "Film").isDisplayView());
    // With three names the second is a display and needs its view. The same two names without the
    // third argument would make a valid conversion.
    EXPECT_FALSE(OCIO::Convert("linear", "sRGB", "").isValid());
    EXPECT_FALSE(OCIO::Convert("", "sRGB", "Film").isValid());
    EXPECT_NE(OCIO::Convert("linear", "sRGB", "Film"), OCIO::Convert("linear", "sRGB", "Raw"));
    // With equal source and display the view decides, so two views of one display do not share an
    // entry.
    EXPECT_LT(OCIO::Convert("linear", "sRGB", "Film"), OCIO::Convert("linear", "sRGB", "Raw"));
    // Capitals sort before small letters, so Rec.1886 comes first.
    EXPECT_LT(OCIO::Convert("linear", "Rec.1886", "Film"), OCIO::Convert("linear", "sRGB", "Film"));
}
