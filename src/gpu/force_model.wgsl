// Force model of the batch Gauss-Jackson kernel, in native 64-bit floats: the central mass and
// normalized Pines spherical-harmonic gravity, Sun and Moon third-body terms, degree-2 solid
// tides, and cannonball radiation pressure with a conical Earth shadow. Double-single values
// (rotation, Sun and Moon positions, scalar constants) are widened to f64 where they are used.
// No f64 built-in transcendental is used: square roots go through f64_sqrt.

const FLAG_GRAVITY: u32 = 1u;
const FLAG_DRAG: u32 = 2u;
const FLAG_SRP: u32 = 4u;
const FLAG_SHADOW: u32 = 8u;
const FLAG_SUN_THIRD: u32 = 16u;
const FLAG_MOON_THIRD: u32 = 32u;
const FLAG_TIDES: u32 = 64u;
const FLAG_DRAG_NRLMSISE: u32 = 128u;

const PINES_SIZE: u32 = 40u;
const PINES_TESS_OFF: u32 = 70u;
const PINES_H_OFF: u32 = 2734u;

// Normalized coefficients, row-major by degree (row stride 37), and the recursion factors.
@group(0) @binding(7) var<storage, read> gravity_c: array<f64>;
@group(0) @binding(8) var<storage, read> gravity_s: array<f64>;
@group(0) @binding(9) var<storage, read> pines_norm: array<f64>;

struct TideDeltas {
    dc20: f64,
    dc21: f64,
    ds21: f64,
    dc22: f64,
    ds22: f64,
}

struct DSVec3 {
    x: ds,
    y: ds,
    z: ds,
}

fn f64_sqrt(x: f64) -> f64 {
    if (x <= 0.0) {
        return f64(0.0);
    }
    var y = f64(sqrt(f32(x)));
    y = 0.5 * (y + x / y);
    y = 0.5 * (y + x / y);
    return y;
}

fn ds_to_f64_v(v: ds) -> f64 { return f64(v.x) + f64(v.y); }

fn f64_to_ds_v(v: f64) -> ds {
    let hi = f32(v);
    return vec2<f32>(hi, f32(v - f64(hi)));
}

fn ds_vec3_to_f64(v: DSVec3) -> vec3<f64> {
    return vec3<f64>(ds_to_f64_v(v.x), ds_to_f64_v(v.y), ds_to_f64_v(v.z));
}

fn f64_to_ds_vec3(v: vec3<f64>) -> DSVec3 { return DSVec3(f64_to_ds_v(v.x), f64_to_ds_v(v.y), f64_to_ds_v(v.z)); }

fn ds_vec3_zero() -> DSVec3 { return DSVec3(DS_ZERO, DS_ZERO, DS_ZERO); }
fn ds_vec3_add(a: DSVec3, b: DSVec3) -> DSVec3 { return DSVec3(ds_add(a.x, b.x), ds_add(a.y, b.y), ds_add(a.z, b.z)); }
fn ds_vec3_sub(a: DSVec3, b: DSVec3) -> DSVec3 { return DSVec3(ds_sub(a.x, b.x), ds_sub(a.y, b.y), ds_sub(a.z, b.z)); }
fn ds_vec3_mul_ds(a: DSVec3, k: ds) -> DSVec3 { return DSVec3(ds_mul(a.x, k), ds_mul(a.y, k), ds_mul(a.z, k)); }
fn ds_vec3_mul_f32(a: DSVec3, k: f32) -> DSVec3 { return ds_vec3_mul_ds(a, vec2<f32>(k, 0.0)); }
fn ds_vec3_dot(a: DSVec3, b: DSVec3) -> ds {
    return ds_add(ds_add(ds_mul(a.x, b.x), ds_mul(a.y, b.y)), ds_mul(a.z, b.z));
}
fn ds_vec3_norm(a: DSVec3) -> ds { return ds_sqrt(ds_vec3_dot(a, a)); }
fn mat3_mul_ds_vec3(r: array<ds, 9>, v: DSVec3) -> DSVec3 {
    return DSVec3(ds_add(ds_add(ds_mul(r[0], v.x), ds_mul(r[1], v.y)), ds_mul(r[2], v.z)),
                  ds_add(ds_add(ds_mul(r[3], v.x), ds_mul(r[4], v.y)), ds_mul(r[5], v.z)),
                  ds_add(ds_add(ds_mul(r[6], v.x), ds_mul(r[7], v.y)), ds_mul(r[8], v.z)));
}
fn mat3_transpose_mul_ds_vec3(r: array<ds, 9>, v: DSVec3) -> DSVec3 {
    return DSVec3(ds_add(ds_add(ds_mul(r[0], v.x), ds_mul(r[3], v.y)), ds_mul(r[6], v.z)),
                  ds_add(ds_add(ds_mul(r[1], v.x), ds_mul(r[4], v.y)), ds_mul(r[7], v.z)),
                  ds_add(ds_add(ds_mul(r[2], v.x), ds_mul(r[5], v.y)), ds_mul(r[8], v.z)));
}

