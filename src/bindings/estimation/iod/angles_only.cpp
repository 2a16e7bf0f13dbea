// The angles-only IOD classes of `velunor.estimation`: GaussIOD, MultiRevGaussIOD, LaplaceIOD,
// DoubleRIOD, GoodingIOD and KarimiMortariIOD. Each holds three observations and its settings;
// solve() reduces copies of the observations to TEME sightings with the interpreter lock held,
// then runs the core without it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bindings/elements/elements_classes.hpp"
#include "bindings/estimation/iod/iod_classes.hpp"
#include "bindings/estimation/observation_class.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/glue/checked_values.hpp"

namespace velunor::bindings {

// One entry of KarimiMortariIOD's `ranges`: None, or a value convertible to float.
struct MaybeRange {
    // Empty means the range was not measured. That is distinct from 0.0, which is a present value
    // and is refused by the > 0 check in make_karimi.
    std::optional<double> value;
};

// Specialises the converter for a single list element, so a whole `ranges` argument can arrive as
// std::vector<MaybeRange>. For example, [None, 7000.0, None] becomes empty, 7000.0, empty. Only
// the type is judged here; the sign and the number of entries are left to make_karimi, which can
// name the offending entry.
template <>
struct FromPython<MaybeRange> {
    static bool extract(PyObject* object, MaybeRange& out) {
        // None is a single object in the interpreter, so comparing pointers is enough. The test
        // has to come before the float conversion, because None is not a number.
        if (object == Py_None) {
            // Reset explicitly, because `out` belongs to the caller and might already hold a
            // value.
            out.value.reset();
            return true;
        }
        // Converted into a local first, so that a failed conversion returns false with `out`
        // unchanged.
        double value = 0.0;
        if (!FromPython<double>::extract(object, value)) return false;
        out.value = value;
        return true;
    }
};

namespace {
namespace estimation_iod_angles_only_local {

using elements::CartesianState;
using estimation::AnglesOnlyTriplet;
using estimation::Observation;

// Three observations from a converted sequence, or "{class} requires exactly 3 observations, got {n}".
Result<std::array<Observation, 3>, std::string> three_observations(std::vector<Observation> observations,
                                                                   std::string_view class_name) {
    // This check guards the three index accesses below. A longer sequence is refused as well, not
    // cut down: four observations give an error ending in "got 4".
    if (observations.size() != 3) {
        // class_name is turned into a std::string first because a string_view cannot be joined to
        // a literal with +. With "GaussIOD" and two observations the text reads "GaussIOD requires
        // exactly 3 observations, got 2".
        return Err{std::string(class_name) + " requires exactly 3 observations, got " +
                   std::to_string(observations.size())};
    }
    // The vector was taken by value, so its elements belong to this function and can be moved out,
    // leaving nothing behind that a caller could still read.
    return std::array<Observation, 3>{std::move(observations[0]), std::move(observations[1]),
                                      std::move(observations[2])};
}

// Getter shared by the six problem classes; it needs only an `observations` member that can be
// iterated. It returns a fresh vector, so appending to or reordering the resulting Python list
// does not alter the stored problem.
template <class Problem>
std::vector<Observation> observations_of(const Problem& problem) {
    return {problem.observations.begin(), problem.observations.end()};
}

// The stored observations reduced in order (first failure raised), then `run` on the sightings
// without the interpreter lock. The shared borrow lasts the whole call.
template <class Run>
auto solve_reduced(const std::array<Observation, 3>& observations, Run run)
    -> decltype(run(std::declval<const AnglesOnlyTriplet&>())) {
    // The reduction runs while the lock is still held and yields a value local to this call. After
    // this line the core needs nothing from the Python side.
    auto reduced = estimation::iod::reduce_observations(observations);
    // Returning here happens before the lock is released. This return and the one below have
    // different types, which is why the signature spells out its result with decltype: a plain
    // auto could not be deduced from both.
    if (!reduced) return Err{std::move(reduced).error()};
    // From here to the end of the scope no Python object may be touched, and that includes the
    // body of `run`. Being declared after `reduced`, this guard is destroyed before it, once the
    // result of `run` has been built.
    AllowThreads released;
    return run(*reduced);
}

// ---- GaussIOD ---------------------------------------------------------------------------------

Result<estimation::GaussIOD, std::string> make_gauss(std::vector<Observation> observations, double mu,
                                                     Omittable<std::uint64_t> max_iterations) {
    // The count is checked before mu, so two observations together with mu = -1 report the count.
    // The other factories in this source keep the same order, which decides the message a caller
    // sees when several arguments are wrong.
    auto three = three_observations(std::move(observations), "GaussIOD");
    if (!three) return Err{std::move(three).error()};
    if (auto ok = check_value<ValueRule::Positive>("mu", mu); !ok) return Err{std::move(ok).error()};
    // value_or replaces only an absent argument. An explicit max_iterations=0 is present, so 0 is
    // stored and not 50.
    return estimation::GaussIOD{std::move(*three), mu, max_iterations.value.value_or(50)};
}

// Replaces all three observations at once, through the same count check and with the same message
// as the constructor. There is no way here to replace a single one.
Status<std::string> set_gauss_observations(estimation::GaussIOD& problem, std::vector<Observation> observations) {
    auto three = three_observations(std::move(observations), "GaussIOD");
    if (!three) return Err{std::move(three).error()};
    // Reached only after the check has passed, so a refused sequence leaves the previous three
    // observations in place.
    problem.observations = std::move(*three);
    return Unit{};
}

// Unlike the other solve functions here, this one hands the core its sightings as three separate
// arguments, in stored order; the second is the middle observation, to whose epoch the answer
// belongs.
Result<CartesianState, std::string> solve_gauss(const estimation::GaussIOD& problem) {
    // mu and the cap are read into locals while the lock is held, so the lambda works on this
    // call's own numbers. Capturing them by reference is fine because solve_reduced runs the
    // lambda before it returns.
    const double mu = problem.mu;
    const std::uint64_t cap = problem.max_iterations;
    return solve_reduced(problem.observations, [&](const AnglesOnlyTriplet& obs) {
        return estimation::GaussIOD::solve(obs[0], obs[1], obs[2], mu, cap);
    });
}

// Shared by the item tables of all six classes below, so a change of wording here shows up in each
// of them.
constexpr const char* kObservationsDoc = "The three observations, as a new list of copies.";
constexpr const char* kMuDoc = "Gravitational parameter of the central body [km³/s²], finite and > 0.";

using BG = Bind<estimation::GaussIOD>;
// The only table in this source with setters; the other five classes are fixed once constructed. A
// writable property takes two entries under one name, an attribute to read and a setter to write.
// The setter for mu applies the same Positive rule as make_gauss, so neither route stores a value
// that the other would refuse. max_iterations is written straight to the field, as zero is an
// accepted cap.
const ClassItem kGaussItems[] = {
    BG::constructor<&make_gauss, "(observations, mu, max_iterations=50)">(),
    BG::attribute<&observations_of<estimation::GaussIOD>>("observations", kObservationsDoc),
    BG::setter<&set_gauss_observations>("observations",
                                        "Sets the observations (a sequence of exactly 3 Observation, copied)."),
    BG::attribute<&estimation::GaussIOD::mu>("mu", kMuDoc),
    BG::setter<&checked_set<&estimation::GaussIOD::mu, "mu", ValueRule::Positive>>(
        "mu", "Sets the gravitational parameter [km³/s²], finite and > 0 (ValueError otherwise)."),
    BG::attribute<&estimation::GaussIOD::max_iterations>("max_iterations", "Cap of the Phase-1 fixed point."),
    BG::setter<&estimation::GaussIOD::max_iterations>("max_iterations",
                                                      "Sets the Phase-1 cap (a non-negative integer)."),
    BG::method<&solve_gauss, "solve($self)">(R"doc(Estimates the state at the middle observation by Gauss's method.

Phase 1 iterates the Lagrange coefficient ratios with the two-term f and g series, each step relaxed by one half; Phase 2 refines with exact universal-variable f and g. The chosen state is then fitted by least squares to the three sightings; the answer, flown by two-body motion, meets every sighting.

Returns:
    CartesianState: the TEME state at the middle observation's epoch [km, km/s].

Raises:
    ValueError: an observation without right ascension or declination, a failed frame conversion, mu not positive, equal epochs, coplanar lines of sight, a degenerate series, an implausibly small position, or no bound orbit with its periapsis above 6300 km that meets the three sightings within the largest angular noise their sensors state (at least 1e-6 rad).)doc"),
};

// ---- MultiRevGaussIOD --------------------------------------------------------------------------

Result<estimation::MultiRevGaussIOD, std::string> make_multi_rev(std::vector<Observation> observations, double mu,
                                                                 Omittable<std::uint64_t> max_revs,
                                                                 Omittable<std::uint64_t> max_iterations) {
    // max_revs is not judged here. MultiRevGaussIOD(obs, mu, max_revs=2) is therefore constructed
    // and reads back 2; the ValueError comes from solve().
    auto three = three_observations(std::move(observations), "MultiRevGaussIOD");
    if (!three) return Err{std::move(three).error()};
    if (auto ok = check_value<ValueRule::Positive>("mu", mu); !ok) return Err{std::move(ok).error()};
    // The last two values are both unsigned integers, so swapping them would still compile. The
    // revolution count comes first and defaults to 0, then the cap, which defaults to 50.
    return estimation::MultiRevGaussIOD{std::move(*three), mu, max_revs.value.value_or(0),
                                        max_iterations.value.value_or(50)};
}

// An empty vector is a successful result and becomes an empty list, whereas an Err raises. Callers
// have to tell "no orbit found" from "bad input" by that difference.
Result<std::vector<CartesianState>, std::string> solve_multi_rev(const estimation::MultiRevGaussIOD& problem) {
    const double mu = problem.mu;
    const std::uint64_t revs = problem.max_revs, cap = problem.max_iterations;
    // Here `run` yields a vector of states, not a single one. solve_reduced takes its return type
    // from the lambda, so the same helper serves both shapes.
    return solve_reduced(problem.observations, [&](const AnglesOnlyTriplet& obs) {
        return estimation::MultiRevGaussIOD::solve(obs, mu, revs, cap);
    });
}

using BM = Bind<estimation::MultiRevGaussIOD>;
const ClassItem kMultiRevItems[] = {
    BM::constructor<&make_multi_rev, "(observations, mu, max_revs=0, max_iterations=50)">(),
    BM::attribute<&observations_of<estimation::MultiRevGaussIOD>>("observations", kObservationsDoc),
    BM::attribute<&estimation::MultiRevGaussIOD::mu>("mu", kMuDoc),
    BM::attribute<&estimation::MultiRevGaussIOD::max_revs>(
        "max_revs", "Largest revolution count to enumerate; solve() accepts only 0."),
    BM::attribute<&estimation::MultiRevGaussIOD::max_iterations>("max_iterations",
                                                                 "Phase-1 cap of the Gauss step."),
    BM::method<&solve_multi_rev, "solve($self)">(R"doc(Enumerates candidate states, one per revolution count.

Only zero revolutions are available: the Gauss step runs once and its state is the only candidate. An empty list means that no orbit was found: the Gauss step failed (GaussIOD.solve on the same observations raises the reason).

Returns:
    list[CartesianState]: empty or one TEME state at the middle observation's epoch.

Raises:
    ValueError: an observation without angles, a failed frame conversion, mu not positive, a third observation not after the first, or a positive max_revs.)doc"),
};

// ---- LaplaceIOD ---------------------------------------------------------------------------------

Result<estimation::LaplaceIOD, std::string> make_laplace(std::vector<Observation> observations, double mu) {
    // The same checks in the same order as make_gauss, but with no iteration cap: Laplace's method
    // as bound here takes only the sightings and mu.
    auto three = three_observations(std::move(observations), "LaplaceIOD");
    if (!three) return Err{std::move(three).error()};
    if (auto ok = check_value<ValueRule::Positive>("mu", mu); !ok) return Err{std::move(ok).error()};
    return estimation::LaplaceIOD{std::move(*three), mu};
}

// With no cap to pass on, mu is the only setting copied before the lock is released.
Result<CartesianState, std::string> solve_laplace(const estimation::LaplaceIOD& problem) {
    const double mu = problem.mu;
    return solve_reduced(problem.observations,
                         [&](const AnglesOnlyTriplet& obs) { return estimation::LaplaceIOD::solve(obs, mu); });
}

using BL = Bind<estimation::LaplaceIOD>;
const ClassItem kLaplaceItems[] = {
    BL::constructor<&make_laplace, "(observations, mu)">(),
    BL::attribute<&observations_of<estimation::LaplaceIOD>>("observations", kObservationsDoc),
    BL::attribute<&estimation::LaplaceIOD::mu>("mu", kMuDoc),
    BL::method<&solve_laplace, "solve($self)">(R"doc(Estimates the state at the middle observation by Laplace's method.

The line of sight and observer position are differentiated through the quadratic of the three samples; the geocentric distance is the first root of the eighth-degree polynomial found upwards from 6400 km.

Returns:
    CartesianState: the TEME state at the middle observation's epoch [km, km/s].

Raises:
    ValueError: an observation without angles, a failed frame conversion, mu not positive, equal epochs, a degenerate determinant, no root in [6400, 200000] km, a non-physical root or slant range, or no bound orbit with its periapsis above 6300 km that meets the three sightings within the largest angular noise their sensors state (at least 1e-6 rad).)doc"),
};

// ---- DoubleRIOD and GoodingIOD ----------------------------------------------------------------

template <class Problem>
Result<Problem, std::string> make_ranged(std::vector<Observation> observations, double mu,
                                         Omittable<std::uint64_t> max_iterations);

// The general make_ranged is declared but has no body, so each class bound through it needs a
// specialisation like this one. They differ in the type they build and in the class name put into
// the count message.
template <>
Result<estimation::DoubleRIOD, std::string> make_ranged(std::vector<Observation> observations, double mu,
                                                        Omittable<std::uint64_t> max_iterations) {
    auto three = three_observations(std::move(observations), "DoubleRIOD");
    if (!three) return Err{std::move(three).error()};
    if (auto ok = check_value<ValueRule::Positive>("mu", mu); !ok) return Err{std::move(ok).error()};
    return estimation::DoubleRIOD{std::move(*three), mu, max_iterations.value.value_or(50)};
}

// Must stay in step with the DoubleRIOD version above: the same checks, order and default cap,
// with only the type and the name in the message changed.
template <>
Result<estimation::GoodingIOD, std::string> make_ranged(std::vector<Observation> observations, double mu,
                                                        Omittable<std::uint64_t> max_iterations) {
    auto three = three_observations(std::move(observations), "GoodingIOD");
    if (!three) return Err{std::move(three).error()};
    if (auto ok = check_value<ValueRule::Positive>("mu", mu); !ok) return Err{std::move(ok).error()};
    return estimation::GoodingIOD{std::move(*three), mu, max_iterations.value.value_or(50)};
}

// One body serves both DoubleRIOD and GoodingIOD. It relies on the class having observations, mu
// and max_iterations members and a static solve(obs, mu, cap); a class with another argument
// order, such as KarimiMortariIOD, needs its own wrapper.
template <class Problem>
Result<CartesianState, std::string> solve_ranged(const Problem& problem) {
    const double mu = problem.mu;
    const std::uint64_t cap = problem.max_iterations;
    return solve_reduced(problem.observations,
                         [&](const AnglesOnlyTriplet& obs) { return Problem::solve(obs, mu, cap); });
}

using BD = Bind<estimation::DoubleRIOD>;
// make_ranged and solve_ranged are templates, so the class is written out when their address is
// taken; the binder is given one concrete function for each entry.
const ClassItem kDoubleRItems[] = {
    BD::constructor<&make_ranged<estimation::DoubleRIOD>, "(observations, mu, max_iterations=50)">(),
    BD::attribute<&observations_of<estimation::DoubleRIOD>>("observations", kObservationsDoc),
    BD::attribute<&estimation::DoubleRIOD::mu>("mu", kMuDoc),
    BD::attribute<&estimation::DoubleRIOD::max_iterations>("max_iterations", "Cap of the Double-R iterations."),
    BD::method<&solve_ranged<estimation::DoubleRIOD>, "solve($self)">(R"doc(Estimates the state at the middle observation by the Double-R iteration.

A plausible Gauss state (bound, semi-major axis below 200000 km, periapsis above 6300 km) is returned as it is; otherwise the slant ranges are iterated from it, or from 5000 km on the middle line of sight when the Gauss step fails, with two-body flights to the outer epochs and Herrick-Gibbs velocities. Reaching the cap is not an error.

Returns:
    CartesianState: the TEME state at the middle observation's epoch [km, km/s].

Raises:
    ValueError: an observation without angles, a failed frame conversion, mu not positive, epochs not strictly increasing, a failed propagation, a failed Herrick-Gibbs velocity, or no bound orbit with its periapsis above 6300 km that meets the three sightings within the largest angular noise their sensors state (at least 1e-6 rad).)doc"),
};

using BO = Bind<estimation::GoodingIOD>;
// Has the same shape as the DoubleRIOD table, but the cap means something else: it limits the
// passes spent on each trial range, not the whole search. The two doc strings should therefore not
// be merged.
const ClassItem kGoodingItems[] = {
    BO::constructor<&make_ranged<estimation::GoodingIOD>, "(observations, mu, max_iterations=50)">(),
    BO::attribute<&observations_of<estimation::GoodingIOD>>("observations", kObservationsDoc),
    BO::attribute<&estimation::GoodingIOD::mu>("mu", kMuDoc),
    BO::attribute<&estimation::GoodingIOD::max_iterations>("max_iterations",
                                                           "Cap on the refinement passes of one trial range."),
    BO::method<&solve_ranged<estimation::GoodingIOD>, "solve($self)">(R"doc(Estimates the state at the middle observation by Gooding's search.

A plausible Gauss state is returned as it is; otherwise nine trial ranges from 500 to 50000 km along the middle line of sight are refined, and the candidates, closest to the observed lines of sight first, are fitted to the sightings until one meets them. With max_iterations 0 nothing is refined or fitted: the circular guess whose outer predictions lie closest to the outer lines of sight is returned.

Returns:
    CartesianState: the TEME state at the middle observation's epoch [km, km/s].

Raises:
    ValueError: an observation without angles, a failed frame conversion, mu not positive, epochs not strictly increasing, no trial range giving a candidate, or no bound orbit with its periapsis above 6300 km that meets the three sightings within the largest angular noise their sensors state (at least 1e-6 rad).)doc"),
};

// ---- KarimiMortariIOD -------------------------------------------------------------------------

Result<estimation::KarimiMortariIOD, std::string> make_karimi(std::vector<Observation> observations,
                                                              std::vector<MaybeRange> ranges, double mu) {
    // Checks run in the order observation count, mu, range count, range values. mu is thus judged
    // before the ranges although it follows them in the Python signature.
    auto three = three_observations(std::move(observations), "KarimiMortariIOD");
    if (!three) return Err{std::move(three).error()};
    if (auto ok = check_value<ValueRule::Positive>("mu", mu); !ok) return Err{std::move(ok).error()};
    // Has to precede the loop and the three fixed indexes at the end. An unmeasured range still
    // needs its None: [7000.0] is refused with "got 1" and is not padded.
    if (ranges.size() != 3) {
        return Err{"KarimiMortariIOD requires exactly 3 range entries, got " + std::to_string(ranges.size())};
    }
    // A measured slant range is a distance along the line of sight: finite and > 0.
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        // The index goes into the name so that the error points at one entry: ranges of [None,
        // -5.0, None] fail under the name "ranges[1]". Counting starts at 0, as in Python.
        const std::string name = "ranges[" + std::to_string(i) + "]";
        // The optional itself is passed, not its content, so an entry that is None goes through
        // the same call without being dereferenced.
        if (auto ok = check_value<ValueRule::Positive>(name, ranges[i].value); !ok) return Err{std::move(ok).error()};
    }
    // MaybeRange exists only for the conversion from Python. The problem stores plain optionals,
    // in the order of the observations they belong to.
    return estimation::KarimiMortariIOD{std::move(*three), {ranges[0].value, ranges[1].value, ranges[2].value}, mu};
}

// The counterpart of the MaybeRange conversion: the stored optionals are handed back as they are,
// so unmeasured entries keep their place in the list.
std::vector<std::optional<double>> karimi_ranges(const estimation::KarimiMortariIOD& problem) {
    // The braces pick the constructor that takes two iterators. An iterator does not convert to a
    // double, so the pair cannot be read as a list of two ranges.
    return {problem.ranges.begin(), problem.ranges.end()};
}

// Note the argument order of this core function: ranges come before the sightings, unlike in the
// other solvers.
Result<CartesianState, std::string> solve_karimi(const estimation::KarimiMortariIOD& problem) {
    const double mu = problem.mu;
    // Copies the whole array, so the core reads the ranges from this call's own storage once the
    // lock is released.
    const auto ranges = problem.ranges;
    return solve_reduced(problem.observations, [&](const AnglesOnlyTriplet& obs) {
        return estimation::KarimiMortariIOD::solve(ranges, obs, mu);
    });
}

using BK = Bind<estimation::KarimiMortariIOD>;
// There are no setters, so the checks in make_karimi are the only ones needed for a stored range
// or mu on the Python side.
const ClassItem kKarimiItems[] = {
    BK::constructor<&make_karimi, "(observations, ranges, mu)">(),
    BK::attribute<&observations_of<estimation::KarimiMortariIOD>>("observations", kObservationsDoc),
    BK::attribute<&karimi_ranges>("ranges", "Measured slant ranges [km], None where not measured, as a new list."),
    BK::attribute<&estimation::KarimiMortariIOD::mu>("mu", kMuDoc),
    BK::method<&solve_karimi, "solve($self)">(R"doc(Estimates the state at the middle observation from angles and any measured ranges.

Measured ranges pin their positions on the lines of sight; with all three measured one Herrick-Gibbs step gives the answer. Otherwise the unmeasured positions are iterated (at most 50 passes) from the Gauss state, or from 5000 km on the middle line of sight when the Gauss step fails.

Returns:
    CartesianState: the TEME state at the middle observation's epoch [km, km/s].

Raises:
    ValueError: an observation without angles, a failed frame conversion, mu not positive, a measured range not positive, epochs not strictly increasing, a failed propagation, a failed Herrick-Gibbs velocity, or no bound orbit with its periapsis above 6300 km that meets the sightings and measured ranges.)doc"),
};

// The text starts with a newline and ends without one. A summary line ending in "\n" is thus
// followed by one blank line, and each further argument has to be appended with a leading "\n" and
// four spaces to line up with observations and mu.
constexpr const char* kArgsDoc = R"doc(
Args:
    observations (list[Observation]): exactly three optical observations, copied.
    mu (float): gravitational parameter [km³/s²], finite and > 0 (ValueError otherwise).)doc";

}  // namespace estimation_iod_angles_only_local
}  // namespace

