// The drag term of the fused Gauss-Jackson variant: NRLMSISE-00 in 32-bit floats (the fast model
// text spliced in before this piece, which also declares NrlmEpoch) evaluated at every force
// evaluation, at the satellite's height above the WGS 84 ellipsoid, geocentric latitude, longitude
// and local solar time; the drag itself stays in 64-bit floats: −½ ρ Cd (A/m) |v_rel| v_rel in the
// Earth-fixed frame, v_rel = v − ω × r.

@group(0) @binding(10) var<storage, read> nrlm_coeff: array<f32>;
@group(0) @binding(11) var<storage, read_write> nrlm_inline_barrier: atomic<u32>;

fn nrlm_drag_accel(pos: vec3<f64>, vel: vec3<f64>, rot_ds: array<ds, 9>, epoch: NrlmEpoch, cd: f32, area_mass: f32,
                   omega_earth: f32, r_eq: f64, epoch_index: u32, sat_index: u32) -> vec3<f64> {
    // A side effect that keeps drivers from inlining the whole model into every call site.
    atomicAdd(&nrlm_inline_barrier, 0u);
    let rot = ds_rot_to_f64(rot_ds);
    let r_ef = mat3_mul_f64_vec3(rot, pos);
    let r = vec3_f64_norm(r_ef);
    if (!(r > 0.0)) { return vec3_f64_zero(); }
    let flattening: f64 = 1.0 / 298.257223563;
    let e2 = flattening * (2.0 - flattening);
    let s = r_ef.z / r;
    let height = r - r_eq * f64_sqrt((1.0 - e2) / (1.0 - e2 * (1.0 - s * s)));
    if (height >= 1500.0) { return vec3_f64_zero(); }

    var input: NrlmInput;
    input.doy = epoch.doy;
    input.sec = epoch.sec;
    input.alt = f32(height);
    input.g_lat = asin(clamp(f32(s), -1.0, 1.0)) * 57.29577951308232;
    input.g_long = atan2(f32(r_ef.y), f32(r_ef.x)) * 57.29577951308232;
    var lst = input.sec / 3600.0 + input.g_long / 15.0;
    lst = lst - 24.0 * floor(lst / 24.0);
    input.lst = lst;
    input.f107a = epoch.f107a;
    input.f107 = epoch.f107;
    input.ap_a = epoch.ap_a;
    input.ap = epoch.ap_a[0];
    let rho = f64(nrlmsise_density_kg_m3(&input));
    if (!(rho > 0.0)) { return vec3_f64_zero(); }

    let v_ef = mat3_mul_f64_vec3(rot, vel);
    let w = f64(omega_earth);
    let v_rel = vec3<f64>(v_ef.x + w * r_ef.y, v_ef.y - w * r_ef.x, v_ef.z);
    let speed = vec3_f64_norm(v_rel);
    if (!(speed > 0.0)) { return vec3_f64_zero(); }
    let k = -0.5 * rho * f64(cd) * f64(area_mass) * 1000.0 * speed;
    return mat3_transpose_mul_f64_vec3(rot, v_rel * k);
}