// Written out rather than looped: some drivers bound the loop iterations of an invocation.
fn ds_rot_to_f64(r: array<ds, 9>) -> array<f64, 9> {
    return array<f64, 9>(ds_to_f64_v(r[0]), ds_to_f64_v(r[1]), ds_to_f64_v(r[2]), ds_to_f64_v(r[3]),
                         ds_to_f64_v(r[4]), ds_to_f64_v(r[5]), ds_to_f64_v(r[6]), ds_to_f64_v(r[7]),
                         ds_to_f64_v(r[8]));
}

fn vec3_f64_zero() -> vec3<f64> { return vec3<f64>(f64(0.0), f64(0.0), f64(0.0)); }
fn vec3_f64_dot(a: vec3<f64>, b: vec3<f64>) -> f64 { return a.x * b.x + a.y * b.y + a.z * b.z; }
fn vec3_f64_norm(a: vec3<f64>) -> f64 { return f64_sqrt(vec3_f64_dot(a, a)); }

fn mat3_mul_f64_vec3(r: array<f64, 9>, v: vec3<f64>) -> vec3<f64> {
    return vec3<f64>(r[0] * v.x + r[1] * v.y + r[2] * v.z,
                     r[3] * v.x + r[4] * v.y + r[5] * v.z,
                     r[6] * v.x + r[7] * v.y + r[8] * v.z);
}

fn mat3_transpose_mul_f64_vec3(r: array<f64, 9>, v: vec3<f64>) -> vec3<f64> {
    return vec3<f64>(r[0] * v.x + r[3] * v.y + r[6] * v.z,
                     r[1] * v.x + r[4] * v.y + r[7] * v.z,
                     r[2] * v.x + r[5] * v.y + r[8] * v.z);
}

fn point_mass_accel(pos: vec3<f64>, mu: f64) -> vec3<f64> {
    let r2 = vec3_f64_dot(pos, pos);
    let r = f64_sqrt(r2);
    return pos * (-mu / (r * r2));
}

// The degree cap by geocentric distance; the processor force model uses the same bands.
fn adaptive_gravity_order(r_km: f32) -> u32 {
    if (r_km < 10000.0) { return 36u; }
    if (r_km < 15000.0) { return 30u; }
    if (r_km < 20000.0) { return 25u; }
    if (r_km < 30000.0) { return 15u; }
    if (r_km < 40000.0) { return 10u; }
    return 8u;
}

fn pines_zonal_alpha(n: u32) -> f64 { return pines_norm[2u * (n - 2u)]; }
fn pines_zonal_beta(n: u32) -> f64 { return pines_norm[2u * (n - 2u) + 1u]; }

fn pines_tess_gamma(n: u32, m: u32, degree: u32, buf_degree: u32) -> f64 {
    if (m >= degree || n < 2u) { return f64(0.0); }
    return pines_norm[PINES_TESS_OFF + 2u * (buf_degree * n + m)];
}

fn pines_tess_delta(n: u32, m: u32, degree: u32, buf_degree: u32) -> f64 {
    if (m >= degree || n < 2u) { return f64(0.0); }
    return pines_norm[PINES_TESS_OFF + 2u * (buf_degree * n + m) + 1u];
}

fn pines_h_factor(n: u32, m: u32, buf_degree: u32) -> f64 {
    return pines_norm[PINES_H_OFF + (buf_degree + 1u) * n + m];
}

