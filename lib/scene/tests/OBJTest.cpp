/*
 * Tests the OBJ reader at two levels: the parser, which turns text into one triangle mesh, and the
 * I/O plugin, which reads a file in the background and delivers a scene through a future. Parser
 * tests compare meshes value by value with tables of expected lists, with a parse on one thread,
 * or with what tinyobjloader makes of the same file. Indices in a mesh are 1-based and 0 means
 * absent. The parser adds normals for corners that have none, so tests that compare only the
 * file's content strip them with asWritten first. Log checks come last in a test, since they shut
 * the systems down.
 */
#include <scene/IO.h>
#include <scene/IPrimitive.h>
#include <scene/Material.h>
#include <scene/OBJ.h>
#include <scene/Scene.h>

#include <zylAV/Geom/TriangleMesh.h>
#include <zylAV/tests/IOTestUtil.h>

#include <zylCore/FileInfo.h>
#include <zylCore/tests/PeerCommand.h>

#include <gmock/gmock.h>

#include <glm/common.hpp>
#include <glm/geometric.hpp>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zyl;
using namespace zyl::Scene;
using Mesh = zyl::AV::Geom::TriangleMesh;
using V = zyl::AV::Geom::TriangleMesh::Vertex;
using T = zyl::AV::Geom::TriangleMesh::Triangle;
using ::testing::ElementsAre;

namespace
{
// Passes the length along with the pointer, so texts with NUL bytes inside reach the parser whole.
// Four threads is the default, which puts even tiny texts through the threaded path.
Mesh parse(const std::string& text, size_t threadCount = 4)
{
    Mesh out;
    IO::OBJ::parse(text.data(), text.size(), out, threadCount);
    return out;
}

//! The mesh as the file writes it: without the normals made for corners that the file gives none.
Mesh asWritten(Mesh mesh, size_t fileNormals)
{
    // Made normals stand behind the file's own, so cutting the list at the file's count removes
    // just those. With two file normals, a corner's normal 9 becomes 0, while 1 and 2 stay. The
    // minimum keeps a list that is too short from being padded with zeros, which would hide
    // missing normals.
    mesh.n.resize(std::min(mesh.n.size(), fileNormals));
    for (auto& t : mesh.triangles)
    {
        for (V* corner : {&t.v0, &t.v1, &t.v2})
        {
            if (corner->n > fileNormals)
            {
                corner->n = 0;
            }
        }
    }
    return mesh;
}

//! Every list and triangle of the two meshes, compared value by value.
void expectSame(const Mesh& a, const Mesh& b, const std::string& what)
{
    EXPECT_EQ(a.v, b.v) << what;
    EXPECT_EQ(a.c, b.c) << what;
    EXPECT_EQ(a.t, b.t) << what;
    EXPECT_EQ(a.n, b.n) << what;
    EXPECT_EQ(a.triangles, b.triangles) << what;
    EXPECT_EQ(a.bbox, b.bbox) << what;
}

//! A unit cube around the origin with a texture coordinate per corner of a side and one normal per side.
const std::string cube = "# cube\n"
                         "mtllib cube.mtl\n"
                         "o Cube\n"
                         "v -1 -1  1\nv  1 -1  1\nv  1  1  1\nv -1  1  1\n"
                         "v -1 -1 -1\nv  1 -1 -1\nv  1  1 -1\nv -1  1 -1\n"
                         "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                         "vn 0 0 1\nvn 0 0 -1\nvn 1 0 0\nvn -1 0 0\nvn 0 1 0\nvn 0 -1 0\n"
                         "g front\nusemtl red\ns 1\n"
                         "f 1/1/1 2/2/1 3/3/1 4/4/1\n"
                         "g back\n"
                         "f 6/1/2 5/2/2 8/3/2 7/4/2\n"
                         "f 2/1/3 6/2/3 7/3/3 3/4/3\n"
                         "f 5/1/4 1/2/4 4/3/4 8/4/4\n"
                         "f 4/1/5 3/2/5 7/3/5 8/4/5\n"
                         "f 5/1/6 6/2/6 2/3/6 1/4/6\n";

// Writes files into a temporary directory and loads them through the I/O system, as an application
// would, so that the scene and the log can both be checked.
class OBJReadTest : public Test::IOContextTest
{
protected:
    void SetUp() override
    {
        IOContextTest::SetUp();
        system = IO::System::create(context);
    }

    std::shared_ptr<zyl::Scene::Scene> load(const std::string& fileName)
    {
        // Waiting on the future here keeps the reader alive until the scene has arrived.
        auto reader = system->read(Core::FileSystem::FileInfo(Core::FileSystem::Path(fileName), false));
        return reader->getScene().get();
    }

    //! The log lines under the prefix, once every holder of the log system is gone.
    std::vector<std::string> logLines(const std::string& prefix)
    {
        // The system is gone after this, and load goes through it, so nothing can be loaded later
        // in the same test.
        system.reset();
        return endAndReadLog(prefix);
    }

    std::string write(const std::string& name, const std::string& contents)
    {
        const std::string fileName = dir.file(name);
        TestUtil::writeFile(fileName, contents);
        return fileName;
    }

    zyl::Test::TempDir dir;
    std::shared_ptr<IO::System> system;
};
} // namespace

TEST_F(OBJReadTest, CubeBecomesOneMeshPrimitiveWithADefaultMaterial)
{
    auto scene = load(write("cube.obj", cube));
    ASSERT_TRUE(scene);
    ASSERT_EQ(1u, scene->getPrimitives().size());
    auto primitive = std::dynamic_pointer_cast<MeshPrimitive>(scene->getPrimitives()[0]);
    ASSERT_TRUE(primitive);
    EXPECT_TRUE(std::dynamic_pointer_cast<DefaultMaterial>(primitive->getMaterial()));
    EXPECT_EQ(8u, primitive->getPointCount());
    ASSERT_EQ(1u, primitive->getMeshes().size());
    const Mesh& mesh = *primitive->getMeshes()[0];
    EXPECT_EQ(8u, mesh.v.size());
    EXPECT_EQ(4u, mesh.t.size());
    EXPECT_EQ(6u, mesh.n.size());
    // No position in the file has a colour, so the list stays empty instead of being filled with
    // white.
    EXPECT_TRUE(mesh.c.empty());
    // Six sides of four corners each give two triangles, 12 in all. The last side, 5 6 2 1, splits
    // into 5 6 2 and 5 2 1; the second of these is triangle 11 below, with the texture coordinates
    // 1, 3 and 4 that belong to its corners.
    ASSERT_EQ(12u, mesh.triangles.size());
    EXPECT_EQ(T(V(1, 1, 1), V(2, 2, 1), V(3, 3, 1)), mesh.triangles[0]);
    EXPECT_EQ(T(V(1, 1, 1), V(3, 3, 1), V(4, 4, 1)), mesh.triangles[1]);
    EXPECT_EQ(T(V(5, 1, 6), V(2, 3, 6), V(1, 4, 6)), mesh.triangles[11]);
    const Core::BBox::tBBox3<float> box(glm::vec3(-1.F), glm::vec3(1.F));
    EXPECT_EQ(box, mesh.bbox);
    EXPECT_EQ(box, primitive->getBBox());
    EXPECT_TRUE(logLines("zyl::Scene::OBJ").empty());
}

