// texelHash against the plain byte-by-byte form of the same hash, the
// yardstick, on 4 KiB, 1 MiB and 16 MiB, the largest also at an unaligned
// offset. Prints bytes per second and, at the end, the speed-up over the
// yardstick. `--tiny` runs each case once on 4 KiB, to keep the benchmark
// from rotting.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/support/fixture.h"
#include "tests/support/reference_hash.h"
#include "texture/texel_hash.h"

namespace {

const std::string& data() {
    static const std::string bytes = patternBytes((16u << 20) + 64, 42);
    return bytes;
}

// state.range(0) bytes from offset state.range(1) of the data.
template <uint32_t (*hash)(const uint8_t*, int32_t)>
void hashCase(benchmark::State& state) {
    const uint8_t* start = reinterpret_cast<const uint8_t*>(data().data()) + state.range(1);
    int32_t length = int32_t(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(hash(start, length));
    state.SetBytesProcessed(int64_t(state.iterations()) * length);
}

// Collects bytes per second by case, so that the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            auto found = run.counters.find("bytes_per_second");
            if (found == run.counters.end()) continue;
            std::string name = run.benchmark_name();
            std::string which = name.substr(0, name.find('/'));
            speed[name.substr(name.find('/'))][which] = found->second.value;
        }
    }
    void printRatios() const {
        for (const auto& entry : speed) {
            auto fast = entry.second.find("texelHash");
            auto plain = entry.second.find("plainHash");
            if (fast == entry.second.end() || plain == entry.second.end()) continue;
            std::printf("texelHash / plain%s: %.2fx (%.2f GB/s against %.2f GB/s)\n", entry.first.c_str(),
                        fast->second / plain->second, fast->second / 1e9, plain->second / 1e9);
        }
    }

private:
    std::map<std::string, std::map<std::string, double>> speed;
};

}  // namespace

int main(int argc, char** argv) {
    bool tiny = false;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--tiny") == 0) {
            tiny = true;
        } else {
            args.push_back(argv[i]);
        }
    }
    std::vector<std::pair<int64_t, int64_t>> sizes = {
        {4 << 10, 0}, {1 << 20, 0}, {16 << 20, 0}, {16 << 20, 1}};
    if (tiny) sizes = {{4 << 10, 0}, {4 << 10, 1}};
    for (const auto& size : sizes) {
        auto* fast =
            benchmark::RegisterBenchmark("texelHash", hashCase<texelHash>)->Args({size.first, size.second});
        auto* plain = benchmark::RegisterBenchmark("plainHash", hashCase<referenceHash>)
                          ->Args({size.first, size.second});
        if (tiny) {
            fast->Iterations(1);
            plain->Iterations(1);
        }
    }
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
