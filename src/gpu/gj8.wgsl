// Gauss-Jackson 8 batch integrator: one invocation marches one satellite with a fixed step,
// eight Dormand-Prince 5(4) start-up steps, then predict-evaluate-correct steps in the ordinate
// (Stormer-Cowell) form. States and arithmetic are f64; constants, weights and per-epoch inputs
// arrive as f32 pairs (hi, lo) and are widened as hi + lo.

const INITIAL_STATE_STRIDE: u32 = 6u;
const STARTUP_SAT_STRIDE: u32 = 81u;
const STARTUP_POINT_STRIDE: u32 = 9u;
const OUTPUT_POINT_STRIDE: u32 = 6u;
const EPOCH_STRIDE: u32 = 48u;
const DP54_SUBSTEPS_PER_STEP: u32 = 5u;
const W_STORMER_OFF: u32 = 0u;
const W_COWELL_OFF: u32 = 18u;
const W_AB8_OFF: u32 = 36u;
const W_AM8_OFF: u32 = 52u;
const W_DP54_OFF: u32 = 70u;

struct GJ8Params {
    n_sats: u32,
    n_steps: u32,
    force_flags: u32,
    gravity_degree: u32,
    mu_hi: f32,
    mu_lo: f32,
    r_eq_hi: f32,
    r_eq_lo: f32,
    omega_earth: f32,
    mu_sun_hi: f32,
    mu_sun_lo: f32,
    mu_moon_hi: f32,
    mu_moon_lo: f32,
    srp_pressure_hi: f32,
    srp_pressure_lo: f32,
    au_km_hi: f32,
    au_km_lo: f32,
    earth_radius: f32,
    sun_radius: f32,
    h_hi: f32,
    h_lo: f32,
    gravity_buf_stride: u32,
    chunk_start_step: u32,
    total_n_steps: u32,
    startup_epoch_count: u32,
    do_rk4_startup: u32,
}

@group(0) @binding(0) var<storage, read> startup_buf: array<f64>;
@group(0) @binding(1) var<storage, read_write> output_buf: array<f64>;
@group(0) @binding(2) var<storage, read> gj8_sat_props: array<f32>;
@group(0) @binding(3) var<storage, read_write> history_out: array<f64>;
@group(0) @binding(4) var<storage, read> gj8_epoch_data: array<f32>;
@group(0) @binding(5) var<uniform> gj8_params: GJ8Params;
@group(0) @binding(6) var<storage, read> gj8_weights: array<f32>;

fn pair_to_f64(hi: f32, lo: f32) -> f64 { return f64(hi) + f64(lo); }

fn weight(offset: u32, j: u32) -> f64 {
    return pair_to_f64(gj8_weights[offset + 2u * j], gj8_weights[offset + 2u * j + 1u]);
}

fn epoch_vec(e: u32, first: u32) -> vec3<f64> {
    let b = e * EPOCH_STRIDE + first;
    return vec3<f64>(pair_to_f64(gj8_epoch_data[b], gj8_epoch_data[b + 1u]),
                     pair_to_f64(gj8_epoch_data[b + 2u], gj8_epoch_data[b + 3u]),
                     pair_to_f64(gj8_epoch_data[b + 4u], gj8_epoch_data[b + 5u]));
}

