// Decoding and peak finding of one 1024-frame 8-bit stereo block, the work done for
// every block while listening.
#include "UnitDades.h"
#include "UnitEntradaDeSo.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>

static void BM_DecodeBlock8BitStereo(benchmark::State& state) {
    std::array<std::uint8_t, 2048> block{};
    std::mt19937 random(7);
    for (auto& byte : block)
        byte = static_cast<std::uint8_t>(random());
    for (auto _ : state) {
        const auto peaks = UnitEntradaDeSo::DecodeBlock(block.data(), 1024, 2, 8,
                                                        UnitDades::LeftSamples.data(),
                                                        UnitDades::RightSamples.data());
        benchmark::DoNotOptimize(peaks);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1024);
    state.SetLabel("1024 frames");
}
BENCHMARK(BM_DecodeBlock8BitStereo);