TEST_F(OBJReadTest, CapitalExtensionAndEmptyFile)
{
    auto scene = load(write("empty.OBJ", ""));
    ASSERT_TRUE(scene);
    // An empty file is a valid one: the scene holds a primitive with an empty mesh, and nothing is
    // logged. A file that cannot be read gives a scene without primitives.
    ASSERT_EQ(1u, scene->getPrimitives().size());
    const auto& meshes = scene->getPrimitives()[0]->getMeshes();
    ASSERT_EQ(1u, meshes.size());
    EXPECT_TRUE(meshes[0]->v.empty());
    EXPECT_TRUE(meshes[0]->triangles.empty());
    EXPECT_EQ(Core::BBox::tBBox3<float>(), meshes[0]->bbox);
    EXPECT_TRUE(logLines("zyl::Scene::OBJ").empty());
}

TEST_F(OBJReadTest, MissingFileGivesAnEmptySceneAndOneErrorLine)
{
    const std::string fileName = dir.file("missing.obj");
    auto scene = load(fileName);
    ASSERT_TRUE(scene);
    // Failure does not come through the future as an exception or a null scene; the empty scene
    // and the log line are the signs of it.
    EXPECT_TRUE(scene->getPrimitives().empty());
    EXPECT_THAT(logLines("zyl::Scene::OBJ"),
                ElementsAre("[ERROR] " + fileName + ": " + std::string("The file cannot be read.")));
}

TEST_F(OBJReadTest, FuturesOutliveTheReader)
{
    const std::string fileName = write("cube.obj", cube);
    std::future<IO::Info> info;
    std::future<std::shared_ptr<zyl::Scene::Scene>> scene;
    {
        // The reader is destroyed at the end of this block, perhaps before its work is done, and
        // both futures must still deliver.
        auto reader = system->read(Core::FileSystem::FileInfo(Core::FileSystem::Path(fileName), false));
        info = reader->getInfo();
        scene = reader->getScene();
    }
    EXPECT_EQ(std::string(), info.get().fileName);
    auto result = scene.get();
    ASSERT_TRUE(result);
    ASSERT_EQ(1u, result->getPrimitives().size());
    EXPECT_EQ(12u, result->getPrimitives()[0]->getMeshes()[0]->triangles.size());
}

namespace
{
// One text and the lists it must produce. Lists left out of a case default to empty and are
// compared as well, so a case also states what must not appear.
struct LineCase
{
    const char* name;
    std::string text;
    std::vector<glm::vec3> v = {};
    std::vector<glm::vec3> c = {};
    std::vector<glm::vec2> t = {};
    std::vector<glm::vec3> n = {};
    std::vector<T> triangles = {};
};

// GoogleTest finds this overload by the argument's type and prints the case's name in messages
// instead of the bytes of the struct.
void PrintTo(const LineCase& value, std::ostream* out)
{
    *out << value.name;
}

class OBJLines : public ::testing::TestWithParam<LineCase>
{
};

// The longer texts and lists are built from the shorter ones. Objects at namespace scope are
// initialised in the order they stand in the file, so each has to stay below the ones it uses.
const std::string threePositions = "v 0 0 0\nv 1 0 0\nv 1 1 0\n";
const std::vector<glm::vec3> threeV = {glm::vec3(0.F), glm::vec3(1.F, 0.F, 0.F), glm::vec3(1.F, 1.F, 0.F)};
const std::string fourPositions = threePositions + "v 0 1 0\n";
const std::vector<glm::vec3> fourV = {threeV[0], threeV[1], threeV[2], glm::vec3(0.F, 1.F, 0.F)};
const std::string fivePositions = fourPositions + "v 0 2 0\n";
const std::vector<glm::vec3> fiveV = {fourV[0], fourV[1], fourV[2], fourV[3], glm::vec3(0.F, 2.F, 0.F)};

std::string repeat(const std::string& line, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
    {
        out += line;
    }
    return out;
}

// Counts the words other than the leading "f", so "f 2 3 4 5 6 1" gives 6 and a corner such as
// "2/1/1" counts once.
size_t countCorners(const std::string& face)
{
    std::istringstream in(face);
    std::string token;
    size_t out = 0;
    while (in >> token)
    {
        out += "f" != token;
    }
    return out;
}

// The value must stay equal to the "vt .5 .25" lines that the cases repeat; vec3s stands in the
// same relation to "vn 0 0 1".
std::vector<glm::vec2> vec2s(int count)
{
    return std::vector<glm::vec2>(count, glm::vec2(.5F, .25F));
}

std::vector<glm::vec3> vec3s(int count)
{
    return std::vector<glm::vec3>(count, glm::vec3(0.F, 0.F, 1.F));
}
} // namespace

TEST_P(OBJLines, Parse)
{
    const auto& test = GetParam();
    // The number of normals a case expects is the number its text holds, so it also tells where
    // the made ones begin.
    const Mesh mesh = asWritten(parse(test.text), test.n.size());
    EXPECT_EQ(test.v, mesh.v);
    EXPECT_EQ(test.c, mesh.c);
    EXPECT_EQ(test.t, mesh.t);
    EXPECT_EQ(test.n, mesh.n);
    EXPECT_EQ(test.triangles, mesh.triangles);
}

