// The drag term of the drag-free Gauss-Jackson variant: always zero.

struct NrlmEpoch {
    doy: f32,
    sec: f32,
    f107a: f32,
    f107: f32,
    ap_a: array<f32, 7>,
}

fn nrlm_drag_accel(pos: vec3<f64>, vel: vec3<f64>, rot_ds: array<ds, 9>, epoch: NrlmEpoch, cd: f32, area_mass: f32,
                   omega_earth: f32, r_eq: f64, epoch_index: u32, sat_index: u32) -> vec3<f64> {
    return vec3_f64_zero();
}
