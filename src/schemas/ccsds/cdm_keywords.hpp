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
inline constexpr std::array<KeywordUnit, 5> kAdditionalKeywords = {{
    {"AREA_PC", "m**2"},
    {"CD_AREA_OVER_MASS", "m**2/kg"},
    {"CR_AREA_OVER_MASS", "m**2/kg"},
    {"THRUST_ACCELERATION", "m/s**2"},
    {"SEDR", "W/kg"},
}};

}  // namespace velunor::schemas::ccsds::cdm
