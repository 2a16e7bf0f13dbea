// The one entry point of velunor_bench; every other bench/*.cpp only registers benchmarks. It runs
// from the binary's folder, against which the benchmarks' data paths are relative (see
// tests/cpp/executable_directory.hpp).
#include <benchmark/benchmark.h>

#include "executable_directory.hpp"

int main(int argc, char** argv) {
    if (!velunor::testing::enter_executable_directory()) return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
