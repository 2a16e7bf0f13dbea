// SGP4: the Python face of the analytic propagator of two-line element sets. Every method only
// reads the object as Python sees it, so they take shared borrows and one object may serve many
// threads at once; the state methods release the interpreter lock around the propagation, and the
// batched method crosses the Python boundary once and returns an Ephemeris.
#include <array>
#include <functional>
#include <mutex>
#include <optional>
#include <variant>

#include "bindings/elements/elements_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/propagation/analytic_methods.hpp"
#include "bindings/propagation/propagation_classes.hpp"
#include "bindings/time/time_classes.hpp"
#include "eop/epoch_numbers.hpp"

namespace velunor::bindings {
namespace {
namespace propagation_sgp4_local {

using elements::TLE;
using propagation::SGP4;

bool is_xp(const SGP4& sgp4) { return std::holds_alternative<propagation::xp::XpState>(sgp4.theory()); }

// The lock of what a query changes in an object: an SGP4-XP object's integration cache, or the
// resonance integrator of a resonant deep-space SGP4 record. The object lives at one address
// inside its Python wrapper, so the address picks its lock; objects that share a lock only wait
// for each other.
std::mutex& query_lock(const SGP4& sgp4) {
    static std::array<std::mutex, 64> locks;
    return locks[std::hash<const void*>{}(&sgp4) % locks.size()];
}

// Runs `query` on the object with what it changes out of reach of concurrent queries, each
// answer bit for bit the answer of the same query alone (every state is a function of the
// element set and the time):
// - SGP4-XP extends its integration cache, on the object, under its lock;
// - a resonant SGP4 record continues its resonance integration from the last query by the same
//   720-minute steps a start from the epoch takes: a private copy of the object, taken under the
//   lock, answers, and its record goes back under the lock for the next query to continue from;
// - a non-resonant SGP4 record never changes: a private copy answers.
// Which case applies is read from the object's fixed resonance flag, never from the record, which
// another query may be writing back meanwhile.
template <class Query>
auto run_query(const SGP4& sgp4, Query&& query) {
    if (is_xp(sgp4)) {
        const std::scoped_lock lock(query_lock(sgp4));
        return query(const_cast<SGP4&>(sgp4));
    }
    if (!sgp4.resonant()) {
        SGP4 reader = sgp4;
        return query(reader);
    }
    const propagation::Satrec& shared = *sgp4.satrec();
    std::mutex& lock = query_lock(sgp4);
    std::optional<SGP4> reader;
    {
        const std::scoped_lock copying(lock);
        reader.emplace(sgp4);
    }
    auto answer = query(*reader);
    const std::scoped_lock storing(lock);
    const_cast<propagation::Satrec&>(shared) = *reader->satrec();
    return answer;
}

}  // namespace propagation_sgp4_local
}  // namespace

Result<elements::CartesianState, core::CoreError> analytic_methods::read_state(const propagation::SGP4& sgp4,
                                                                               const time::ModifiedJulianDate& epoch) {
    return propagation_sgp4_local::run_query(
        sgp4, [&](propagation::SGP4& reader) { return reader.get_state_at_epoch(epoch); });
}

Result<elements::Ephemeris, core::CoreError> analytic_methods::read_states(
    const propagation::SGP4& sgp4, std::span<const time::ModifiedJulianDate> epochs) {
    return propagation_sgp4_local::run_query(
        sgp4, [&](propagation::SGP4& reader) { return propagation::states_at_epochs(reader, epochs); });
}

namespace {
namespace propagation_sgp4_local {

// The constructor copies the caller's element set; a refused set raises ValueError with the
// error's display text.
Result<SGP4, core::CoreError> make(const TLE& tle) { return SGP4::create(tle); }

// SGP4-XP objects integrate their cache to cover the offset; errors are dropped (a state request
// shows them). Element sets of ephemeris type 0 and 2 run SGP4, which has no such cache.
void extend_xp_cache(const SGP4& sgp4, const time::TimeSpan& offset) {
    if (!is_xp(sgp4)) return;
    AllowThreads released;
    static_cast<void>(run_query(sgp4, [&](SGP4& xp) { return xp.xp_state_at_minutes(time::in_minutes(offset)); }));
}

using B = Bind<SGP4>;
const ClassItem kItems[] = {
    B::constructor<&make, "(tle)">(),
    B::attribute<&analytic_methods::tle_copy<SGP4>>("tle", analytic_methods::kTleDoc),
    B::method<&analytic_methods::state_at_epoch<SGP4>, "get_state_at_epoch($self, target_epoch)">(
        R"doc(Propagates to the requested epoch and returns the TEME state.

Dispatches to the GP or the XP path fixed at construction.

Args:
    target_epoch (ModifiedJulianDate): the epoch, in any time system; the state carries it unchanged.

Returns:
    CartesianState: TEME position [km] and velocity [km/s].

Raises:
    RuntimeError: when propagation fails (for example a decayed orbit).)doc"),
    B::method<&analytic_methods::states_at_epochs<SGP4>, "get_states_at_epochs($self, epochs)">(
        analytic_methods::kStatesAtEpochsDoc),
    B::method<&extend_xp_cache, "extend_xp_cache($self, offset)">(
        R"doc(Makes the SGP4-XP integration cache cover a signed offset from the element-set epoch.

Negative spans extend the backward cache. It does nothing for GP element sets (ephemeris type 0 or 2), and integration errors are discarded (calling `get_state_at_epoch` shows them).

Args:
    offset (TimeSpan): the offset from the element-set epoch.)doc"),
};

}  // namespace propagation_sgp4_local
}  // namespace

const ClassTypeSpec& ClassInfo<propagation_sgp4_local::SGP4>::spec() {
    static const ClassTypeSpec spec = Bind<propagation_sgp4_local::SGP4>::spec(
        R"doc(A stateful SGP4/SDP4 and SGP4-XP analytical propagator.

It is built from a parsed `TLE` and then asked for states repeatedly. All output states are in TEME, the native frame of the SGP4 family; the `frames` submodule converts them. GP calls reuse the cached initialisation, and XP calls extend the integration cache when the target epoch lies past its horizon. Ephemeris type 3 is not handled (use `PPT3`) and type 6 (osculating) is rejected (use the numerical `Integrator`). SGP4 runs in the AFSPC-compatible operation mode ('a'); python-sgp4 defaults to the improved mode ('i'), and deep-space sets then differ by up to about 2.17 km after one day (catalogue object 20170 of the 2013-10-23 Space-Track catalogue).

Its methods change nothing a caller can see, so one object may serve any number of threads at once, each answer bit for bit what the same call made alone would give: a GP call propagates a private copy of the initialised record, and what calls keep for later ones (the XP integration cache, the resonance integration of deep-space sets) is changed by one call at a time.)doc",
        propagation_sgp4_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
