#include <scene/OBJ.h>

#include <scene/IPrimitive.h>
#include <scene/Material.h>
#include <scene/Scene.h>

#include <zylAV/Geom/Polygon.h>
#include <zylAV/Geom/TriangleMesh.h>
#include <zylAV/IO/OptionsJSON.h>

#include <zylCore/FileIO.h>
#include <zylCore/LogSystem.h>
#include <zylCore/String.h>
#include <zylCore/StringFormat.h>
#include <zylCore/TextSystem.h>

#include <glm/geometric.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <future>
#include <limits>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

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

using Index = decltype(AV::Geom::TriangleMesh::Vertex::v);
using Vertex = AV::Geom::TriangleMesh::Vertex;
using Triangle = AV::Geom::TriangleMesh::Triangle;

// While a chunk is parsed, an index that counts back carries this bit and, in the bits below
// it, its place relative to the chunk's own list (two's complement, so at or below 0 for an
// element of an earlier chunk) until the merge knows the lists before the chunk.
const Index relativeBit = Index(1) << (std::numeric_limits<Index>::digits - 1);
const Index relativeMask = relativeBit - 1;
const int64_t relativeReach = static_cast<int64_t>(relativeBit >> 1) - 1;
// An index that names nothing: past every list that the reader keeps, so the range check
// after the merge refuses it.
const Index badIndex = relativeMask;
const size_t maxListSize = badIndex - 1;

// Where exporters leave a vertex without a colour among coloured ones, as tinyobjloader gives it.
const glm::vec3 defaultColor(1.F);

// Lines past this length are counted before their corners are read, so that a face of
// millions of corners takes its triangles in one allocation.
const size_t longLine = 4096;

// Correctly rounded, as the exporter printed it. False for text that is not wholly a finite
// number; a number too small for a float reads as the float it rounds to.
bool readNumber(const char* p, const char* end, float& out)
{
    // A plus sign is valid in the file, not for std::from_chars.
    if (p < end && '+' == *p && end - p > 1 && '-' != p[1])
    {
        ++p;
    }
    float value = 0.F;
    const auto result = std::from_chars(p, end, value);
    if (result.ptr != end)
    {
        return false;
    }
    if (std::errc::result_out_of_range == result.ec)
    {
        // Too large, or too small: only the second rounds to a float.
        double wide = 0.0;
        const auto wideResult = std::from_chars(p, end, wide);
        if (std::errc() == wideResult.ec)
        {
            if (!(std::abs(wide) < 1.0))
            {
                return false;
            }
            value = static_cast<float>(wide);
        }
        else
        {
            const char* exponent = std::find_if(p, end, [](char c) { return 'e' == c || 'E' == c; });
            if (end - exponent < 2 || '-' != exponent[1])
            {
                return false;
            }
            value = '-' == *p ? -0.F : 0.F;
        }
    }
    else if (result.ec != std::errc() || !std::isfinite(value))
    {
        return false;
    }
    out = value;
    return true;
}

// Fills up to count floats from the line; those that the line does not give stay 0, and so
// does one that is not a finite number, which clears valid. Returns how many tokens were read.
size_t readFloats(const char*& p, const char* end, float* out, size_t count, bool& valid)
{
    size_t i = 0;
    const char* token = nullptr;
    size_t size = 0;
    for (; i < count && nextToken(p, end, token, size); ++i)
    {
        if (!readNumber(token, token + size, out[i]))
        {
            out[i] = 0.F;
            valid = false;
        }
    }
    return i;
}

// Plain decimal digits; anything else, or a number past what the mesh can index, gives an
// index that the range check after the merge refuses.
Index readIndex(const char* p, const char* end)
{
    uint64_t out = 0;
    for (; p < end; ++p)
    {
        const uint64_t digit = static_cast<uint64_t>(static_cast<unsigned char>(*p)) - '0';
        if (digit > 9)
        {
            return badIndex;
        }
        out = out * 10 + digit;
        if (out > maxListSize)
        {
            return badIndex;
        }
    }
    return static_cast<Index>(out);
}

