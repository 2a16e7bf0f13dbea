// Every unordered pair of satellites, tile pair by tile pair: one invocation per pair of a tile
// pair (x: the 512 x 512 local pairs, y: the tile pairs of the dispatch). Prunes by radius range,
// scans the knot intervals and emits one record per interval whose closest approach lies within
// the threshold. Appended after screen_segment.wgsl.

struct ScreenParams {
    n_sats: u32,
    n_knots: u32,
    tile_size: u32,
    n_tiles: u32,
    user_threshold_sq: f32,
    max_results: u32,
    knot_step_seconds: f32,
    tile_pair_offset: u32,
}

struct CloseApproachRecord {
    sat_i: u32,
    sat_j: u32,
    tca_offset_seconds: f32,
    min_dist: f32,
}

@group(0) @binding(0) var<storage, read> knots: array<f32>;
@group(0) @binding(1) var<storage, read> radius_bounds: array<f32>;
@group(0) @binding(2) var<storage, read_write> results: array<CloseApproachRecord>;
@group(0) @binding(3) var<storage, read_write> result_count: atomic<u32>;
@group(0) @binding(4) var<uniform> params: ScreenParams;

const WORKGROUP_SIZE: u32 = 256u;

// First tile-pair index of row r of the upper triangle: r (2n - r + 1) / 2, halving the even
// factor first so the product never overflows before the division.
fn tile_row_start(r: u32, n_tiles: u32) -> u32 {
    let width = 2u * n_tiles - r + 1u;
    if ((r & 1u) == 0u) {
        return (r / 2u) * width;
    }
    return r * (width / 2u);
}

// (row, column) of a tile-pair index, by bisection on the row starts in integers only.
fn decode_tile_pair(index: u32, n_tiles: u32) -> vec2<u32> {
    var low = 0u;
    var high = n_tiles;
    while (low + 1u < high) {
        let mid = low + (high - low) / 2u;
        if (tile_row_start(mid, n_tiles) <= index) {
            low = mid;
        } else {
            high = mid;
        }
    }
    return vec2<u32>(low, low + index - tile_row_start(low, n_tiles));
}

fn knot_pos(k: u32, s: u32) -> vec3<f32> {
    let base = (k * params.n_sats + s) * 6u;
    return vec3<f32>(knots[base], knots[base + 1u], knots[base + 2u]);
}

fn knot_vel(k: u32, s: u32) -> vec3<f32> {
    let base = (k * params.n_sats + s) * 6u + 3u;
    return vec3<f32>(knots[base], knots[base + 1u], knots[base + 2u]);
}

fn emit_if_close(sat_i: u32, sat_j: u32, k: u32, closest: vec2<f32>) {
    if (closest.x * closest.x > params.user_threshold_sq) {
        return;
    }
    let slot = atomicAdd(&result_count, 1u);
    if (slot < params.max_results) {
        results[slot] = CloseApproachRecord(sat_i, sat_j, (f32(k) + closest.y) * params.knot_step_seconds, closest.x);
    }
}

@compute @workgroup_size(256)
fn conjunction_screen(@builtin(global_invocation_id) gid: vec3<u32>) {
    let n_tiles = params.n_tiles;
    let tile_pair = gid.y + params.tile_pair_offset;
    if (tile_pair >= tile_row_start(n_tiles, n_tiles)) {
        return;
    }
    let tiles = decode_tile_pair(tile_pair, n_tiles);
    let local_i = gid.x / params.tile_size;
    let local_j = gid.x % params.tile_size;
    if (tiles.x == tiles.y && local_i >= local_j) {
        return;
    }
    let sat_i = tiles.x * params.tile_size + local_i;
    let sat_j = tiles.y * params.tile_size + local_j;
    if (sat_i >= params.n_sats || sat_j >= params.n_sats) {
        return;
    }
    let threshold = sqrt(params.user_threshold_sq);
    if (radius_bounds[2u * sat_i] > radius_bounds[2u * sat_j + 1u] + threshold ||
        radius_bounds[2u * sat_j] > radius_bounds[2u * sat_i + 1u] + threshold) {
        return;
    }
    let dt = params.knot_step_seconds;
    var dp0 = knot_pos(0u, sat_i) - knot_pos(0u, sat_j);
    var dv0 = knot_vel(0u, sat_i) - knot_vel(0u, sat_j);
    for (var k = 0u; k + 1u < params.n_knots; k = k + 1u) {
        let dp1 = knot_pos(k + 1u, sat_i) - knot_pos(k + 1u, sat_j);
        let dv1 = knot_vel(k + 1u, sat_i) - knot_vel(k + 1u, sat_j);
        if (segment_flagged(dp0, dv0, dp1, dv1, dt, threshold)) {
            emit_if_close(sat_i, sat_j, k, segment_closest(dp0, dv0, dp1, dv1, dt));
        }
        dp0 = dp1;
        dv0 = dv1;
    }
}
