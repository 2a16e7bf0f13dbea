// Association scoring: one invocation per (observation, satellite) pair. Each pair is gated by the
// collection's field of view, its residual channels (position miss, range rate, angle rate, FDOA)
// are graded against the association thresholds, and only a pair that passes every channel is
// appended to the candidate list with its confidence and score (the largest channel value). All
// arithmetic is in native 64-bit floats; only the square-root seed is taken in 32 bits.

const WORKGROUP_SIZE: u32 = 256u;
const OBS_STRIDE: u32 = 24u;
const COLLECTION_STRIDE: u32 = 7u;
const STATE_STRIDE: u32 = 6u;
const RATE_EPS: f64 = 1.0e-9;
const SPEED_OF_LIGHT_KM_PER_S: f64 = 299792.458;

const MASK_RA: u32 = 1u;
const MASK_DEC: u32 = 2u;
const MASK_RANGE: u32 = 4u;
const MASK_RANGE_RATE: u32 = 8u;
const MASK_RA_RATE: u32 = 16u;
const MASK_DEC_RATE: u32 = 32u;
const MASK_SIGNAL: u32 = 64u;
const MASK_FDOA: u32 = 128u;
const MASK_TX_FREQ: u32 = 256u;
const MASK_OBSERVER_VELOCITY: u32 = 512u;
const MASK_DIRECTION: u32 = 1024u;
const MASK_SECONDARY_VELOCITY: u32 = 2048u;
const MASK_TDOA: u32 = 4096u;

const CONF_LOW: u32 = 0u;
const CONF_MEDIUM: u32 = 1u;
const CONF_HIGH: u32 = 2u;
const CONF_REJECT: u32 = 99u;

struct AssociationParams {
    n_observations: u32,
    n_sats: u32,
    total_pairs: u32,
    max_results: u32,
    groups_x: u32,
    _pad0: u32,
    _pad1: u32,
    _pad2: u32,
}

@group(0) @binding(0) var<storage, read> observation_meta: array<vec4<u32>>;
@group(0) @binding(1) var<storage, read> observation_data: array<f64>;
@group(0) @binding(2) var<storage, read> collection_data: array<f64>;
@group(0) @binding(3) var<storage, read> state_data: array<f64>;
@group(0) @binding(4) var<storage, read> state_valid: array<u32>;
@group(0) @binding(5) var<storage, read> thresholds: array<f64>;
@group(0) @binding(6) var<storage, read_write> result_meta: array<vec4<u32>>;
@group(0) @binding(7) var<storage, read_write> result_scores: array<f64>;
@group(0) @binding(8) var<storage, read_write> result_count: atomic<u32>;
@group(0) @binding(9) var<uniform> params: AssociationParams;

struct V3 { x: f64, y: f64, z: f64, }

fn f64_abs(x: f64) -> f64 {
    if (x < 0.0) { return -x; }
    return x;
}

fn f64_max(a: f64, b: f64) -> f64 {
    if (a > b) { return a; }
    return b;
}

// Square root from a 32-bit seed refined by two Newton steps; the argument is first scaled into
// the range where the 32-bit seed neither underflows nor overflows.
fn f64_sqrt(x_in: f64) -> f64 {
    if (x_in <= 0.0) { return 0.0; }
    var x = x_in;
    var scale: f64 = 1.0;
    if (x < 1.0e-30) {
        x = x * 1.0e60;
        scale = 1.0e-30;
    } else if (x > 1.0e30) {
        x = x * 1.0e-60;
        scale = 1.0e30;
    }
    var y = f64(sqrt(f32(x)));
    if (y <= 0.0) { return 0.0; }
    y = 0.5 * (y + x / y);
    y = 0.5 * (y + x / y);
    return y * scale;
}

fn v_sub(a: V3, b: V3) -> V3 { return V3(a.x - b.x, a.y - b.y, a.z - b.z); }
fn v_dot(a: V3, b: V3) -> f64 { return a.x * b.x + a.y * b.y + a.z * b.z; }
fn v_scale(a: V3, s: f64) -> V3 { return V3(a.x * s, a.y * s, a.z * s); }
fn v_norm(a: V3) -> f64 { return f64_sqrt(v_dot(a, a)); }

