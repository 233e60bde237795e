// Wavefront OBJ scene files: positions with optional colours, texture coordinates, normals and polygon
// faces, read into one mesh.
#pragma once

#include <scene/IO.h>

#include <zylAV/IO/FormatPlugin.h>

#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace zyl
{
namespace AV::Geom
{
class TriangleMesh;
} // namespace AV::Geom

namespace Scene::IO::OBJ
{
inline const std::string pluginName = "OBJ";
inline const std::set<std::string> fileExtensions = {".obj"};

//! The format has no options; their JSON form is an empty object.
struct Options
{
};

//! Reads; has no writer.
class Plugin : public AV::IO::PluginObject<Plugin, IPlugin, Options>
{
public:
    std::shared_ptr<IRead> read(const Core::FileSystem::FileInfo&) const override;

private:
    void _init(const std::shared_ptr<Core::Context>&) override;
};

//! Each future runs its own task, which keeps copies of what it needs, so the reader may go
//! before its futures are finished.
class Read : public IRead
{
protected:
    Read();

public:
    ~Read() override;

    static std::shared_ptr<Read> create(const Core::FileSystem::FileInfo&,
                                        const std::shared_ptr<Core::TextSystem>&,
                                        const std::shared_ptr<Core::ResourceSystem>&,
                                        const std::shared_ptr<Core::LogSystem>&);

    //! Reads nothing: the Info is empty.
    std::future<Info> getInfo() override;

    //! A scene of one mesh primitive with a default material. A file that cannot be read
    //! logs "{0}: {1}" (the file name, "error_file_read") as an error under
    //! "zyl::Scene::OBJ" and gives a scene without primitives. What the reader could not take
    //! as written is logged there as warnings, the file name and line number first.
    std::future<std::shared_ptr<Scene>> getScene() override;
};

//! What the reader could not take as the file writes it.
struct Warning
{
    //! The 1-based number of the line, and its text; 0 and empty where no one line is meant.
    size_t line = 0;
    std::string text;
    std::string problem;
};

//! Reads the whole file into the mesh, parsing its text in threadCount parallel parts.
//! Throws Core::FileSystem::Error when the file cannot be read; a file that is not a
//! regular file (a FIFO, a device) is not opened for waiting and is refused.
void read(const std::string& fileName, AV::Geom::TriangleMesh&, size_t threadCount,
          std::vector<Warning>* = nullptr);

//! The same for text in memory, which need not end with a NUL; a UTF-8 byte-order mark at
//! its start is skipped.
//!
//! Face indices are the file's own (1-based, counted over the whole text). Afterwards
//! every triangle refers to positions that exist: a triangle with a corner whose position
//! is missing is dropped, and a texture coordinate or normal index past its list becomes 0
//! (none).
//!
//! Numbers are read correctly rounded; one that is not a finite number (nan, inf, 0,25)
//! reads as 0 and its line is reported in the warnings. Polygons of more than three corners
//! are split by their shape, so that concave ones keep their outline. Once one position has
//! a colour, every position has one (white where the file gives none). Corners without a
//! normal get the normal of their position made from the faces around it. The box holds
//! every position, also of a file without faces.
void parse(const char* text, size_t size, AV::Geom::TriangleMesh&, size_t threadCount,
           std::vector<Warning>* = nullptr);
} // namespace Scene::IO::OBJ

//! An empty object.
picojson::value toJSON(const Scene::IO::OBJ::Options&);

//! Throws std::invalid_argument "error_cannot_parse_the_value" for a value that is not a JSON object;
//! its members are ignored.
void fromJSON(const picojson::value&, Scene::IO::OBJ::Options&);
} // namespace zyl
