// EphemerisReadError: the failures of ephemeris lookup, reading, stitching and the tabulated Sun
// and Moon tables. Its display texts are the messages Python users see (as ValueError).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/error_family.hpp"
#include "core/io_error.hpp"
#include "time/eop_error.hpp"

namespace velunor::elements {

// "I/O error while reading ephemeris: {error}"
struct EphemerisIo {
    static constexpr std::string_view kind_name = "Io";
    core::IoError error;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(error); }
    bool operator==(const EphemerisIo&) const = default;
};

// "Ephemeris time error: {error}"
struct EphemerisTime {
    static constexpr std::string_view kind_name = "Time";
    eop::EopError error;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(error); }
    bool operator==(const EphemerisTime&) const = default;
};

// "Ephemeris file missing $$SOE/$$EOE section"
struct EphemerisMissingSection {
    static constexpr std::string_view kind_name = "MissingSection";
    void append_display(std::string& out) const;
    bool operator==(const EphemerisMissingSection&) const = default;
};

// "Ephemeris record is invalid"
struct EphemerisInvalidRecord {
    static constexpr std::string_view kind_name = "InvalidRecord";
    void append_display(std::string& out) const;
    bool operator==(const EphemerisInvalidRecord&) const = default;
};

// "Epoch out of range: {epoch} not in [{start}, {end}]"
struct EphemerisEpochOutOfRange {
    static constexpr std::string_view kind_name = "EpochOutOfRange";
    double epoch = 0.0;
    double start = 0.0;
    double end = 0.0;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(epoch).field(start).field(end); }
    bool operator==(const EphemerisEpochOutOfRange&) const = default;
};

// "Ephemeris frame transform failed: {message}"
struct EphemerisFrameTransform {
    static constexpr std::string_view kind_name = "FrameTransform";
    std::string message;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(std::string_view(message)); }
    bool operator==(const EphemerisFrameTransform&) const = default;
};

// "Cannot stitch ephemerides: arcs are empty or do not overlap in time"
struct EphemerisNoOverlap {
    static constexpr std::string_view kind_name = "NoOverlap";
    void append_display(std::string& out) const;
    bool operator==(const EphemerisNoOverlap&) const = default;
};

// "Ephemeris record at line {line}: {what}": a record that reads but cannot be the body's, such as
// a Sun table whose positions lie at the Moon's distance.
struct EphemerisImplausibleRecord {
    static constexpr std::string_view kind_name = "ImplausibleRecord";
    std::size_t line = 0;
    std::string what;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(line).field(std::string_view(what)); }
    bool operator==(const EphemerisImplausibleRecord&) const = default;
};

// "Ephemeris file {path}, line {line}: {key} \"{frame}\" is neither ICRF nor the J2000 mean equator
// (FK5/J2000); the table's vectors would be read on the wrong axes": a header that names axes the
// reader cannot take, such as Horizons' "Ecliptic of J2000.0".
struct EphemerisUnsupportedFrame {
    static constexpr std::string_view kind_name = "UnsupportedFrame";
    std::string path;
    std::size_t line = 0;
    std::string key;
    std::string frame;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const {
        fields.field(std::string_view(path)).field(line).field(std::string_view(key)).field(std::string_view(frame));
    }
    bool operator==(const EphemerisUnsupportedFrame&) const = default;
};

enum class EphemerisReadErrorKind : std::uint8_t {
    Io,
    Time,
    MissingSection,
    InvalidRecord,
    EpochOutOfRange,
    FrameTransform,
    NoOverlap,
    ImplausibleRecord,
    UnsupportedFrame,
};

class EphemerisReadError
    : public core::ErrorFamily<EphemerisReadErrorKind, EphemerisIo, EphemerisTime, EphemerisMissingSection,
                               EphemerisInvalidRecord, EphemerisEpochOutOfRange, EphemerisFrameTransform,
                               EphemerisNoOverlap, EphemerisImplausibleRecord, EphemerisUnsupportedFrame> {
public:
    using ErrorFamily::ErrorFamily;
    EphemerisReadError(core::IoError error) : ErrorFamily(EphemerisIo{std::move(error)}) {}
    EphemerisReadError(eop::EopError error) : ErrorFamily(EphemerisTime{std::move(error)}) {}
};

}  // namespace velunor::elements