// Written without template<> because this defines a member of a ClassInfo that is already
// specialised. Both locals are static: they are built once, on the first call, and later calls
// return the same object.
const ClassTypeSpec& ClassInfo<estimation::GaussIOD>::spec() {
    // Declared before `spec` because its c_str() is passed on below, and static so that the
    // pointer stays valid as long as `spec` exists. The first operand is wrapped in std::string
    // since two character pointers cannot be added.
    static const std::string doc =
        std::string("Gauss initial orbit determination from three angles-only observations.\n") +
        estimation_iod_angles_only_local::kArgsDoc +
        "\n    max_iterations (int): cap of the Phase-1 fixed point (default 50).";
    static const ClassTypeSpec spec =
        Bind<estimation::GaussIOD>::spec(doc.c_str(), estimation_iod_angles_only_local::kGaussItems);
    return spec;
}

// The appended lines follow the constructor's parameter order, max_revs and then max_iterations,
// and repeat its defaults of 0 and 50. A changed default must be edited in make_multi_rev, in the
// signature string and here.
const ClassTypeSpec& ClassInfo<estimation::MultiRevGaussIOD>::spec() {
    static const std::string doc =
        std::string("Multi-revolution Gauss initial orbit determination: one candidate per revolution count.\n") +
        estimation_iod_angles_only_local::kArgsDoc +
        "\n    max_revs (int): largest revolution count (only 0 is solved; default 0)." +
        "\n    max_iterations (int): Phase-1 cap of the Gauss step (default 50).";
    static const ClassTypeSpec spec =
        Bind<estimation::MultiRevGaussIOD>::spec(doc.c_str(), estimation_iod_angles_only_local::kMultiRevItems);
    return spec;
}

