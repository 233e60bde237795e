#include <scene/OBJ.h>

#include <scene/IPrimitive.h>
#include <scene/Material.h>
#include <scene/Scene.h>

#include <zylAV/Geom/TriangleMesh.h>
#include <zylAV/IO/OptionsJSON.h>

#include <zylCore/FileIO.h>
#include <zylCore/LogSystem.h>
#include <zylCore/String.h>
#include <zylCore/StringFormat.h>
#include <zylCore/TextSystem.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <future>
#include <vector>

namespace zyl
{
namespace Scene::IO::OBJ
{
namespace
{
const std::string logPrefix = "zyl::Scene::OBJ";

// The end of the line that starts at p: the carriage return or line feed that ends it, or
// the end of the text. A backslash before a line break joins the next line to this one.
const char* findLineEnd(const char* p, const char* end)
{
    while (p < end)
    {
        if ('\\' == *p)
        {
            if (end - p > 1 && '\n' == p[1])
            {
                p += 2;
            }
            else if (end - p > 1 && '\r' == p[1])
            {
                p += end - p > 2 && '\n' == p[2] ? 3 : 2;
            }
            else
            {
                ++p;
            }
            continue;
        }
        if ('\r' == *p || '\n' == *p)
        {
            return p;
        }
        ++p;
    }
    return end;
}

// Exporters separate tokens with tabs as often as with blanks.
bool isSeparator(char c)
{
    switch (c)
    {
    case ' ':
    case '\t':
    case '\v':
    case '\f':
    case '\r':
    case '\n':
    case '\\':
        return true;
    default:
        return false;
    }
}

bool isToken(const char* token, size_t size, const char* keyword)
{
    return std::strlen(keyword) == size && 0 == std::memcmp(token, keyword, size);
}

// The next run of non-separators at or after p, which is moved past it; false when the
// line holds no more.
bool nextToken(const char*& p, const char* end, const char*& token, size_t& size)
{
    while (p < end && isSeparator(*p))
    {
        ++p;
    }
    token = p;
    while (p < end && !isSeparator(*p))
    {
        ++p;
    }
    size = static_cast<size_t>(p - token);
    return size > 0;
}

// Fills up to count floats from the line; those that the line does not give stay 0.
// Returns how many were read.
size_t readFloats(const char*& p, const char* end, float* out, size_t count)
{
    size_t i = 0;
    const char* token = nullptr;
    size_t size = 0;
    for (; i < count && nextToken(p, end, token, size); ++i)
    {
        Core::String::fromString(token, size, out[i]);
    }
    return i;
}

// Plain decimal digits; anything else, or a number past the 64-bit range, gives a value
// that the range check after the merge refuses.
uint64_t readIndex(const char* p, const char* end)
{
    uint64_t out = 0;
    for (; p < end; ++p)
    {
        const uint64_t digit = static_cast<uint64_t>(static_cast<unsigned char>(*p)) - '0';
        if (digit > 9 || out > (UINT64_MAX - digit) / 10)
        {
            return UINT64_MAX;
        }
        out = out * 10 + digit;
    }
    return out;
}

// How many positions, texture coordinates and normals there are: those a chunk has read
// so far, or those of the chunks before it.
struct Counts
{
    size_t v = 0;
    size_t t = 0;
    size_t n = 0;
};

// Which fields of a corner count back.
enum RelativeField : uint8_t
{
    RelativeV = 1,
    RelativeT = 2,
    RelativeN = 4
};

// An index of a corner: a negative one counts back from the last element read, -1 being
// that element. Resolved against the chunk's own count, it may lie before the chunk (at or
// below 0, wrapping) until the merge adds the elements of the chunks before. Counting back
// by less than half the 64-bit range keeps one that reaches before the file's start huge
// after the merge, where the range check refuses it.
size_t readCornerIndex(const char* p, const char* end, size_t count, uint8_t field, uint8_t& relative)
{
    if (p < end && '-' == *p)
    {
        const uint64_t back = readIndex(p + 1, end);
        if (0 == back || back > SIZE_MAX / 2)
        {
            return 0;
        }
        relative |= field;
        return count + 1 - static_cast<size_t>(back);
    }
    return readIndex(p, end);
}

AV::Geom::TriangleMesh::Vertex readCorner(const char* p, const char* end, const Counts& counts,
                                          uint8_t& relative)
{
    const char* slash1 = std::find(p, end, '/');
    const char* slash2 = slash1 < end ? std::find(slash1 + 1, end, '/') : end;
    AV::Geom::TriangleMesh::Vertex out;
    relative = 0;
    out.v = readCornerIndex(p, slash1, counts.v, RelativeV, relative);
    if (slash1 < end)
    {
        out.t = readCornerIndex(slash1 + 1, slash2, counts.t, RelativeT, relative);
    }
    if (slash2 < end)
    {
        out.n = readCornerIndex(slash2 + 1, end, counts.n, RelativeN, relative);
    }
    return out;
}

// A triangle with corners that count back, and which fields of its three corners do.
struct RelativeTriangle
{
    size_t triangle = 0;
    uint8_t corners[3] = {0, 0, 0};
};

struct Chunk
{
    const char* begin = nullptr;
    const char* end = nullptr;
};

// Writes only its own mesh and list of triangles that count back; the face is reused
// from line to line so that a face line allocates nothing once it has grown.
void parseChunk(const Chunk& chunk, AV::Geom::TriangleMesh& mesh, std::vector<RelativeTriangle>& relatives)
{
    AV::Geom::TriangleMesh::Face face;
    std::vector<uint8_t> faceRelative;
    const char* line = chunk.begin;
    while (line < chunk.end)
    {
        const char* lineEnd = findLineEnd(line, chunk.end);
        const char* p = line;
        line = lineEnd + 1;
        // The whole first token names the statement: "vp" (a parameter-space vertex) or "fo" are
        // statements of their own, not positions or faces.
        const char* keyword = nullptr;
        size_t keywordSize = 0;
        if (!nextToken(p, lineEnd, keyword, keywordSize))
        {
            continue;
        }
        if (isToken(keyword, keywordSize, "vn"))
        {
            float n[3] = {0.F, 0.F, 0.F};
            readFloats(p, lineEnd, n, 3);
            mesh.n.emplace_back(n[0], n[1], n[2]);
        }
        else if (isToken(keyword, keywordSize, "vt"))
        {
            float t[3] = {0.F, 0.F, 0.F};
            readFloats(p, lineEnd, t, 3);
            mesh.t.emplace_back(t[0], t[1]);
        }
        else if (isToken(keyword, keywordSize, "v"))
        {
            float v[3] = {0.F, 0.F, 0.F};
            readFloats(p, lineEnd, v, 3);
            mesh.v.emplace_back(v[0], v[1], v[2]);
            float c[3] = {0.F, 0.F, 0.F};
            if (3 == readFloats(p, lineEnd, c, 3))
            {
                mesh.c.emplace_back(c[0], c[1], c[2]);
            }
        }
        else if (isToken(keyword, keywordSize, "f"))
        {
            face.v.clear();
            faceRelative.clear();
            const Counts counts{mesh.v.size(), mesh.t.size(), mesh.n.size()};
            const char* token = nullptr;
            size_t size = 0;
            uint8_t anyRelative = 0;
            while (nextToken(p, lineEnd, token, size))
            {
                uint8_t relative = 0;
                face.v.push_back(readCorner(token, token + size, counts, relative));
                faceRelative.push_back(relative);
                anyRelative |= relative;
            }
            if (face.v.size() >= 3)
            {
                const size_t first = mesh.triangles.size();
                AV::Geom::TriangleMesh::faceToTriangles(face, mesh.triangles);
                // The fan's triangles take the corners 0, i and i + 1 of the face.
                for (size_t i = 1; anyRelative && i + 1 < face.v.size(); ++i)
                {
                    relatives.push_back(
                        {first + i - 1, {faceRelative[0], faceRelative[i], faceRelative[i + 1]}});
                }
            }
        }
    }
}

// Where the scan for a chunk's end starts. A tentative end that falls on a break which a
// backslash joins to the next line steps back to that backslash, so that the joined line
// stays whole in one chunk.
const char* findScanStart(const char* start, const char* p)
{
    if (p - start >= 1 && ('\r' == *p || '\n' == *p) && '\\' == p[-1])
    {
        return p - 1;
    }
    if (p - start >= 2 && '\n' == *p && '\r' == p[-1] && '\\' == p[-2])
    {
        return p - 2;
    }
    return p;
}

// Each chunk ends just past a line break, so that no line is cut in two; the last one
// ends at the end of the text.
std::vector<Chunk> splitChunks(const char* text, size_t size, size_t count)
{
    std::vector<Chunk> out(count);
    const char* end = text + size;
    const size_t chunkSize = size / count;
    const char* start = text;
    for (size_t i = 0; i < count; ++i)
    {
        out[i].begin = start;
        if (i + 1 == count || chunkSize >= static_cast<size_t>(end - start))
        {
            out[i].end = end;
        }
        else
        {
            const char* lineEnd = findLineEnd(findScanStart(start, start + chunkSize), end);
            out[i].end = lineEnd < end ? lineEnd + 1 : end;
        }
        start = out[i].end;
    }
    return out;
}

template <typename T> void append(std::vector<T>& out, std::vector<T>& in)
{
    out.insert(out.end(), in.begin(), in.end());
    std::vector<T>().swap(in);
}

bool isCornerValid(const AV::Geom::TriangleMesh::Vertex& corner, size_t positions)
{
    return corner.v > 0 && corner.v <= positions;
}

void clampCorner(AV::Geom::TriangleMesh::Vertex& corner, size_t textureCoords, size_t normals)
{
    if (corner.t > textureCoords)
    {
        corner.t = 0;
    }
    if (corner.n > normals)
    {
        corner.n = 0;
    }
}

// Indices come from the file unchecked; what the mesh hands on must stay inside its
// lists.
void checkIndices(AV::Geom::TriangleMesh& mesh)
{
    const size_t positions = mesh.v.size();
    auto& triangles = mesh.triangles;
    triangles.erase(std::remove_if(triangles.begin(), triangles.end(),
                                   [positions](const AV::Geom::TriangleMesh::Triangle& t)
                                   {
                                       return !isCornerValid(t.v0, positions) ||
                                              !isCornerValid(t.v1, positions) ||
                                              !isCornerValid(t.v2, positions);
                                   }),
                    triangles.end());
    for (auto& t : triangles)
    {
        clampCorner(t.v0, mesh.t.size(), mesh.n.size());
        clampCorner(t.v1, mesh.t.size(), mesh.n.size());
        clampCorner(t.v2, mesh.t.size(), mesh.n.size());
    }
}

// A corner without a texture coordinate or normal takes the one of its position where
// the file gives one of each per position.
void fillCorner(AV::Geom::TriangleMesh::Vertex& corner, bool fillT, bool fillN)
{
    if (fillT && 0 == corner.t)
    {
        corner.t = corner.v;
    }
    if (fillN && 0 == corner.n)
    {
        corner.n = corner.v;
    }
}
} // namespace

void parse(const char* text, size_t size, AV::Geom::TriangleMesh& mesh, size_t threadCount)
{
    const auto chunks = splitChunks(text, size, std::max(threadCount, size_t(1)));
    std::vector<std::unique_ptr<AV::Geom::TriangleMesh>> chunkMeshes;
    for (size_t i = 1; i < chunks.size(); ++i)
    {
        chunkMeshes.push_back(std::make_unique<AV::Geom::TriangleMesh>());
    }
    std::vector<std::vector<RelativeTriangle>> relatives(chunks.size());
    std::vector<std::future<void>> futures;
    for (size_t i = 0; i < chunks.size(); ++i)
    {
        AV::Geom::TriangleMesh& chunkMesh = 0 == i ? mesh : *chunkMeshes[i - 1];
        const Chunk chunk = chunks[i];
        auto& chunkRelatives = relatives[i];
        futures.push_back(std::async([chunk, &chunkMesh, &chunkRelatives]
                                     { parseChunk(chunk, chunkMesh, chunkRelatives); }));
    }
    // Every task is finished before a failure is passed on.
    for (auto& i : futures)
    {
        i.wait();
    }
    for (auto& i : futures)
    {
        i.get();
    }

    for (size_t i = 0; i < chunkMeshes.size(); ++i)
    {
        auto& chunkMesh = chunkMeshes[i];
        // Corners that count back do so from within their chunk: the lists of the chunks
        // before come first.
        const Counts before{mesh.v.size(), mesh.t.size(), mesh.n.size()};
        for (const auto& relative : relatives[i + 1])
        {
            auto& t = chunkMesh->triangles[relative.triangle];
            AV::Geom::TriangleMesh::Vertex* corners[] = {&t.v0, &t.v1, &t.v2};
            for (size_t c = 0; c < 3; ++c)
            {
                if (relative.corners[c] & RelativeV)
                    corners[c]->v += before.v;
                if (relative.corners[c] & RelativeT)
                    corners[c]->t += before.t;
                if (relative.corners[c] & RelativeN)
                    corners[c]->n += before.n;
            }
        }
        append(mesh.v, chunkMesh->v);
        append(mesh.c, chunkMesh->c);
        append(mesh.t, chunkMesh->t);
        append(mesh.n, chunkMesh->n);
        append(mesh.triangles, chunkMesh->triangles);
        chunkMesh.reset();
    }

    if (!mesh.triangles.empty())
    {
        const bool fillT = mesh.v.size() == mesh.t.size();
        const bool fillN = mesh.v.size() == mesh.n.size();
        if (fillT || fillN)
        {
            for (auto& t : mesh.triangles)
            {
                fillCorner(t.v0, fillT, fillN);
                fillCorner(t.v1, fillT, fillN);
                fillCorner(t.v2, fillT, fillN);
            }
        }
        checkIndices(mesh);
        mesh.bboxUpdate();
    }
}

void read(const std::string& fileName, AV::Geom::TriangleMesh& mesh, size_t threadCount)
{
    auto io = Core::FileSystem::FileIO::create();
    io->open(fileName, Core::FileSystem::FileIO::Mode::Read);
    const uint64_t size = io->getSize();
    std::vector<char> buffer(static_cast<size_t>(size));
    io->read(buffer.data(), buffer.size(), 1);
    io.reset();
    parse(buffer.data(), buffer.size(), mesh, threadCount);
}

void Plugin::_init(const std::shared_ptr<Core::Context>& context)
{
    _initPlugin(pluginName, "obj_plugin_description", fileExtensions, context, toJSON, fromJSON);
}

std::shared_ptr<IRead> Plugin::read(const Core::FileSystem::FileInfo& fileInfo) const
{
    return Read::create(fileInfo, _textSystem, _resourceSystem, _logSystem);
}

Read::Read() {}

Read::~Read() {}

std::shared_ptr<Read> Read::create(const Core::FileSystem::FileInfo& fileInfo,
                                   const std::shared_ptr<Core::TextSystem>& textSystem,
                                   const std::shared_ptr<Core::ResourceSystem>& resourceSystem,
                                   const std::shared_ptr<Core::LogSystem>& logSystem)
{
    auto out = std::shared_ptr<Read>(new Read);
    out->_init(fileInfo, textSystem, resourceSystem, logSystem);
    return out;
}

std::future<Info> Read::getInfo()
{
    return std::async([] { return Info(); });
}

std::future<std::shared_ptr<Scene>> Read::getScene()
{
    // Copies, so that the task does not depend on the reader's life.
    return std::async(
        [fileInfo = _fileInfo, textSystem = _textSystem, logSystem = _logSystem]
        {
            std::shared_ptr<Scene> out;
            const std::string fileName = fileInfo.getFileName(Core::Frame::invalid, true);
            try
            {
                out = Scene::create();
                auto primitive = MeshPrimitive::create();
                auto mesh = std::make_shared<AV::Geom::TriangleMesh>();
                OBJ::read(fileName, *mesh, 4);
                primitive->addMesh(mesh);
                primitive->setMaterial(DefaultMaterial::create());
                out->addPrimitive(primitive);
            }
            catch (const std::exception&)
            {
                if (logSystem)
                {
                    const std::string text =
                        textSystem ? textSystem->getText("error_file_read") : "error_file_read";
                    logSystem->log(logPrefix, Core::String::Format("{0}: {1}").arg(fileName).arg(text),
                                   Core::LogLevel::Error);
                }
            }
            return out;
        });
}
} // namespace Scene::IO::OBJ

picojson::value toJSON(const Scene::IO::OBJ::Options&)
{
    return picojson::value(picojson::object());
}

void fromJSON(const picojson::value& value, Scene::IO::OBJ::Options&)
{
    AV::IO::OptionsJSON::getObject(value);
}
} // namespace zyl
