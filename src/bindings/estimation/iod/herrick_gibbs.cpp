// HerrickGibbsIOD: the Python face of the Herrick-Gibbs velocity estimate from three fixes.
#include <string>
#include <vector>

#include "bindings/elements/elements_classes.hpp"
#include "bindings/estimation/iod/iod_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/glue/checked_values.hpp"

namespace velunor::bindings {
namespace {
namespace estimation_iod_herrick_gibbs_local {

using elements::CartesianState;
using estimation::HerrickGibbsIOD;

// The three fixes, or the length message; the caller's value is kept on failure.
Status<std::string> set_states(HerrickGibbsIOD& problem, std::vector<CartesianState> states) {
    // Checked before the first assignment, so a wrong count leaves all three stored fixes as they
    // were and no mixture of old and new can arise.
    if (states.size() != 3) {
        return Err{"HerrickGibbsIOD requires exactly 3 states, got " + std::to_string(states.size())};
    }
    // The vector belongs to this function, so its elements can be moved into the problem's fixed
    // slots. Order is kept: index 1 is the middle fix, the one whose velocity solve() estimates.
    for (std::size_t i = 0; i < 3; ++i) problem.states[i] = std::move(states[i]);
    return Unit{};
}

// Both arguments are converted (by the binder, in order) before the length is checked.
Result<HerrickGibbsIOD, std::string> make(std::vector<CartesianState> states, double mu) {
    // Starts from a default problem and fills it step by step. It is returned only when both
    // checks have passed, so a partly filled one never reaches the caller.
    HerrickGibbsIOD problem;
    // Uses the setter's own function, which keeps the count rule and its message in one place. Two
    // states together with mu = 0 therefore report the count, as mu is looked at afterwards.
    if (auto stored = set_states(problem, std::move(states)); !stored) return Err{std::move(stored).error()};
    if (auto ok = check_value<ValueRule::Positive>("mu", mu); !ok) return Err{std::move(ok).error()};
    problem.mu = mu;
    return problem;
}

// Returns a new vector on each read. Editing the Python list has no effect on the problem until it
// is assigned back through the setter.
std::vector<CartesianState> states(const HerrickGibbsIOD& problem) {
    return {problem.states.begin(), problem.states.end()};
}

// The problem is copied under the shared borrow, which lasts the whole call; the estimate runs
// without the interpreter lock.
Result<CartesianState, std::string> solve(const HerrickGibbsIOD& problem) {
    // Must come before the lock is released: after that only this local copy is read, never the
    // object Python holds.
    const HerrickGibbsIOD copy = problem;
    AllowThreads released;
    return copy.solve();
}

using B = Bind<HerrickGibbsIOD>;
// Both properties are writable, and each setter repeats the constructor's check for its argument.
// The separation, coplanarity and epoch rules are not tested on assignment but reported by
// solve().
const ClassItem kItems[] = {
    B::constructor<&make, "(states, mu)">(),
    B::attribute<&states>("states", "The three fixes, as a new list of copies."),
    B::setter<&set_states>("states", "Sets the three fixes (a sequence of exactly 3 CartesianState, copied)."),
    B::attribute<&HerrickGibbsIOD::mu>("mu", "Gravitational parameter of the central body [km³/s²], finite and > 0."),
    B::setter<&checked_set<&HerrickGibbsIOD::mu, "mu", ValueRule::Positive>>(
        "mu", "Sets the gravitational parameter [km³/s²], finite and > 0 (ValueError otherwise)."),
    B::method<&solve, "solve($self)">(R"doc(Estimates the velocity at the middle fix.

Each fix is first re-expressed in TEME. Consecutive fixes more than 5 degrees apart (0.08726646259971647 rad) are refused, as the Taylor-series form holds only for small separations.

Returns:
    CartesianState: the middle fix's epoch and TEME position with the Herrick-Gibbs velocity [km/s].

Raises:
    ValueError: the separation bound, mu not positive, a zero position, fixes that are not coplanar, epochs that are not distinct or cannot be differenced, a failed frame conversion, or a velocity that is not finite.)doc"),
};

}  // namespace estimation_iod_herrick_gibbs_local
}  // namespace

// The text is a single literal with static lifetime, so its pointer can be passed directly. The
// specification is built on the first call and shared by later ones.
const ClassTypeSpec& ClassInfo<estimation::HerrickGibbsIOD>::spec() {
    static const ClassTypeSpec spec = Bind<estimation::HerrickGibbsIOD>::spec(
        R"doc(Herrick-Gibbs initial orbit determination: the velocity at the middle of three closely spaced position fixes.

Only the epochs and positions of the fixes are read; the epochs need not increase but must be distinct.

Args:
    states (list[CartesianState]): exactly three fixes.
    mu (float): gravitational parameter [km³/s²], finite and > 0 (ValueError naming it otherwise).)doc",
        estimation_iod_herrick_gibbs_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
