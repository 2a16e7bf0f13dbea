// The JB2008 coefficient arrays (jb2008_tables.cpp, generated from the published model's numbers).
#pragma once

#include <array>

namespace velunor::bodies::atmosphere::jb2008_tables {

extern const std::array<double, 19> kDtsubB;
extern const std::array<double, 23> kDtsubC;
extern const std::array<double, 5> kSemianFzm;
extern const std::array<double, 10> kSemianGtm;
extern const std::array<double, 7> kXambarC;
// N2, O2, O, Ar, He, H (kg/kmol).
extern const std::array<double, 6> kMolecularWeights;
// N2, O2, Ar, He.
extern const std::array<double, 4> kSeaLevelFractions;

}  // namespace velunor::bodies::atmosphere::jb2008_tables