// In the first case, five numbers are too few for a colour, so that position is white; "v 1 2"
// gets a z of 0, and numbers after the sixth are dropped. IndicesFilledWhenCountsMatch has three
// texture coordinates and three normals for three positions, and so an absent index takes the
// position's: "3//1" reads as 3/3/1 and "1/2" as 1/2/1. With unequal counts the index stays 0.
// Keywords are compared with their case, so "V 5 5 5" adds nothing.
INSTANTIATE_TEST_SUITE_P(
    OBJ, OBJLines,
    ::testing::Values(
        LineCase{"PositionsWithAndWithoutColour",
                 "v 1 2 3 0.5 0.25 1\nv 1 2 3 0.5 0.25\nv 1 2\nv -1.5e1 +2 .5 1 1 1 9 9\n",
                 {{1.F, 2.F, 3.F}, {1.F, 2.F, 3.F}, {1.F, 2.F, 0.F}, {-15.F, 2.F, .5F}},
                 {{.5F, .25F, 1.F}, {1.F, 1.F, 1.F}, {1.F, 1.F, 1.F}, {1.F, 1.F, 1.F}}},
        // Photogrammetry tools write colours on some positions only: each stays with its own,
        // the others are white.
        LineCase{"ColoursStayWithTheirPositions",
                 "v 0 0 0\nv 1 0 0 1 0 0\nv 0 1 0\nv 0 0 1 0 1 0\nv 1 1 1\n",
                 {{0.F, 0.F, 0.F}, {1.F, 0.F, 0.F}, {0.F, 1.F, 0.F}, {0.F, 0.F, 1.F}, {1.F, 1.F, 1.F}},
                 {{1.F, 1.F, 1.F}, {1.F, 0.F, 0.F}, {1.F, 1.F, 1.F}, {0.F, 1.F, 0.F}, {1.F, 1.F, 1.F}}},
        LineCase{"ByteOrderMarkBeforeTheFirstLine",
                 "\xEF\xBB\xBFv 1 2 3\nv 4 5 6\n",
                 {{1.F, 2.F, 3.F}, {4.F, 5.F, 6.F}}},
        LineCase{"TextureCoordinatesKeepTwoNumbers",
                 "vt 0.5 0.25 0.75\nvt 1\n",
                 {},
                 {},
                 {{.5F, .25F}, {1.F, 0.F}}},
        LineCase{"Normals", "vn 0 0 1\nvn 1\n", {}, {}, {}, {{0.F, 0.F, 1.F}, {1.F, 0.F, 0.F}}},
        LineCase{"QuadBecomesAFan",
                 fourPositions + "f 1 2 3 4\n",
                 fourV,
                 {},
                 {},
                 {},
                 {T(V(1), V(2), V(3)), T(V(1), V(3), V(4))}},
        LineCase{"PentagonBecomesThreeTriangles",
                 fivePositions + "f 1 2 3 4 5\n",
                 fiveV,
                 {},
                 {},
                 {},
                 {T(V(1), V(2), V(3)), T(V(1), V(3), V(4)), T(V(1), V(4), V(5))}},
        LineCase{"AllThreeIndices",
                 repeat("v 0 0 0\n", 7) + repeat("vt .5 .25\n", 8) + repeat("vn 0 0 1\n", 9) +
                     "f 1/2/3 4/5/6 7/8/9\n",
                 std::vector<glm::vec3>(7, glm::vec3(0.F)),
                 {},
                 vec2s(8),
                 vec3s(9),
                 {T(V(1, 2, 3), V(4, 5, 6), V(7, 8, 9))}},
        LineCase{"PositionAndNormalOnly",
                 repeat("v 0 0 0\n", 3) + repeat("vn 0 0 1\n", 5) + "f 1//3 2//4 3//5\n",
                 std::vector<glm::vec3>(3, glm::vec3(0.F)),
                 {},
                 {},
                 vec3s(5),
                 {T(V(1, 0, 3), V(2, 0, 4), V(3, 0, 5))}},
        LineCase{"PositionAndTextureCoordinate",
                 threePositions + repeat("vt .5 .25\n", 4) + "f 1/2 2/3 3/4\n",
                 threeV,
                 {},
                 vec2s(4),
                 {},
                 {T(V(1, 2), V(2, 3), V(3, 4))}},
        LineCase{"IndicesFilledWhenCountsMatch",
                 threePositions + repeat("vt .5 .25\n", 3) + repeat("vn 0 0 1\n", 3) +
                     "f 1 2 3\nf 3//1 2 1/2\n",
                 threeV,
                 {},
                 vec2s(3),
                 vec3s(3),
                 {T(V(1, 1, 1), V(2, 2, 2), V(3, 3, 3)), T(V(3, 3, 1), V(2, 2, 2), V(1, 2, 1))}},
        LineCase{"TooFewCornersAddNothing", threePositions + "f 1 2\nf\nf   \n", threeV},
        LineCase{
            "CommentsBlanksAndOtherLinesAreSkipped",
            "# v 9 9 9\n\n   \n  v 1 2 3\no thing\ng a b\nusemtl red\nmtllib x.mtl\ns off\nl 1 2\nV 5 5 5\n",
            {{1.F, 2.F, 3.F}}},
        LineCase{
            "BackslashJoinsLines", "v 1 \\\n2 \\\r\n3\nv 4\\\r5 6\n", {{1.F, 2.F, 3.F}, {4.F, 5.F, 6.F}}},
        LineCase{"CarriageReturnsEndLines",
                 "v 1 2 3\r\nv 4 5 6\rv 7 8 9",
                 {{1.F, 2.F, 3.F}, {4.F, 5.F, 6.F}, {7.F, 8.F, 9.F}}},
        LineCase{
            "LastLineWithoutLineEnd", threePositions + "f 1 2 3", threeV, {}, {}, {}, {T(V(1), V(2), V(3))}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OBJ, TabsSeparateTokensAndOnlyWholeKeywordsCount)
{
    // Tabs as exporters write them; "vp" and "fo" are statements of their own, so the positions keep
    // their indices.
    const Mesh mesh = parse("vp 0.5 0.25\nv\t1\t2\t3\n\tv 4 5\t6\t1\t0.5\t0.25\nvp 1\nv 7 8 9\t\r\n"
                            "vt\t0.5\t0.25\nvn\t0\t0\t1\nfo 3 2 1\nf\t1/1/1\t2/1/1\t3/1/1\n");
    EXPECT_EQ(std::vector<glm::vec3>({{1.F, 2.F, 3.F}, {4.F, 5.F, 6.F}, {7.F, 8.F, 9.F}}), mesh.v);
    // One coloured position is enough to make the list as long as the positions; the two without a
    // colour are filled with white.
    EXPECT_EQ(std::vector<glm::vec3>({{1.F, 1.F, 1.F}, {1.F, .5F, .25F}, {1.F, 1.F, 1.F}}), mesh.c);
    EXPECT_EQ(std::vector<glm::vec2>({{.5F, .25F}}), mesh.t);
    // Each corner names a normal, so none is made and the file's single one is the whole list.
    EXPECT_EQ(std::vector<glm::vec3>({{0.F, 0.F, 1.F}}), mesh.n);
    EXPECT_EQ(std::vector<T>({T(V(1, 1, 1), V(2, 1, 1), V(3, 1, 1))}), mesh.triangles);
}

namespace
{
// Prints, for each OBJ file named on the command line, into the file's name plus ".txt", what
// tinyobjloader reads: positions, colours, texture coordinates and normals, and the faces as fans
// of 1-based corners (0 where an index is absent).
const char* tinyobjloaderScript = R"(
import sys
import tinyobjloader
for name in sys.argv[1:]:
    reader = tinyobjloader.ObjReader()
    config = tinyobjloader.ObjReaderConfig()
    config.triangulate = False
    with open(name + '.txt', 'w') as out:
        if not reader.ParseFromFile(name, config):
            out.write('error\n')
            continue
        a = reader.GetAttrib()
        for kind, values, n in (('v', a.vertices, 3), ('c', a.colors, 3), ('t', a.texcoords, 2),
                                ('n', a.normals, 3)):
            values = list(values)
            for i in range(0, len(values), n):
                out.write(kind + ''.join(' ' + repr(x) for x in values[i:i + n]) + '\n')
        for shape in reader.GetShapes():
            corners = ['%d/%d/%d' % (i.vertex_index + 1, i.texcoord_index + 1, i.normal_index + 1)
                       for i in shape.mesh.indices]
            first = 0
            for count in shape.mesh.num_face_vertices:
                for i in range(1, count - 1):
                    out.write('f %s %s %s\n' % (corners[first], corners[first + i], corners[first + i + 1]))
                first += count
)";

// Tries the import in a separate Python process and goes by its exit status. A missing interpreter
// also gives a status other than 0, so the tests that need it can skip or leave out the
// comparison.
bool hasTinyobjloader()
{
    return 0 == std::system("/usr/bin/python3 -c 'import tinyobjloader' >/dev/null 2>&1");
}

V parseCorner(const std::string& text)
{
    // The two character reads swallow the slashes: "4/2/1" gives position 4, texture coordinate 2
    // and normal 1. The script writes all three numbers for each corner, with 0 for an absent one,
    // so no field can be empty.
    V out;
    char slash = 0;
    std::istringstream(text) >> out.v >> slash >> out.t >> slash >> out.n;
    return out;
}

//! The mesh that the script wrote; colours apart, as tinyobjloader gives one to every position.
Mesh readTheirs(const std::string& fileName, std::vector<glm::vec3>& colours)
{
    Mesh out;
    std::istringstream lines(TestUtil::readFile(fileName));
    std::string line;
    while (std::getline(lines, line))
    {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if ("f" == kind)
        {
            std::string a, b, c;
            in >> a >> b >> c;
            out.triangles.emplace_back(parseCorner(a), parseCorner(b), parseCorner(c));
            continue;
        }
        // Python prints its floats with enough digits to restore the double. Since these began as
        // single-precision values, narrowing them afterwards gives back the same float.
        double x = 0.0, y = 0.0, z = 0.0;
        in >> x >> y;
        // A texture coordinate line has two numbers only, so it is finished before the third is
        // read.
        if ("t" == kind)
        {
            out.t.emplace_back(static_cast<float>(x), static_cast<float>(y));
            continue;
        }
        in >> z;
        const glm::vec3 value(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
        ("v" == kind ? out.v : "c" == kind ? colours : out.n).push_back(value);
        // Kinds other than "v" and "c" fall through to the normals above, so this check is what
        // reports a stray line, such as the "error" that the script writes when it cannot parse a
        // file.
        EXPECT_TRUE("v" == kind || "c" == kind || "n" == kind) << line;
    }
    return out;
}

struct ExporterCase
{
    const char* name;
    std::string text;
};
} // namespace

// Each case is written to a file that both readers get, and the meshes must agree in positions,
// texture coordinates, normals and triangles. The relative indices show how the count moves on: "f
// -3 -2 -1" after three positions means 1 2 3, but -3 after six positions means 4, and -5 means 2.
// A reader that counted from the end of the file would differ in the first of these faces.
TEST(OBJ, ReadsWhatTinyobjloaderReads)
{
    if (!hasTinyobjloader())
    {
        GTEST_SKIP()
            << "tinyobjloader for /usr/bin/python3 is not installed (Debian package python3-tinyobjloader)";
    }
    // Files as exporters write them. Each has fewer texture coordinates and normals than positions, so
    // no corner receives its position's index in their place (which tinyobjloader would not do).
    const std::vector<ExporterCase> cases = {
        {"TabsBetweenNumbers", "v\t1\t2\t3\nv\t4 5\t6\nv 7\t8\t9\nf\t1\t2\t3\n"},
        {"TabsInEveryStatement", "v\t0\t0\t0\nv\t1\t0\t0\nv\t1\t1\t0\nv\t0\t1\t0\nvt\t0.5\t0.25\nvt\t1\t1\n"
                                 "vn\t0\t0\t1\nf\t1/1/1\t2/2/1\t3/1/1\t4/2/1\n"},
        {"TabsAroundStatementsOfACRLFFile",
         "\tv 1 2 3\r\n\t\tv 4 5 6\t\r\nv 7 8 9 \t\r\n\r\n\tf 1 2 3\t\r\n"},
        {"ColoursAfterTabs", "v\t0 0 0\t1 0.5 0.25\nv 1\t0\t0 0.5\t0.5\t0.5\nv 0 1 0\t1 1 1\nf 1 2 3\n"},
        {"ParameterVerticesBeforePositions",
         "vp 0.5 0.5\nvp 0.25 0.75\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"},
        {"ParameterVerticesAndFaceOutlinesBetween",
         "v 0 0 0\nvp 1\nv 2 0 0\nvp 1 2 3\nv 0 2 0\nv 2 2 0\nfo 1 2 3\nf 1 2 4\nf 4 3 1\n"},
        {"MaxStyleCRLFWithDoubleBlanks",
         "# 3ds Max Wavefront OBJ Exporter\r\n\r\nmtllib box.mtl\r\n\r\n#\r\n# object Box001\r\n#\r\n\r\n"
         "v  -1.0000 0.0000 1.0000\r\nv  1.0000 0.0000 1.0000\r\nv  1.0000 0.0000 -1.0000\r\n"
         "v  -1.0000 0.0000 -1.0000\r\nv  -1.0000 2.0000 1.0000\r\n# 5 vertices\r\n\r\n"
         "vn 0.0000 -1.0000 -0.0000\r\nvn 0.0000 0.0000 1.0000\r\n# 2 vertex normals\r\n\r\n"
         "vt 0.0000 0.0000 0.0000\r\nvt 1.0000 0.0000 0.0000\r\nvt 1.0000 1.0000 0.0000\r\n"
         "# 3 texture coords\r\n\r\ng Box001\r\nusemtl wire\r\ns 2\r\n"
         "f 1/1/1 4/2/1 3/3/1 2/2/1 \r\ns 4\r\nf 1/1/2 2/2/2 5/3/2 \r\n# 2 polygons\r\n\r\n"},
        // Relative indices count back from the last element read so far, in each list.
        {"RelativeIndicesOfASquare", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 1\nvn 0 0 1\n"
                                     "f -4/-2/-1 -3/-1/-1 -2/-2/-1\nf -4 -2 -1\n"},
        {"RelativeIndicesBetweenGroups",
         "o a\nv 0 0 0\nv 1 0 0\nv 1 1 0\nf -3 -2 -1\no b\nv 2 0 0\nv 3 0 0\nv 3 1 0\nvt 0.5 0.5\n"
         "f -3/-1 -2/-1 -1/-1\nf 1 -5 -1\n"},
        {"TabIndentedGroups",
         "o\tthing\ng\tpart\n\tv\t0.25\t0.5\t0.75\n\tv\t-1\t-2\t-3\n\tv\t1e1\t2.5E-1\t0\n"
         "\tusemtl\tred\n\tf\t3\t2\t1\n"},
    };
    zyl::Test::TempDir dir;
    const std::string script = dir.file("tinyobj.py");
    TestUtil::writeFile(script, tinyobjloaderScript);
    // All files go on one command line, so Python and the module start once for the whole table.
    std::string command = "/usr/bin/python3 " + script;
    for (const auto& i : cases)
    {
        const std::string fileName = dir.file(std::string(i.name) + ".obj");
        TestUtil::writeFile(fileName, i.text);
        command += " " + fileName;
    }
    ASSERT_EQ(0, std::system(zyl::Test::inCLocale(command).c_str())) << command;
    for (const auto& i : cases)
    {
        SCOPED_TRACE(i.name);
        const std::string fileName = dir.file(std::string(i.name) + ".obj");
        std::vector<glm::vec3> colours;
        const Mesh theirs = readTheirs(fileName + ".txt", colours);
        // Two empty meshes would compare as equal, so the reference must hold something before it
        // is used.
        ASSERT_FALSE(theirs.v.empty());
        ASSERT_FALSE(theirs.triangles.empty());
        Mesh ours;
        IO::OBJ::read(fileName, ours, 4);
        EXPECT_EQ(theirs.v, ours.v);
        EXPECT_EQ(theirs.t, ours.t);
        // Their normals are those of the file, so their count tells where the made ones begin in
        // this mesh.
        const Mesh written = asWritten(ours, theirs.n.size());
        EXPECT_EQ(theirs.n, written.n);
        EXPECT_EQ(theirs.triangles, written.triangles);
        // Positions without colours have none here.
        if (ours.c.empty())
        {
            EXPECT_EQ(std::vector<glm::vec3>(ours.v.size(), glm::vec3(1.F)), colours);
        }
        else
        {
            EXPECT_EQ(colours, ours.c);
        }
    }
}

TEST(OBJ, ChunksReadAsOneText)
{
    // Faces after the positions refer back across chunk ends; continued lines and line-end pairs land on
    // every chunk boundary as the leading comment grows.
    std::string body;
    // Twelve positions (i, 2i, 3) and twelve texture coordinates, with statements broken by a
    // backslash before each of the three line ends: LF, CR LF and a lone CR.
    for (int i = 0; i < 12; ++i)
    {
        body += "v " + std::to_string(i) + " \\\n" + std::to_string(i * 2) + " \\\r\n3\r\n";
        body += "vt 0.5 \\\r0.25\n";
    }
    body += "vn 0 0 1\r\nvn 0 1 0\\\n\nf 1/1/1 2/2/2 3/3/1 4/4/2 \\\n 5/5/1\nf 12 11 \\\r\n 10\nf 7//2 8//1 "
            "9//2\n";
    // Counting back lands in earlier chunks, whatever chunk the face is in.
    body += "f -12/-12/-2 -1/-1/-1 -6\n";
    // Each round lengthens the comment by one byte and so moves the rest of the text against the
    // chunk borders by one byte.
    for (int shift = 0; shift < 12; ++shift)
    {
        const std::string text = "#" + std::string(shift, '-') + "\n" + body;
        // With one thread there is a single chunk, so this parse is the reference. The assertions
        // below pin it to known values first, because a mistake that all thread counts share would
        // not show in the comparison.
        const Mesh one = parse(text, 1);
        ASSERT_EQ(12u, one.v.size());
        ASSERT_EQ(glm::vec3(11.F, 22.F, 3.F), one.v[11]);
        ASSERT_EQ(12u, one.t.size());
        // The five-cornered face gives three triangles and the other three faces one each.
        ASSERT_EQ(6u, one.triangles.size());
        // The third corner has no normal in the file: it takes the one made for its position,
        // after the file's two.
        ASSERT_EQ(T(V(1, 1, 1), V(12, 12, 2), V(7, 7, 2 + 7)), one.triangles[5]);
        // The thread counts go up to nine, so the borders also fall at many different places
        // within one text.
        for (size_t threads = 2; threads <= 9; ++threads)
        {
            expectSame(one, parse(text, threads),
                       "shift " + std::to_string(shift) + ", " + std::to_string(threads) + " threads");
        }
    }
}

TEST(OBJ, ReadsFromAFile)
{
    zyl::Test::TempDir dir;
    const std::string fileName = dir.file("cube.obj");
    TestUtil::writeFile(fileName, cube);
    Mesh mesh;
    IO::OBJ::read(fileName, mesh, 4);
    // Reading from disk and parsing from memory must give the same mesh.
    expectSame(parse(cube), mesh, "file");
    EXPECT_EQ(12u, mesh.triangles.size());
    Mesh missing;
    // At this level a missing file is an exception; it is the plugin's reader that turns it into a
    // log line and an empty scene.
    EXPECT_THROW(IO::OBJ::read(dir.file("missing.obj"), missing, 4), Core::FileSystem::Error);
}

namespace
{
// The largest size_t, which no mesh can reach; it marks cases whose number of triangles is not
// laid down.
const size_t anyCount = static_cast<size_t>(-1);
// An array and not a pointer, so that sizeof sees past the NUL bytes inside. The case below takes
// one off for the terminator that the literal adds.
const char nulBytes[] = "v 1 2 3\0\0\nv 4\0 5 6\nf 1 2 \0";

// A malformed or extreme text and the number of triangles that may be left of it.
struct HostileCase
{
    const char* name;
    std::string text;
    size_t triangles;
};

void PrintTo(const HostileCase& value, std::ostream* out)
{
    *out << value.name;
}

class OBJHostile : public ::testing::TestWithParam<HostileCase>
{
};

std::string randomBytes(size_t size, unsigned seed)
{
    // The fixed seed makes the generator give the same sequence in each run, so a failure can be
    // repeated.
    std::mt19937 random(seed);
    const std::string alphabet = "vtnf/\\ \r\n0123456789-.e#\t";
    std::string out;
    for (size_t i = 0; i < size; ++i)
    {
        // Bytes 0, 3, 6 and so on come from characters that OBJ statements are made of, the rest
        // from the full byte range. Purely random bytes would seldom start a statement and would
        // mostly be skipped as unknown lines.
        out += 0 == i % 3 ? alphabet[random() % alphabet.size()] : static_cast<char>(random() % 256);
    }
    return out;
}
} // namespace

TEST_P(OBJHostile, EveryIndexLeftInTheMeshIsInRange)
{
    const auto& test = GetParam();
    // One thread and several take different paths at the chunk borders, so both have to hold the
    // rule.
    for (size_t threads : {1, 4})
    {
        const Mesh mesh = parse(test.text, threads);
        if (test.triangles != anyCount)
        {
            EXPECT_EQ(test.triangles, mesh.triangles.size()) << threads << " threads";
        }
        for (const auto& t : mesh.triangles)
        {
            for (const V& corner : {t.v0, t.v1, t.v2})
            {
                // A position index is required and starts at 1. Texture coordinate and normal may
                // be 0, the mark for absent, and therefore have an upper limit only.
                ASSERT_GE(corner.v, 1u);
                ASSERT_LE(corner.v, mesh.v.size());
                ASSERT_LE(corner.t, mesh.t.size());
                ASSERT_LE(corner.n, mesh.n.size());
            }
        }
    }
}

// HugeIndices uses 4294967299, which is 2^32 + 3 and would pass as position 3 if cut to 32 bits.
// In RelativeIndicesPastTheRange, 3 + 1 - 18446744073709551615 wraps to 5 in 64 bits; the three
// positions added after the faces bring the total to six, so a wrapped 5 would look valid. A bad
// position drops the whole face, while a bad texture coordinate or normal leaves the triangle in
// place. The long face line has 300000 corners and so gives 299998 triangles.
INSTANTIATE_TEST_SUITE_P(
    OBJ, OBJHostile,
    ::testing::Values(
        HostileCase{"FacesWithoutPositions", "f 1 2 3\nf 1/2/3 4/5/6 7/8/9\n", 0},
        HostileCase{"PositionPastTheEnd", threePositions + "f 1 2 4\nf 1 2 3\n", 1},
        HostileCase{"PositionZero", threePositions + "f 0 1 2\nf /1 2 3\n", 0},
        // Counting back from the last position read: in range, before the first one, -0, and so
        // far back that the count would wrap.
        HostileCase{"RelativeIndices", threePositions + "f -3 -2 -1\nf 1 -2 3\n", 2},
        HostileCase{"RelativeIndicesBeforeTheFirst", threePositions + "f -4 -2 -1\nf -1 -2 -0\n", 0},
        HostileCase{"RelativeIndicesPastTheRange",
                    threePositions +
                        "f 1 2 -18446744073709551615\nf 1 2 -9223372036854775810\n"
                        "f 1 2 -99999999999999999999999\n" +
                        threePositions,
                    0},
        HostileCase{"HugeIndices", threePositions + "f 1 2 4294967299\nf 1 2 18446744073709551620\n", 0},
        HostileCase{"TextureCoordinateAndNormalPastTheEnd",
                    threePositions + "vt 0 0\nvn 0 0 1\nf 1/2/1 2/1/9 3/1/1\n", 1},
        HostileCase{"ExtraSlashes", threePositions + "f 1/1/1/1 2//// ///3\n", 0},
        HostileCase{"LettersInIndices", threePositions + "f 1 2 x\nf 1a 2 3\n", 0},
        HostileCase{"VeryLongNumber", "v " + std::string(1 << 20, '9') + "\nv 1 1 1\nv 2 2 2\nf 1 2 3\n", 1},
        HostileCase{"VeryLongFaceLine", threePositions + "f" + repeat(" 1 2 3", 100000) + "\n", 299998},
        HostileCase{"BackslashesOnly", std::string(100000, '\\'), 0},
        HostileCase{"ContinuationsOnly", repeat("\\\r\n", 50000), 0},
        HostileCase{"SeparatorsOnly", repeat(" \r\n\\", 10000), 0},
        HostileCase{"NulBytes", std::string(nulBytes, sizeof(nulBytes) - 1), 0},
        HostileCase{"RandomBytes", randomBytes(200000, 1), anyCount}),
    [](const auto& info) { return std::string(info.param.name); });

namespace
{
// Prints what tinyobjloader reads of every position's x, one line each: the reference for the
// numbers of the file as written.
const char* tinyobjloaderNumbersScript = R"(
import sys
import tinyobjloader
reader = tinyobjloader.ObjReader()
config = tinyobjloader.ObjReaderConfig()
reader.ParseFromFile(sys.argv[1], config)
values = list(reader.GetAttrib().vertices)
with open(sys.argv[1] + '.txt', 'w') as out:
    for i in range(0, len(values), 3):
        out.write(repr(values[i]) + '\n')
)";

// One number as text, put into the x of a position, with the float expected for it.
struct NumberCase
{
    const char* written;
    float read;
    //! Whether the line is reported as not read as written.
    bool warned;
    //! Whether tinyobjloader, which reads a number's longest valid start, reads the same.
    bool asTinyobjloader;
};
} // namespace

TEST(OBJ, NumbersReadAsWrittenOrReportedAgainstTinyobjloader)
{
    const float largest = std::numeric_limits<float>::max();
    const std::vector<NumberCase> cases = {
        {"1.350000", 1.35F, false, true},
        {"0.1", .1F, false, true},
        {"-0.000001", -1e-6F, false, true},
        {"123456.789", 123456.789F, false, true},
        {"3.40282347e+38", largest, false, true},
        {"-0", -0.F, false, true},
        {"+2.5", 2.5F, false, true},
        {".5", .5F, false, true},
        {"1E3", 1000.F, false, true},
        {"1e-50", 0.F, false, true},
        {"nan", 0.F, true, true},
        {"-nan", 0.F, true, true},
        {"inf", 0.F, true, true},
        {"0x10", 0.F, true, true},
        {"1e", 0.F, true, true},
        {"1.#QNAN", 0.F, true, false},
        {"0,25", 0.F, true, true},
        {"1,5", 0.F, true, false},
        {"1.5.5", 0.F, true, false},
        {"1e39", 0.F, true, false},
        {"--1", 0.F, true, true},
    };
    std::string text;
    for (const auto& i : cases)
    {
        // Each case has a line of its own, so case i is line i + 1 and position i; the checks
        // below rely on that.
        text += std::string("v ") + i.written + " 0 0\n";
    }
    std::vector<IO::OBJ::Warning> warnings;
    Mesh mesh;
    IO::OBJ::parse(text.data(), text.size(), mesh, 4, &warnings);
    // A number that cannot be read must not drop its position, or the faces of a file would point
    // at the wrong ones.
    ASSERT_EQ(cases.size(), mesh.v.size());
    std::vector<std::string> theirs;
    if (hasTinyobjloader())
    {
        zyl::Test::TempDir dir;
        const std::string script = dir.file("numbers.py");
        const std::string fileName = dir.file("numbers.obj");
        TestUtil::writeFile(script, tinyobjloaderNumbersScript);
        TestUtil::writeFile(fileName, text);
        ASSERT_EQ(0, std::system(("/usr/bin/python3 " + script + " " + fileName).c_str()));
        std::istringstream lines(TestUtil::readFile(fileName + ".txt"));
        for (std::string line; std::getline(lines, line);)
        {
            theirs.push_back(line);
        }
        // One line for each position is needed, since the two lists are compared by index below.
        ASSERT_EQ(cases.size(), theirs.size());
    }
    // The first ten lines that are not read as written are listed with their numbers, the others
    // counted.
    size_t warned = 0;
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& test = cases[i];
        SCOPED_TRACE(test.written);
        EXPECT_EQ(test.read, mesh.v[i].x);
        // -0 and 0 compare as equal, so the sign needs a check of its own: "-0" must keep it, and
        // "-nan" must read as a plain 0.
        EXPECT_EQ(std::signbit(test.read), std::signbit(mesh.v[i].x));
        if (!theirs.empty())
        {
            // Parsed apart from the process's locale, which GLFW sets from the environment.
            double theirDouble = 0.0;
            const char* const first = theirs[i].data();
            ASSERT_EQ(std::errc(), std::from_chars(first, first + theirs[i].size(), theirDouble).ec) << theirs[i];
            const float theirValue = static_cast<float>(theirDouble);
            // Where the two readers are meant to differ, they have to differ. For "1,5"
            // tinyobjloader takes the valid start, 1, while the whole word reads as 0 here. For
            // "0,25" both arrive at 0.
            EXPECT_EQ(test.asTinyobjloader, theirValue == mesh.v[i].x) << theirs[i];
        }
        if (test.warned && warned < 10)
        {
            ASSERT_LT(warned, warnings.size());
            EXPECT_EQ(i + 1, warnings[warned].line);
            EXPECT_EQ(std::string("v ") + test.written + " 0 0", warnings[warned].text);
            ++warned;
        }
    }
    ASSERT_EQ(11u, warnings.size());
    EXPECT_EQ(0u, warnings[10].line);
    EXPECT_THAT(warnings[10].problem, ::testing::StartsWith("1 more lines"));
}

