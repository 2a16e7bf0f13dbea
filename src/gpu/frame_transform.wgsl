// Rotates the TEME states of an SGP4 output buffer, in place, into another frame: one rotation per
// epoch from a table of double-single pairs (row-major matrix, then the Earth-rate vector). For the
// Earth-fixed frames the velocity first loses ω × r. Failed work items (NaN) stay as they are.
// The library ds_math.wgsl is prepended to this text.

struct FrameTransformParams {
    n_sats: u32,
    n_epochs: u32,
    needs_velocity_correction: u32,
    dispatch_width: u32,
}

@group(0) @binding(0) var<storage, read_write> output: array<vec2<f32>>;
@group(0) @binding(1) var<storage, read> rotation_matrices: array<vec2<f32>>;
@group(0) @binding(2) var<uniform> ft_params: FrameTransformParams;

const FT_WORKGROUP_SIZE: u32 = 256u;

fn read_matrix_element(epoch: u32, row: u32, column: u32) -> ds {
    return rotation_matrices[epoch * 12u + row * 3u + column];
}

fn read_omega(epoch: u32) -> array<ds, 3> {
    return array<ds, 3>(rotation_matrices[epoch * 12u + 9u], rotation_matrices[epoch * 12u + 10u],
                        rotation_matrices[epoch * 12u + 11u]);
}

fn mat3_mul_vec3(epoch: u32, v: array<ds, 3>) -> array<ds, 3> {
    var r: array<ds, 3>;
    for (var row = 0u; row < 3u; row = row + 1u) {
        r[row] = ds_add(ds_add(ds_mul(read_matrix_element(epoch, row, 0u), v[0]),
                               ds_mul(read_matrix_element(epoch, row, 1u), v[1])),
                        ds_mul(read_matrix_element(epoch, row, 2u), v[2]));
    }
    return r;
}

fn is_nan_bits(x: f32) -> bool {
    let bits = bitcast<u32>(x);
    return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0u;
}

@compute @workgroup_size(256)
fn frame_transform(@builtin(global_invocation_id) gid: vec3<u32>, @builtin(local_invocation_index) local_index: u32) {
    ds_set_thread_id(local_index);
    let global_index = gid.y * ft_params.dispatch_width + gid.x;
    if (global_index >= ft_params.n_sats * ft_params.n_epochs) {
        return;
    }
    let epoch = global_index / ft_params.n_sats;
    let base = global_index * 6u;
    let p = array<ds, 3>(output[base + 0u], output[base + 1u], output[base + 2u]);
    var v = array<ds, 3>(output[base + 3u], output[base + 4u], output[base + 5u]);
    if (is_nan_bits(p[0].x)) {
        return;
    }
    let p_out = mat3_mul_vec3(epoch, p);
    if (ft_params.needs_velocity_correction == 1u) {
        let w = read_omega(epoch);
        let cx = ds_sub(ds_mul(w[1], p[2]), ds_mul(w[2], p[1]));
        let cy = ds_sub(ds_mul(w[2], p[0]), ds_mul(w[0], p[2]));
        let cz = ds_sub(ds_mul(w[0], p[1]), ds_mul(w[1], p[0]));
        v = array<ds, 3>(ds_sub(v[0], cx), ds_sub(v[1], cy), ds_sub(v[2], cz));
    }
    let v_out = mat3_mul_vec3(epoch, v);
    for (var k = 0u; k < 3u; k = k + 1u) {
        output[base + k] = p_out[k];
        output[base + 3u + k] = v_out[k];
    }
}
