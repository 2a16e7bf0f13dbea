// The closest approach of two satellites inside one knot interval, in 32-bit floats. The relative
// motion between knots k and k + 1 is the cubic Hermite curve of the relative positions dp0, dp1
// (km) and velocities dv0, dv1 (km/s); dt is the knot spacing (s) and tau the fraction of the
// interval. Shared by the all-pairs and the one-against-many screens.

const SEGMENT_MAX_ITERATIONS: u32 = 10u;
const SEGMENT_TINY: f32 = 1e-20;
const SEGMENT_STEP_TOLERANCE: f32 = 1e-6;
const SEGMENT_SAMPLES: u32 = 8u;

fn hermite_pos(dp0: vec3<f32>, dv0: vec3<f32>, dp1: vec3<f32>, dv1: vec3<f32>, dt: f32, t: f32) -> vec3<f32> {
    let t2 = t * t;
    let t3 = t2 * t;
    let h00 = 2.0 * t3 - 3.0 * t2 + 1.0;
    let h10 = t3 - 2.0 * t2 + t;
    let h01 = -2.0 * t3 + 3.0 * t2;
    let h11 = t3 - t2;
    return dp0 * h00 + dv0 * (h10 * dt) + dp1 * h01 + dv1 * (h11 * dt);
}

// d/dtau of hermite_pos, km per unit of tau.
fn hermite_vel(dp0: vec3<f32>, dv0: vec3<f32>, dp1: vec3<f32>, dv1: vec3<f32>, dt: f32, t: f32) -> vec3<f32> {
    let t2 = t * t;
    let g00 = 6.0 * t2 - 6.0 * t;
    let g10 = 3.0 * t2 - 4.0 * t + 1.0;
    let g01 = -6.0 * t2 + 6.0 * t;
    let g11 = 3.0 * t2 - 2.0 * t;
    return dp0 * g00 + dv0 * (g10 * dt) + dp1 * g01 + dv1 * (g11 * dt);
}

// Whether the interval may hold a point within `threshold`: the range rate turns from closing to
// opening, a knot lies within the threshold plus half a step of relative motion, or the convex
// hull of the curve's Bezier control points comes within the threshold. The hull test is what
// makes the scan complete: the curve never leaves the hull, so a curve that comes within the
// threshold anywhere always passes it, however much the relative path bends between the knots.
fn segment_flagged(dp0: vec3<f32>, dv0: vec3<f32>, dp1: vec3<f32>, dv1: vec3<f32>, dt: f32, threshold: f32) -> bool {
    let half_dt = dt * 0.5;
    let rr0 = dot(dp0, dv0);
    let rr1 = dot(dp1, dv1);
    if (rr0 <= 0.0 && rr1 >= 0.0) {
        return true;
    }
    if (length(dp0) <= threshold + length(dv0) * half_dt || length(dp1) <= threshold + length(dv1) * half_dt) {
        return true;
    }
    let p1 = dp0 + dv0 * (dt / 3.0);
    let p2 = dp1 - dv1 * (dt / 3.0);
    let centre = (dp0 + p1 + p2 + dp1) * 0.25;
    let spread = max(max(length(dp0 - centre), length(p1 - centre)), max(length(p2 - centre), length(dp1 - centre)));
    return length(centre) - spread <= threshold;
}

// Linear closest-approach iteration on the curve from tau; returns (best distance, its tau).
fn newton_refine(dp0: vec3<f32>, dv0: vec3<f32>, dp1: vec3<f32>, dv1: vec3<f32>, dt: f32, tau0: f32) -> vec2<f32> {
    var tau = tau0;
    var best = length(hermite_pos(dp0, dv0, dp1, dv1, dt, tau));
    var best_tau = tau;
    for (var i = 0u; i < SEGMENT_MAX_ITERATIONS; i = i + 1u) {
        let r = hermite_pos(dp0, dv0, dp1, dv1, dt, tau);
        let rv = hermite_vel(dp0, dv0, dp1, dv1, dt, tau);
        let rv2 = dot(rv, rv);
        if (rv2 < SEGMENT_TINY) {
            break;
        }
        let step = -dot(r, rv) / rv2;
        let d = length(r);
        if (d < best) {
            best = d;
            best_tau = tau;
        }
        if (abs(step) < SEGMENT_STEP_TOLERANCE) {
            break;
        }
        tau = clamp(tau + step, 0.0, 1.0);
    }
    let last = length(hermite_pos(dp0, dv0, dp1, dv1, dt, tau));
    if (last < best) {
        best = last;
        best_tau = tau;
    }
    return vec2<f32>(best, best_tau);
}

// The closest approach inside a flagged interval: (distance km, tau). The iteration starts from
// the linear closest approach of the left knot and, where the path bends, also from the closest of
// nine evenly spaced samples, so a start in the wrong basin cannot hide the interval's minimum;
// a strictly closer knot wins.
fn segment_closest(dp0: vec3<f32>, dv0: vec3<f32>, dp1: vec3<f32>, dv1: vec3<f32>, dt: f32) -> vec2<f32> {
    let vv = dot(dv0, dv0);
    var tau0 = 0.5;
    if (vv > SEGMENT_TINY) {
        tau0 = clamp(-dot(dp0, dv0) / (vv * dt), 0.0, 1.0);
    }
    var result = newton_refine(dp0, dv0, dp1, dv1, dt, tau0);
    var sample_tau = 0.0;
    var sample_best = length(dp0);
    for (var s = 1u; s <= SEGMENT_SAMPLES; s = s + 1u) {
        let t = f32(s) / f32(SEGMENT_SAMPLES);
        let d = length(hermite_pos(dp0, dv0, dp1, dv1, dt, t));
        if (d < sample_best) {
            sample_best = d;
            sample_tau = t;
        }
    }
    if (sample_best < result.x) {
        let second = newton_refine(dp0, dv0, dp1, dv1, dt, sample_tau);
        if (second.x < result.x) {
            result = second;
        }
    }
    let d0 = length(dp0);
    let d1 = length(dp1);
    if (d0 < result.x) {
        result = vec2<f32>(d0, 0.0);
    }
    if (d1 < result.x) {
        result = vec2<f32>(d1, 1.0);
    }
    return result;
}
