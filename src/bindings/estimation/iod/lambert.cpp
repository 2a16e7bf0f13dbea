// LambertIOD and LambertSolution: the Python faces of the single-revolution Lambert solver. The
// getters come from the records' field lists. The gravitational parameter is checked where it
// enters (finite and > 0); the geometry and the time of flight are checked by solve.
#include <cstdint>
#include <string>

#include "bindings/elements/elements_classes.hpp"
#include "bindings/estimation/iod/iod_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/glue/checked_values.hpp"

namespace velunor::bindings {
namespace {
namespace estimation_iod_lambert_local {

using elements::CartesianState;
using estimation::LambertIOD;
using estimation::LambertSolution;

// Every argument is converted (by the binder, in parameter order), then mu is checked.
Result<LambertIOD, std::string> make(CartesianState state_1, CartesianState state_2, double mu, bool prograde,
                                     Omittable<std::uint64_t> max_iterations) {
    // Only mu is judged here. Two states with equal epochs or a zero position still make a
    // LambertIOD, and the error appears when solve() is called.
    if (auto ok = check_value<ValueRule::Positive>("mu", mu); !ok) return Err{std::move(ok).error()};
    // The default cap is 100, not the 50 used by the angles-only classes, and it is repeated in
    // the signature string and the class text. An explicit 0 is stored as 0, since value_or fills
    // in only an absent argument.
    return LambertIOD{std::move(state_1), std::move(state_2), mu, prograde, max_iterations.value.value_or(100)};
}

// The problem is copied under the shared borrow, which lasts the whole call; the solver runs
// without the interpreter lock.
Result<LambertSolution, std::string> solve(const LambertIOD& problem) {
    // Taken while the lock is still held. Copying the whole problem, states included, means the
    // solver reads nothing from the object owned by Python.
    const LambertIOD copy = problem;
    // No Python object may be used from here on. The guard lasts until the function ends, so the
    // complete solver run is covered and the result is built before the guard is destroyed.
    AllowThreads released;
    return copy.solve();
}

using B = Bind<LambertIOD>;
// The entries here add the constructor, the setters and solve(). The setter for mu goes through
// the same Positive check as the constructor, while the states, the direction and the cap are
// written directly to their fields. Changing an epoch can therefore leave a problem whose time of
// flight is not positive, which solve() then refuses.
const ClassItem kItems[] = {
    B::constructor<&make, "(state_1, state_2, mu, prograde, max_iterations=100)">(),
    B::setter<&LambertIOD::state_1>("state_1", "Sets the departure state (a CartesianState, copied)."),
    B::setter<&LambertIOD::state_2>("state_2", "Sets the arrival state (a CartesianState, copied)."),
    B::setter<&checked_set<&LambertIOD::mu, "mu", ValueRule::Positive>>(
        "mu", "Sets the gravitational parameter [km³/s²], finite and > 0 (ValueError otherwise)."),
    B::setter<&LambertIOD::prograde>("prograde", "Sets the direction of motion (a bool)."),
    B::setter<&LambertIOD::max_iterations>("max_iterations", "Sets the iteration cap (a non-negative integer)."),
    B::method<&solve, "solve($self)">(R"doc(Solves the single-revolution transfer from state_1 to state_2.

The time of flight is state_2's epoch minus state_1's; state_2 is first brought into state_1's reference frame. A fixed scan of the universal variable z brackets the root, and a safeguarded Newton iteration with bisection fallback settles it. Within about half a degree of 180 degrees the transfer angle's sine is taken from R1 × R2 and the velocities from their radial and transverse parts, so transfers to within 1e-8 degrees of 180 keep their accuracy. Every answer is flown two-body over the time of flight and must reach state_2's position to within 1e-9 of the larger radius.

Returns:
    LambertSolution: the velocities at both ends [km/s], in state_1's frame.

Raises:
    ValueError: the time of flight or mu is not positive, a position is zero, the transfer angle is 0 or 180 degrees, no single-revolution transfer fits, the time of flight is shorter than the fastest transfer the solver can time, the iteration does not settle, the answer flown misses the arrival position, or an epoch difference or frame conversion cannot be made.)doc"),
};

}  // namespace estimation_iod_lambert_local
}  // namespace

// Built on the first call and kept for the rest of the program, so every caller gets a reference
// to the same specification.
const ClassTypeSpec& ClassInfo<estimation::LambertIOD>::spec() {
    static const ClassTypeSpec spec = Bind<estimation::LambertIOD>::spec(
        R"doc(A single-revolution Lambert problem: the two-body transfer between two positions in a given time of flight.

Only the epochs and positions of the two states are read. A mu that is not finite and > 0 is refused where it enters (ValueError naming it); the rest is checked by solve().

Args:
    state_1 (CartesianState): departure.
    state_2 (CartesianState): arrival, later than the departure.
    mu (float): gravitational parameter [km³/s²], finite and > 0.
    prograde (bool): True for the branch that runs counter-clockwise about +Z.
    max_iterations (int): cap on the Newton iteration; 0 acts as 1; default 100.)doc",
        estimation_iod_lambert_local::kItems);
    return spec;
}

// The empty item list is deliberate: with no constructor entry, Python receives instances only as
// the result of LambertIOD.solve(), and with no setters the velocities cannot be assigned. Adding
// a constructor here would contradict the class text.
const ClassTypeSpec& ClassInfo<estimation::LambertSolution>::spec() {
    static const ClassTypeSpec spec = Bind<estimation::LambertSolution>::spec(
        R"doc(The velocities of a solved Lambert transfer, each valid at its endpoint's epoch.

Instances come only from LambertIOD.solve().)doc",
        {});
    return spec;
}

}  // namespace velunor::bindings
