// The header block that OEM and OMM messages share (the CDM has its own). The record holds what
// was read, verbatim; it checks nothing, and the message readers and writers apply their rules.
//
// Readers set every field: the header comments, the version text as read (after their version
// check), CREATION_DATE read as an NDM epoch in UTC (none when the message leaves it empty, as
// CelesTrak's OMMs do; written back empty), ORIGINATOR, and MESSAGE_ID and
// CLASSIFICATION when present. Writers write the version keyword of their message, the creation
// date through ndm::format_epoch, and leave out the absent optional fields.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "time/modified_julian_date.hpp"

namespace velunor::schemas::ccsds {

struct NDMHeader {
    std::vector<std::string> comments;          // COMMENT lines at the top of the message
    std::string message_version;                // CCSDS_OEM_VERS / CCSDS_OMM_VERS, verbatim ("2.0")
    std::optional<time::ModifiedJulianDate> creation_date;  // CREATION_DATE (UTC), none when empty
    std::string originator;                     // ORIGINATOR
    std::optional<std::string> message_id;      // MESSAGE_ID (ODM version 3)
    std::optional<std::string> classification;  // CLASSIFICATION (ODM version 3), free text

    bool operator==(const NDMHeader&) const = default;
};

}  // namespace velunor::schemas::ccsds
