// CompressedEphemeris: the Python face of the piecewise-Chebyshev ephemeris. Instances come only
// from `compress` and never change.
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "bindings/elements/compressed_ephemeris_class.hpp"
#include "bindings/elements/elements_classes.hpp"
#include "bindings/elements/ephemeris_object.hpp"
#include "bindings/enums/reference_frame.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {
namespace elements_compressed_ephemeris_local {

using elements::CompressedEphemeris;

// The source's record is shared, not copied: records are never changed in place while shared,
// so the fit reads exactly the states the source held at the call.
Result<CompressedEphemeris, elements::CompressionError> compress(const EphemerisObject& source,
                                                                 const time::TimeSpan& segment_span,
                                                                 std::uint64_t degree) {
    // Taken before the interpreter lock is released, because it reads from the Python-side object.
    // The local shared_ptr keeps the record alive during the fit, even if another thread gives the
    // source a new record or drops it meanwhile.
    const std::shared_ptr<const elements::Ephemeris> record = source.shared();
    // Lets other Python threads run during the fit. From here to the end of the function no Python
    // object may be touched. Locals are destroyed in reverse order, so the lock is held again
    // before record lets go of its share; swapping these two lines would lose that.
    AllowThreads allow;
    // The span and degree are passed on as given; bad values come back as a CompressionError,
    // which Python sees as a ValueError. The returned Result is built before allow is destroyed,
    // so it must remain a plain C++ value.
    return CompressedEphemeris::compress(record->states, segment_span, degree);
}

using B = Bind<CompressedEphemeris>;
// With no constructor entry, compress is how Python code gets an instance. As an example of the
// cut, a 100-minute arc with a 30-minute span has seams at 30, 60 and 90 minutes, which makes four
// segments, the last 10 minutes long. A series of degree 7 has 8 coefficients, so six components
// take 48 per segment. The attribute lambdas return by value, so changing what Python receives
// does not reach the stored ephemeris; segment_count is read from the segment list and can't drift
// from it.
const ClassItem kItems[] = {
    B::static_method<&compress, "compress(source, segment_span, degree)">(
        R"doc(Compresses an ephemeris into fixed-span Chebyshev segments.

The arc from the first to the last state is cut into segments of `segment_span` from the first state's epoch (the last segment may be shorter); the states of each segment, a state on a seam belonging to both neighbours, are fitted by least squares with Chebyshev series of degree `degree` in x, y, z, vx, vy and vz. The frame and time system of the first state are kept as they are.

Args:
    source (Ephemeris): the states to compress, in non-decreasing epoch order, all with velocity.
    segment_span (TimeSpan): the nominal length of a segment, positive.
    degree (int): the Chebyshev degree of every component.

Returns:
    CompressedEphemeris: the segments covering the source's epoch range.

Raises:
    ValueError: if the source has fewer than 2 states, the span is not positive, a state is out of order or has no velocity, or a segment holds too few states for the degree.)doc"),
    B::method<&CompressedEphemeris::get_state_at_epoch, "get_state_at_epoch($self, epoch)">(
        R"doc(Evaluates the state at the given epoch from its segment's series.

Args:
    epoch (ModifiedJulianDate): the epoch, in any time system; the result carries it unchanged.

Returns:
    CartesianState | None: position and velocity in the stored frame, or None outside the covered range (both ends included).)doc"),
    B::attribute<[](const CompressedEphemeris& c) { return c.segment_span; }>(
        "segment_span", "Nominal segment span, as passed to compress."),
    B::attribute<[](const CompressedEphemeris& c) { return c.degree; }>("degree",
                                                                        "Chebyshev degree of every component."),
    B::attribute<[](const CompressedEphemeris& c) { return c.segments.size(); }>("segment_count",
                                                                                 "Number of segments."),
    B::attribute<[](const CompressedEphemeris& c) { return c.reference_frame; }>(
        "reference_frame", "Reference frame of the states (that of the first source state)."),
    B::attribute<[](const CompressedEphemeris& c) { return c.epoch_range(); }>(
        "epoch_range", "First and last covered epochs, in the first source state's time system."),
};

}  // namespace elements_compressed_ephemeris_local
}  // namespace

// The name reached through the local namespace is a using-declaration for
// elements::CompressedEphemeris, so this specialises ClassInfo for that same type and not for a
// separate one.
const ClassTypeSpec& ClassInfo<elements_compressed_ephemeris_local::CompressedEphemeris>::spec() {
    static const ClassTypeSpec spec = Bind<elements_compressed_ephemeris_local::CompressedEphemeris>::spec(
        R"doc(A piecewise-Chebyshev representation of an ephemeris.

Contiguous fixed-span segments, each holding a least-squares Chebyshev fit of the six Cartesian components over its own time interval; states are reconstructed at any epoch inside the arc. Instances come from CompressedEphemeris.compress and never change.)doc",
        elements_compressed_ephemeris_local::kItems);
    // The reference stays valid after the call because the spec is static; callers share this one
    // object and get no copy.
    return spec;
}

}  // namespace velunor::bindings