// Gravity without the central term, in the body-fixed frame (km/s²).
fn pines_gravity_body_fixed(pos_bf: vec3<f64>, degree: u32, mu: f64, r_eq: f64, stride: u32) -> vec3<f64> {
    let buf_degree = stride - 1u;
    let p = pos_bf / r_eq;
    let r = f64_sqrt(vec3_f64_dot(p, p));
    if (r == 0.0) {
        return vec3_f64_zero();
    }
    let ri = 1.0 / r;
    let s = p.x * ri;
    let t = p.y * ri;
    let u = p.z * ri;
    let eps = u;
    let kappa = ri;
    var kappa_n = kappa;
    let mu2 = ri * ri * (mu / (r_eq * r_eq));

    var sum_h = f64(0.0);
    var sum_g = f64(0.0);
    var sum_j = f64(0.0);
    var sum_k = f64(0.0);
    // Function-scope arrays start zeroed.
    var ct: array<f64, 40>;
    var st: array<f64, 40>;
    var rows: array<f64, 120>;
    var pp = 0u;   // previous-but-one row
    var pr = 40u;  // previous row
    var cu = 80u;  // current row
    let sqrt3 = f64_sqrt(f64(3.0));
    rows[pp] = f64(1.0);
    rows[pr] = sqrt3 * eps;
    rows[pr + 1u] = sqrt3;
    ct[0] = f64(1.0);
    ct[1] = s;
    st[1] = t;

    for (var n = 2u; n <= degree; n = n + 1u) {
        kappa_n = kappa_n * kappa;
        let c0 = gravity_c[n * stride];
        rows[cu] = pines_zonal_alpha(n) * eps * rows[pr] - pines_zonal_beta(n) * rows[pp];
        rows[cu + 1u] = pines_tess_gamma(n, 0u, degree, buf_degree) * rows[pp + 1u] +
                        pines_tess_delta(n, 0u, degree, buf_degree) * rows[pr];
        rows[cu + 2u] = pines_tess_gamma(n, 1u, degree, buf_degree) * rows[pp + 2u] +
                        pines_tess_delta(n, 1u, degree, buf_degree) * rows[pr + 1u];
        var hn = pines_h_factor(n, 0u, buf_degree) * rows[cu + 1u] * c0;
        var gn = rows[cu] * f64(n + 1u) * c0;
        var jn = f64(0.0);
        var kn = f64(0.0);
        ct[n] = ct[1] * ct[n - 1u] - st[1] * st[n - 1u];
        st[n] = st[1] * ct[n - 1u] + ct[1] * st[n - 1u];
        let m_last = min(n, degree);
        for (var m = 1u; m <= m_last; m = m + 1u) {
            if (m < degree && m < n) {
                rows[cu + m + 1u] = pines_tess_gamma(n, m, degree, buf_degree) * rows[pp + m + 1u] +
                                    pines_tess_delta(n, m, degree, buf_degree) * rows[pr + m];
            } else {
                rows[cu + m + 1u] = f64(0.0);
            }
            let pnm = rows[cu + m];
            let pnm1 = rows[cu + m + 1u];
            let c = gravity_c[n * stride + m];
            let sn = gravity_s[n * stride + m];
            let b = ct[m] * c + st[m] * sn;
            let b1 = ct[m - 1u] * c + st[m - 1u] * sn;
            let a1 = st[m - 1u] * c - ct[m - 1u] * sn;
            hn = hn + pines_h_factor(n, m, buf_degree) * pnm1 * b;
            gn = gn + pnm * b * f64(n + m + 1u);
            jn = jn + pnm * f64(m) * b1;
            kn = kn - pnm * f64(m) * a1;
        }
        sum_j = sum_j + kappa_n * jn;
        sum_k = sum_k + kappa_n * kn;
        sum_h = sum_h + kappa_n * hn;
        sum_g = sum_g + kappa_n * gn;
        if (n < degree) {
            if (n + 2u < PINES_SIZE) {
                rows[cu + n + 2u] = f64(0.0);
            }
            let old_pp = pp;
            pp = pr;
            pr = cu;
            cu = old_pp;
        }
    }
    let lambda = sum_g + eps * sum_h;
    return vec3<f64>(-mu2 * (lambda * s - sum_j), -mu2 * (lambda * t - sum_k), -mu2 * (lambda * u - sum_h));
}

fn pines_gravity(pos_teme: vec3<f64>, rot_ds: array<ds, 9>, degree: u32, mu: f64, r_eq: f64, stride: u32)
    -> vec3<f64> {
    let rot = ds_rot_to_f64(rot_ds);
    let a = mat3_transpose_mul_f64_vec3(
        rot, pines_gravity_body_fixed(mat3_mul_f64_vec3(rot, pos_teme), degree, mu, r_eq, stride));
    return point_mass_accel(pos_teme, mu) + a;
}

// Battin's form of the third-body perturbation, in units of the Earth radius.
fn third_body_accel(pos_sat: vec3<f64>, body_pos: vec3<f64>, mu_body: f64, mu_earth: f64, r_eq: f64) -> vec3<f64> {
    let rh = pos_sat / r_eq;
    let sh = body_pos / r_eq;
    let d = sh - rh;
    let q = vec3_f64_dot(rh, rh - 2.0 * sh) / vec3_f64_dot(sh, sh);
    let f = q * (3.0 + 3.0 * q + q * q) / (1.0 + (1.0 + q) * f64_sqrt(1.0 + q));
    let dn = f64_sqrt(vec3_f64_dot(d, d));
    let a = (rh + f * sh) * (-(mu_body / mu_earth) / (dn * dn * dn));
    return a * (mu_earth / (r_eq * r_eq));
}