TEST(OBJ, NumbersAsExportersPrintThemAreCorrectlyRounded)
{
    // Blender and Maya print six decimals, others the shortest form: every number reads as the
    // float nearest to it, as the C library's correctly rounded strtof gives it.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> values(-1000.0, 1000.0);
    std::vector<std::string> numbers;
    // A multiple of three, because the loop that builds the text takes three numbers for each
    // position.
    for (int i = 0; i < 3000; ++i)
    {
        char text[64];
        // The format goes round with i, so x is written with six decimals, y in the short %g form
        // and z with nine significant digits.
        std::snprintf(text, sizeof(text), 0 == i % 3 ? "%.6f" : 1 == i % 3 ? "%g" : "%.9g", values(random));
        numbers.push_back(text);
    }
    std::string text;
    for (size_t i = 0; i < numbers.size(); i += 3)
    {
        text += "v " + numbers[i] + " " + numbers[i + 1] + " " + numbers[i + 2] + "\r\n";
    }
    const Mesh mesh = parse(text);
    ASSERT_EQ(numbers.size() / 3, mesh.v.size());
    // Mismatches are counted and checked once, which keeps a broken parser from printing thousands
    // of failures.
    size_t wrong = 0;
    for (size_t i = 0; i < numbers.size(); ++i)
    {
        if (std::strtof(numbers[i].c_str(), nullptr) != mesh.v[i / 3][static_cast<int>(i % 3)])
        {
            ++wrong;
        }
    }
    EXPECT_EQ(0u, wrong);
}