// An index of a corner: a negative one counts back from the last element read, -1 being that
// element. It is kept relative to the chunk's count until the merge.
Index readCornerIndex(const char* p, const char* end, size_t count, bool& relative)
{
    if (p < end && '-' == *p)
    {
        const Index back = readIndex(p + 1, end);
        const int64_t place = static_cast<int64_t>(count) + 1 - static_cast<int64_t>(back);
        if (0 == back || badIndex == back || place < -relativeReach || place > relativeReach)
        {
            return badIndex;
        }
        relative = true;
        return relativeBit | (static_cast<Index>(place) & relativeMask);
    }
    return readIndex(p, end);
}

// Counts of the lists of a mesh, a chunk's own or those of the chunks before it.
struct Counts
{
    size_t v = 0;
    size_t t = 0;
    size_t n = 0;
};

Vertex readCorner(const char* p, const char* end, const Counts& counts, bool& relative)
{
    const char* slash1 = std::find(p, end, '/');
    const char* slash2 = slash1 < end ? std::find(slash1 + 1, end, '/') : end;
    Vertex out;
    out.v = readCornerIndex(p, slash1, counts.v, relative);
    if (slash1 < end)
    {
        out.t = readCornerIndex(slash1 + 1, slash2, counts.t, relative);
    }
    if (slash2 < end)
    {
        out.n = readCornerIndex(slash2 + 1, end, counts.n, relative);
    }
    return out;
}

// The index in the merged list: an index that counted back is placed after the lists before
// its chunk.
Index resolveIndex(Index value, size_t before)
{
    if (0 == (value & relativeBit))
    {
        return value;
    }
    const Index bits = value & relativeMask;
    const int64_t place =
        bits & (relativeBit >> 1) ? -static_cast<int64_t>(relativeBit - bits) : static_cast<int64_t>(bits);
    const int64_t out = static_cast<int64_t>(before) + place;
    return out < 1 || out > static_cast<int64_t>(maxListSize) ? badIndex : static_cast<Index>(out);
}

// A face of more than three corners, as its fan of triangles, to be split by its shape once
// every position is known.
struct Polygon
{
    size_t first = 0;
    size_t count = 0;
};

// What a chunk reads besides its mesh.
struct ChunkResult
{
    std::vector<Polygon> polygons;
    bool relative = false;
    // The starts of the lines whose numbers were not all finite, the first few of them, and the
    // count of all.
    std::vector<const char*> badLines;
    size_t badLineCount = 0;
};

const size_t maxWarnings = 10;

struct Chunk
{
    const char* begin = nullptr;
    const char* end = nullptr;
};

size_t countTokens(const char* p, const char* end)
{
    size_t out = 0;
    const char* token = nullptr;
    size_t size = 0;
    while (nextToken(p, end, token, size))
    {
        ++out;
    }
    return out;
}

