// The error of the launch scenario generators: the two intercept families and the new launch.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/debug_text.hpp"
#include "core/error_family.hpp"
#include "objects/ascent_profile/ascent_error.hpp"
#include "objects/ascent_profile/guided_ascent.hpp"
#include "events/launch/insertion.hpp"
#include "events/launch/screen/intercept_solvers.hpp"

namespace velunor::events::launch {

// This kind has no fields, so the defaulted comparison finds any two values equal, as it does for
// the other kinds here without data.
struct NoCrossing {
    static constexpr std::string_view kind_name = "NoCrossing";
    void append_display(std::string& out) const { out += "the reused intercept screen found no crossing within bounds"; }
    bool operator==(const NoCrossing&) const = default;
};
// Wraps the ascent's own error. append_display names the stage that failed, then lets the inner
// error append its text to the same string, so the cause stays readable.
struct InjectionAscentFailed {
    static constexpr std::string_view kind_name = "InjectionAscentFailed";
    elements::AscentError error;
    void append_display(std::string& out) const {
        out += "the co-orbital injection ascent failed: ";
        error.append_display(out);
    }
    void debug_fields(core::DebugTuple& fields) const { fields.field(error); }
    bool operator==(const InjectionAscentFailed&) const = default;
};
struct NoLambertSeed {
    static constexpr std::string_view kind_name = "NoLambertSeed";
    void append_display(std::string& out) const {
        out += "could not recover a Lambert departure-velocity seed for the intercept";
    }
    bool operator==(const NoLambertSeed&) const = default;
};
struct CorrectionNotConverged {
    static constexpr std::string_view kind_name = "CorrectionNotConverged";
    void append_display(std::string& out) const {
        out += "the full-force departure-velocity correction did not converge";
    }
    bool operator==(const CorrectionNotConverged&) const = default;
};
// The message takes part in equality, so rewording it changes which values compare equal. The new
// launch uses this kind both when the settled state cannot be read from the insertion's ephemeris
// and when the joined ephemeris cannot be built; the message tells the two apart.
struct TruthArcPropagation {
    static constexpr std::string_view kind_name = "TruthArcPropagation";
    std::string message;
    void append_display(std::string& out) const {
        out += "truth-arc propagation failed: ";
        out += message;
    }
    void debug_fields(core::DebugTuple& fields) const { fields.field(message); }
    bool operator==(const TruthArcPropagation&) const = default;
};
// The new launch returns this only when at least one azimuth lies inside the site's corridor and
// the scan finds no root. With no azimuth inside, the scan is skipped.
struct NoAligningEpoch {
    static constexpr std::string_view kind_name = "NoAligningEpoch";
    void append_display(std::string& out) const {
        out += "the launch window contains no epoch that aligns the site with the suspected orbit plane";
    }
    bool operator==(const NoAligningEpoch&) const = default;
};
// Covers two points of the new launch: the plane reachability check before the scan and the
// shooting of the ascent after it.
struct GuidedAscentFailed {
    static constexpr std::string_view kind_name = "GuidedAscentFailed";
    elements::GuidedAscentError error;
    void append_display(std::string& out) const {
        out += "the guided ascent onto the suspected orbit failed: ";
        error.append_display(out);
    }
    void debug_fields(core::DebugTuple& fields) const { fields.field(error); }
    bool operator==(const GuidedAscentFailed&) const = default;
};
// Besides a failed insertion, this reports a suspected orbit with its perigee below the surface,
// refused at the very start as IllFormedElements. Receiving it does not prove that an ascent was
// flown.
struct InsertionFailed {
    static constexpr std::string_view kind_name = "InsertionFailed";
    InsertionError error;
    void append_display(std::string& out) const {
        out += "the on-orbit insertion onto the suspected orbit failed: ";
        error.append_display(out);
    }
    void debug_fields(core::DebugTuple& fields) const { fields.field(error); }
    bool operator==(const InsertionFailed&) const = default;
};
struct RendezvousNeedsCoOrbital {
    static constexpr std::string_view kind_name = "RendezvousNeedsCoOrbital";
    void append_display(std::string& out) const {
        out += "rendezvous endgame is only supported for co-orbital intercepts";
    }
    bool operator==(const RendezvousNeedsCoOrbital&) const = default;
};

// The alignment scan of a new launch samples its window every 300 s, an ascent per sample; a
// window needing more samples than the limit is refused before any ascent.
inline constexpr std::uint64_t kMaxAlignmentSamples = 100'000;
// The count includes the window's end. A window of 29,999,700 s needs 99,999 + 1 = 100,000 samples
// and passes; one of 30,000,000 s needs 100,001 and is refused. A count too large for 64 bits is
// stored as the largest uint64 value.
struct WindowScanTooLong {
    static constexpr std::string_view kind_name = "WindowScanTooLong";
    std::uint64_t samples = 0;
    std::uint64_t limit = kMaxAlignmentSamples;
    void append_display(std::string& out) const {
        out += "the launch window needs ";
        out += std::to_string(samples);
        out += " alignment samples 300 s apart, more than the ";
        out += std::to_string(limit);
        out += " allowed";
    }
    void debug_fields(core::DebugStruct& fields) const {
        fields.field("samples", samples);
        fields.field("limit", limit);
    }
    bool operator==(const WindowScanTooLong&) const = default;
};

enum class LaunchScenarioErrorKind : std::uint8_t {
    NoCrossing,
    InjectionAscentFailed,
    NoLambertSeed,
    CorrectionNotConverged,
    TruthArcPropagation,
    NoAligningEpoch,
    GuidedAscentFailed,
    InsertionFailed,
    RendezvousNeedsCoOrbital,
    ArrivalGridTooLarge,
    WindowScanTooLong,
};

// The payload types stand in the same order as the LaunchScenarioErrorKind enumerators, so add or
// move a kind in both places together. The inherited constructors let callers wrap a payload
// directly, as in LaunchScenarioError(NoAligningEpoch{}).
class LaunchScenarioError
    : public core::ErrorFamily<LaunchScenarioErrorKind, NoCrossing, InjectionAscentFailed, NoLambertSeed,
                               CorrectionNotConverged, TruthArcPropagation, NoAligningEpoch, GuidedAscentFailed,
                               InsertionFailed, RendezvousNeedsCoOrbital, screen::ArrivalGridTooLarge,
                               WindowScanTooLong> {
public:
    using ErrorFamily::ErrorFamily;
};

}  // namespace velunor::events::launch