namespace
{
// A polygon given by its positions and one face line, with the area worked out by hand.
struct PolygonCase
{
    const char* name;
    std::string positions;
    std::string face;
    float area;
};

void PrintTo(const PolygonCase& value, std::ostream* out)
{
    *out << value.name;
}

class OBJPolygons : public ::testing::TestWithParam<PolygonCase>
{
};
} // namespace

TEST_P(OBJPolygons, KeepTheirShape)
{
    // The triangles cover the polygon once: their areas, all on the polygon's side, add up to its
    // own. The fan of a concave polygon covers its notch as well, with triangles turned the other
    // way.
    const auto& test = GetParam();
    const Mesh mesh = parse(test.positions + test.face);
    const size_t corners = countCorners(test.face);
    // A simple polygon with n corners splits into n - 2 triangles, however it is cut.
    ASSERT_EQ(corners - 2, mesh.triangles.size());
    glm::vec3 normal(0.F);
    std::vector<glm::vec3> crosses;
    for (const auto& t : mesh.triangles)
    {
        const glm::vec3& p0 = mesh.v[t.v0.v - 1];
        // The cross product is twice the triangle's area long and points to the side from which
        // its corners run counter-clockwise.
        crosses.push_back(glm::cross(mesh.v[t.v1.v - 1] - p0, mesh.v[t.v2.v - 1] - p0));
        // The sum gives the polygon's own side even if some triangles are turned over, because
        // what they cover too much cancels out. It can therefore serve as the measure for the
        // single triangles below.
        normal += crosses.back();
    }
    float area = 0.F;
    for (const auto& i : crosses)
    {
        // A triangle over the notch would point the other way and give a negative product. Zero is
        // allowed for triangles without area.
        EXPECT_GE(glm::dot(i, normal), 0.F);
        area += glm::length(i) / 2.F;
    }
    EXPECT_NEAR(test.area, area, 1e-4F);
    // Every corner of the face is used, and no other.
    std::set<size_t> used;
    for (const auto& t : mesh.triangles)
    {
        used.insert({t.v0.v, t.v1.v, t.v2.v});
    }
    EXPECT_EQ(corners, used.size());
}