// Writes only its own mesh and result. A face becomes its fan at once, corner by corner, so
// that a face line allocates nothing but its triangles.
void parseChunk(const Chunk& chunk, AV::Geom::TriangleMesh& mesh, ChunkResult& result)
{
    const char* line = chunk.begin;
    while (line < chunk.end)
    {
        const char* lineEnd = findLineEnd(line, chunk.end);
        const char* lineStart = line;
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
        bool valid = true;
        if (isToken(keyword, keywordSize, "vn"))
        {
            float n[3] = {0.F, 0.F, 0.F};
            readFloats(p, lineEnd, n, 3, valid);
            mesh.n.emplace_back(n[0], n[1], n[2]);
        }
        else if (isToken(keyword, keywordSize, "vt"))
        {
            float t[3] = {0.F, 0.F, 0.F};
            readFloats(p, lineEnd, t, 3, valid);
            mesh.t.emplace_back(t[0], t[1]);
        }
        else if (isToken(keyword, keywordSize, "v"))
        {
            float v[3] = {0.F, 0.F, 0.F};
            readFloats(p, lineEnd, v, 3, valid);
            float c[3] = {0.F, 0.F, 0.F};
            const bool hasColor = 3 == readFloats(p, lineEnd, c, 3, valid);
            // Colours belong to their positions: once one position has a colour, every
            // position has one, the default where the file gives none.
            if (hasColor && mesh.c.size() < mesh.v.size())
            {
                mesh.c.resize(mesh.v.size(), defaultColor);
            }
            mesh.v.emplace_back(v[0], v[1], v[2]);
            if (hasColor)
            {
                mesh.c.emplace_back(c[0], c[1], c[2]);
            }
            else if (!mesh.c.empty())
            {
                mesh.c.push_back(defaultColor);
            }
        }
        else if (isToken(keyword, keywordSize, "f"))
        {
            const Counts counts{mesh.v.size(), mesh.t.size(), mesh.n.size()};
            auto& triangles = mesh.triangles;
            const size_t first = triangles.size();
            if (static_cast<size_t>(lineEnd - p) > longLine)
            {
                const size_t corners = countTokens(p, lineEnd);
                if (corners > 2 && first + corners - 2 > triangles.capacity())
                {
                    triangles.reserve(std::max(first + corners - 2, 2 * triangles.capacity()));
                }
            }
            const char* token = nullptr;
            size_t size = 0;
            Vertex corners[2];
            size_t count = 0;
            while (nextToken(p, lineEnd, token, size))
            {
                const Vertex corner = readCorner(token, token + size, counts, result.relative);
                if (count >= 2)
                {
                    triangles.emplace_back(corners[0], corners[1], corner);
                    corners[1] = corner;
                }
                else
                {
                    corners[count] = corner;
                }
                ++count;
            }
            if (count > 3)
            {
                result.polygons.push_back({first, count - 2});
            }
        }
        if (!valid)
        {
            if (result.badLines.size() < maxWarnings)
            {
                result.badLines.push_back(lineStart);
            }
            ++result.badLineCount;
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

// Appends in, then frees it. When in is the larger part and has room for out in front of it,
// it takes out's elements instead, so that a file held by one chunk is never copied whole.
template <typename T> void append(std::vector<T>& out, std::vector<T>& in)
{
    if (out.empty())
    {
        out.swap(in);
    }
    else if (in.size() > out.size() && in.capacity() - in.size() >= out.size())
    {
        in.insert(in.begin(), out.begin(), out.end());
        out.swap(in);
    }
    else
    {
        out.insert(out.end(), in.begin(), in.end());
    }
    std::vector<T>().swap(in);
}

void resolveCorner(Vertex& corner, const Counts& before)
{
    corner.v = resolveIndex(corner.v, before.v);
    corner.t = resolveIndex(corner.t, before.t);
    corner.n = resolveIndex(corner.n, before.n);
}

bool isCornerValid(const Vertex& corner, size_t positions)
{
    return corner.v > 0 && corner.v <= positions;
}

bool isTriangleValid(const Triangle& t, size_t positions)
{
    return isCornerValid(t.v0, positions) && isCornerValid(t.v1, positions) && isCornerValid(t.v2, positions);
}

void clampCorner(Vertex& corner, size_t textureCoords, size_t normals)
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
                                   [positions](const Triangle& t) { return !isTriangleValid(t, positions); }),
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
void fillCorner(Vertex& corner, bool fillT, bool fillN)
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

// Corners without a normal (scans, plain triangle exports) take the normal of their position
// made from the faces around it, each weighted by its area: shading needs a direction. The
// normals are appended after the file's, one for each position.
void addSmoothNormals(AV::Geom::TriangleMesh& mesh)
{
    auto lacksNormal = [](const Triangle& t) { return 0 == t.v0.n || 0 == t.v1.n || 0 == t.v2.n; };
    if (std::none_of(mesh.triangles.begin(), mesh.triangles.end(), lacksNormal))
    {
        return;
    }
    if (mesh.n.size() + mesh.v.size() > maxListSize)
    {
        return;
    }
    const size_t base = mesh.n.size();
    mesh.n.resize(base + mesh.v.size(), glm::vec3(0.F));
    glm::vec3* sums = mesh.n.data() + base;
    for (const auto& t : mesh.triangles)
    {
        if (lacksNormal(t))
        {
            const glm::vec3& p0 = mesh.v[t.v0.v - 1];
            const glm::vec3 area = glm::cross(mesh.v[t.v1.v - 1] - p0, mesh.v[t.v2.v - 1] - p0);
            sums[t.v0.v - 1] += area;
            sums[t.v1.v - 1] += area;
            sums[t.v2.v - 1] += area;
        }
    }
    for (size_t i = 0; i < mesh.v.size(); ++i)
    {
        const float length = glm::length(sums[i]);
        // Faces without area give no direction; the renderer shades such corners by the
        // triangle they are drawn in.
        sums[i] = length > 0.F && std::isfinite(length) ? sums[i] / length : glm::vec3(0.F);
    }
    for (auto& t : mesh.triangles)
    {
        for (Vertex* corner : {&t.v0, &t.v1, &t.v2})
        {
            if (0 == corner->n)
            {
                corner->n = static_cast<Index>(base + corner->v);
            }
        }
    }
}

// The 1-based number of the line that starts at each of the points, which are in file
// order. A line feed, a carriage return and the pair of both each end a line.
std::vector<size_t> lineNumbers(const char* text, const std::vector<const char*>& starts)
{
    std::vector<size_t> out;
    size_t number = 1;
    const char* p = text;
    for (const char* start : starts)
    {
        for (; p < start; ++p)
        {
            if ('\n' == *p || ('\r' == *p && (p + 1 == start || '\n' != p[1])))
            {
                ++number;
            }
        }
        out.push_back(number);
    }
    return out;
}

void logWarnings(const std::shared_ptr<Core::LogSystem>& logSystem, const std::string& fileName,
                 const std::vector<Warning>& warnings)
{
    if (!logSystem)
    {
        return;
    }
    for (const auto& i : warnings)
    {
        std::string message = fileName + ": ";
        if (i.line > 0)
        {
            message += "line " + std::to_string(i.line) + ", \"" + i.text + "\": ";
        }
        message += i.problem;
        logSystem->log(logPrefix, message, Core::LogLevel::Warning);
    }
}
} // namespace

void parse(const char* text, size_t size, AV::Geom::TriangleMesh& mesh, size_t threadCount,
           std::vector<Warning>* warnings)
{
    const char* const fileStart = text;
    // A byte-order mark is no part of the first statement.
    if (size >= 3 && 0 == std::memcmp(text, "\xEF\xBB\xBF", 3))
    {
        text += 3;
        size -= 3;
    }
    const auto chunks = splitChunks(text, size, std::max(threadCount, size_t(1)));
    std::vector<std::unique_ptr<AV::Geom::TriangleMesh>> chunkMeshes;
    for (size_t i = 1; i < chunks.size(); ++i)
    {
        chunkMeshes.push_back(std::make_unique<AV::Geom::TriangleMesh>());
    }
    std::vector<ChunkResult> results(chunks.size());
    std::vector<std::future<void>> futures;
    for (size_t i = 0; i < chunks.size(); ++i)
    {
        AV::Geom::TriangleMesh& chunkMesh = 0 == i ? mesh : *chunkMeshes[i - 1];
        const Chunk chunk = chunks[i];
        auto& result = results[i];
        futures.push_back(std::async([chunk, &chunkMesh, &result] { parseChunk(chunk, chunkMesh, result); }));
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

    if (warnings)
    {
        std::vector<const char*> badLines;
        size_t badLineCount = 0;
        for (const auto& result : results)
        {
            badLines.insert(badLines.end(), result.badLines.begin(), result.badLines.end());
            badLineCount += result.badLineCount;
        }
        badLines.resize(std::min(badLines.size(), maxWarnings));
        const auto numbers = lineNumbers(fileStart, badLines);
        for (size_t i = 0; i < badLines.size(); ++i)
        {
            Warning warning;
            warning.line = numbers[i];
            warning.text.assign(badLines[i], findLineEnd(badLines[i], text + size));
            warning.problem = "a value that is not a finite number reads as 0";
            warnings->push_back(warning);
        }
        if (badLineCount > badLines.size())
        {
            Warning warning;
            warning.problem = std::to_string(badLineCount - badLines.size()) +
                              " more lines hold values that are not finite numbers, read as 0";
            warnings->push_back(warning);
        }
    }

    const bool anyColors = !mesh.c.empty() || std::any_of(chunkMeshes.begin(), chunkMeshes.end(),
                                                          [](const auto& i) { return !i->c.empty(); });
    std::vector<std::pair<size_t, Polygon>> polygons;
    for (size_t i = 0; i < chunks.size(); ++i)
    {
        auto& chunkMesh = 0 == i ? mesh : *chunkMeshes[i - 1];
        const Counts before = 0 == i ? Counts() : Counts{mesh.v.size(), mesh.t.size(), mesh.n.size()};
        if (results[i].relative)
        {
            for (auto& t : chunkMesh.triangles)
            {
                resolveCorner(t.v0, before);
                resolveCorner(t.v1, before);
                resolveCorner(t.v2, before);
            }
        }
        if (anyColors)
        {
            chunkMesh.c.resize(chunkMesh.v.size(), defaultColor);
        }
        const size_t firstTriangle = 0 == i ? 0 : mesh.triangles.size();
        for (const auto& polygon : results[i].polygons)
        {
            polygons.push_back({firstTriangle + polygon.first, polygon});
        }
        std::vector<Polygon>().swap(results[i].polygons);
        if (i > 0)
        {
            append(mesh.v, chunkMesh.v);
            append(mesh.c, chunkMesh.c);
            append(mesh.t, chunkMesh.t);
            append(mesh.n, chunkMesh.n);
            append(mesh.triangles, chunkMesh.triangles);
            chunkMeshes[i - 1].reset();
        }
    }
    if (mesh.v.size() > maxListSize || mesh.t.size() > maxListSize || mesh.n.size() > maxListSize)
    {
        throw std::length_error("OBJ lists past the index range");
    }

    // Polygons keep their outline; one that names a missing position keeps its fan, whose
    // triangles the range check drops.
    size_t unsplit = 0;
    for (const auto& i : polygons)
    {
        Triangle* fan = mesh.triangles.data() + i.first;
        if (std::all_of(fan, fan + i.second.count,
                        [&mesh](const Triangle& t) { return isTriangleValid(t, mesh.v.size()); }) &&
            !AV::Geom::splitPolygonFan(mesh.v, fan, i.second.count))
        {
            ++unsplit;
        }
    }
    std::vector<std::pair<size_t, Polygon>>().swap(polygons);
    if (unsplit > 0 && warnings)
    {
        Warning warning;
        warning.problem =
            std::to_string(unsplit) + " polygons too intricate to split by their shape are split as fans";
        warnings->push_back(warning);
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
        addSmoothNormals(mesh);
    }
    mesh.bboxUpdate();
}

void read(const std::string& fileName, AV::Geom::TriangleMesh& mesh, size_t threadCount,
          std::vector<Warning>* warnings)
{
    // A FIFO, a socket or a device is no scene file, and opening a FIFO for reading would wait
    // for a writer: the open never waits, and only a regular file is read.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    auto io = Core::FileSystem::FileIO::create();
    io->openDescriptor(fd, fileName, Core::FileSystem::FileIO::Mode::Read);
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        throw Core::FileSystem::Error(fileName + ": not a regular file");
    }
    const uint64_t size = io->getSize();
    std::vector<char> buffer(static_cast<size_t>(size));
    io->read(buffer.data(), buffer.size(), 1);
    io.reset();
    parse(buffer.data(), buffer.size(), mesh, threadCount, warnings);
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
                std::vector<Warning> warnings;
                OBJ::read(fileName, *mesh, 4, &warnings);
                logWarnings(logSystem, fileName, warnings);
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
