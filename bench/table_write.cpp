// Time of one synced field write to a table (pwrite + fdatasync) and of
// reading a field, in the directory given (default: the current one), which
// should be on the disk the data directory lives on.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "runtime/dbf_file.h"
#include "runtime/work_areas.h"

namespace {

std::string g_dir = ".";

std::string make_table() {
    std::string path = g_dir + "/bench_table.dbf";
    runtime::DbfDefinition def{{{"FCTAG", 'C', 1, 0}, {"FNBAUD", 'N', 6, 0}}, {}};
    for (int i = 0; i < 32; ++i) def.rows.push_back({" ", "2400"});
    runtime::dbf_create(path, def);
    return path;
}

void BM_FieldWrite(benchmark::State& state) {
    std::string path = make_table();
    {
        runtime::WorkAreas areas;
        auto& t = areas.use(1, path, "B");
        int n = 0;
        for (auto _ : state) {
            t.go_to(uint32_t(n % 32 + 1));
            t.put("FNBAUD", runtime::Value::integer(int16_t(n++ % 9999)));
        }
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_FieldWrite)->Unit(benchmark::kMicrosecond);

void BM_FieldRead(benchmark::State& state) {
    std::string path = make_table();
    {
        runtime::WorkAreas areas;
        auto& t = areas.use(1, path, "B");
        int n = 0;
        for (auto _ : state) {
            t.go_to(uint32_t(n++ % 32 + 1));
            benchmark::DoNotOptimize(t.get_number("FNBAUD"));
        }
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_FieldRead)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc > 1) g_dir = argv[1];
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
