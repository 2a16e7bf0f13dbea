// Every member against one outside satellite: one invocation per member, the same radius pruning,
// interval scan and emission as the all-pairs screen (sat_j is always 0). Appended after
// screen_segment.wgsl.

struct VsOneParams {
    n_sats: u32,
    n_knots: u32,
    knot_step_seconds: f32,
    user_threshold_sq: f32,
    max_results: u32,
    external_min_r: f32,
    external_max_r: f32,
    pad: u32,
}

struct CloseApproachRecord {
    sat_i: u32,
    sat_j: u32,
    tca_offset_seconds: f32,
    min_dist: f32,
}

@group(0) @binding(0) var<storage, read> knots: array<f32>;
@group(0) @binding(1) var<storage, read> external_knots: array<f32>;
@group(0) @binding(2) var<storage, read> radius_bounds: array<f32>;
@group(0) @binding(3) var<storage, read_write> results: array<CloseApproachRecord>;
@group(0) @binding(4) var<storage, read_write> result_count: atomic<u32>;
@group(0) @binding(5) var<uniform> params: VsOneParams;

const WORKGROUP_SIZE: u32 = 256u;

fn relative_pos(k: u32, s: u32) -> vec3<f32> {
    let base = (k * params.n_sats + s) * 6u;
    let e = k * 6u;
    return vec3<f32>(knots[base], knots[base + 1u], knots[base + 2u]) -
           vec3<f32>(external_knots[e], external_knots[e + 1u], external_knots[e + 2u]);
}

fn relative_vel(k: u32, s: u32) -> vec3<f32> {
    let base = (k * params.n_sats + s) * 6u + 3u;
    let e = k * 6u + 3u;
    return vec3<f32>(knots[base], knots[base + 1u], knots[base + 2u]) -
           vec3<f32>(external_knots[e], external_knots[e + 1u], external_knots[e + 2u]);
}

@compute @workgroup_size(256)
fn conjunction_screen_vs_one(@builtin(global_invocation_id) gid: vec3<u32>) {
    let sat_i = gid.x;
    if (sat_i >= params.n_sats) {
        return;
    }
    let threshold = sqrt(params.user_threshold_sq);
    if (radius_bounds[2u * sat_i] > params.external_max_r + threshold ||
        params.external_min_r > radius_bounds[2u * sat_i + 1u] + threshold) {
        return;
    }
    let dt = params.knot_step_seconds;
    var dp0 = relative_pos(0u, sat_i);
    var dv0 = relative_vel(0u, sat_i);
    for (var k = 0u; k + 1u < params.n_knots; k = k + 1u) {
        let dp1 = relative_pos(k + 1u, sat_i);
        let dv1 = relative_vel(k + 1u, sat_i);
        if (segment_flagged(dp0, dv0, dp1, dv1, dt, threshold)) {
            let closest = segment_closest(dp0, dv0, dp1, dv1, dt);
            if (closest.x * closest.x <= params.user_threshold_sq) {
                let slot = atomicAdd(&result_count, 1u);
                if (slot < params.max_results) {
                    results[slot] = CloseApproachRecord(sat_i, 0u, (f32(k) + closest.y) * dt, closest.x);
                }
            }
        }
        dp0 = dp1;
        dv0 = dv1;
    }
}