fn tide_zero() -> TideDeltas {
    return TideDeltas(f64(0.0), f64(0.0), f64(0.0), f64(0.0), f64(0.0));
}

fn tide_add(a: TideDeltas, b: TideDeltas) -> TideDeltas {
    return TideDeltas(a.dc20 + b.dc20, a.dc21 + b.dc21, a.ds21 + b.ds21, a.dc22 + b.dc22, a.ds22 + b.ds22);
}

// Latitude and longitude terms of the degree-2 normalised Legendre functions at `p`: sin φ, cos φ,
// cos²φ, the equatorial distance, cos λ, sin λ (λ = 0 on the polar axis), cos 2λ, sin 2λ and
// P̄20, P̄21, P̄22.
struct TideGeometry {
    sin_phi: f64,
    cos_phi: f64,
    cos2_phi: f64,
    rho_xy: f64,
    cos_l: f64,
    sin_l: f64,
    cos_2l: f64,
    sin_2l: f64,
    p20: f64,
    p21: f64,
    p22: f64,
}

fn tide_geometry(p: vec3<f64>, r: f64) -> TideGeometry {
    var g: TideGeometry;
    g.sin_phi = p.z / r;
    g.cos2_phi = max(1.0 - g.sin_phi * g.sin_phi, f64(0.0));
    g.cos_phi = f64_sqrt(g.cos2_phi);
    g.rho_xy = f64_sqrt(p.x * p.x + p.y * p.y);
    g.cos_l = f64(1.0);
    g.sin_l = f64(0.0);
    if (g.rho_xy > 0.0) {
        g.cos_l = p.x / g.rho_xy;
        g.sin_l = p.y / g.rho_xy;
    }
    g.cos_2l = g.cos_l * g.cos_l - g.sin_l * g.sin_l;
    g.sin_2l = 2.0 * g.sin_l * g.cos_l;
    let sqrt5 = f64_sqrt(f64(5.0));
    let sqrt15 = f64_sqrt(f64(15.0));
    g.p20 = 0.5 * sqrt5 * (3.0 * g.sin_phi * g.sin_phi - 1.0);
    g.p21 = sqrt15 * g.sin_phi * g.cos_phi;
    g.p22 = 0.5 * sqrt15 * g.cos2_phi;
    return g;
}

fn tide_step1_body_coefficients(b: vec3<f64>, mu_body: f64, mu_earth: f64, radius_earth: f64) -> TideDeltas {
    let rb = vec3_f64_norm(b);
    if (rb == 0.0) {
        return tide_zero();
    }
    let g = tide_geometry(b, rb);
    let ratio = radius_earth / rb;
    let sigma = (mu_body / mu_earth) * ratio * ratio * ratio;
    let k20 = f64(0.30190);
    let k21 = f64(0.29830);
    let k22 = f64(0.3010299956639812);
    return TideDeltas((k20 / 5.0) * sigma * g.p20, (k21 / 5.0) * sigma * g.p21 * g.cos_l,
                      (k21 / 5.0) * sigma * g.p21 * g.sin_l, (k22 / 5.0) * sigma * g.p22 * g.cos_2l,
                      (k22 / 5.0) * sigma * g.p22 * g.sin_2l);
}

fn tide_degree2_accel_itrf(p: vec3<f64>, mu_earth: f64, radius_earth: f64, d: TideDeltas) -> vec3<f64> {
    let r = vec3_f64_norm(p);
    if (r == 0.0) {
        return vec3_f64_zero();
    }
    let g = tide_geometry(p, r);
    let sqrt5 = f64_sqrt(f64(5.0));
    let sqrt15 = f64_sqrt(f64(15.0));
    let dp20 = 3.0 * sqrt5 * g.sin_phi * g.cos_phi;
    let dp21 = sqrt15 * (g.cos2_phi - g.sin_phi * g.sin_phi);
    let dp22 = -sqrt15 * g.sin_phi * g.cos_phi;
    let t0 = d.dc20;
    let t1 = d.dc21 * g.cos_l + d.ds21 * g.sin_l;
    let t1p = -d.dc21 * g.sin_l + d.ds21 * g.cos_l;
    let t2 = d.dc22 * g.cos_2l + d.ds22 * g.sin_2l;
    let t2p = 2.0 * (-d.dc22 * g.sin_2l + d.ds22 * g.cos_2l);
    let ratio = radius_earth / r;
    let pref = (mu_earth / r) * ratio * ratio;
    let du_dr = -3.0 * pref * (g.p20 * t0 + g.p21 * t1 + g.p22 * t2) / r;
    let du_dphi = pref * (dp20 * t0 + dp21 * t1 + dp22 * t2);
    let du_dl = pref * (g.p21 * t1p + g.p22 * t2p);
    var a = p * (du_dr / r);
    let rho_xy = g.rho_xy;
    if (rho_xy > 0.0) {
        a = a + vec3<f64>(-p.z * p.x / (r * rho_xy), -p.z * p.y / (r * rho_xy), rho_xy / r) * (du_dphi / r);
        a = a + vec3<f64>(-p.y, p.x, f64(0.0)) * (du_dl / (rho_xy * rho_xy));
    }
    return a;
}

