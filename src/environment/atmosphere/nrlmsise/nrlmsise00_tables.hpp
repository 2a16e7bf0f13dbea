// The published NRLMSISE-00 coefficient arrays (nrlmsise00_tables.cpp, generated), indexed as in
// the published C release: kPd[i][j] is the C pd[i][j] and the Fortran PD(j+1, i+1).
#pragma once

#include <array>

namespace velunor::bodies::atmosphere::nrlmsise::tables {

extern const std::array<double, 150> kPt;
// Rows: He, O, N2, TLB, O2, Ar, H, N, hot O.
extern const std::array<std::array<double, 150>, 9> kPd;
extern const std::array<double, 150> kPs;
extern const std::array<std::array<double, 25>, 2> kPdl;
extern const std::array<double, 10> kPtm;
// Rows: He, O, N2, O2, Ar, H, N, hot O.
extern const std::array<std::array<double, 10>, 8> kPdm;
extern const std::array<std::array<double, 100>, 4> kPtl;
extern const std::array<std::array<double, 100>, 10> kPma;
extern const std::array<double, 100> kSam;
extern const std::array<double, 10> kPavgm;

}  // namespace velunor::bodies::atmosphere::nrlmsise::tables