// The shared argument block already covers every parameter of this constructor, so nothing is
// appended to it.
const ClassTypeSpec& ClassInfo<estimation::LaplaceIOD>::spec() {
    static const std::string doc =
        std::string("Laplace initial orbit determination from three angles-only observations.\n") +
        estimation_iod_angles_only_local::kArgsDoc;
    static const ClassTypeSpec spec =
        Bind<estimation::LaplaceIOD>::spec(doc.c_str(), estimation_iod_angles_only_local::kLaplaceItems);
    return spec;
}

// The default of 50 named here is the one in the DoubleRIOD version of make_ranged; the text is
// not derived from it.
const ClassTypeSpec& ClassInfo<estimation::DoubleRIOD>::spec() {
    static const std::string doc =
        std::string("Double-R initial orbit determination from three angles-only observations.\n") +
        estimation_iod_angles_only_local::kArgsDoc +
        "\n    max_iterations (int): cap of the Double-R iterations (default 50).";
    static const ClassTypeSpec spec =
        Bind<estimation::DoubleRIOD>::spec(doc.c_str(), estimation_iod_angles_only_local::kDoubleRItems);
    return spec;
}

// The default is again written by hand and has to match the GoodingIOD version of make_ranged.
const ClassTypeSpec& ClassInfo<estimation::GoodingIOD>::spec() {
    static const std::string doc =
        std::string("Gooding initial orbit determination from three angles-only observations.\n") +
        estimation_iod_angles_only_local::kArgsDoc +
        "\n    max_iterations (int): cap on the refinement passes of one trial range (default 50).";
    static const ClassTypeSpec spec =
        Bind<estimation::GoodingIOD>::spec(doc.c_str(), estimation_iod_angles_only_local::kGoodingItems);
    return spec;
}

// kArgsDoc does not fit here, because `ranges` stands between observations and mu. The whole text
// is one literal, which lives for the entire program, so no static string is needed to keep it
// alive.
const ClassTypeSpec& ClassInfo<estimation::KarimiMortariIOD>::spec() {
    static const ClassTypeSpec spec = Bind<estimation::KarimiMortariIOD>::spec(
        R"doc(Karimi-Mortari initial orbit determination from three observations with angles and optional ranges.

Args:
    observations (list[Observation]): exactly three observations with angles, in time order, copied.
    ranges (list[float | None]): three measured slant ranges [km], each finite and > 0, None where not measured.
    mu (float): gravitational parameter [km³/s²], finite and > 0.

A range or mu outside its domain is refused with a ValueError naming the argument.)doc",
        estimation_iod_angles_only_local::kKarimiItems);
    return spec;
}

}  // namespace velunor::bindings