fn gj8_evaluate_forces(r: vec3<f64>, v: vec3<f64>, e: u32, s: u32) -> vec3<f64> {
    let flags = gj8_params.force_flags;
    let b0 = e * EPOCH_STRIDE;
    let rot = array<ds, 9>(
        vec2<f32>(gj8_epoch_data[b0], gj8_epoch_data[b0 + 1u]), vec2<f32>(gj8_epoch_data[b0 + 2u], gj8_epoch_data[b0 + 3u]),
        vec2<f32>(gj8_epoch_data[b0 + 4u], gj8_epoch_data[b0 + 5u]), vec2<f32>(gj8_epoch_data[b0 + 6u], gj8_epoch_data[b0 + 7u]),
        vec2<f32>(gj8_epoch_data[b0 + 8u], gj8_epoch_data[b0 + 9u]), vec2<f32>(gj8_epoch_data[b0 + 10u], gj8_epoch_data[b0 + 11u]),
        vec2<f32>(gj8_epoch_data[b0 + 12u], gj8_epoch_data[b0 + 13u]), vec2<f32>(gj8_epoch_data[b0 + 14u], gj8_epoch_data[b0 + 15u]),
        vec2<f32>(gj8_epoch_data[b0 + 16u], gj8_epoch_data[b0 + 17u]));
    let sun = epoch_vec(e, 18u);
    let moon = epoch_vec(e, 24u);
    let cd = gj8_sat_props[4u * s];
    let am_drag = gj8_sat_props[4u * s + 1u];
    let cr = gj8_sat_props[4u * s + 2u];
    let am_srp = gj8_sat_props[4u * s + 3u];
    let mu = pair_to_f64(gj8_params.mu_hi, gj8_params.mu_lo);
    let r_eq = pair_to_f64(gj8_params.r_eq_hi, gj8_params.r_eq_lo);
    let mu_sun = pair_to_f64(gj8_params.mu_sun_hi, gj8_params.mu_sun_lo);
    let mu_moon = pair_to_f64(gj8_params.mu_moon_hi, gj8_params.mu_moon_lo);
    let degree = min(gj8_params.gravity_degree, adaptive_gravity_order(f32(vec3_f64_norm(r))));

    var a = vec3_f64_zero();
    if ((flags & FLAG_GRAVITY) != 0u) {
        a = pines_gravity(r, rot, degree, mu, r_eq, gj8_params.gravity_buf_stride);
    }
    if ((flags & FLAG_SUN_THIRD) != 0u) {
        a = a + third_body_accel(r, sun, mu_sun, mu, r_eq);
    }
    if ((flags & FLAG_MOON_THIRD) != 0u) {
        a = a + third_body_accel(r, moon, mu_moon, mu, r_eq);
    }
    if ((flags & FLAG_TIDES) != 0u) {
        a = a + solid_tide_accel(r, sun, moon, rot, mu, r_eq, mu_sun, mu_moon);
    }
    if ((flags & FLAG_SRP) != 0u) {
        var lighting = f32(1.0);
        if ((flags & FLAG_SHADOW) != 0u) {
            lighting = shadow_function(r, sun, gj8_params.earth_radius, gj8_params.sun_radius);
        }
        a = a + srp_accel(r, sun, cr, am_srp, lighting,
                          pair_to_f64(gj8_params.srp_pressure_hi, gj8_params.srp_pressure_lo),
                          pair_to_f64(gj8_params.au_km_hi, gj8_params.au_km_lo));
    }
    if ((flags & FLAG_DRAG) != 0u && (flags & FLAG_DRAG_NRLMSISE) != 0u) {
        let b = e * EPOCH_STRIDE + 31u;
        var ap: array<f32, 7>;
        for (var i = 0u; i < 7u; i = i + 1u) {
            ap[i] = gj8_epoch_data[b + 4u + i];
        }
        let epoch = NrlmEpoch(gj8_epoch_data[b], gj8_epoch_data[b + 1u], gj8_epoch_data[b + 2u],
                              gj8_epoch_data[b + 3u], ap);
        a = a + nrlm_drag_accel(r, v, rot, epoch, cd, am_drag, gj8_params.omega_earth, r_eq, e, s);
    }
    return a;
}

fn write_output(s: u32, k: u32, r: vec3<f64>, v: vec3<f64>) {
    let o = (s * gj8_params.total_n_steps + k) * OUTPUT_POINT_STRIDE;
    output_buf[o] = r.x;
    output_buf[o + 1u] = r.y;
    output_buf[o + 2u] = r.z;
    output_buf[o + 3u] = v.x;
    output_buf[o + 4u] = v.y;
    output_buf[o + 5u] = v.z;
}

