// The keywords and message units the CDM reader and writers share, in CCSDS 508.0-B-1 order.
#pragma once

#include <array>
#include <string_view>

namespace velunor::schemas::ccsds::cdm {

// Records hold km and km²; the message carries m and m².
inline constexpr double kKmPerM = 1000.0;
inline constexpr double kKm2PerM2 = 1'000'000.0;

// Decimals of the fixed form the states are written in: 1 mm and 1 µm/s, below the precision of
// any published state (a seven-digit exponent form would lose up to 10 m at GEO).
inline constexpr int kPositionDecimals = 6;
inline constexpr int kVelocityDecimals = 9;

struct KeywordUnit {
    std::string_view keyword;
    std::string_view unit;
};

inline constexpr std::array<KeywordUnit, 6> kStateKeywords = {{
    {"X", "km"}, {"Y", "km"}, {"Z", "km"}, {"X_DOT", "km/s"}, {"Y_DOT", "km/s"}, {"Z_DOT", "km/s"},
}};

// The lower triangle row by row over R, T, N, RDOT, TDOT, NDOT; an entry carries one `/s` for each
// rate among its row and column.
inline constexpr std::array<KeywordUnit, 21> kCovarianceKeywords = {{
    {"CR_R", "m**2"},
    {"CT_R", "m**2"},         {"CT_T", "m**2"},
    {"CN_R", "m**2"},         {"CN_T", "m**2"},         {"CN_N", "m**2"},
    {"CRDOT_R", "m**2/s"},    {"CRDOT_T", "m**2/s"},    {"CRDOT_N", "m**2/s"},    {"CRDOT_RDOT", "m**2/s**2"},
    {"CTDOT_R", "m**2/s"},    {"CTDOT_T", "m**2/s"},    {"CTDOT_N", "m**2/s"},    {"CTDOT_RDOT", "m**2/s**2"},
    {"CTDOT_TDOT", "m**2/s**2"},
    {"CNDOT_R", "m**2/s"},    {"CNDOT_T", "m**2/s"},    {"CNDOT_N", "m**2/s"},    {"CNDOT_RDOT", "m**2/s**2"},
    {"CNDOT_TDOT", "m**2/s**2"}, {"CNDOT_NDOT", "m**2/s**2"},
}};

inline constexpr std::array<std::string_view, 10> kOdKeywords = {
    "TIME_LASTOB_START", "TIME_LASTOB_END", "RECOMMENDED_OD_SPAN", "ACTUAL_OD_SPAN",     "OBS_AVAILABLE",
    "OBS_USED",          "TRACKS_AVAILABLE", "TRACKS_USED",        "RESIDUALS_ACCEPTED", "WEIGHTED_RMS"};

// The additional parameters the record keeps, with their units.
inline constexpr std::array<KeywordUnit, 8> kAdditionalKeywords = {{
    {"AREA_PC", "m**2"},
    {"AREA_DRG", "m**2"},
    {"AREA_SRP", "m**2"},
    {"MASS", "kg"},
    {"CD_AREA_OVER_MASS", "m**2/kg"},
    {"CR_AREA_OVER_MASS", "m**2/kg"},
    {"THRUST_ACCELERATION", "m/s**2"},
    {"SEDR", "W/kg"},
}};

// The covariance rows past the state block, one row each: drag (7 entries), solar pressure (8),
// thrust (9).
inline constexpr std::array<KeywordUnit, 7> kDragRowKeywords = {{
    {"CDRG_R", "m**3/kg"}, {"CDRG_T", "m**3/kg"}, {"CDRG_N", "m**3/kg"}, {"CDRG_RDOT", "m**3/(kg*s)"},
    {"CDRG_TDOT", "m**3/(kg*s)"}, {"CDRG_NDOT", "m**3/(kg*s)"}, {"CDRG_DRG", "m**4/kg**2"},
}};
inline constexpr std::array<KeywordUnit, 8> kSrpRowKeywords = {{
    {"CSRP_R", "m**3/kg"}, {"CSRP_T", "m**3/kg"}, {"CSRP_N", "m**3/kg"}, {"CSRP_RDOT", "m**3/(kg*s)"},
    {"CSRP_TDOT", "m**3/(kg*s)"}, {"CSRP_NDOT", "m**3/(kg*s)"}, {"CSRP_DRG", "m**4/kg**2"},
    {"CSRP_SRP", "m**4/kg**2"},
}};
inline constexpr std::array<KeywordUnit, 9> kThrustRowKeywords = {{
    {"CTHR_R", "m**2/s**2"}, {"CTHR_T", "m**2/s**2"}, {"CTHR_N", "m**2/s**2"}, {"CTHR_RDOT", "m**2/s**3"},
    {"CTHR_TDOT", "m**2/s**3"}, {"CTHR_NDOT", "m**2/s**3"}, {"CTHR_DRG", "m**3/(kg*s**2)"},
    {"CTHR_SRP", "m**3/(kg*s**2)"}, {"CTHR_THR", "m**2/s**4"},
}};

// The keywords of a message's first section and of an object block's metadata that the reader
// keeps in the record; with the blocks above, any other keyword is named in a warning, since the
// record cannot write it back.
inline constexpr std::string_view kFirstSectionKeywords[] = {
    "CCSDS_CDM_VERS",      "CREATION_DATE",       "ORIGINATOR",          "MESSAGE_FOR",
    "MESSAGE_ID",          "TCA",                 "MISS_DISTANCE",       "RELATIVE_SPEED",
    "RELATIVE_POSITION_R", "RELATIVE_POSITION_T", "RELATIVE_POSITION_N", "RELATIVE_VELOCITY_R",
    "RELATIVE_VELOCITY_T", "RELATIVE_VELOCITY_N", "START_SCREEN_PERIOD", "STOP_SCREEN_PERIOD",
    "SCREEN_VOLUME_FRAME", "SCREEN_VOLUME_SHAPE", "SCREEN_VOLUME_X",     "SCREEN_VOLUME_Y",
    "SCREEN_VOLUME_Z",     "SCREEN_ENTRY_TIME",   "SCREEN_EXIT_TIME",    "COLLISION_PROBABILITY",
    "COLLISION_PROBABILITY_METHOD",
};
inline constexpr std::string_view kObjectMetadataKeywords[] = {
    "OBJECT",                   "OBJECT_DESIGNATOR",         "CATALOG_NAME",
    "OBJECT_NAME",              "INTERNATIONAL_DESIGNATOR",  "OBJECT_TYPE",
    "OPERATOR_CONTACT_POSITION", "OPERATOR_ORGANIZATION",    "OPERATOR_PHONE",
    "OPERATOR_EMAIL",           "EPHEMERIS_NAME",            "COVARIANCE_METHOD",
    "MANEUVERABLE",             "ORBIT_CENTER",              "REF_FRAME",
    "GRAVITY_MODEL",            "ATMOSPHERIC_MODEL",         "N_BODY_PERTURBATIONS",
    "SOLAR_RAD_PRESSURE",       "EARTH_TIDES",               "INTRACK_THRUST",
};

}  // namespace velunor::schemas::ccsds::cdm