fn obs_vec(base: u32, slot: u32) -> V3 {
    return V3(observation_data[base + slot], observation_data[base + slot + 1u], observation_data[base + slot + 2u]);
}

fn is_nan(x: f64) -> bool { return !(x == x); }

// The grade of one channel value against thresholds [first, first + 2]; CONF_REJECT above the
// low bound or for a value that is not a number.
fn grade(u: f64, first: u32) -> u32 {
    if (is_nan(u)) { return CONF_REJECT; }
    if (u <= thresholds[first]) { return CONF_HIGH; }
    if (u <= thresholds[first + 1u]) { return CONF_MEDIUM; }
    if (u <= thresholds[first + 2u]) { return CONF_LOW; }
    return CONF_REJECT;
}

@compute @workgroup_size(WORKGROUP_SIZE)
fn association_score(@builtin(workgroup_id) wid: vec3<u32>, @builtin(local_invocation_id) lid: vec3<u32>) {
    // The pair index in 64 bits as (high, low) words, so that no product wraps around.
    let group_lo = wid.x + wid.y * params.groups_x;  // below 2^32: the host bounds the dispatch
    let pair_hi = group_lo >> 24u;
    let pair_lo = (group_lo << 8u) + lid.x;
    if (pair_hi != 0u || pair_lo >= params.total_pairs) { return; }
    let pair = pair_lo;

    let o = pair / params.n_sats;
    let s = pair - o * params.n_sats;
    let record = observation_meta[o];
    let c = record.x;
    let mask = record.z;
    let e = record.w;
    let k = e * params.n_sats + s;
    if (state_valid[k] == 0u || (mask & MASK_OBSERVER_VELOCITY) == 0u) { return; }

    let sb = k * STATE_STRIDE;
    let S = V3(state_data[sb], state_data[sb + 1u], state_data[sb + 2u]);
    let V = V3(state_data[sb + 3u], state_data[sb + 4u], state_data[sb + 5u]);

    // Field of view. A gate cosine below -1 stands for a collection without a line of sight.
    let cb = c * COLLECTION_STRIDE;
    let gate = collection_data[cb + 6u];
    if (gate >= -1.0) {
        let P = V3(collection_data[cb], collection_data[cb + 1u], collection_data[cb + 2u]);
        let D = V3(collection_data[cb + 3u], collection_data[cb + 4u], collection_data[cb + 5u]);
        let L = v_sub(S, P);
        let ll = v_norm(L);
        let dl = v_norm(D);
        if (ll <= 0.0 || dl <= 0.0) { return; }
        let cosine = v_dot(L, D) / (ll * dl);
        if (is_nan(cosine) || cosine < gate) { return; }
    }

    let ob = o * OBS_STRIDE;
    let O = obs_vec(ob, 0u);
    let W = obs_vec(ob, 3u);
    let Q = obs_vec(ob, 6u);
    let U = obs_vec(ob, 9u);
    let d = obs_vec(ob, 12u);

    // Monostatic geometry.
    let r = v_sub(S, O);
    let v = v_sub(V, W);
    let rho = v_norm(r);
    if (rho <= 0.0) { return; }
    let rho_dot = v_dot(r, v) / rho;

    // Second leg of a bistatic measurement.
    let signal = (mask & MASK_SIGNAL) != 0u;
    var rho2: f64 = 0.0;
    var rho2_dot: f64 = 0.0;
    var rho2_dot_known = false;
    if (signal) {
        let r2 = v_sub(S, Q);
        rho2 = v_norm(r2);
        if (rho2 <= 0.0) { return; }
        if ((mask & MASK_SECONDARY_VELOCITY) != 0u) {
            rho2_dot = v_dot(r2, v_sub(V, U)) / rho2;
            rho2_dot_known = true;
        }
    }

    let has_range = (mask & MASK_RANGE) != 0u;
    let bistatic_range = signal && has_range;
    var expected_range = rho;
    if (bistatic_range) { expected_range = rho + rho2; }
    let range_residual = observation_data[ob + 17u] - expected_range;

    // Position miss.
    let angles_or_range = (mask & (MASK_RA | MASK_DEC | MASK_RANGE)) != 0u;
    let tdoa = (mask & MASK_TDOA) != 0u;
    var miss: f64 = 0.0;
    if (angles_or_range) {
        if (bistatic_range) {
            miss = f64_abs(range_residual);
        } else if ((mask & MASK_DIRECTION) != 0u) {
            var measured = rho;
            if (has_range) { measured = observation_data[ob + 17u]; }
            miss = v_norm(v_sub(v_scale(d, measured), r));
        } else if (has_range) {
            miss = f64_abs(range_residual);
        }
    } else if (tdoa) {
        let tau = (rho2 - rho) / SPEED_OF_LIGHT_KM_PER_S;
        let dtau = observation_data[ob + 21u] - tau;
        let a = v_sub(S, O);
        let b = v_sub(S, Q);
        let len1 = v_norm(a);
        let len2 = v_norm(b);
        if (len1 > 0.0 && len2 > 0.0) {
            let g = v_norm(v_sub(v_scale(a, 1.0 / len1), v_scale(b, 1.0 / len2)));
            if (g > 0.0) { miss = SPEED_OF_LIGHT_KM_PER_S * f64_abs(dtau) / g; }
        }
    }

    var score: f64 = 0.0;
    var confidence = CONF_HIGH;
    var any = false;

    // Position.
    var position_applies = false;
    var position_value: f64 = 0.0;
    if (has_range) {
        position_applies = true;
        position_value = f64_abs(range_residual);
    } else if ((mask & (MASK_RA | MASK_DEC | MASK_TDOA)) != 0u) {
        position_applies = true;
        position_value = f64_abs(miss);
    }
    if (position_applies) {
        let g = grade(position_value, 0u);
        if (g == CONF_REJECT) { return; }
        score = f64_max(score, position_value);
        confidence = min(confidence, g);
        any = true;
    }

    // Range rate.
    if ((mask & MASK_RANGE_RATE) != 0u && (!signal || rho2_dot_known)) {
        var expected_rate = rho_dot;
        if (signal) { expected_rate = rho_dot + rho2_dot; }
        let u = f64_abs(observation_data[ob + 18u] - expected_rate);
        let g = grade(u, 3u);
        if (g == CONF_REJECT) { return; }
        score = f64_max(score, u);
        confidence = min(confidence, g);
        any = true;
    }

    // Angle rates.
    let h2 = r.x * r.x + r.y * r.y;
    let h = f64_sqrt(h2);
    let q2 = h2 + r.z * r.z;
    var rate_sum: f64 = 0.0;
    var rate_formed = false;
    if ((mask & MASK_RA_RATE) != 0u && h2 > RATE_EPS) {
        let res = observation_data[ob + 19u] - (r.x * v.y - r.y * v.x) / h2;
        rate_sum = rate_sum + res * res;
        rate_formed = true;
    }
    if ((mask & MASK_DEC_RATE) != 0u && q2 > RATE_EPS && h > RATE_EPS) {
        let res = observation_data[ob + 20u] - (h * v.z - r.z * (r.x * v.x + r.y * v.y) / h) / q2;
        rate_sum = rate_sum + res * res;
        rate_formed = true;
    }
    if (rate_formed) {
        let u = f64_sqrt(rate_sum);
        let g = grade(u, 6u);
        if (g == CONF_REJECT) { return; }
        score = f64_max(score, u);
        confidence = min(confidence, g);
        any = true;
    }

    // Frequency difference of arrival.
    if ((mask & MASK_FDOA) != 0u && (mask & MASK_TX_FREQ) != 0u && rho2_dot_known) {
        let predicted = (observation_data[ob + 23u] / SPEED_OF_LIGHT_KM_PER_S) * (rho2_dot - rho_dot);
        let u = f64_abs(observation_data[ob + 22u] - predicted);
        let g = grade(u, 9u);
        if (g == CONF_REJECT) { return; }
        score = f64_max(score, u);
        confidence = min(confidence, g);
        any = true;
    }

    if (!any) { return; }
    let slot = atomicAdd(&result_count, 1u);
    if (slot < params.max_results) {
        result_meta[slot] = vec4<u32>(o, s, confidence, 0u);
        result_scores[slot] = score;
    }
}
