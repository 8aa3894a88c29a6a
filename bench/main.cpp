// Engine benchmarks: programs that print figures, never fail. Each *_bench.cpp
// registers its own cases.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
