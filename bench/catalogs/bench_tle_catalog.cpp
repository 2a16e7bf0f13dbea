// A 20,000-set element-set file read into a TLE catalog on one thread (items per second = sets).
//
// The file is written when the benchmark starts, from the real sets in tests/data/tle: the 200
// two-line sets of the 2013 Space-Track excerpt and the 25 three-line CelesTrak station sets,
// taken in turn and renumbered 1..20000 (columns 3-7 of both lines), so that every set has its
// own catalog key. The worker pool is sized to one worker, so the figure is single-threaded.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "catalogs/tle_catalog.hpp"
#include "core/thread_pool.hpp"

namespace {
namespace bench_tle_catalog {

constexpr std::size_t kSets = 20000;

struct SourceSet {
    std::string name;  // empty for a two-line set
    std::string line1, line2;
};

std::vector<std::string> read_lines(const std::string& file) {
    std::ifstream in(VELUNOR_SOURCE_DIR "tests/data/tle/" + file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::vector<SourceSet> source_sets() {
    std::vector<SourceSet> sets;
    const auto two = read_lines("spacetrack_2013-10-23_first200.tle");
    for (std::size_t i = 0; i + 1 < two.size(); i += 2) sets.push_back({"", two[i], two[i + 1]});
    const auto three = read_lines("stations_2026-05-30.tle");
    for (std::size_t i = 0; i + 2 < three.size(); i += 3) sets.push_back({three[i], three[i + 1], three[i + 2]});
    return sets;
}

// The file, written once; removed when the program ends.
class CatalogFile {
public:
    CatalogFile() {
        const std::vector<SourceSet> sets = source_sets();
        if (sets.size() < 225) return;
        path_ = (std::filesystem::temp_directory_path() / fmt::format("velunor_bench_catalog_{}.tle", ::getpid()))
                    .string();
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        for (std::size_t k = 0; k < kSets; ++k) {
            SourceSet set = sets[k % sets.size()];
            const std::string number = fmt::format("{:05}", k + 1);
            set.line1.replace(2, 5, number);
            set.line2.replace(2, 5, number);
            if (!set.name.empty()) out << set.name << "\r\n";
            out << set.line1 << '\n' << set.line2 << '\n';
        }
        bytes_ = static_cast<std::size_t>(out.tellp());
    }
    ~CatalogFile() {
        if (!path_.empty()) std::filesystem::remove(path_);
    }
    const std::string& path() const { return path_; }
    std::size_t bytes() const { return bytes_; }

private:
    std::string path_;
    std::size_t bytes_ = 0;
};

void BM_TleCatalogFromFile(benchmark::State& state) {
    static const CatalogFile file;
    if (file.path().empty()) {
        state.SkipWithError("no element sets in tests/data/tle");
        return;
    }
    (void)velunor::core::init_thread_pool(1);  // fails harmlessly when another benchmark sized it first
    if (velunor::core::thread_count() != 1) {
        state.SkipWithError("the worker pool already has more than one worker");
        return;
    }
    for (auto _ : state) {
        auto catalog = velunor::catalogs::TLECatalog::from_tle_file(file.path());
        if (!catalog || catalog->count() != kSets) {
            state.SkipWithError(catalog ? "wrong set count" : catalog.error().display().c_str());
            return;
        }
        benchmark::DoNotOptimize(catalog);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kSets));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.bytes()));
}
BENCHMARK(BM_TleCatalogFromFile)->Unit(benchmark::kMillisecond);

}  // namespace bench_tle_catalog
}  // namespace
