// Inner-loop costs of the interpolation kernels, Chebyshev evaluation and fitting, and the
// normal sampler, over inputs laid out the way ephemeris lookup and Monte Carlo loops use them.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "math/chebyshev.hpp"
#include "math/interpolation.hpp"
#include "math/random.hpp"
#include "math/statistics.hpp"

namespace vm = velunor::math;

namespace {
namespace bench_math {

// Times small numeric kernels one call at a time on fixed inputs. The interpolation and evaluation
// benchmarks prepare an array of 1024 pseudo-random points before the loop and run through all of
// it in each iteration, which averages over the argument and keeps the generator's cost out of the
// result. They report items as iterations times points, so the rate is per evaluation although the
// printed time is per pass.
std::vector<double> taus(std::size_t n) {
    std::vector<double> out(n);
    std::uint64_t state = 7;
    for (auto& t : out) {
        t = vm::uniform_unit(state);
    }
    return out;
}

void BM_CubicHermite(benchmark::State& state) {
    // The endpoints agree with each other: 7.67 over an interval of 60 gives 460.2, close to the
    // 460.1 the position moves.
    const vm::Vector3 p0{6778.0, 0.0, 0.0}, v0{0.0, 7.67, 0.0};
    const vm::Vector3 p1{6777.8, 460.1, 0.0}, v1{-0.52, 7.65, 0.0};
    const auto ts = taus(1024);
    for (auto _ : state) {
        for (const double t : ts) {
            benchmark::DoNotOptimize(vm::cubic_hermite(p0, v0, p1, v1, 60.0, t));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(ts.size()));
}
BENCHMARK(BM_CubicHermite);

void BM_QuinticHermite(benchmark::State& state) {
    // The same arc with accelerations added. The first is the circular-orbit value, 7.67 squared
    // over 6778, or about 0.00868, pointing to the centre.
    const vm::HermiteEndpoint a{{6778.0, 0.0, 0.0}, {0.0, 7.67, 0.0}, {-8.68e-3, 0.0, 0.0}};
    const vm::HermiteEndpoint b{{6777.8, 460.1, 0.0}, {-0.52, 7.65, 0.0}, {-8.66e-3, -5.9e-4, 0.0}};
    const auto ts = taus(1024);
    for (auto _ : state) {
        for (const double t : ts) {
            benchmark::DoNotOptimize(vm::quintic_hermite(a, b, 60.0, t));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(ts.size()));
}
BENCHMARK(BM_QuinticHermite);

void BM_Barycentric4pt(benchmark::State& state) {
    const vm::Vector4 xs{0.0, 60.0, 120.0, 180.0};
    const vm::Vector4 ys{6778.0, 6777.8, 6777.1, 6776.0};
    // The weights depend only on the nodes, so they are computed once. The coefficients depend on
    // the query point and are recomputed for each one inside the timed loop.
    const vm::Vector4 w = vm::get_4pt_barycentric_weights(xs);
    auto ts = taus(1024);
    for (auto& t : ts) {
        // Stretches the unit-interval points over the nodes' span, so 0.5 becomes 90 and every
        // query is an interpolation.
        t *= 180.0;
    }
    for (auto _ : state) {
        for (const double x : ts) {
            const vm::Vector4 c = vm::get_4pt_barycentric_coefficients(x, xs, w);
            benchmark::DoNotOptimize(vm::apply_4pt_coefficients(c, ys));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(ts.size()));
}
BENCHMARK(BM_Barycentric4pt);

void BM_EvalChebyshev(benchmark::State& state) {
    std::vector<double> c(static_cast<std::size_t>(state.range(0)));
    for (std::size_t k = 0; k < c.size(); ++k) {
        // Coefficients fall off as 1, 1/2, 1/3 and so on, so none is zero and each term
        // contributes to the sum.
        c[k] = 1.0 / static_cast<double>(k + 1);
    }
    auto xs = taus(1024);
    for (auto& x : xs) {
        // Maps the unit interval to the Chebyshev domain of -1 to 1, so 0.25 becomes -0.5.
        x = 2.0 * x - 1.0;
    }
    for (auto _ : state) {
        for (const double x : xs) {
            benchmark::DoNotOptimize(vm::eval_chebyshev(c, x));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(xs.size()));
}
BENCHMARK(BM_EvalChebyshev)->Arg(8)->Arg(16)->Arg(32);

// One compressed-ephemeris segment: six state components over shared abscissae.
void BM_FitChebyshevMulti(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto degree = static_cast<std::uint64_t>(state.range(1));
    std::vector<double> xs(n);
    std::vector<std::vector<double>> columns(6, std::vector<double>(n));
    for (std::size_t i = 0; i < n; ++i) {
        // Evenly spaced from exactly -1 to 1. The division needs at least two samples, which the
        // registered sizes of 32 and 128 meet.
        xs[i] = -1.0 + 2.0 * static_cast<double>(i) / static_cast<double>(n - 1);
        for (std::size_t j = 0; j < 6; ++j) {
            columns[j][i] = static_cast<double>(j + 1) * xs[i] * xs[i] - xs[i];
        }
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(vm::fit_chebyshev_multi(xs, columns, degree));
    }
}
BENCHMARK(BM_FitChebyshevMulti)->Args({32, 12})->Args({128, 16});

void BM_StandardNormal(benchmark::State& state) {
    // The generator state lives outside the loop, so each iteration draws a new value instead of
    // repeating one.
    std::uint64_t s = 12345;
    for (auto _ : state) {
        benchmark::DoNotOptimize(vm::standard_normal(s));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StandardNormal);

void BM_Median(benchmark::State& state) {
    std::vector<double> v(static_cast<std::size_t>(state.range(0)));
    std::uint64_t s = 99;
    for (auto& x : v) {
        x = vm::standard_normal(s);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(vm::median(v));
    }
    // Counts elements and not calls, so the rates for 1000 and 100000 values can be compared
    // directly.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Median)->Arg(1000)->Arg(100000);

}  // namespace bench_math
}  // namespace