// The areas come from simple pieces. The L is 2 x 1 plus 1 x 1, or 3, and tilting it along z = x
// stretches it by the square root of 2. The arrow is a 4 x 4 square less a notch of 4, or 12. The
// comb is a 5 x 1 spine with three teeth of 2 each, or 11. The hexagon is six triangles with an
// area of 1.7320508 each. The shapes lie in different planes, so a split that looked at x and y
// alone would fail.
INSTANTIATE_TEST_SUITE_P(
    OBJ, OBJPolygons,
    ::testing::Values(
        // From its first corner, the fan of an L would cover the notch.
        PolygonCase{"LShape", "v 0 0 0\nv 2 0 0\nv 2 1 0\nv 1 1 0\nv 1 2 0\nv 0 2 0\n", "f 2 3 4 5 6 1\n",
                    3.F},
        PolygonCase{"LShapeFromItsShortSide", "v 0 0 0\nv 2 0 0\nv 2 1 0\nv 1 1 0\nv 1 2 0\nv 0 2 0\n",
                    "f 3 4 5 6 1 2\n", 3.F},
        PolygonCase{"ArrowInTheXZPlaneClockwise", "v 0 0 0\nv 0 0 4\nv 2 0 2\nv 4 0 4\nv 4 0 0\n",
                    "f 1 2 3 4 5\n", 12.F},
        PolygonCase{
            "CombInTheYZPlane",
            "v 0 0 0\nv 0 5 0\nv 0 5 3\nv 0 4 3\nv 0 4 1\nv 0 3 1\nv 0 3 3\nv 0 2 3\nv 0 2 1\nv 0 1 1\n"
            "v 0 1 3\nv 0 0 3\n",
            "f 1 2 3 4 5 6 7 8 9 10 11 12\n", 5.F + 3.F * 2.F},
        PolygonCase{
            "ConvexHexagonKeepsItsFan",
            "v 2 0 0\nv 1 1.7320508 0\nv -1 1.7320508 0\nv -2 0 0\nv -1 -1.7320508 0\nv 1 -1.7320508 0\n",
            "f 1 2 3 4 5 6\n", 6.F * 1.7320508F},
        PolygonCase{"TexturedAndTilted",
                    "v 0 0 0\nv 2 0 2\nv 2 1 2\nv 1 1 1\nv 1 2 1\nv 0 2 0\nvt 0 0\nvn 0 0 1\n",
                    "f 2/1/1 3/1/1 4/1/1 5/1/1 6/1/1 1/1/1\n", 3.F * 1.4142135F}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OBJ, ConvexPolygonsKeepTheirFanAndRelativeCornersKeepTheirIndices)
{
    // Cut at the length of the shorter text, this is the four-position text. With four positions
    // read, -4 -3 -2 -1 mean 1 2 3 4, and the zeros in "-4/0/0" leave texture coordinate and
    // normal absent without dropping the face.
    const Mesh mesh = parse(fivePositions.substr(0, fourPositions.size()) + "f -4/0/0 -3 -2 -1\n");
    EXPECT_EQ(std::vector<T>({T(V(1), V(2), V(3)), T(V(1), V(3), V(4))}), asWritten(mesh, 0).triangles);
}

TEST(OBJ, CornersWithoutNormalsGetTheirPositionsNormal)
{
    // A square pyramid without normals, as scanners write it: every corner gets a unit normal,
    // the area-weighted mean of its faces', so the apex points up and the base corners outwards.
    const Mesh mesh = parse("v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nv 0 0 1\n"
                            "f 1 2 5\nf 2 3 5\nf 3 4 5\nf 4 1 5\nf 4 3 2 1\n");
    // Four sides with one triangle each, and a base of two.
    ASSERT_EQ(6u, mesh.triangles.size());
    for (const auto& t : mesh.triangles)
    {
        for (const V& corner : {t.v0, t.v1, t.v2})
        {
            ASSERT_GE(corner.n, 1u);
            ASSERT_LE(corner.n, mesh.n.size());
            const glm::vec3& n = mesh.n[corner.n - 1];
            EXPECT_NEAR(1.F, glm::length(n), 1e-6F);
            const glm::vec3& p = mesh.v[corner.v - 1];
            if (5 == corner.v)
            {
                // The sideways parts of the four sides cancel at the apex, which leaves straight
                // up.
                EXPECT_NEAR(1.F, n.z, 1e-6F);
            }
            else
            {
                EXPECT_GT(glm::dot(n, glm::vec3(p.x, p.y, 0.F)), 0.F);
                // The two sides that meet at a base corner have cross products that add up to 4 in
                // z, and the base takes off 4 or 8, depending on how many of its triangles touch
                // the corner. The result is 0 or below, and the small tolerance covers rounding
                // around 0.
                EXPECT_LE(n.z, 1e-6F);
            }
        }
    }
    // The file's own normals stay where it gives them.
    const Mesh given = parse(threePositions + "vn 0 0 -1\nf 1//1 2//1 3//1\nf 1 2 3\n");
    // The file's normal points down although both faces run counter-clockwise seen from above. The
    // first face must keep it, while the second, which names none, must get the made one pointing
    // up; the opposite signs tell the two apart.
    ASSERT_EQ(2u, given.triangles.size());
    EXPECT_EQ(T(V(1, 0, 1), V(2, 0, 1), V(3, 0, 1)), given.triangles[0]);
    EXPECT_EQ(glm::vec3(0.F, 0.F, 1.F), given.n[given.triangles[1].v0.n - 1]);
}

TEST(OBJ, PointCloudHasItsBox)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<float> values(5.F, 6.F);
    std::string text;
    // Each bound starts at the far end of the range, so the first point already replaces both. The
    // cloud lies between 5 and 6 and away from the origin, so a box that started at zero would be
    // too large.
    glm::vec3 min(6.F), max(5.F);
    for (int i = 0; i < 1000; ++i)
    {
        const glm::vec3 p(values(random), values(random), values(random));
        min = glm::min(min, p);
        max = glm::max(max, p);
        char line[128];
        // Nine significant digits are enough to give back the same float, which lets the boxes be
        // compared for equality.
        std::snprintf(line, sizeof(line), "v %.9g %.9g %.9g\n", p.x, p.y, p.z);
        text += line;
    }
    const Mesh mesh = parse(text);
    EXPECT_EQ(1000u, mesh.v.size());
    EXPECT_EQ(Core::BBox::tBBox3<float>(min, max), mesh.bbox);
}

