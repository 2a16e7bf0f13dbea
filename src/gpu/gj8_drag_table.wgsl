// The drag term of the density-table Gauss-Jackson variant: the density of each satellite at each
// force epoch is read from a table built beforehand along an earlier trajectory, and drag is
// −½ ρ Cd (A/m) |v_rel| v_rel in the Earth-fixed frame, v_rel = v − ω × r.

struct NrlmEpoch {
    doy: f32,
    sec: f32,
    f107a: f32,
    f107: f32,
    ap_a: array<f32, 7>,
}

@group(0) @binding(10) var<storage, read> gj8_density_table: array<f64>;

// Drag from a known density (kg/m³) at a TEME state; zero for a non-positive density or a state at
// rest with the atmosphere.
fn gj8_drag_from_density(pos: vec3<f64>, vel: vec3<f64>, rot_ds: array<ds, 9>, rho: f64, cd: f32, area_mass: f32,
                         omega_earth: f32) -> vec3<f64> {
    if (!(rho > 0.0)) { return vec3_f64_zero(); }
    let rot = ds_rot_to_f64(rot_ds);
    let r_ef = mat3_mul_f64_vec3(rot, pos);
    let v_ef = mat3_mul_f64_vec3(rot, vel);
    let w = f64(omega_earth);
    let v_rel = vec3<f64>(v_ef.x + w * r_ef.y, v_ef.y - w * r_ef.x, v_ef.z);
    let speed = vec3_f64_norm(v_rel);
    if (!(speed > 0.0)) { return vec3_f64_zero(); }
    let k = -0.5 * rho * f64(cd) * f64(area_mass) * 1000.0 * speed;
    return mat3_transpose_mul_f64_vec3(rot, v_rel * k);
}

fn nrlm_drag_accel(pos: vec3<f64>, vel: vec3<f64>, rot_ds: array<ds, 9>, epoch: NrlmEpoch, cd: f32, area_mass: f32,
                   omega_earth: f32, r_eq: f64, epoch_index: u32, sat_index: u32) -> vec3<f64> {
    let epochs = gj8_params.startup_epoch_count + gj8_params.total_n_steps - 9u;
    if (epochs == 0u || epoch_index >= epochs) { return vec3_f64_zero(); }
    let rho = gj8_density_table[sat_index * epochs + epoch_index];
    return gj8_drag_from_density(pos, vel, rot_ds, rho, cd, area_mass, omega_earth);
}
