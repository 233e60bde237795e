/*
 * Exercises the scene I/O system from outside: which file names it accepts, how it refuses the
 * others, how its options are set and observed, what it logs at start-up and where it stands in
 * the context. The fixture supplies the context, the text system and the I/O system under test.
 * Most checks work on file names alone, without a file on disk.
 */
#include <scene/IO.h>
#include <scene/OBJ.h>
#include <scene/SceneSystem.h>

#include <zylAV/tests/IOTestUtil.h>

#include <zylCore/FileInfo.h>

#include <gmock/gmock.h>

using namespace zyl;
using namespace zyl::Scene;
using ::testing::ElementsAre;

namespace
{
class SceneIOSystemTest : public Test::IOSystemContextTest<IO::System>
{
};
} // namespace

TEST_F(SceneIOSystemTest, OnePluginForOBJFiles)
{
    EXPECT_EQ(std::set<std::string>{"OBJ"}, system->getPluginNames());
    EXPECT_EQ(std::set<std::string>{".obj"}, system->getFileExtensions());
    EXPECT_TRUE(system->getSequenceExtensions().empty());
    // The name decides, not the disk: a file in a directory that does not exist still counts as
    // readable. Upper and lower case are alike, and the last extension is the one that matters, so
    // "a.obj.txt" is refused, as is "obj", which has no extension.
    EXPECT_TRUE(system->canRead(fileInfo("/no/such/dir/a.obj")));
    EXPECT_TRUE(system->canRead(fileInfo("shot.0001.OBJ")));
    EXPECT_FALSE(system->canRead(fileInfo("a.obj.txt")));
    EXPECT_FALSE(system->canRead(fileInfo("obj")));
    EXPECT_TRUE(system->canWrite(fileInfo("a.Obj"), IO::Info()));
    EXPECT_TRUE(std::dynamic_pointer_cast<IO::OBJ::Read>(system->read(fileInfo("/tmp/CUBE.OBJ"))));
}

TEST_F(SceneIOSystemTest, RefusalsNameTheFile)
{
    const std::string readError = text("error_file_read");
    const std::string writeError = text("error_file_write");
    // If the lookup gave back the key itself, the messages below could match without holding a
    // real text.
    ASSERT_NE("error_file_read", readError);
    EXPECT_EQ("/tmp/notes.txt: " + readError, errorOf([&] { system->read(fileInfo("/tmp/notes.txt")); }));
    // The extension passes canWrite, as the test above shows, but there is no writer, so write
    // refuses with the same message that an unknown extension gets.
    EXPECT_EQ("/tmp/cube.obj: " + writeError, errorOf([&] { system->write(fileInfo("/tmp/cube.obj")); }));
    EXPECT_EQ("/tmp/notes.txt: " + writeError, errorOf([&] { system->write(fileInfo("/tmp/notes.txt")); }));

    // Without its context the system has no texts to tell with.
    textSystem.reset();
    // From here on a refusal returns null instead of throwing, because the message cannot be
    // looked up.
    context.reset();
    EXPECT_FALSE(system->read(fileInfo("/tmp/notes.txt")));
    EXPECT_FALSE(system->write(fileInfo("/tmp/cube.obj")));
}

TEST_F(SceneIOSystemTest, Options)
{
    EXPECT_EQ(picojson::value(picojson::object()), system->getOptions("OBJ"));
    EXPECT_TRUE(system->getOptions("FBX").is<picojson::null>());

    std::vector<bool> seen;
    // The observer is called at once with the current value, which is the leading false in the
    // list below. Both calls for "OBJ" then add a true, even though the options are equal. The
    // unknown "FBX" and the value of the wrong type add nothing, which leaves false, true, true.
    auto observer = Core::ValueObserver<bool>::create(system->observeOptionsChanged(),
                                                      [&seen](bool value) { seen.push_back(value); });
    system->setOptions("OBJ", picojson::value(picojson::object()));
    system->setOptions("OBJ", picojson::value(picojson::object()));
    system->setOptions("FBX", picojson::value(picojson::object()));
    try
    {
        system->setOptions("OBJ", picojson::value(std::string("{}")));
        ADD_FAILURE() << "no error";
    }
    catch (const std::invalid_argument& e)
    {
        EXPECT_STREQ("error_cannot_parse_the_value", e.what());
    }
    EXPECT_THAT(seen, ElementsAre(false, true, true));
    EXPECT_EQ(picojson::value(picojson::object()), system->getOptions("OBJ"));
}

TEST_F(SceneIOSystemTest, StartUpLogListsThePlugin)
{
    // The system must be gone before the log is read, or its "exiting..." line would be missing.
    system.reset();
    EXPECT_THAT(endAndReadLog("zyl::Scene::IO::System"),
                ElementsAre("zyl::Scene::IO::System starting...", "I/O plugin: OBJ",
                            // The text, not its key.
                            "    Information: Wavefront OBJ scenes: positions with optional colours, texture "
                            "coordinates, normals and polygon faces.",
                            "    File extensions: .obj", "zyl::Scene::IO::System exiting..."));
}

TEST_F(SceneIOSystemTest, SceneSystemRegistersBeforeItsIOSystem)
{
    const size_t before = context->getSystems().size();
    auto scene = SceneSystem::create(context);
    const auto& systems = context->getSystems();
    // The size is asserted before the indexing below: exactly two systems were added, the scene
    // system at the old end and its I/O system behind it.
    ASSERT_EQ(before + 2, systems.size());
    EXPECT_EQ(scene, systems[before]);
    auto io = std::dynamic_pointer_cast<IO::System>(systems[before + 1]);
    ASSERT_TRUE(io);
    EXPECT_TRUE(io->canRead(fileInfo("a.obj")));
}