TEST_F(OBJReadTest, ValuesNotReadAsWrittenAreLoggedWithTheirLine)
{
    const std::string fileName = write("nan.obj", "# scan\nv 0 0 0\nv nan 1 0,25\nv 1 1 1\nf 1 2 3\n");
    auto scene = load(fileName);
    ASSERT_EQ(1u, scene->getPrimitives().size());
    const auto& mesh = *scene->getPrimitives()[0]->getMeshes()[0];
    // Both bad numbers read as 0, and the 1 between them is kept.
    EXPECT_EQ(glm::vec3(0.F, 1.F, 0.F), mesh.v[1]);
    // A NaN that got through could spoil the box, as comparisons with it are false; the box of the
    // remaining values must come out.
    EXPECT_EQ(Core::BBox::tBBox3<float>(glm::vec3(0.F), glm::vec3(1.F)), mesh.bbox);
    EXPECT_THAT(logLines("zyl::Scene::OBJ"),
                ElementsAre("[Warning] " + fileName +
                            ": line 3, \"v nan 1 0,25\": a value that is not a finite number reads as 0"));
}

TEST_F(OBJReadTest, AFIFOIsRefusedWithoutWaiting)
{
    const std::string fileName = dir.file("pipe.obj");
    // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
    // does here.
    ASSERT_EQ(0, ::mkfifo(fileName.c_str(), 0600));
    auto reader = system->read(Core::FileSystem::FileInfo(Core::FileSystem::Path(fileName), false));
    auto future = reader->getScene();
    // The wait has a limit, so a reader that blocks shows up as a failed check and not as a test
    // run that hangs.
    const bool ready = std::future_status::ready == future.wait_for(std::chrono::seconds(10));
    if (!ready)
    {
        // Free a reader that waits for a writer, so that the test ends.
        ::close(::open(fileName.c_str(), O_WRONLY | O_NONBLOCK));
    }
    // An EXPECT, so that the scene and the log line are still checked after a late answer.
    EXPECT_TRUE(ready);
    auto scene = future.get();
    ASSERT_TRUE(scene);
    EXPECT_TRUE(scene->getPrimitives().empty());
    // The log can be read only when its holders are gone, so the reader is let go before logLines
    // ends the system.
    reader.reset();
    EXPECT_THAT(logLines("zyl::Scene::OBJ"),
                ElementsAre("[ERROR] " + fileName + ": " + std::string("The file cannot be read.")));
}
