// The column form of many initialised SGP4 element sets: one contiguous array per SGP4 quantity,
// one entry per member, so that a propagation stage over all members reads each quantity as one
// array. Columns 0 to 94 are copied verbatim from the members' records; columns 95 to 101 are the
// working outputs of the epoch being propagated (TEME position and velocity, SGP4 error code).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "propagation/sgp4/satrec.hpp"
#include "propagation/sgp4/sgp4_constants.hpp"

namespace velunor::propagation {

// The copied double columns 1 to 67 (`mo` to `zmos`) and 69 to 94 (`del1` to `xni`), each with the
// expression that reads it from a record `s`. The four gravity constants are those the records
// were initialised with (WGS-72).
#define VELUNOR_SGP4_COLUMNS_MO_TO_ZMOS(X)                                                                    \
    X(mo, s.mo) X(argpo, s.argpo) X(inclo, s.inclo) X(nodeo, s.nodeo) X(ecco, s.ecco)                         \
    X(no_unkozai, s.no_unkozai) X(bstar, s.bstar) X(mdot, s.mdot) X(argpdot, s.argpdot) X(nodedot, s.nodedot) \
    X(nodecf, s.nodecf) X(cc1, s.cc1) X(cc4, s.cc4) X(cc5, s.cc5) X(d2, s.d2) X(d3, s.d3) X(d4, s.d4)         \
    X(omgcof, s.omgcof) X(xmcof, s.xmcof) X(delmo, s.delmo) X(sinmao, s.sinmao) X(eta, s.eta)                 \
    X(t2cof, s.t2cof) X(t3cof, s.t3cof) X(t4cof, s.t4cof) X(t5cof, s.t5cof)                                   \
    X(radiusearthkm, sgp4_constants::kEarthRadius) X(xke, sgp4_constants::kXke) X(j2, sgp4_constants::kJ2)    \
    X(j3oj2, sgp4_constants::kJ3OverJ2) X(dedt, s.dedt) X(didt, s.didt) X(dmdt, s.dmdt) X(dnodt, s.dnodt)    \
    X(domdt, s.domdt) X(gsto, s.gsto) X(se2, s.se2) X(se3, s.se3) X(si2, s.si2) X(si3, s.si3) X(sl2, s.sl2)   \
    X(sl3, s.sl3) X(sl4, s.sl4) X(sgh2, s.sgh2) X(sgh3, s.sgh3) X(sgh4, s.sgh4) X(sh2, s.sh2) X(sh3, s.sh3)   \
    X(ee2, s.ee2) X(e3, s.e3) X(xi2, s.xi2) X(xi3, s.xi3) X(xl2, s.xl2) X(xl3, s.xl3) X(xl4, s.xl4)           \
    X(xgh2, s.xgh2) X(xgh3, s.xgh3) X(xgh4, s.xgh4) X(xh2, s.xh2) X(xh3, s.xh3) X(peo, s.peo)                 \
    X(pgho, s.pgho) X(pho, s.pho) X(pinco, s.pinco) X(plo, s.plo) X(zmol, s.zmol) X(zmos, s.zmos)

#define VELUNOR_SGP4_COLUMNS_DEL1_TO_XNI(X)                                                                   \
    X(del1, s.del1) X(del2, s.del2) X(del3, s.del3) X(d2201, s.d2201) X(d2211, s.d2211) X(d3210, s.d3210)     \
    X(d3222, s.d3222) X(d4410, s.d4410) X(d4422, s.d4422) X(d5220, s.d5220) X(d5232, s.d5232)                 \
    X(d5421, s.d5421) X(d5433, s.d5433) X(xlamo, s.xlamo) X(xfact, s.xfact) X(t, s.t) X(aycof, s.aycof)       \
    X(xlcof, s.xlcof) X(con41, s.con41) X(x1mth2, s.x1mth2) X(x7thm1, s.x7thm1) X(sinio, s.sinio)             \
    X(cosio, s.cosio) X(atime, s.atime) X(xli, s.xli) X(xni, s.xni)

#define VELUNOR_SGP4_OUTPUT_COLUMNS(X) X(rx) X(ry) X(rz) X(vx) X(vy) X(vz)

struct SGP4ColumnSet {
#define VELUNOR_SGP4_DECLARE_COPIED(name, expr) std::vector<double> name;
#define VELUNOR_SGP4_DECLARE_OUTPUT(name) std::vector<double> name;
    std::vector<std::int32_t> isimp;  // column 0
    VELUNOR_SGP4_COLUMNS_MO_TO_ZMOS(VELUNOR_SGP4_DECLARE_COPIED)  // columns 1 to 67
    std::vector<std::int32_t> irez;                               // column 68
    VELUNOR_SGP4_COLUMNS_DEL1_TO_XNI(VELUNOR_SGP4_DECLARE_COPIED)  // columns 69 to 94
    VELUNOR_SGP4_OUTPUT_COLUMNS(VELUNOR_SGP4_DECLARE_OUTPUT)       // columns 95 to 100, TEME km and km/s
    std::vector<std::int32_t> error;                               // column 101, SGP4 code of the epoch
#undef VELUNOR_SGP4_DECLARE_COPIED
#undef VELUNOR_SGP4_DECLARE_OUTPUT
    std::size_t count = 0;

    // The columns of `sets`, entry k from the k-th record, copied bit for bit; outputs zero. The
    // records are read member by member on the worker pool.
    [[nodiscard]] static SGP4ColumnSet build(std::span<const Satrec* const> sets);
    // The same columns, read on the calling thread: for the few members of one pool job.
    [[nodiscard]] static SGP4ColumnSet gather(std::span<const Satrec* const> sets);

    // The constants the GPU kernels read, as double-single pairs (hi, lo) laid out field-major:
    // the pair of field f for member s at pair f × count + s. Fields 0 to 35 (near-Earth kernel),
    // or 0 to 71 with `deep_space` (the non-resonant deep-space kernel); field 35 is `isimp`.
    [[nodiscard]] std::vector<float> pack_gpu_constants(bool deep_space) const;
};

inline constexpr std::size_t kSGP4ColumnCount = 102;

}  // namespace velunor::propagation
