// Listing a folder of 20,000 numbered files, plain and folded into sequences: folding should
// cost a few times the plain listing at most, whatever the files' names.
#include <zylCore/FileInfo.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace zyl::Core::FileSystem;

namespace
{
constexpr int fileCount = 20000;

// A folder of files made once per layout and removed at exit.
class Folder
{
public:
    explicit Folder(bool distinctNames)
    {
        std::string t = (std::filesystem::temp_directory_path() / "zylDirectoryListBenchXXXXXX").string();
        if (::mkdtemp(t.data()))
        {
            path = t;
        }
        char name[64];
        for (int i = 0; i < fileCount; ++i)
        {
            // Distinct names: 20,000 one-frame sequences; otherwise one sequence of every
            // other frame, so that its ranges stay apart until they are joined.
            if (distinctNames)
            {
                std::snprintf(name, sizeof(name), "shot_%d.0001.exr", i);
            }
            else
            {
                std::snprintf(name, sizeof(name), "shot.%06d.exr", i * 2);
            }
            std::ofstream(path + "/" + name);
        }
    }
    ~Folder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }

    std::string path;
};

void BM_DirectoryList(benchmark::State& state, bool distinctNames, bool fold)
{
    static Folder distinct(true);
    static Folder oneSequence(false);
    const Folder& folder = distinctNames ? distinct : oneSequence;
    DirectoryListOptions options;
    options.fileSequences = fold;
    options.fileSequenceExtensions = {".exr"};
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(FileInfo::directoryList(Path(folder.path), options));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * fileCount));
}
} // namespace

BENCHMARK_CAPTURE(BM_DirectoryList, DistinctNamesPlain, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DirectoryList, DistinctNamesFolded, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DirectoryList, OneSequencePlain, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DirectoryList, OneSequenceFolded, false, true)->Unit(benchmark::kMillisecond);
