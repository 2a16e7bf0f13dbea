// The worker-pool job of batch SGP4 and its near-Earth mean-element stage. The epoch loop is the
// outer loop; every stage inside it is a loop over the chunk's members reading whole columns.
#include "propagation/batch_sgp4/cpu_job.hpp"

#include <cmath>

#include "core/thread_pool.hpp"
#include "propagation/batch_sgp4/vector_math.hpp"
#include "propagation/sgp4/sgp4.hpp"
#include "propagation/sgp4/sgp4_constants.hpp"
#include "time/time_conversions.hpp"

namespace velunor::propagation {

namespace {

using namespace sgp4_constants;

}  // namespace

SGP4Scratch::SGP4Scratch(std::size_t n)
    : tsince(n), xmdf(n), argpdf(n), nodedf(n), argpm(n), mm(n), nodem(n), tempa(n), tempe(n), templ(n), nm(n),
      am(n), em(n), inclm(n), sinip(n), cosip(n), sqrt_am(n), ao(n), axnl(n), aynl(n), u(n), eo1(n), sin_e(n),
      cos_e(n), entered(n), done(n), fresh(n), full_drag(n) {}

VELUNOR_BATCH_SGP4_CLONES void near_earth_stage(SGP4ColumnSet& c, SGP4Scratch& s) {
    const double* __restrict c_argpdot = c.argpdot.data();
    const double* __restrict c_argpo = c.argpo.data();
    const double* __restrict c_bstar = c.bstar.data();
    const double* __restrict c_cc1 = c.cc1.data();
    const double* __restrict c_cc4 = c.cc4.data();
    const double* __restrict c_cc5 = c.cc5.data();
    const double* __restrict c_d2 = c.d2.data();
    const double* __restrict c_d3 = c.d3.data();
    const double* __restrict c_d4 = c.d4.data();
    const double* __restrict c_delmo = c.delmo.data();
    const double* __restrict c_ecco = c.ecco.data();
    const double* __restrict c_eta = c.eta.data();
    const double* __restrict c_mdot = c.mdot.data();
    const double* __restrict c_mo = c.mo.data();
    const double* __restrict c_no_unkozai = c.no_unkozai.data();
    const double* __restrict c_nodecf = c.nodecf.data();
    const double* __restrict c_nodedot = c.nodedot.data();
    const double* __restrict c_nodeo = c.nodeo.data();
    const double* __restrict c_omgcof = c.omgcof.data();
    const double* __restrict c_sinmao = c.sinmao.data();
    const double* __restrict c_t2cof = c.t2cof.data();
    const double* __restrict c_t3cof = c.t3cof.data();
    const double* __restrict c_t4cof = c.t4cof.data();
    const double* __restrict c_t5cof = c.t5cof.data();
    const double* __restrict c_xke = c.xke.data();
    const double* __restrict c_xmcof = c.xmcof.data();
    const std::size_t n = c.count;
    const double* __restrict ts = s.tsince.data();
    double* __restrict xmdf = s.xmdf.data();
    double* __restrict argpdf = s.argpdf.data();
    double* __restrict argpm = s.argpm.data();
    double* __restrict mm = s.mm.data();
    double* __restrict nodem = s.nodem.data();
    double* __restrict tempa = s.tempa.data();
    double* __restrict tempe = s.tempe.data();
    double* __restrict templ = s.templ.data();
    double* __restrict nm = s.nm.data();
    double* __restrict am = s.am.data();
    double* __restrict sqrt_am = s.sqrt_am.data();
    double* __restrict em = s.em.data();
    const double* __restrict ao = s.ao.data();
    const double* __restrict full_drag = s.full_drag.data();
    std::int32_t* __restrict error = c.error.data();

    // Secular gravity and the drag terms every set has.
    #pragma GCC ivdep
    for (std::size_t i = 0; i < n; ++i) {
        const double t = ts[i];
        xmdf[i] = c_mo[i] + c_mdot[i] * t;
        argpdf[i] = c_argpo[i] + c_argpdot[i] * t;
        argpm[i] = argpdf[i];
        mm[i] = xmdf[i];
        const double t2 = t * t;
        nodem[i] = (c_nodeo[i] + c_nodedot[i] * t) + c_nodecf[i] * t2;
        tempa[i] = 1.0 - c_cc1[i] * t;
        tempe[i] = c_bstar[i] * c_cc4[i] * t;
        templ[i] = c_t2cof[i] * t2;
    }

    // The full drag terms of the sets whose perigee is high enough for them, computed for every
    // member and taken where isimp is not 1.
    #pragma GCC ivdep
    for (std::size_t i = 0; i < n; ++i) {
        const double t = ts[i];
        const double delomg = c_omgcof[i] * t;
        const double delmtemp = 1.0 + c_eta[i] * batch_math::sincos(xmdf[i]).cos;
        const double delm = c_xmcof[i] * (delmtemp * delmtemp * delmtemp - c_delmo[i]);
        const double temp = delomg + delm;
        const double mm_full = xmdf[i] + temp;
        const double t2 = t * t;
        const double t3 = t2 * t;
        const double t4 = t3 * t;
        // Weights of 1 and 0 pick the full or the simplified value exactly (both are finite) and
        // keep every store unconditional.
        const double w = full_drag[i];
        const double v = 1.0 - w;
        mm[i] = w * mm_full + v * mm[i];
        argpm[i] = w * (argpdf[i] - temp) + v * argpm[i];
        tempa[i] = w * (tempa[i] - c_d2[i] * t2 - c_d3[i] * t3 - c_d4[i] * t4) + v * tempa[i];
        tempe[i] = w * (tempe[i] + c_bstar[i] * c_cc5[i] * (batch_math::sincos(mm_full).sin - c_sinmao[i])) +
                   v * tempe[i];
        templ[i] = w * (templ[i] + c_t3cof[i] * t3 + t4 * (c_t4cof[i] + t * c_t5cof[i])) + v * templ[i];
    }

    // Mean motion and eccentricity after drag. Near Earth the mean motion is the epoch's, so
    // (xke / n)^(2/3) is the hoisted `ao`. A failed check leaves its code; the member runs on.
    #pragma GCC ivdep
    for (std::size_t i = 0; i < n; ++i) {
        am[i] = ao[i] * tempa[i] * tempa[i];
        sqrt_am[i] = std::sqrt(am[i]);
        nm[i] = c_xke[i] / (am[i] * sqrt_am[i]);
        em[i] = c_ecco[i] - tempe[i];
        // Bitwise, not short-circuit, so that the loop has no branch.
        const bool bad_motion = !(c_no_unkozai[i] > 0.0) | !(nm[i] > 0.0);
        const bool bad_eccentricity = !((em[i] >= -0.001) & (em[i] < 1.0));
        const std::int32_t code = bad_motion ? 2 : (bad_eccentricity ? 1 : error[i]);
        error[i] = code;
        em[i] = em[i] < 1.0e-6 ? 1.0e-6 : em[i];
    }

    // Mean longitude, angles reduced into [0, 2π).
    #pragma GCC ivdep
    for (std::size_t i = 0; i < n; ++i) {
        mm[i] = mm[i] + c_no_unkozai[i] * templ[i];
        const double xlm = batch_math::reduce_angle(mm[i] + argpm[i] + nodem[i]);
        nodem[i] = batch_math::reduce_angle(nodem[i]);
        argpm[i] = batch_math::reduce_angle(argpm[i]);
        mm[i] = batch_math::reduce_angle(xlm - argpm[i] - nodem[i]);
    }
}

PreparedEpochs prepare_epochs(std::span<const time::ModifiedJulianDate> grid, core::ReferenceFrame frame) {
    PreparedEpochs out;
    out.prepared.resize(grid.size());
    out.failures.resize(grid.size());
    if (grid.empty()) return out;
    // The first rotation on the calling thread loads the tables the workers then share.
    static_cast<void>(frames::rotations::rotation_between(grid.front(), frame));
    core::parallel_for(grid.size(), [&](std::size_t j) {
        PreparedEpoch& p = out.prepared[j];
        auto utc = time::to_system(grid[j], time::TimeSystem::UTC);
        if (!utc) {
            p.kind = PreparedEpochKind::Failed;
            out.failures[j] = "failed to convert epoch to UTC";
            return;
        }
        auto rotation = frames::rotations::rotation_between(grid[j], frame);
        if (!rotation) {
            p.kind = PreparedEpochKind::Failed;
            out.failures[j] = rotation.error().display();
            return;
        }
        p.rotation = *rotation;
        p.kind = rotation->kind == frames::rotations::TransformKind::Identity ? PreparedEpochKind::Identity
                                                                               : PreparedEpochKind::Rotated;
        p.epoch = *utc;
    });
    return out;
}

SGP4CpuChunkResult propagate_chunk_cpu(const SGP4EpochContext& context, SGP4CpuChunk chunk) {
    SGP4ColumnSet& c = chunk.columns;
    const std::size_t n = c.count;
    SGP4CpuChunkResult result;
    // The state lists are made here, on the worker that fills them: its writes are the first
    // touch of their pages, and page faults, where the allocator hands out fresh memory, are
    // taken by all workers at once.
    result.states.resize(n);
    for (auto& list : result.states) list.reserve(context.epoch_count);

    SGP4Scratch scratch(n);
    // Per-set terms, hoisted out of the epoch loop: near Earth the mean axis before drag, formed
    // as the initialisation forms it.
    if (!chunk.is_deep_space) {
        for (std::size_t i = 0; i < n; ++i) {
            scratch.ao[i] = std::pow(c.xke[i] / c.no_unkozai[i], kTwoThirds);
            scratch.full_drag[i] = c.isimp[i] != 1 ? 1.0 : 0.0;
        }
    }
    std::optional<DeepSpaceRecords> deep;
    if (chunk.is_deep_space) deep.emplace(c);
    const MeanElementArrays mean =
        chunk.is_deep_space ? deep_space_hand_over(scratch) : near_earth_hand_over(c, scratch);

    for (std::size_t j = 0; j < context.requested_epochs.size(); ++j) {
        const PreparedEpoch& prepared = context.prepared[j];
        if (prepared.kind == PreparedEpochKind::Failed) {
            if (n == 0) continue;
            const std::string text = context.failures[j] ? *context.failures[j] : std::string("epoch setup failed");
            for (std::size_t i = 0; i < n; ++i) result.errors.emplace_back(chunk.indices[i], text);
            continue;
        }
        // Minutes since each member's element-set epoch, both in UTC, as the single-set
        // propagator counts them.
        for (std::size_t i = 0; i < n; ++i) {
            const double t = minutes_between(context.element_epochs[chunk.indices[i]], prepared.epoch);
            scratch.tsince[i] = t;
            c.t[i] = t;
            c.error[i] = 0;
        }
        if (chunk.is_deep_space) {
            deep_space_stage(c, scratch, *deep);
        } else {
            near_earth_stage(c, scratch);
        }
        short_period_step(c, mean, scratch);

        const time::ModifiedJulianDate& epoch = context.requested_epochs[j];
        const bool rotated = prepared.kind == PreparedEpochKind::Rotated;
        for (std::size_t i = 0; i < n; ++i) {
            if (c.error[i] != 0) {
                result.errors.emplace_back(chunk.indices[i], "batch propagation error");
                continue;
            }
            frames::Vector3 r{c.rx[i], c.ry[i], c.rz[i]};
            frames::Vector3 v{c.vx[i], c.vy[i], c.vz[i]};
            if (rotated) std::tie(r, v) = frames::rotations::apply_rotation(prepared.rotation, r, v);
            elements::CartesianState& state = result.states[i].emplace_back();
            state.epoch = epoch;
            state.position = elements::CartesianVector{r};
            state.velocity = elements::CartesianVector{v};
            state.reference_frame = context.frame;
        }
    }
    result.indices = std::move(chunk.indices);
    return result;
}

}  // namespace velunor::propagation