fn solid_tide_accel(pos_teme: vec3<f64>, sun_teme: vec3<f64>, moon_teme: vec3<f64>, rot_ds: array<ds, 9>,
                    mu_earth: f64, radius_earth: f64, mu_sun: f64, mu_moon: f64) -> vec3<f64> {
    let rot = ds_rot_to_f64(rot_ds);
    var deltas = tide_zero();
    deltas = tide_add(deltas, tide_step1_body_coefficients(mat3_mul_f64_vec3(rot, sun_teme), mu_sun, mu_earth,
                                                           radius_earth));
    deltas = tide_add(deltas, tide_step1_body_coefficients(mat3_mul_f64_vec3(rot, moon_teme), mu_moon, mu_earth,
                                                           radius_earth));
    return mat3_transpose_mul_f64_vec3(
        rot, tide_degree2_accel_itrf(mat3_mul_f64_vec3(rot, pos_teme), mu_earth, radius_earth, deltas));
}

// Fraction of the solar disc seen from the satellite, with conical umbra and penumbra (f32).
fn shadow_function(pos_sat_f64: vec3<f64>, sun_pos_f64: vec3<f64>, earth_radius: f32, sun_radius: f32) -> f32 {
    let sat = vec3<f32>(f32(pos_sat_f64.x), f32(pos_sat_f64.y), f32(pos_sat_f64.z));
    let sun = vec3<f32>(f32(sun_pos_f64.x), f32(sun_pos_f64.y), f32(sun_pos_f64.z));
    if (length(sun) <= 1e-12) {
        return 1.0;
    }
    let to_sun = sun - sat;
    let to_earth = -sat;
    let d_e = length(to_earth);
    let d_s = length(to_sun);
    if (d_e <= earth_radius || d_s <= sun_radius) {
        return 0.0;
    }
    let theta = acos(clamp(dot(to_sun, to_earth) / (d_s * d_e), -1.0, 1.0));
    let rho_e = asin(earth_radius / d_e);
    let rho_s = asin(sun_radius / d_s);
    if (theta - rho_e + rho_s <= 1e-10) {
        return 0.0;
    }
    if (theta <= 1e-12) {
        return 1.0;
    }
    if (theta - rho_e - rho_s < -1e-10) {
        let a1 = (theta * theta + rho_s * rho_s - rho_e * rho_e) / (2.0 * theta * rho_s);
        let a2 = (theta * theta + rho_e * rho_e - rho_s * rho_s) / (2.0 * theta * rho_e);
        let area_s = rho_s * rho_s * (acos(clamp(a1, -1.0, 1.0)) - a1 * sqrt(max(1.0 - a1 * a1, 0.0)));
        let area_e = rho_e * rho_e * (acos(clamp(a2, -1.0, 1.0)) - a2 * sqrt(max(1.0 - a2 * a2, 0.0)));
        return clamp(1.0 - (area_s + area_e) / (3.14159265358979 * rho_s * rho_s), 0.0, 1.0);
    }
    return 1.0;
}

fn srp_accel(pos_sat: vec3<f64>, sun_pos: vec3<f64>, cr: f32, area_mass: f32, lighting: f32, srp_pressure: f64,
             au_km: f64) -> vec3<f64> {
    if (lighting <= 0.0) {
        return vec3_f64_zero();
    }
    let d = pos_sat - sun_pos;
    let dn = f64_sqrt(vec3_f64_dot(d, d));
    if (dn == 0.0) {
        return vec3_f64_zero();
    }
    let inv = 1.0 / dn;
    let q = au_km * inv;
    let k = (srp_pressure * (f64(cr) * f64(area_mass) * 1e-3 * f64(lighting))) * q * q * inv;
    return d * k;
}
