// Sp3Error: the failures of the SP3 writer and of writing its text to a file. Its display texts
// are the messages Python users see: Io as OSError, every other kind as ValueError.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/error_family.hpp"
#include "core/io_error.hpp"
#include "time/eop_error.hpp"

namespace velunor::elements {

// "SP3 satellite id must be exactly 3 characters, got {quoted id}"
struct Sp3InvalidSatelliteId {
    static constexpr std::string_view kind_name = "InvalidSatelliteId";
    std::string sat_id;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(std::string_view(sat_id)); }
    bool operator==(const Sp3InvalidSatelliteId&) const = default;
};

// "Cannot write SP3: ephemeris contains no states"
struct Sp3Empty {
    static constexpr std::string_view kind_name = "Empty";
    void append_display(std::string& out) const;
    bool operator==(const Sp3Empty&) const = default;
};

// "SP3 epoch conversion to GPS failed: {error}"
struct Sp3Epoch {
    static constexpr std::string_view kind_name = "Epoch";
    eop::EopError error;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(error); }
    bool operator==(const Sp3Epoch&) const = default;
};

// "SP3 TEME->ITRF frame conversion failed: {message}"
struct Sp3Frame {
    static constexpr std::string_view kind_name = "Frame";
    std::string message;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(std::string_view(message)); }
    bool operator==(const Sp3Frame&) const = default;
};

// "I/O error while writing SP3 file: {error}"
struct Sp3Io {
    static constexpr std::string_view kind_name = "Io";
    core::IoError error;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(error); }
    bool operator==(const Sp3Io&) const = default;
};

enum class Sp3ErrorKind : std::uint8_t { InvalidSatelliteId, Empty, Epoch, Frame, Io };

class Sp3Error
    : public core::ErrorFamily<Sp3ErrorKind, Sp3InvalidSatelliteId, Sp3Empty, Sp3Epoch, Sp3Frame, Sp3Io> {
public:
    using ErrorFamily::ErrorFamily;
};

}  // namespace velunor::elements
