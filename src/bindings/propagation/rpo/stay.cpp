// RPOStay: one stay of the chaser inside the range boundary with its phase, in
// `velunor.propagation`.
#include <string>

#include "bindings/glue/bind.hpp"
#include "bindings/propagation/rpo/rpo_classes.hpp"
#include "bindings/time/time_classes.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::bindings {
namespace {
namespace propagation_rpo_stay_local {

using propagation::rpo::RPOStay;

// Wraps the stay record as a Python class whose values are fixed at construction and compared by
// value. The constructor stores both epochs and the flag as given, so an exit before the entry is
// accepted. The dwell is not stored: it is worked out from the two epochs on each read and can
// fail, and the text form fails with it. The two phase properties read one stored bool, so they
// are opposites for every stay.
RPOStay make(const time::ModifiedJulianDate& start_epoch, const time::ModifiedJulianDate& end_epoch,
             bool proximity_operations) {
    return RPOStay{start_epoch, end_epoch, proximity_operations};
}

// The end goes first and the start second, matching the documented end_epoch - start_epoch;
// swapping them would flip the sign.
Result<time::TimeSpan, std::string> dwell(const RPOStay& s) { return rpo_text::epoch_span(s.end_epoch, s.start_epoch); }
bool proximity_operations(const RPOStay& s) { return s.proximity_operations; }
bool rendezvous(const RPOStay& s) { return !s.proximity_operations; }
bool equal(const RPOStay& a, const RPOStay& b) { return a == b; }

Result<std::string, std::string> repr(const RPOStay& s) {
    auto span = dwell(s);
    // The span has to be checked before the dereference below; on failure the caller gets the
    // error text, not a half-built string.
    if (!span) return Err{std::move(span).error()};
    std::string out = "RPOStay(dwell=";
    core::append_float_display(out, rpo_text::span_seconds(*span));
    out += " s, proximity_operations=";
    out += rpo_text::boolean(s.proximity_operations);
    out += ")";
    return out;
}

using B = Bind<RPOStay>;
const ClassItem kItems[] = {
    B::constructor<&make, "(start_epoch, end_epoch, proximity_operations)">(),
    B::getter<&RPOStay::start_epoch>("start_epoch", "The epoch the chaser entered the range boundary."),
    B::getter<&RPOStay::end_epoch>("end_epoch",
                                   "The epoch the chaser left the boundary, or the span's end if it never left."),
    B::getter<&dwell>("dwell", "end_epoch - start_epoch as a TimeSpan."),
    B::getter<&proximity_operations>("is_proximity_operations",
                                     "Whether the dwell reached the classifier's threshold."),
    B::getter<&rendezvous>("is_rendezvous", "Whether the stay was too short for proximity operations."),
    B::repr<&repr>(),
    B::richcompare<&equal>(),
};

}  // namespace propagation_rpo_stay_local
}  // namespace

const ClassTypeSpec& ClassInfo<propagation_rpo_stay_local::RPOStay>::spec() {
    // A function-local static is built on the first call, once even with several threads, so the
    // returned reference stays valid afterwards.
    static const ClassTypeSpec spec = Bind<propagation_rpo_stay_local::RPOStay>::spec(
        R"doc(One stay of the chaser inside the range boundary, classified by its dwell.

Args:
    start_epoch (ModifiedJulianDate): boundary entry.
    end_epoch (ModifiedJulianDate): boundary exit; not checked against the start.
    proximity_operations (bool): whether the dwell reached the threshold.)doc",
        propagation_rpo_stay_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
