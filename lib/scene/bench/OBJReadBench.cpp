// Reads the OBJ files named on the command line as the scene reader does and prints, for each, its
// counts, the wall and processor time, and the process's peak resident memory so far.
// scripts/bench-obj.sh makes the files and runs this beside tinyobjloader.
#include <scene/OBJ.h>

#include <zylAV/Geom/TriangleMesh.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include <sys/resource.h>

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        const std::clock_t cpuStart = std::clock();
        size_t triangles = 0;
        size_t positions = 0;
        {
            zyl::AV::Geom::TriangleMesh mesh;
            zyl::Scene::IO::OBJ::read(argv[i], mesh, 4);
            triangles = mesh.triangles.size();
            positions = mesh.v.size();
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
        struct rusage usage;
        getrusage(RUSAGE_SELF, &usage);
        std::printf("%s: %zu positions, %zu triangles, %.2f s, %.2f s processor, peak %.0f MB\n", argv[i],
                    positions, triangles, wall, cpu, usage.ru_maxrss / 1024.0);
    }
    return 0;
}
