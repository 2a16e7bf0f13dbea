// The geometry of sensor access sampled on a fixed 60-second grid: where the observer is, where
// the Sun and the Moon are (low-precision analytic series), the observer's shadow distance and the
// inertial positions of Earth-fixed transmitter sites.
//
// A SensorAccessGrid covers one observer over one window. A request with many observers samples
// what they share once, in a SharedAccessContext (epochs, Earth-orientation rotations, Sun, Moon,
// target and site positions), and derives each observer's grid from it with build_borrowed, which
// copies nothing but the observer's own positions. A borrowing grid views the context's vectors and
// must not outlive it.
//
// Epoch order is the stored order (days, nanoseconds, time-system code); seconds between epochs go
// through the epoch subtraction, which stops the call with time::EpochSubtractionError for epochs
// of two time systems without the tables that relate them.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "elements/geodetic.hpp"
#include "frames/teme.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::elements {

// The step of every access grid, s.
inline constexpr double kAccessStepSeconds = 60.0;
// The most samples one grid or context holds: about 19 years of 60-second steps. A longer window
// is refused with an error instead of failing to allocate.
inline constexpr std::size_t kMaxAccessSamples = 10'000'000;

// A read-only sequence that is either the holder's own vector or a view of another holder's; a
// copy of an owning one owns its copy.
template <class T>
class SampleVector {
public:
    SampleVector() = default;
    explicit SampleVector(std::vector<T> owned) : owned_(std::move(owned)) {}
    [[nodiscard]] static SampleVector borrowed(std::span<const T> view) {
        SampleVector v;
        v.view_ = view;
        v.borrowed_ = true;
        return v;
    }

    [[nodiscard]] std::span<const T> span() const noexcept {
        return borrowed_ ? view_ : std::span<const T>(owned_);
    }
    [[nodiscard]] std::size_t size() const noexcept { return span().size(); }
    [[nodiscard]] bool empty() const noexcept { return size() == 0; }
    [[nodiscard]] const T& operator[](std::size_t i) const noexcept { return span()[i]; }
    [[nodiscard]] bool is_borrowed() const noexcept { return borrowed_; }
    // The own vector, for the builders.
    [[nodiscard]] std::vector<T>& owned() noexcept { return owned_; }

private:
    std::vector<T> owned_;
    std::span<const T> view_;
    bool borrowed_ = false;
};

// What one request shares among all its observers.
struct SharedAccessContext {
    std::vector<time::ModifiedJulianDate> epochs;
    // Per sample: W (ITRF to PEF) and the sidereal rotation (PEF to TEME); an Earth-fixed v maps to
    // TEME as rotation.apply(v).
    std::vector<frames::ITRFToTEMERotation> rotations;
    std::vector<std::optional<CartesianVector>> sun_positions;
    std::vector<std::optional<CartesianVector>> moon_positions;
    // Per target (input order), per sample; a NaN triple where the target gives no position.
    std::vector<std::vector<CartesianVector>> target_positions;
    // Per sample, the sites in TEME in the order given; empty without sites.
    std::vector<std::vector<CartesianVector>> site_positions;
    time::ModifiedJulianDate start{};
    time::ModifiedJulianDate end{};
};

struct SensorAccessGrid {
    std::vector<CartesianVector> positions;  // observer, km
    std::vector<double> observer_shadow;     // km; one per sample when asked for, else empty
    SampleVector<time::ModifiedJulianDate> epochs;
    SampleVector<std::optional<CartesianVector>> sun_positions;
    SampleVector<std::optional<CartesianVector>> moon_positions;
    SampleVector<std::vector<CartesianVector>> site_positions;
    time::ModifiedJulianDate start{};
    time::ModifiedJulianDate end{};

    [[nodiscard]] std::size_t sample_count() const noexcept { return epochs.size(); }

    // Samples the observer over [start, end]: positions, analytic Sun and Moon, the observer's
    // shadow distances when `with_shadow`, and with `sites` (Earth-fixed, km) their TEME positions.
    // An observer without states gives a grid without samples. Errors: the window is too long to
    // sample; with sites, "UTC conversion failed: " and the conversion's text, or the
    // Earth-orientation error's text where the finals-1980 table does not cover a sample.
    [[nodiscard]] static Result<SensorAccessGrid, std::string> build_owned(
        const Ephemeris& observer, const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end,
        std::optional<std::span<const CartesianVector>> sites, bool with_shadow);

    // The observer's grid over a shared context: its own positions (and shadow distances) up to the
    // first sample it cannot give, the context's other vectors viewed. Cannot fail.
    [[nodiscard]] static SensorAccessGrid build_borrowed(const Ephemeris& observer,
                                                         const SharedAccessContext& context, bool with_sites,
                                                         bool with_shadow);

    // The shared samples of one request: epochs, rotations, Sun, Moon, every target's positions
    // (in parallel, one task per target) and the sites' TEME positions. Errors: "start epoch must
    // be <= end epoch"; "UTC conversion failed: " and the conversion's text; the Earth-orientation
    // error's text; the window is too long to sample.
    [[nodiscard]] static Result<SharedAccessContext, std::string> sample_epochs(
        std::span<const Ephemeris* const> targets, std::span<const GeodeticPosition> sites,
        const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end);

    // A body's position between samples by cubic Hermite interpolation over four samples with
    // central-difference tangents; the stored value at a sample epoch; none in the first and last
    // intervals, outside the samples and when a value of the four is absent.
    [[nodiscard]] static std::optional<CartesianVector> interpolate_body(
        std::span<const time::ModifiedJulianDate> epochs, std::span<const std::optional<CartesianVector>> values,
        const time::ModifiedJulianDate& query);
};

namespace ephemeris {

// The epochs of the 60-second rule: start, start + 60 s, ..., the last exactly on end; the single
// sample at start when end is not later. Error: the window needs more than kMaxAccessSamples.
[[nodiscard]] Result<std::vector<time::ModifiedJulianDate>, std::string> access_sample_epochs(
    const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end);

}  // namespace ephemeris
}  // namespace velunor::elements
