#include "elements/compressed_ephemeris/compressed_ephemeris.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "math/chebyshev.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::elements {
namespace {

// A non-negative double (already an integer or to be floored) as an unsigned count, saturating;
// negative values and NaN give 0.
std::uint64_t saturating_u64(double value) noexcept {
    if (!(value > 0.0)) return 0;
    if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

// Seconds from `from` to `to` (to - from, `from` brought into the system of `to`).
double offset_seconds(const time::ModifiedJulianDate& from, const time::ModifiedJulianDate& to) {
    if (from.time_system == to.time_system && time::is_canonical(from) && time::is_canonical(to)) {
        time::TimeSpan span{to.days - from.days, to.nanoseconds - from.nanoseconds};
        if (span.nanoseconds < 0) {
            span.nanoseconds += time::kNanosPerDay;
            --span.days;
        }
        return span_seconds(span);
    }
    return span_seconds(time::subtract(to, from));
}

}  // namespace

double span_seconds(const time::TimeSpan& span) noexcept {
    std::int64_t day_seconds = 0;
    if (__builtin_mul_overflow(span.days, std::int64_t{86400}, &day_seconds)) {
        day_seconds = span.days < 0 ? std::numeric_limits<std::int64_t>::min()
                                    : std::numeric_limits<std::int64_t>::max();
    }
    // Divided rather than multiplied by 1e-9: the quotient is correctly rounded, so whole and
    // exactly representable seconds (3,600 or 32,400 s) come out exact. A product with 1e-9 can
    // land one step above them, which would move a knot lying on a seam out of the earlier segment.
    return static_cast<double>(day_seconds) + static_cast<double>(span.nanoseconds) / 1e9;
}

Result<CompressedEphemeris, CompressionError> CompressedEphemeris::compress(std::span<const CartesianState> states,
                                                                           const time::TimeSpan& segment_span,
                                                                           std::uint64_t degree) {
    const std::size_t n = states.size();
    if (n < 2) return Err{CompressionError(CompressionTooFewKnots{n})};
    const double span = span_seconds(segment_span);
    if (!(span > 0.0)) return Err{CompressionError(CompressionNonPositiveSpan{span})};

    const time::ModifiedJulianDate reference = states.front().epoch;
    std::vector<double> offsets(n);
    offsets[0] = 0.0;
    for (std::size_t i = 1; i < n; ++i) offsets[i] = offset_seconds(reference, states[i].epoch);
    for (std::size_t i = 1; i < n; ++i) {
        if (!(offsets[i - 1] <= offsets[i])) return Err{CompressionError(CompressionKnotOutOfOrder{i})};
    }

    const double last = offsets[n - 1];
    const std::uint64_t count = std::max<std::uint64_t>(saturating_u64(std::ceil(last / span)), 1);

    CompressedEphemeris out;
    out.reference_epoch = reference;
    out.segment_span = segment_span;
    out.degree = degree;
    out.reference_frame = states.front().reference_frame;
    // Every segment needs knots of its own and a knot lies in at most two of them, so a count
    // beyond 2n ends at its first empty segment: never reserve more than the knots can fill.
    out.segments.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, 2 * static_cast<std::uint64_t>(n))));

    // Buffers reused by every segment.
    std::vector<double> abscissae;
    std::array<std::vector<double>, kCompressedComponents> columns;
    abscissae.reserve(n);
    for (auto& column : columns) column.reserve(n);

    for (std::uint64_t b = 0; b < count; ++b) {
        const double a = span * static_cast<double>(b);
        const double next = span * static_cast<double>(b + 1);
        const double e = std::isnan(next) ? last : std::min(next, last);

        const auto first = std::lower_bound(offsets.begin(), offsets.end(), a);
        const auto beyond = std::upper_bound(first, offsets.end(), e);
        const double half = (e - a) * 0.5;
        const double mid = (a + e) * 0.5;

        abscissae.clear();
        for (auto& column : columns) column.clear();
        for (auto it = first; it != beyond; ++it) {
            const auto i = static_cast<std::size_t>(it - offsets.begin());
            const CartesianState& state = states[i];
            if (!state.velocity) return Err{CompressionError(CompressionMissingVelocity{i})};
            // A segment of zero width (every knot at one epoch) has no interval to map onto [-1, 1]:
            // its knots all sit at the centre, which a constant fits and a higher degree cannot.
            abscissae.push_back(half > 0.0 ? (*it - mid) / half : 0.0);
            for (std::size_t c = 0; c < 3; ++c) {
                columns[c].push_back(state.position.inner[c]);
                columns[c + 3].push_back(state.velocity->inner[c]);
            }
        }

        auto fitted = math::fit_chebyshev_multi(abscissae, columns, degree);
        if (!fitted) return Err{CompressionError(CompressionSegmentFit{b, std::move(fitted).error()})};
        const auto& by_column = *fitted;
        ChebyshevSegment segment;
        segment.start = a;
        segment.end = e;
        const auto terms = static_cast<std::size_t>(degree) + 1;
        segment.coefficients.resize(terms * kCompressedComponents);
        for (std::size_t k = 0; k < terms; ++k) {
            for (std::size_t c = 0; c < kCompressedComponents; ++c) {
                segment.coefficients[k * kCompressedComponents + c] = by_column[c][k];
            }
        }
        out.segments.push_back(std::move(segment));
    }
    return out;
}