@compute @workgroup_size(GJ8_WG_SIZE, 1, 1)
fn gj8_propagate(@builtin(global_invocation_id) gid: vec3<u32>, @builtin(local_invocation_index) lid: u32) {
    ds_set_thread_id(lid);
    let s = gid.x;
    if (s >= gj8_params.n_sats) {
        return;
    }
    let h = pair_to_f64(gj8_params.h_hi, gj8_params.h_lo);
    let h2 = h * h;

    var rs: array<vec3<f64>, 9>;
    var vs: array<vec3<f64>, 9>;
    var as_: array<vec3<f64>, 9>;

    // Every force evaluation of the run goes through the one call below: the start-up's stages
    // and the predict-correct steps are phases of a single loop. A kernel with one call site lets
    // the compiler inline the force model (and a drag model inside it) once instead of eight times.
    //
    // Start-up state: r, v the state at the start of Dormand-Prince step `rk_step`; stage q = 0
    // is the evaluation at the initial state (k1 of the first step), q = 1..5 the stages k2..k6
    // and q = 6 the evaluation at the step's new state (k1 of the next step).
    var r = vec3_f64_zero();
    var v = vec3_f64_zero();
    var kv: array<vec3<f64>, 6>;
    var ka: array<vec3<f64>, 6>;
    var w: array<f64, 20>;
    var q = 0u;
    var rk_step = 0u;
    var starting = gj8_params.do_rk4_startup != 0u;
    var evaluations = gj8_params.n_steps;
    if (starting) {
        let i0 = s * INITIAL_STATE_STRIDE;
        r = vec3<f64>(startup_buf[i0], startup_buf[i0 + 1u], startup_buf[i0 + 2u]);
        v = vec3<f64>(startup_buf[i0 + 3u], startup_buf[i0 + 4u], startup_buf[i0 + 5u]);
        for (var j = 0u; j < 20u; j = j + 1u) {
            w[j] = weight(W_DP54_OFF, j);
        }
        // One evaluation at the initial state, five stages and the end point for each of 8 steps.
        evaluations = evaluations + 49u;
    } else {
        for (var k = 0u; k < 9u; k = k + 1u) {
            let b = s * STARTUP_SAT_STRIDE + k * STARTUP_POINT_STRIDE;
            rs[k] = vec3<f64>(startup_buf[b], startup_buf[b + 1u], startup_buf[b + 2u]);
            vs[k] = vec3<f64>(startup_buf[b + 3u], startup_buf[b + 4u], startup_buf[b + 5u]);
            as_[k] = vec3<f64>(startup_buf[b + 6u], startup_buf[b + 7u], startup_buf[b + 8u]);
        }
    }

    var head = 8u;
    var step = 0u;
    for (var it = 0u; it < evaluations; it = it + 1u) {
        var re: vec3<f64>;
        var ve: vec3<f64>;
        var e: u32;
        var base = vec3_f64_zero();
        if (starting) {
            let b = 1u + DP54_SUBSTEPS_PER_STEP * rk_step;
            if (q == 0u) {
                re = r;
                ve = v;
                e = 0u;
            } else if (q < 6u) {
                // Stage q + 1: the row of the tableau starting at weight q(q − 1)/2, summed over the
                // earlier stages in increasing order.
                let row = q * (q - 1u) / 2u;
                var sr = kv[0] * w[row];
                var sv = ka[0] * w[row];
                for (var j = 1u; j < q; j = j + 1u) {
                    sr = sr + kv[j] * w[row + j];
                    sv = sv + ka[j] * w[row + j];
                }
                re = r + sr * h;
                ve = v + sv * h;
                e = b + q - 1u;
            } else {
                // The fifth-order solution (b2 = 0), then the force at it.
                var sr = kv[0] * w[15];
                var sv = ka[0] * w[15];
                for (var j = 2u; j < 6u; j = j + 1u) {
                    sr = sr + kv[j] * w[14u + j];
                    sv = sv + ka[j] * w[14u + j];
                }
                r = r + sr * h;
                v = v + sv * h;
                re = r;
                ve = v;
                e = b + 4u;
            }
        } else {
            e = step + gj8_params.startup_epoch_count + gj8_params.chunk_start_step;
            base = 2.0 * rs[head] - rs[(head + 8u) % 9u];
            var sp = vec3_f64_zero();
            for (var j = 0u; j < 9u; j = j + 1u) {
                sp = sp + as_[(head + 9u - j) % 9u] * weight(W_STORMER_OFF, j);
            }
            re = base + sp * h2;
            var bp = vec3_f64_zero();
            for (var j = 0u; j < 8u; j = j + 1u) {
                bp = bp + as_[(head + 9u - j) % 9u] * weight(W_AB8_OFF, j);
            }
            ve = vs[head] + bp * h;
        }

        let a = gj8_evaluate_forces(re, ve, e, s);

        if (starting) {
            if (q == 0u) {
                rs[0] = r;
                vs[0] = v;
                as_[0] = a;
                kv[0] = v;
                ka[0] = a;
                q = 1u;
            } else if (q < 6u) {
                kv[q] = ve;
                ka[q] = a;
                q = q + 1u;
            } else {
                rs[rk_step + 1u] = r;
                vs[rk_step + 1u] = v;
                as_[rk_step + 1u] = a;
                kv[0] = v;
                ka[0] = a;
                q = 1u;
                rk_step = rk_step + 1u;
                if (rk_step == 8u) {
                    starting = false;
                    for (var k = 0u; k < 9u; k = k + 1u) {
                        write_output(s, k, rs[k], vs[k]);
                    }
                }
            }
        } else {
            var cc = a * weight(W_COWELL_OFF, 0u);
            var mc = a * weight(W_AM8_OFF, 0u);
            for (var j = 1u; j < 9u; j = j + 1u) {
                let a_j = as_[(head + 10u - j) % 9u];
                cc = cc + a_j * weight(W_COWELL_OFF, j);
                mc = mc + a_j * weight(W_AM8_OFF, j);
            }
            let r_corr = base + cc * h2;
            let v_corr = vs[head] + mc * h;
            head = (head + 1u) % 9u;
            rs[head] = r_corr;
            vs[head] = v_corr;
            as_[head] = a;
            write_output(s, 9u + gj8_params.chunk_start_step + step, r_corr, v_corr);
            step = step + 1u;
        }
    }

    for (var i = 0u; i < 9u; i = i + 1u) {
        let slot = (head + 1u + i) % 9u;
        let b = s * STARTUP_SAT_STRIDE + i * STARTUP_POINT_STRIDE;
        history_out[b] = rs[slot].x;
        history_out[b + 1u] = rs[slot].y;
        history_out[b + 2u] = rs[slot].z;
        history_out[b + 3u] = vs[slot].x;
        history_out[b + 4u] = vs[slot].y;
        history_out[b + 5u] = vs[slot].z;
        history_out[b + 6u] = as_[slot].x;
        history_out[b + 7u] = as_[slot].y;
        history_out[b + 8u] = as_[slot].z;
    }
}