std::optional<CartesianState> CompressedEphemeris::get_state_at_epoch(const time::ModifiedJulianDate& epoch) const {
    if (segments.empty()) return std::nullopt;
    const double t = offset_seconds(reference_epoch, epoch);
    if (t < segments.front().start || t > segments.back().end) return std::nullopt;

    const double span = span_seconds(segment_span);
    const std::uint64_t index = std::min<std::uint64_t>(segments.size() - 1, saturating_u64(std::floor(t / span)));
    const ChebyshevSegment& segment = segments[static_cast<std::size_t>(index)];
    const std::size_t terms = segment.coefficients.size() / kCompressedComponents;

    std::array<double, kCompressedComponents> value{};
    if (terms == 1) {
        for (std::size_t c = 0; c < kCompressedComponents; ++c) value[c] = segment.coefficients[c];
    } else if (terms > 1) {
        // Clenshaw's recurrence for the six components together.
        const double tau = (t - (segment.start + segment.end) / 2.0) / ((segment.end - segment.start) / 2.0);
        const double two_tau = 2.0 * tau;
        std::array<double, kCompressedComponents> b1{};
        std::array<double, kCompressedComponents> b2{};
        for (std::size_t k = terms - 1; k >= 1; --k) {
            const double* c = &segment.coefficients[k * kCompressedComponents];
            for (std::size_t j = 0; j < kCompressedComponents; ++j) {
                const double bk = two_tau * b1[j] - b2[j] + c[j];
                b2[j] = b1[j];
                b1[j] = bk;
            }
        }
        for (std::size_t j = 0; j < kCompressedComponents; ++j) {
            value[j] = tau * b1[j] - b2[j] + segment.coefficients[j];
        }
    }

    CartesianState state;
    state.epoch = epoch;
    state.reference_frame = reference_frame;
    state.position = CartesianVector{{value[0], value[1], value[2]}};
    state.velocity = CartesianVector{{value[3], value[4], value[5]}};
    return state;
}

std::optional<std::pair<time::ModifiedJulianDate, time::ModifiedJulianDate>> CompressedEphemeris::epoch_range()
    const {
    if (segments.empty()) return std::nullopt;
    return std::pair{time::add_span(reference_epoch, time::TimeSpan::from_seconds(segments.front().start)),
                     time::add_span(reference_epoch, time::TimeSpan::from_seconds(segments.back().end))};
}

}  // namespace velunor::elements
