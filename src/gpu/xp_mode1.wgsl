// SGP4-XP in native 64-bit floats: the mean-element rates (zonal gravity, tesseral resonance,
// drag, lunar-solar, radiation pressure) and the third-order Runge-Kutta step of the integrator,
// ported from the CPU theory routine for routine. WGSL has no 64-bit transcendental functions, so
// the math library below stands in for them (series and Newton steps from 32-bit starting values).
// The including shader declares the drag density table `drag_dentbl` (30 columns of 112 values,
// column-major) and `tesseral_values`, the resonance tables of all satellites one after the other
// (each satellite reads its own slice).

alias F6 = array<f64, 6>;
alias F7 = array<f64, 7>;
alias F10 = array<f64, 10>;
alias F13 = array<f64, 13>;
alias F14 = array<f64, 14>;

struct XPSatMode1Params {
    ls_mode: u32,
    include_drag: u32,
    include_tesral: u32,
    include_rp: u32,
    resonance_type: i32,
    tesseral_offset: u32,
    tesseral_len: u32,
    _pad2: u32,
    epoch_ds50: f64,
    drag_coeff: f64,
    rp_coeff: f64,
    initial_step: f64,
    tesral_epoch_phase: f64,
}

struct DerivOut { dyn6: F6, code: i32, }
struct DragOut { dyn6: F6, code: i32, }
struct StepOut { eqnx: F6, code: i32, }

const TAU: f64 = 6.283185307179586;
const PI: f64 = 3.141592653589793;
const HALF_PI: f64 = 1.5707963267948966;
const DEG_TO_RAD: f64 = 0.017453292519943295;
const ARCSEC_TO_RAD: f64 = 4.848136811095359e-6;
const EGM96_XKE: f64 = 0.07436685995417885;
const EGM96_RE: f64 = 6378.1363;
const EGM96_J2: f64 = 0.00108262668355315;
const EGM96_F: f64 = 0.003352819752990295;
const XP_EARTH_RATE_RAD_PER_MIN: f64 = 0.0043752690880113;
const XP_FOUR_PI: f64 = 12.566370614359172;
const XP_TINY: f64 = 2.2250738585072014e-308;

// ---- math library ----

fn xp_trunc(x: f64) -> f64 { return f64(i32(x)); }

fn xp_floor(x: f64) -> f64 {
    let i = f64(i32(x));
    if (i > x) { return i - 1.0; }
    return i;
}

fn xp_pow2_int(k: i32) -> f64 {
    var e = abs(k);
    var base: f64 = 2.0;
    var r: f64 = 1.0;
    for (var it = 0; it < 12 && e > 0; it++) {
        if ((e & 1) != 0) { r = r * base; }
        e = e >> 1u;
        if (e > 0) { base = base * base; }
    }
    if (k < 0) { return 1.0 / r; }
    return r;
}

fn xp_sqrt(x: f64) -> f64 {
    if (!(x > 0.0)) { return 0.0; }
    var y = f64(sqrt(f32(x)));
    if (!(y > 0.0) || y > 1.0e300) {
        // Outside the 32-bit range: start from a power of two of the right size.
        y = select(f64(1.0e-20), f64(1.0e20), x > 1.0);
        for (var it = 0; it < 60; it++) { y = 0.5 * (y + x / y); }
        return y;
    }
    y = 0.5 * (y + x / y);
    y = 0.5 * (y + x / y);
    return y;
}

fn xp_exp(x: f64) -> f64 {
    if (x > 709.0) { return 1.7976931348623157e308; }
    if (x < -745.0) { return 0.0; }
    let k = xp_floor(x * 1.4426950408889634 + 0.5);
    let r = (x - k * 0.6931471805599453) - k * 2.3190468138462996e-17;
    var p: f64 = 1.0 / 6227020800.0;
    p = p * r + 1.0 / 479001600.0;
    p = p * r + 1.0 / 39916800.0;
    p = p * r + 1.0 / 3628800.0;
    p = p * r + 1.0 / 362880.0;
    p = p * r + 1.0 / 40320.0;
    p = p * r + 1.0 / 5040.0;
    p = p * r + 1.0 / 720.0;
    p = p * r + 1.0 / 120.0;
    p = p * r + 1.0 / 24.0;
    p = p * r + 1.0 / 6.0;
    p = p * r + 0.5;
    p = p * r + 1.0;
    p = p * r + 1.0;
    return p * xp_pow2_int(i32(k));
}

fn xp_log(x: f64) -> f64 {
    if (!(x > 0.0)) { return -1.7976931348623157e308; }
    var y = f64(log(f32(x)));
    y = y + x / xp_exp(y) - 1.0;
    y = y + x / xp_exp(y) - 1.0;
    y = y + x / xp_exp(y) - 1.0;
    return y;
}

fn xp_pow(x: f64, y: f64) -> f64 {
    if (!(x > 0.0)) { return 0.0; }
    return xp_exp(y * xp_log(x));
}

fn xp_pow_two_thirds(x: f64) -> f64 {
    if (!(x > 0.0)) { return 0.0; }
    var y = f64(pow(f32(x), 0.6666667));
    y = (2.0 * y + x * x / (y * y)) / 3.0;
    y = (2.0 * y + x * x / (y * y)) / 3.0;
    y = (2.0 * y + x * x / (y * y)) / 3.0;
    return y;
}

fn xp_sin_kernel(r: f64) -> f64 {
    let z = r * r;
    var p: f64 = 1.0 / 51090942171709440000.0;
    p = p * z - 1.0 / 121645100408832000.0;
    p = p * z + 1.0 / 355687428096000.0;
    p = p * z - 1.0 / 1307674368000.0;
    p = p * z + 1.0 / 6227020800.0;
    p = p * z - 1.0 / 39916800.0;
    p = p * z + 1.0 / 362880.0;
    p = p * z - 1.0 / 5040.0;
    p = p * z + 1.0 / 120.0;
    p = p * z - 1.0 / 6.0;
    return r + r * z * p;
}

fn xp_cos_kernel(r: f64) -> f64 {
    let z = r * r;
    var p: f64 = 1.0 / 2432902008176640000.0;
    p = p * z - 1.0 / 6402373705728000.0;
    p = p * z + 1.0 / 20922789888000.0;
    p = p * z - 1.0 / 87178291200.0;
    p = p * z + 1.0 / 479001600.0;
    p = p * z - 1.0 / 3628800.0;
    p = p * z + 1.0 / 40320.0;
    p = p * z - 1.0 / 720.0;
    p = p * z + 1.0 / 24.0;
    p = p * z - 0.5;
    return 1.0 + z * p;
}

// (cos x, sin x).
fn cexp_i(x: f64) -> vec2<f64> {
    let k = xp_floor(x * 0.6366197723675814 + 0.5);
    let r = (x - k * 1.5707963267948966) - k * 6.123233995736766e-17;
    let s = xp_sin_kernel(r);
    let c = xp_cos_kernel(r);
    let q = i32(k) & 3;
    if (q == 0) { return vec2<f64>(c, s); }
    if (q == 1) { return vec2<f64>(-s, c); }
    if (q == 2) { return vec2<f64>(-c, -s); }
    return vec2<f64>(s, -c);
}

fn xp_sin(x: f64) -> f64 { return cexp_i(x).y; }
fn xp_cos(x: f64) -> f64 { return cexp_i(x).x; }

fn xp_atan_reduced(q: f64) -> f64 {
    let z = q * q;
    var p: f64 = -1.0 / 39.0;
    for (var j = 18; j >= 0; j--) {
        let term = 1.0 / f64(2 * j + 1);
        p = p * z + select(term, -term, (j & 1) == 1);
    }
    return q * p;
}

fn xp_atan(z: f64) -> f64 {
    let az = abs(z);
    var a: f64;
    if (az > 1.0) {
        let w = 1.0 / az;
        let q = w / (1.0 + xp_sqrt(1.0 + w * w));
        a = HALF_PI - 2.0 * xp_atan_reduced(q);
    } else {
        let q = az / (1.0 + xp_sqrt(1.0 + az * az));
        a = 2.0 * xp_atan_reduced(q);
    }
    if (z < 0.0) { return -a; }
    return a;
}

fn xp_atan2(y: f64, x: f64) -> f64 {
    if (x > 0.0) { return xp_atan(y / x); }
    if (x < 0.0) {
        if (y >= 0.0) { return xp_atan(y / x) + PI; }
        return xp_atan(y / x) - PI;
    }
    if (y > 0.0) { return HALF_PI; }
    if (y < 0.0) { return -HALF_PI; }
    return 0.0;
}

fn xp_actan(y: f64, x: f64) -> f64 {
    let a = xp_atan2(y, x);
    if (a < 0.0) { return a + TAU; }
    return a;
}

fn xp_asin(x: f64) -> f64 {
    let c = clamp(x, -1.0, 1.0);
    return xp_atan2(c, xp_sqrt(max(0.0, 1.0 - c * c)));
}

fn xp_acos(x: f64) -> f64 {
    let c = clamp(x, -1.0, 1.0);
    return xp_atan2(xp_sqrt(max(0.0, 1.0 - c * c)), c);
}

fn xp_cubert(x: f64) -> f64 {
    if (x == 0.0) { return 0.0; }
    let ax = abs(x);
    var y = f64(pow(f32(ax), 0.33333334));
    y = (2.0 * y + ax / (y * y)) / 3.0;
    y = (2.0 * y + ax / (y * y)) / 3.0;
    if (x < 0.0) { return -y; }
    return y;
}

// [0, 2π), as the CPU's remainder by 2π followed by the negative fix.
fn mod2pi(x: f64) -> f64 {
    var a = x;
    if (abs(a) >= TAU) { a = a - xp_trunc(a / TAU) * TAU; }
    if (!(a >= 0.0)) { a = a + TAU; }
    return a;
}

fn is_tiny(x: f64) -> bool { return abs(x) < XP_TINY; }

fn dot3(a: vec3<f64>, b: vec3<f64>) -> f64 { return a.x * b.x + a.y * b.y + a.z * b.z; }
fn cross3(a: vec3<f64>, b: vec3<f64>) -> vec3<f64> {
    return vec3<f64>(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// ---- element conversion ----

// Mean equinoctial elements (n, χ, ψ, a_f, a_g, L) → (a, e, i, M, Ω, ω), angles not reduced.
fn eqnx2kep_dyn(y: F6) -> F6 {
    var k: F6;
    let ratio = EGM96_XKE / y[0];
    k[0] = xp_cubert(ratio * ratio);
    k[1] = xp_sqrt(y[3] * y[3] + y[4] * y[4]);
    k[2] = 2.0 * xp_atan(xp_sqrt(y[1] * y[1] + y[2] * y[2]));
    var node: f64 = 0.0;
    if (!(is_tiny(y[1]) && is_tiny(y[2]))) { node = xp_atan2(y[1], y[2]); }
    var varpi: f64 = 0.0;
    if (!(is_tiny(y[4]) && is_tiny(y[3]))) { varpi = xp_atan2(y[4], y[3]); }
    k[3] = y[5] - varpi;
    k[4] = node;
    k[5] = varpi - node;
    return k;
}

fn wrapped_kep(y: F6) -> F6 {
    var k = eqnx2kep_dyn(y);
    k[3] = mod2pi(k[3]);
    k[4] = mod2pi(k[4]);
    k[5] = mod2pi(k[5]);
    return k;
}

// Eccentric anomaly: Halley iterations (Newton where Halley's denominator vanishes).
fn xp_solve_kepler(e: f64, m: f64) -> f64 {
    var E = m;
    for (var it = 0; it < 20; it++) {
        let cs = cexp_i(E);
        let f = E - e * cs.y - m;
        let fp = 1.0 - e * cs.x;
        let d = 2.0 * fp * fp - f * e * cs.y;
        var delta: f64;
        if (abs(d) > 1.0e-30) { delta = 2.0 * f * fp / d; } else { delta = f / fp; }
        E = E - delta;
        if (abs(delta) < 1.0e-14) { break; }
    }
    return E;
}

// ---- Sun and Moon ----

fn ang_add(a: vec2<f64>, b: vec2<f64>) -> vec2<f64> { return vec2<f64>(a.x * b.x - a.y * b.y, a.y * b.x + a.x * b.y); }
fn ang_sub(a: vec2<f64>, b: vec2<f64>) -> vec2<f64> { return vec2<f64>(a.x * b.x + a.y * b.y, a.y * b.x - a.x * b.y); }

// The Sun and Moon record at t days since 1950 January 0.0.
fn getlsdata(t: f64) -> F14 {
    let T = (t - 18263.5) / 36525.0;
    let T2 = T * T;
    let T3 = T2 * T;
    let m_sun = mod2pi((357.52772333333 + 35999.05034 * T - 0.00016027777777777733 * T2 - 3.3333333333333244e-6 * T3) * DEG_TO_RAD);
    let eps = mod2pi((23.4392635861111 - 0.013025380555555521 * T - 1.305555555555552e-7 * T2 + 5.027777777777764e-7 * T3) * DEG_TO_RAD);
    let perigee = mod2pi((282.938346111111 + 1.719457222222222 * T + 0.0004627777777777765 * T2 + 3.3333333333333244e-6 * T3) * DEG_TO_RAD);
    let l_moon = mod2pi((485866.733 + 1717915922.633 * T + 31.31 * T2 + 0.064 * T3) * ARCSEC_TO_RAD);
    let lon_moon = mod2pi((785939.157 + 1732564372.598 * T - 5.802 * T2 + 0.019 * T3) * ARCSEC_TO_RAD);
    let f_moon = mod2pi((335778.877 + 1739527263.137 * T - 13.257 * T2 + 0.011 * T3) * ARCSEC_TO_RAD);
    let d_moon = mod2pi((1072261.307 + 1602961601.328 * T - 6.891 * T2 + 0.019 * T3) * ARCSEC_TO_RAD);
    var out: F14;
    for (var j = 0; j < 14; j++) { out[j] = 0.0; }
    let e = 0.01670832 - 4.2229e-5 * T - 1.26e-7 * T2;
    let e2 = e * e;
    let e3 = e2 * e;
    let e4 = e3 * e;
    let e5 = e4 * e;
    let m1 = cexp_i(m_sun);
    var sm: array<f64, 6>;
    var cm: array<f64, 6>;
    sm[0] = 0.0;
    cm[0] = 1.0;
    sm[1] = m1.y;
    cm[1] = m1.x;
    for (var k = 1; k < 5; k++) {
        sm[k + 1] = 2.0 * m1.x * sm[k] - sm[k - 1];
        cm[k + 1] = 2.0 * m1.x * cm[k] - cm[k - 1];
    }
    let lambda = m_sun + perigee + (2.0 * e - e3 / 4.0 + 5.0 * e5 / 96.0) * sm[1] +
                 (5.0 * e2 / 4.0 - 11.0 * e4 / 24.0) * sm[2] + (13.0 * e3 / 12.0 - 43.0 * e5 / 64.0) * sm[3] +
                 (103.0 * e4 / 96.0) * sm[4] + (1097.0 * e5 / 960.0) * sm[5];
    let r_au = 1.0 - e * cm[1] + (e2 / 2.0) * (1.0 - cm[2]) + (3.0 * e3 / 8.0) * (cm[1] - cm[3]) +
               (e4 / 3.0) * (cm[2] - cm[4]) + (5.0 * e5 / 384.0) * (27.0 * cm[3] - 2.0 * cm[1] - 25.0 * cm[5]);
    let ep = cexp_i(eps);
    let ce = ep.x;
    let se = ep.y;
    let lp = cexp_i(lambda);
    out[5] = lp.x;
    out[6] = ce * lp.y;
    out[7] = se * lp.y;
    out[8] = r_au * 149597870.0 / EGM96_RE;
    out[9] = r_au * r_au;
    out[10] = lambda;
    out[11] = eps;
    let l1 = cexp_i(l_moon);
    let d1 = cexp_i(d_moon);
    let f1 = cexp_i(f_moon);
    let l2 = ang_add(l1, l1);
    let l3 = ang_add(l2, l1);
    let d2 = ang_add(d1, d1);
    let d4 = ang_add(d2, d2);
    let f2 = ang_add(f1, f1);
    let l_2d = ang_sub(l1, d2);
    let l_p2d = ang_add(l1, d2);
    let l2_2d = ang_sub(l2, d2);
    let m_2d = ang_sub(m1, d2);
    let lm_2d = ang_sub(ang_add(l1, m1), d2);
    let l_m = ang_sub(l1, m1);
    let lpm = ang_add(l1, m1);
    let dlon = 22639.5 * l1.y - 4586.465 * l_2d.y + 2369.912 * d2.y + 769.016 * l2.y + 191.953 * l_p2d.y -
               668.146 * m1.y - 411.608 * f2.y - 211.656 * l2_2d.y - 205.962 * lm_2d.y - 165.145 * m_2d.y +
               147.687 * l_m.y - 125.154 * d1.y - 109.673 * lpm.y;
    let lam_moon = lon_moon + dlon * ARCSEC_TO_RAD;
    let du = 22609.07 * l1.y - 4578.13 * l_2d.y + 2373.36 * d2.y + 767.96 * l2.y + 192.72 * l_p2d.y -
             182.36 * lm_2d.y - 165.06 * m_2d.y - 152.53 * l2_2d.y - 138.76 * (-l_m.y) - 126.98 * m1.y -
             115.18 * lpm.y - 112.79 * d1.y;
    let u = f_moon + du * ARCSEC_TO_RAD;
    let kk = 1.00000271 - 1.39978e-4 * (0.53858 * xp_cos(3.040944319 - 9.253193406 * T) +
                                        3.33179 * xp_cos(4.523601504 - 9.242202921 * T) +
                                        0.064043 * xp_cos(3.295762417 - 9.246503573 * T));
    let u1 = cexp_i(u);
    let u2 = ang_add(u1, u1);
    let u3 = ang_add(u2, u1);
    let u5 = ang_add(u3, u2);
    let f_2d = ang_sub(f1, d2);
    let k3 = kk * kk * kk;
    let beta = 0.089785955 * kk * u1.y - 3.02572e-5 * k3 * u3.y + 1.94e-8 * k3 * kk * kk * u5.y - 0.00255045 * f_2d.y;
    let parallax =
        3422.7 + 186.5398 * l1.x + 34.3117 * l_2d.x + 28.2333 * d2.x + 10.1657 * l2.x + 3.0861 * l_p2d.x +
        1.9178 * m_2d.x + 1.4437 * lm_2d.x + 1.1528 * l_m.x - 0.9781 * d1.x - 0.949 * lpm.x -
        0.7136 * ang_sub(f2, l1).x + 0.6215 * l3.x + 0.6008 * ang_sub(l1, d4).x + 0.3722 * ang_sub(l2, d4).x -
        0.3039 * l2_2d.x - 0.3 * ang_add(m1, d2).x + 0.2833 * ang_add(l2, d2).x + 0.2607 * d4.x +
        0.2302 * ang_add(l_m, d2).x - 0.2257 * ang_sub(l_m, d2).x + 0.1494 * ang_add(m1, d1).x +
        0.1268 * ang_sub(l2, m1).x - 0.1187 * ang_sub(l3, d2).x - 0.1093 * ang_add(l1, d1).x -
        0.1052 * ang_sub(f2, d2).x - 0.1038 * ang_add(l2, m1).x - 0.3997 * m1.x;
    let sp = xp_sin(parallax * ARCSEC_TO_RAD);
    let bcs = cexp_i(beta);
    let lcs = cexp_i(lam_moon);
    let x = bcs.x * lcs.x / sp;
    let y = (ce * bcs.x * lcs.y - se * bcs.y) / sp;
    let z = (se * bcs.x * lcs.y + ce * bcs.y) / sp;
    let d = xp_sqrt(x * x + y * y + z * z);
    out[1] = x / d;
    out[2] = y / d;
    out[3] = z / d;
    out[4] = d;
    return out;
}

// ---- zonal gravity ----

fn gdotz(kep: F6, n: f64) -> F6 {
    let a = kep[0];
    let e = kep[1];
    let ics = cexp_i(kep[2]);
    let s = ics.y;
    let c = ics.x;
    let s2 = s * s;
    let s4 = s2 * s2;
    let c2 = c * c;
    let e2 = e * e;
    let e3 = e2 * e;
    let e4 = e2 * e2;
    let b2 = 1.0 - e2;
    let b = xp_sqrt(b2);
    let p = a * b2;
    let p2 = p * p;
    let p4 = p2 * p2;
    let k2 = n * 0.00108262668355315 / p2;
    let k22 = n * 1.1720805359412924e-6 / p4;
    let k3 = n * -2.53265648533224e-6 / (p2 * p);
    let k4 = n * -1.619621591367e-6 / p4;
    let k5 = n * -2.27296082868698e-7 / (p4 * p);
    let wcs = cexp_i(kep[5]);
    let sw = wcs.y;
    let cw = wcs.x;
    let s2w = 2.0 * sw * cw;
    let c2w = cw * cw - sw * sw;
    let s3w = sw * (3.0 - 4.0 * sw * sw);
    let c3w = cw * (4.0 * cw * cw - 3.0);
    let c4w = 2.0 * c2w * c2w - 1.0;
    let s2i = 2.0 * s * c;
    let d5 = -(105.0 / 256.0) * k5 * (1.0 - 10.0 * c2 + 9.0 * c2 * c2);
    let e5 = (15.0 / 128.0) * k5 * (1.0 - 14.0 * c2 + 21.0 * c2 * c2);
    let f = 4.0 + 3.0 * e2;
    let t3 = 0.375 * k3;
    let l4 = (15.0 / 32.0) * k4;
    let m4 = (15.0 / 64.0) * k4;
    let u22 = 1.5 * k22;
    let node = -1.5 * k2 * c -
               u22 * c * ((e2 / 8.0) * (7.0 - 15.0 * s2) * c2w + (e2 / 4.0) * (1.0 + 1.25 * s2) + 1.5 * b + 2.25 -
                          s2 * (2.25 * b + 2.5)) +
               (15.0 / 16.0) * k4 * c * ((4.0 - 7.0 * s2) * (1.0 + 1.5 * e2) - e2 * (3.0 - 7.0 * s2) * c2w);
    let perigee =
        0.75 * k2 * (4.0 - 5.0 * s2) +
        (3.0 / 16.0) * k22 *
            (48.0 - 103.0 * s2 + 53.75 * s4 + e2 * (7.0 - 4.5 * s2 - 5.625 * s4) +
             6.0 * b * (4.0 - 5.0 * s2) * (1.0 - 1.5 * s2) -
             0.25 * c2w * (2.0 * s2 * (14.0 - 15.0 * s2) - e2 * (28.0 - 158.0 * s2 + 135.0 * s4))) -
        l4 * (16.0 - 62.0 * s2 + 49.0 * s4 + 0.75 * e2 * (24.0 - 84.0 * s2 + 63.0 * s4) +
              c2w * (s2 * (6.0 - 7.0 * s2) - 0.5 * e2 * (12.0 - 70.0 * s2 + 63.0 * s4)));
    let c5 = (35.0 / 64.0) * k5 * e3 * c * s2 * (5.0 - 9.0 * c2) * s3w - e5 * f * e * c * sw -
             (15.0 / 32.0) * k5 * f * e * c * s2 * (7.0 - 21.0 * c2) * sw - (1.0 / 3.0) * d5 * e3 * c * s3w;
    let pp = (41.0 * e + 18.0 * e3) * s * e5 * sw;
    let qq = (2.0 * e2 + 1.0) * e * s * d5 * s3w;
    let rr = 4.0 * s * e5 * sw;
    let ss = 1.0 + c;
    let w5 = 5.0 * c2 + 5.0 * c + 4.0;
    let wm =
        t3 * sw *
            (2.0 * e * s * (13.0 - 15.0 * s2) + c * s * e * w5 / ss +
             s * e * (1.0 / (1.0 + b) + 4.0 * b) * (4.0 - 5.0 * s2) - 15.0 * s * c * e) -
        (45.0 / 128.0) * k4 * e2 * b * (8.0 - 40.0 * s2 + 35.0 * s4) +
        m4 * b * s2 * c2w * (2.0 - 5.0 * e2) * (6.0 - 7.0 * s2) + 1.5 * k2 * b * (1.0 - 1.5 * s2) +
        u22 * ((1.0 - 1.5 * s2) * (1.0 - 1.5 * s2) * b2 +
               b * (1.25 * (1.0 - 2.5 * s2 + 1.625 * s4) + 0.625 * e2 * (1.0 - s2 - 0.625 * s4) +
                    (1.0 / 16.0) * s2 * c2w * (1.0 - 2.5 * e2) * (14.0 - 15.0 * s2))) +
        0.375 * (k22 / b) *
            ((27.0 / 128.0) * e4 * s4 * c4w + 0.125 * c2w * s2 * e2 * (70.0 - 123.0 * s2 + e2 * (56.0 - 66.0 * s2)) +
             3.0 * (e2 * (1.5 - 5.0 * s2 + 7.3125 * s4) + 3.0 - 7.5 * s2 + 5.875 * s4 -
                    (e4 / 8.0) * (1.0 + 5.0 * s2 - 12.625 * s4))) +
        perigee + node;
    var r: F6;
    r[0] = 0.0;
    r[1] = b2 * (e2 * d5 * s * c3w + e5 * f * s * cw - (3.0 / 32.0) * k22 * e * s2 * (14.0 - 15.0 * s2) * s2w -
                 t3 * s * (4.0 - 5.0 * s2) * cw - l4 * e * s2 * (6.0 - 7.0 * s2) * s2w);
    r[2] = e2 * m4 * (6.0 - 7.0 * s2) * s2i * s2w + (3.0 / 64.0) * k22 * e2 * s2i * (14.0 - 15.0 * s2) * s2w +
           t3 * e * c * (4.0 - 5.0 * s2) * cw - e5 * f * e * c * cw - d5 * e3 * c * c3w;
    r[3] = -e * (pp + qq) - rr + s * e * c5 / ss + e * (node + perigee) +
           t3 * sw * (2.0 * e2 * s * (13.0 - 15.0 * s2) + s * (4.0 - 5.0 * s2) + s * c * e2 * w5 / ss - 15.0 * s * c * e2);
    r[4] = c5 + s * node - c * e * sw * (15.0 * s2 - 4.0) * t3;
    r[5] = (1.0 - 2.0 * e2) * s * b * e * d5 * s3w - b * s * e5 * (7.0 * e + 18.0 * e3) * sw - e * rr / (1.0 + b) - pp -
           qq + wm + s * c5 / ss;
    return r;
}

// ---- lunar-solar rates ----

struct Perifocal { P: vec3<f64>, Q: vec3<f64>, W: vec3<f64>, }

fn perifocal_of(si: f64, ci: f64, sO: f64, cO: f64, sw: f64, cw: f64) -> Perifocal {
    var f: Perifocal;
    f.P = vec3<f64>(cO * cw - sO * sw * ci, sO * cw + cO * sw * ci, sw * si);
    f.Q = vec3<f64>(-cO * sw - sO * cw * ci, -sO * sw + cO * cw * ci, cw * si);
    f.W = vec3<f64>(sO * si, -cO * si, ci);
    return f;
}

fn perifocal_kep(kep: F6) -> Perifocal {
    let i = cexp_i(kep[2]);
    let o = cexp_i(kep[4]);
    let w = cexp_i(kep[5]);
    return perifocal_of(i.y, i.x, o.y, o.x, w.y, w.x);
}

// 0 Sun factor, 1 its octupole factor, 2..4 Sun direction cosines, 5..7 the Moon's, 8, 9 the
// Moon's factors.
fn getlsparams(kep: F6, n: f64, ls: F14) -> F10 {
    let f = perifocal_kep(kep);
    let a = kep[0];
    let sun = vec3<f64>(ls[5], ls[6], ls[7]);
    let moon = vec3<f64>(ls[1], ls[2], ls[3]);
    let as_ = a / ls[8];
    let am = a / ls[4];
    var g: F10;
    g[0] = n * 332946.038 * as_ * as_ * as_;
    g[1] = g[0] * as_;
    g[2] = dot3(f.P, sun);
    g[3] = dot3(f.Q, sun);
    g[4] = dot3(f.W, sun);
    g[5] = dot3(f.P, moon);
    g[6] = dot3(f.Q, moon);
    g[7] = dot3(f.W, moon);
    g[8] = n * 0.012300034 * am * am * am;
    g[9] = g[8] * am;
    return g;
}

fn pert3(kep: F6, k: f64, k3: f64, A: f64, B: f64, C: f64) -> F6 {
    let e = kep[1];
    let wcs = cexp_i(kep[5]);
    let sw = wcs.y;
    let cw = wcs.x;
    let ics = cexp_i(kep[2]);
    let si = ics.y;
    let ci = ics.x;
    let e2 = e * e;
    let q = 1.0 - e2;
    let eta = xp_sqrt(q);
    let R = 3.0 * e2 + 4.0;
    let Wf = 1.0 + 4.0 * e2;
    let A2 = A * A;
    let B2 = B * B;
    let v0 = 0.9375 * eta * k3;
    let edot = -7.5 * k * e * eta * A * B - (R - 5.0 * (1.0 + 6.0 * e2) * A2 - 5.0 * q * B2) * B * v0;
    let pf = 1.5 * k * C / eta;
    let cf = 0.9375 * e * k3 * C / eta;
    let qf = 10.0 * q * A * B;
    let cv = 5.0 * (4.0 * e2 + 3.0) * A2;
    let idot = (Wf * A * cw - q * B * sw) * pf + cf * (R * cw + qf * sw - 5.0 * q * B2 * cw - cv * cw);
    let V = 1.5 * k * e * eta * (4.0 * A2 - B2 - 1.0) -
            A * (5.0 * Wf * A2 + 5.0 * (1.0 - 3.0 * e2) * B2 - (9.0 * e2 + 4.0)) * v0;
    let S = pf * (Wf * A * sw + q * B * cw) - cf * (cv * sw + qf * cw + 5.0 * q * B2 * sw - R * sw);
    let t = si / (1.0 + ci);
    var r: F6;
    r[0] = 0.0;
    r[1] = edot;
    r[2] = idot;
    r[3] = V + e * t * S;
    r[4] = S;
    r[5] = e * V / (1.0 + eta) + 1.875 * e * k3 * A * (15.0 * q * B2 - 3.0 * R + cv) -
           3.0 * k * (Wf * A2 + q * B2 - (e2 + 2.0 / 3.0)) + t * S;
    return r;
}

fn lsdotz(kep: F6, n: f64, ls: F14) -> F6 {
    let g = getlsparams(kep, n, ls);
    let sun = pert3(kep, g[0], g[1], g[2], g[3], g[4]);
    let moon = pert3(kep, g[8], g[9], g[5], g[6], g[7]);
    var r: F6;
    for (var k = 0; k < 6; k++) { r[k] = sun[k] + moon[k]; }
    return r;
}

fn pow_three_halves(x: f64) -> f64 { return x * xp_sqrt(x); }

fn lsrate(kep: F6, n: f64, ls: F14) -> F6 {
    let a = kep[0];
    let e = kep[1];
    let inc = kep[2];
    let argp = kep[5];
    let eta = xp_sqrt(1.0 - e * e);
    let E = xp_solve_kepler(e, kep[3]);
    let ecs = cexp_i(E);
    let den = 1.0 - e * ecs.x;
    var nu = xp_atan2(eta * ecs.y / den, (ecs.x - e) / den);
    if (nu < 0.0) { nu = nu + TAU; }
    let r = a * den;
    let p = a * (1.0 - e * e);
    let f = perifocal_kep(kep);
    let ncs = cexp_i(nu);
    let rhat = f.P * ncs.x + f.Q * ncs.y;
    let pos = r * rhat;
    let sqrt_p = xp_sqrt(p);
    var s_hat = cross3(f.W, rhat);
    let vel = (e * ncs.y / sqrt_p) * rhat + (sqrt_p / r) * s_hat;
    var h = cross3(pos, vel);
    let hn = xp_sqrt(dot3(h, h));
    h = h / hn;
    s_hat = cross3(h, rhat);
    var u: f64;
    let hxy = xp_sqrt(h.x * h.x + h.y * h.y);
    if (hxy >= 1.0e-12) {
        let nx = -h.y / hxy;
        let ny = h.x / hxy;
        let cu = nx * rhat.x + ny * rhat.y;
        let su = (h.y * 0.0 - h.z * ny) * rhat.x + (h.z * nx - h.x * 0.0) * rhat.y + (h.x * ny - h.y * nx) * rhat.z;
        u = xp_atan2(su, cu);
    } else {
        u = xp_atan2(rhat.y, rhat.x);
    }
    if (u < 0.0) { u = u + TAU; }
    let nup = u - argp;
    let rm = ls[4] * vec3<f64>(ls[1], ls[2], ls[3]);
    let rs = ls[8] * vec3<f64>(ls[5], ls[6], ls[7]);
    let rm3 = pow_three_halves(dot3(rm, rm));
    let rs3 = pow_three_halves(dot3(rs, rs));
    let dm = rm - pos;
    let ds = rs - pos;
    let dm3 = pow_three_halves(dot3(dm, dm));
    let ds3 = pow_three_halves(dot3(ds, ds));
    let acc = 0.012300034 * (dm / dm3 - rm / rm3) + 332946.038 * (ds / ds3 - rs / rs3);
    let xke2: f64 = 0.00553042985944445;
    let R = xke2 * dot3(acc, rhat);
    let S = xke2 * dot3(acc, s_hat);
    let W = xke2 * dot3(acc, h);
    let npcs = cexp_i(nup);
    let ucs = cexp_i(u);
    let ics = cexp_i(inc);
    var out: F6;
    out[0] = -1.5 * (n / a) * (2.0 / (eta * n)) * (e * npcs.y * R + (p / r) * S);
    out[1] = (eta / (n * a)) * (npcs.y * R + ((e * r + (r + p) * npcs.x) / p) * S);
    out[2] = W * r * ucs.x / (n * a * a * eta);
    out[4] = W * r * ucs.y / (n * a * a * eta);
    let g = (eta / (n * a)) * ((r + p) * npcs.y * S / p - R * npcs.x);
    let node_term = ics.y * out[4] / (1.0 + ics.x);
    out[3] = g + e * node_term;
    out[5] = node_term + e * g / (1.0 + eta) - 2.0 * r * R / (n * a * a);
    return out;
}

// ---- drag ----

fn drag_dent(idx: i32) -> f64 {
    var i = idx;
    if (i < 0) { i = i + 3360; }
    if (i < 0 || i >= 3360) { return drag_dentbl[0]; }
    return drag_dentbl[i];
}

fn drag_table(col: i32, row: i32) -> f64 { return drag_dent(col * 112 + row); }

fn drag_density_log10(temperature: f64, height: f64) -> f64 {
    let T = clamp(temperature, 600.0, 2000.0);
    let h = max(height, 0.0);
    let lower = min(i32((T - 600.0) / 50.0), 27) + 1;
    let fT = (T - drag_table(lower, 0)) / 50.0;
    var bound: f64 = 0.0;
    var step: f64 = 1000.0;
    var offset: f64 = 2.0;
    let hite = array<f64, 8>(0.0, 10.0, 90.0, 110.0, 160.0, 400.0, 1000.0, 1500.0);
    let dht = array<f64, 8>(1000.0, 5.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0);
    let iht = array<f64, 8>(2.0, 3.0, 19.0, 29.0, 39.0, 63.0, 93.0, 103.0);
    for (var b = 0; b < 8; b++) {
        if (hite[b] <= h) {
            bound = hite[b];
            step = dht[b];
            offset = iht[b];
        }
    }
    let h_row = min(h, 2500.0);
    var row = i32(xp_floor((h_row - bound) / step + offset + 1.0e-5));
    row = min(row, 112);
    if (row == 2) { return 0.0; }
    let r0 = row - 2;
    let r1 = row - 1;
    let lo0 = drag_table(lower, r0);
    let lo1 = drag_table(lower, r1);
    let hi0 = drag_table(lower + 1, r0);
    let hi1 = drag_table(lower + 1, r1);
    let v0 = lo0 + fT * (hi0 - lo0);
    let v1 = lo1 + fT * (hi1 - lo1);
    let h0 = drag_table(0, r0);
    let h1 = drag_table(0, r1);
    return v0 + (h - h0) * (v1 - v0) / (h1 - h0);
}

fn wrap_pm_pi(x: f64) -> f64 {
    let a = mod2pi(x);
    if (a > PI) { return a - TAU; }
    return a;
}

fn sdrag(kep: F6, n: f64, drag_coeff: f64, epoch_ds50: f64, t_min: f64, sun: vec3<f64>) -> DragOut {
    var out: DragOut;
    for (var j = 0; j < 6; j++) { out.dyn6[j] = 0.0; }
    out.code = 0;
    let e = kep[1];
    let inc = kep[2];
    let node = kep[4];
    let argp = kep[5];
    let q = 1.0 - e * e;
    if (q <= 1.0e-12) { out.code = 10; return out; }
    if (!(n > 0.0)) { out.code = 9; return out; }
    if (is_tiny(drag_coeff)) { return out; }
    let a = xp_pow_two_thirds(EGM96_XKE / n);
    let eta = xp_sqrt(q);
    let p = a * q;
    let k = 0.0002706566708882875 / p;
    let mw = q * eta * XP_EARTH_RATE_RAD_PER_MIN / n;
    let ics = cexp_i(inc);
    let si = ics.y;
    let ci = ics.x;
    let sw = xp_sin(argp);
    let hp = (a * (1.0 - e) - 1.0 + EGM96_F * si * si * sw * sw) * EGM96_RE;
    var H: f64;
    if (hp < 90.0) {
        H = 20.50484668637776;
    } else {
        let h = min(hp, 900.0);
        H = h * (-3.130124 + h * (0.061710434 + h * (-0.00034111266 + h * (8.7321429e-7 +
                 h * (-1.122534e-9 + h * (7.1123451e-13 - 1.776575e-16 * h))))));
    }
    let Hr = H / EGM96_RE;
    var nu_lim = PI;
    if (2.0 * a * e > Hr) {
        let rp = a * (1.0 - e);
        nu_lim = xp_acos((e * rp - Hr) / (e * rp + e * Hr));
    }
    let G = nu_lim * 3189068.15 / PI;
    let ds = epoch_ds50 + t_min / 1440.0;
    // Dates outside a million years of 1950 have no temperature (and would keep the loops below
    // running for hours).
    if (!(abs(ds) <= 365.25e6)) { out.code = 98; return out; }
    // Year, day of year and year length.
    var day: f64 = 1.0;
    var year_length: f64 = 366.0;
    if (ds >= 2192.0) {
        let whole = xp_floor(ds + 1.74e-9);
        var nd = i32(whole) - 2191;
        var year = 1956;
        let blocks = max((nd - 1) / 1461, 0);
        nd = nd - blocks * 1461;
        year = year + 4 * blocks;
        if (nd > 1096) { year = year + 3; nd = nd - 1096; }
        else if (nd > 731) { year = year + 2; nd = nd - 731; }
        else if (nd > 366) { year = year + 1; nd = nd - 366; }
        let leap = (year % 400 == 0) || (year % 4 == 0 && year % 100 != 0);
        day = f64(nd) + (ds - whole);
        year_length = select(f64(365.0), f64(366.0), leap);
    }
    let d0 = day - 1.0;
    let Y = year_length;
    var x = (ds - 25567.0) / 365.2425;
    var cycle = 7;
    if (x >= 11.0) {
        let c = i32(xp_floor(x / 11.0));
        x = x - 11.0 * f64(c);
        cycle = cycle + c;
        // Guard the last step against rounding in the division.
        if (x >= 11.0) { x = x - 11.0; cycle = cycle + 1; }
        if (x < 0.0) { x = x + 11.0; cycle = cycle - 1; }
    }
    if (x < 0.0) {
        let c = i32(xp_floor(-x / 11.0)) + 1;
        x = x + 11.0 * f64(c);
        cycle = cycle - c;
        if (x >= 11.0) { x = x - 11.0; cycle = cycle + 1; }
        if (x < 0.0) { x = x + 11.0; cycle = cycle - 1; }
    }
    var row = 8;
    if (cycle < 9) {
        if (cycle >= 0) { row = cycle; } else { row = ((cycle % 9) + 9) % 9; }
    }
    let amp = array<f64, 9>(3941.23, 45065.1, 1125.51, 11732.2, 11696.1, 1367.0, 8881.53, 3213.79, 5106.98);
    let pa = array<f64, 9>(2.10492, 3.20864, 1.51623, 2.81733, 2.15674, 1.11698, 3.06443, 2.18364, 2.10492);
    let pb = array<f64, 9>(2.85759, 5.10803, 2.34156, 3.66706, 5.01571, 3.21707, 4.09606, 3.2952, 3.6753);
    let s = x / 11.0;
    let orbit = (1.0 + 0.01671 * xp_cos(TAU * (x - xp_floor(x)))) / 0.999721;
    let flux = (amp[row] * xp_pow(s, pa[row]) * xp_pow(1.0 - s, pb[row]) + 70.0) * orbit * orbit;
    let ap = 27.6558 * xp_pow(s, 0.93682) * xp_pow(1.0 - s, 0.92198) + 8.0;
    let tau = d0 / Y + (xp_pow(0.5 * (1.0 + xp_sin((360.0 * d0 / Y + 342.3) * DEG_TO_RAD)), 2.16) - 0.5) * 0.1145;
    let t_add = ap + 100.0 * (1.0 - xp_exp(-0.08 * ap)) + 2.41 +
                flux * (0.349 + 0.206 * xp_sin((360.0 * tau + 226.5) * DEG_TO_RAD)) * xp_sin((720.0 * tau + 247.6) * DEG_TO_RAD);
    let t_c = 383.0 + 1.52 * flux + 1.8 * flux;
    let season = xp_sin(TAU * (d0 + 100.0) / Y);
    var alpha_sun = xp_atan2(sun.y, sun.x);
    if (alpha_sun < 0.0) { alpha_sun = alpha_sun + TAU; }
    let dec_sun = xp_asin(sun.z);
    let ocs = cexp_i(node);
    let sO = ocs.y;
    let cO = ocs.x;
    let nodes = array<f64, 13>(-0.9841830547185881, -0.917598399222978, -0.8015780907333099, -0.6423493394403402,
                               -0.4484927510364469, -0.2304583159551348, 0.0, 0.2304583159551348,
                               0.4484927510364469, 0.6423493394403402, 0.8015780907333099, 0.917598399222978,
                               0.9841830547185881);
    let weights = array<f64, 13>(0.04048400476531588, 0.09212149983772845, 0.1388735102197872, 0.1781459807619457,
                                 0.2078160475368885, 0.2262831802628972, 0.2325515532308739, 0.2262831802628972,
                                 0.2078160475368885, 0.1781459807619457, 0.1388735102197872, 0.09212149983772845,
                                 0.04048400476531588);
    let ee2: f64 = 0.006694398105684548;
    var S: array<f64, 10>;
    for (var j = 0; j < 10; j++) { S[j] = 0.0; }
    for (var j = 0; j < 13; j++) {
        let nu = nu_lim * nodes[j];
        let ncs = cexp_i(nu);
        let cn = ncs.x;
        let sn = ncs.y;
        let ucs = cexp_i(argp + nu);
        let cu = ucs.x;
        let su = ucs.y;
        let one_ec = 1.0 + e * cn;
        let r = p / one_ec;
        let c2u = cu * cu - su * su;
        let rr = r + k * (si * si * c2u - (3.0 * ci * ci - 1.0) * (1.0 + 2.0 * eta / one_ec + e * cn / (1.0 + eta)));
        let phi = xp_asin(su * si);
        let pcs = cexp_i(phi);
        let sphi = pcs.y;
        let cphi = pcs.x;
        let C = 1.0 - ee2 * cphi * cphi;
        let Sg = xp_sqrt(1.0 - ee2 * sphi * sphi);
        let d1 = xp_atan(ee2 * sphi * cphi / (C + (rr - Sg) * Sg));
        let t1cs = cexp_i(d1);
        let t1 = t1cs.y / t1cs.x;
        let sp1 = xp_sin(phi + d1);
        let root = xp_sqrt(1.0 - ee2 * sp1 * sp1);
        let h1 = rr / xp_sqrt(1.0 + t1 * t1) - root;
        let d2 = xp_atan(ee2 * sphi * cphi / (C + root * h1));
        let h = EGM96_RE * h1;
        let phig = phi + d2;
        var rho: f64;
        if (h > 2500.0) {
            rho = 1.0e-20;
        } else {
            var alpha = xp_atan2(sO * cu + cO * ci * su, cO * cu - sO * ci * su);
            if (alpha < 0.0) { alpha = alpha + TAU; }
            let ha = mod2pi(alpha - alpha_sun);
            let td = wrap_pm_pi(ha - 0.64577182 + 0.10471976 * xp_sin(ha + 0.75049158));
            let theta = abs(phi + dec_sun) / 2.0;
            let eta_d = (phi - dec_sun) / 2.0;
            let s25 = xp_pow(xp_sin(theta), 2.5);
            let ctd = xp_cos(td / 2.0);
            let T = t_c * (1.0 + 0.31 * (s25 + ctd * ctd * ctd * (xp_pow(xp_cos(eta_d), 2.5) - s25))) + t_add;
            var log_rho = drag_density_log10(T, h);
            if (h > 90.0 && h < 300.0) {
                let cg = xp_cos(phig);
                var delta = (h - 90.0) * xp_exp(-0.045 * (h - 90.0)) * cg * cg * season / 50.0;
                if (phig < 0.0) { delta = -delta; }
                log_rho = log_rho + delta;
            }
            rho = xp_exp(2.302585092994046 * (log_rho + 3.0));
        }
        let g = 1.0 / one_ec;
        let V = xp_sqrt(1.0 + 2.0 * e * cn + e * e - 2.0 * mw * ci + mw * mw * cphi * cphi * g * g);
        let D = weights[j] * rho * V * g * g;
        S[1] += one_ec * D;
        S[2] += sn * D * (1.0 - mw * ci * g * g);
        S[3] += (e + cn) * D;
        S[4] += sn * D * g;
        S[5] += D * (cn * one_ec + e + cn) * g * g;
        S[6] += D;
        S[7] += D * su * cu * g * g;
        S[8] += D * sn * cn * g * g;
        S[9] += D * cu * cu * g * g;
    }
    let B = drag_coeff;
    let K = n * a * q / 2.0;
    out.dyn6[0] = 3.0 * (n * a / 2.0) * (S[1] + e * S[3] - mw * ci * S[6]) * n * G * B;
    out.dyn6[1] = B * G * K * (mw * ci * S[5] - 2.0 * S[3]);
    out.dyn6[2] = -B * G * K * mw * si * S[9];
    out.dyn6[3] = B * G * (K * mw * ci * e * (S[7] + S[8]) - 2.0 * K * S[2]);
    out.dyn6[4] = -B * G * K * mw * S[7];
    out.dyn6[5] = B * G * (2.0 * K * e * eta * S[4] + (1.0 - eta) * K * mw * ci * S[8] + K * mw * ci * S[7] -
                           2.0 * K * e * S[2] / (1.0 + eta));
    return out;
}

// ---- tesseral resonance ----

// Below these the resonance terms switch to their limit form (0.0001° in radians).
const TESRAL_SMALL_E: f64 = 1.0e-7;
const TESRAL_SMALL_I: f64 = 1.7453292519943295e-6;

// The terms (l, m, p, q) of the four resonance classes, one class after the other, summed in this
// order: class 1 at [0, 27), class 2 at [27, 55), class 3 at [55, 74), class 4 at [74, 94).
// A table read by index, not a switch over the index: on Mesa's lavapipe a 94-way switch returning
// vectors was measured to hand back the row of index 21 for the indices below it, which dropped
// every 24-hour term but the last six (the leading (2, 2, 0, 0) term among them).
var<private> TESRAL_TERMS: array<vec4<i32>, 94> = array<vec4<i32>, 94>(
    vec4<i32>(2, 2, 0, 0), vec4<i32>(2, 2, 1, 2), vec4<i32>(2, 2, 2, 4), vec4<i32>(3, 1, 0, -2), vec4<i32>(3, 1, 1, 0), vec4<i32>(3, 1, 2, 2),
    vec4<i32>(3, 1, 3, 4), vec4<i32>(3, 2, 0, -1), vec4<i32>(3, 2, 1, 1), vec4<i32>(3, 2, 2, 3), vec4<i32>(3, 3, 0, 0), vec4<i32>(3, 3, 1, 2),
    vec4<i32>(3, 3, 2, 4), vec4<i32>(4, 1, 1, -1), vec4<i32>(4, 1, 2, 1), vec4<i32>(4, 1, 0, -3), vec4<i32>(4, 1, 3, 3), vec4<i32>(4, 2, 0, -2),
    vec4<i32>(4, 2, 1, 0), vec4<i32>(4, 2, 2, 2), vec4<i32>(4, 2, 3, 4), vec4<i32>(4, 3, 0, -1), vec4<i32>(4, 3, 1, 1), vec4<i32>(4, 3, 2, 3),
    vec4<i32>(4, 4, 0, 0), vec4<i32>(4, 4, 1, 2), vec4<i32>(4, 4, 2, 4), vec4<i32>(2, 2, 0, -1), vec4<i32>(2, 2, 1, 1), vec4<i32>(2, 2, 2, 3),
    vec4<i32>(3, 2, 0, -2), vec4<i32>(3, 2, 1, 0), vec4<i32>(3, 2, 2, 2), vec4<i32>(3, 2, 3, 4), vec4<i32>(4, 2, 0, -3), vec4<i32>(4, 2, 1, -1),
    vec4<i32>(4, 2, 2, 1), vec4<i32>(4, 2, 3, 3), vec4<i32>(4, 2, 4, 5), vec4<i32>(4, 4, 0, -2), vec4<i32>(4, 4, 1, 0), vec4<i32>(4, 4, 2, 2),
    vec4<i32>(4, 4, 3, 4), vec4<i32>(4, 4, 4, 6), vec4<i32>(5, 2, 0, -4), vec4<i32>(5, 2, 1, -2), vec4<i32>(5, 2, 2, 0), vec4<i32>(5, 2, 3, 2),
    vec4<i32>(5, 2, 4, 4), vec4<i32>(5, 4, 0, -3), vec4<i32>(5, 4, 1, -1), vec4<i32>(5, 4, 2, 1), vec4<i32>(5, 4, 3, 3), vec4<i32>(5, 4, 4, 5),
    vec4<i32>(5, 4, 5, 7), vec4<i32>(3, 3, 0, -2), vec4<i32>(3, 3, 1, 0), vec4<i32>(3, 3, 2, 2), vec4<i32>(3, 3, 3, 4), vec4<i32>(4, 3, 0, -3),
    vec4<i32>(4, 3, 1, -1), vec4<i32>(4, 3, 2, 1), vec4<i32>(4, 3, 3, 3), vec4<i32>(4, 3, 4, 5), vec4<i32>(5, 3, 0, -4), vec4<i32>(5, 3, 1, -2),
    vec4<i32>(5, 3, 2, 0), vec4<i32>(5, 3, 3, 2), vec4<i32>(5, 3, 4, 4), vec4<i32>(6, 3, 1, -3), vec4<i32>(6, 3, 2, -1), vec4<i32>(6, 3, 3, 1),
    vec4<i32>(6, 3, 4, 3), vec4<i32>(6, 3, 5, 5), vec4<i32>(3, 3, 0, -1), vec4<i32>(3, 3, 1, 1), vec4<i32>(3, 3, 2, 3), vec4<i32>(3, 3, 3, 5),
    vec4<i32>(4, 3, 0, -2), vec4<i32>(4, 3, 1, 0), vec4<i32>(4, 3, 2, 2), vec4<i32>(4, 3, 3, 4), vec4<i32>(4, 3, 4, 6), vec4<i32>(5, 3, 0, -3),
    vec4<i32>(5, 3, 1, -1), vec4<i32>(5, 3, 2, 1), vec4<i32>(5, 3, 3, 3), vec4<i32>(5, 3, 4, 5), vec4<i32>(6, 3, 0, -4), vec4<i32>(6, 3, 1, -2),
    vec4<i32>(6, 3, 2, 0), vec4<i32>(6, 3, 3, 2), vec4<i32>(6, 3, 4, 4), vec4<i32>(6, 3, 5, 6)
);

// Unnormalised EGM96 (C(l, m), S(l, m)) for l = 2..6, m = 0..4, at (l − 2) × 5 + m; zero where no
// resonance term reads them. A table read by index, as the terms above.
var<private> TESRAL_CS: array<vec2<f64>, 25> = array<vec2<f64>, 25>(
    vec2<f64>(0.0, 0.0), vec2<f64>(0.0, 0.0), vec2<f64>(1.57446037456404e-6, -9.03803806638557e-7),
    vec2<f64>(0.0, 0.0), vec2<f64>(0.0, 0.0), vec2<f64>(0.0, 0.0),
    vec2<f64>(2.19263852916859e-6, 2.68424890296779e-7), vec2<f64>(3.08989206880511e-7, -2.11437612437343e-7), vec2<f64>(1.00548778064384e-7, 1.97222559005906e-7),
    vec2<f64>(0.0, 0.0), vec2<f64>(0.0, 0.0), vec2<f64>(-5.08799360403833e-7, -4.49144872839336e-7),
    vec2<f64>(7.84175859843762e-8, 1.48177868295612e-7), vec2<f64>(5.92099402629132e-8, -1.20077667633627e-8), vec2<f64>(-3.98407411766274e-9, 6.5257142537043e-9),
    vec2<f64>(0.0, 0.0), vec2<f64>(0.0, 0.0), vec2<f64>(1.05587168390898e-7, -5.23291936216342e-8),
    vec2<f64>(-1.49300637492288e-8, -7.09734236889537e-9), vec2<f64>(-2.29930029012696e-9, 3.86712335850938e-10), vec2<f64>(0.0, 0.0),
    vec2<f64>(0.0, 0.0), vec2<f64>(0.0, 0.0), vec2<f64>(1.18542072651316e-9, 1.87163685038141e-10),
    vec2<f64>(0.0, 0.0)
);

// Element `idx` of the satellite's resonance table; `ok` turns false for a read past its end.
fn tess_tget(prm: XPSatMode1Params, idx: i32, ok: ptr<function, bool>) -> f64 {
    if (idx < 0 || u32(idx) >= prm.tesseral_len) {
        *ok = false;
        return 0.0;
    }
    return tesseral_values[prm.tesseral_offset + u32(idx)];
}

// Tesseral resonance rates at `kep` and Greenwich angle theta for the satellite's class (1..4) and
// table. Another class, or a table too short for a term, gives six zeros. Circular or equatorial
// orbits take the limit form of the terms (no division by e or sin i).
fn tesral(kep: F6, theta: f64, prm: XPSatMode1Params) -> F6 {
    var zero: F6;
    for (var j = 0; j < 6; j++) { zero[j] = 0.0; }
    let cls = prm.resonance_type;
    if (cls < 1 || cls > 4) { return zero; }
    let class_first = select(select(select(0, 27, cls == 2), 55, cls == 3), 74, cls == 4);
    let class_end = select(select(select(27, 55, cls == 2), 74, cls == 3), 94, cls == 4);
    let a = kep[0];
    let e = kep[1];
    let inc = kep[2];
    let mean_anomaly = kep[3];
    let node = kep[4];
    let argp = kep[5];
    let nk = EGM96_XKE / (a * xp_sqrt(a));
    let beta2 = 1.0 - e * e;
    let beta = xp_sqrt(beta2);
    let ics = cexp_i(inc);
    let si = ics.y;
    let ci = ics.x;
    let regular = e >= TESRAL_SMALL_E && inc >= TESRAL_SMALL_I;
    let half_tan = si / (1.0 + ci);
    let e_floor = max(e, TESRAL_SMALL_E);
    let s_floor = max(si, xp_sin(TESRAL_SMALL_I));
    var inv_a_pow: array<f64, 7>;
    inv_a_pow[0] = 1.0;
    for (var k = 1; k < 7; k++) { inv_a_pow[k] = inv_a_pow[k - 1] / a; }
    var sum: F6;
    for (var j = 0; j < 6; j++) { sum[j] = 0.0; }
    var ok = true;
    for (var idx = class_first; idx < class_end; idx++) {
        let term = TESRAL_TERMS[idx];
        let l = term.x;
        let m = term.y;
        let p = term.z;
        let q = term.w;
        let j = l - 2 * p;
        let k = j + q;
        let F = tess_tget(prm, 139 + l + 5 * m + 35 * p, &ok);
        let dF = tess_tget(prm, 559 + l + 5 * m + 35 * p, &ok);
        let G = tess_tget(prm, 979 + l + 5 * p + 35 * q, &ok);
        let dG = tess_tget(prm, 1399 + l + 5 * p + 35 * q, &ok);
        if (!ok) { return zero; }
        let h = nk * inv_a_pow[l];
        let fj = f64(j);
        let fk = f64(k);
        let fm = f64(m);
        let phi = fj * argp + fk * mean_anomaly + fm * (node - theta);
        let pcs = cexp_i(phi);
        let cp = pcs.x;
        let sp = pcs.y;
        let cs = TESRAL_CS[(l - 2) * 5 + m];
        let cc = cs.x;
        let ss = cs.y;
        var A: f64;
        var B: f64;
        if (((l - m) & 1) == 0) {
            A = ss * cp - cc * sp;
            B = cc * cp + ss * sp;
        } else {
            A = cc * cp + ss * sp;
            B = cc * sp - ss * cp;
        }
        let two_l2 = f64(2 * l + 2);
        sum[0] += 2.0 * a * h * fk * F * G * A;
        if (regular) {
            sum[1] += h * beta * (beta * fk - fj) * F * G * A / e;
            sum[2] += h * F * G * (fj * ci - fm) * A / (si * beta);
            sum[3] += h * B * G * dF / (si * beta);
            sum[4] += h * B * (dG * F * beta / e - G * dF * ci / (si * beta));
            sum[5] += h * F * B * (G * two_l2 - beta2 * dG / e);
        } else {
            var g_over_e: f64 = 0.0;
            if (q != 0) { g_over_e = G / e_floor; }
            var f_over_s: f64 = 0.0;
            if (j != m) { f_over_s = F / s_floor; }
            sum[1] += h * beta * F * A * (f64(q) * g_over_e - fk * e * G / (1.0 + beta));
            sum[2] += h * G * A / beta * (-fj * F * half_tan + f64(j - m) * f_over_s);
            sum[3] += h * B * (e * G * dF * half_tan / beta + dG * F * beta);
            sum[4] += h * B * G * dF / beta;
            sum[5] += h * B * (G * dF * half_tan / beta + F * G * two_l2 + F * dG * beta * e / (1.0 + beta));
        }
    }
    var r: F6;
    r[0] = -1.5 * (nk / a) * sum[0];
    r[1] = sum[1];
    r[2] = sum[2];
    if (regular) {
        r[3] = e * (sum[3] + sum[4]);
        r[4] = si * sum[3];
        r[5] = sum[3] + sum[4] + sum[5];
    } else {
        r[3] = sum[3];
        r[4] = sum[4];
        r[5] = sum[5];
    }
    return r;
}

// ---- solar radiation pressure ----

const RP_MISSING: f64 = 999.0;

// Radiation-pressure acceleration in Earth radii per minute² for the coefficient rp_coeff (m²/kg)
// at the squared Sun distance r_au2 (AU²).
fn rp_acceleration(rp_coeff: f64, r_au2: f64) -> f64 {
    return rp_coeff * 4.5e-6 * 3600.0 / (6378136.3 * r_au2);
}

// The Sun direction rebuilt from its ecliptic longitude (ls[10]) and the obliquity (ls[11]),
// projected: P̂·Ŝ, Q̂·Ŝ, −sin ω·(Ŵ·Ŝ), −cos ω·(Ŵ·Ŝ).
fn rp_sun_geometry(f: Perifocal, sw: f64, cw: f64, ls: F14) -> vec4<f64> {
    let lam = cexp_i(mod2pi(ls[10]));
    let eps = cexp_i(ls[11]);
    let S = vec3<f64>(lam.x, eps.x * lam.y, eps.y * lam.y);
    let ws = dot3(f.W, S);
    return vec4<f64>(dot3(f.P, S), dot3(f.Q, S), -sw * ws, -cw * ws);
}

// Mean-element rates of radiation pressure averaged over the sunlit arc behind a cylindrical
// shadow: (L̇, ṅ, χ̇, ψ̇, ȧf, ȧg, ė).
fn rpdotz(kep: F6, rp_coeff: f64, ls: F14) -> F7 {
    let a = kep[0];
    let e = kep[1];
    let ics = cexp_i(kep[2]);
    let ocs = cexp_i(kep[4]);
    let wcs = cexp_i(kep[5]);
    let si = ics.y;
    let ci = ics.x;
    let sO = ocs.y;
    let cO = ocs.x;
    let sw = wcs.y;
    let cw = wcs.x;
    let e2 = e * e;
    let p = a * (1.0 - e2);
    let beta = xp_sqrt(1.0 - e2);
    let n = EGM96_XKE / (a * xp_sqrt(a));
    let F = rp_acceleration(rp_coeff, ls[9]);
    let f = perifocal_of(si, ci, sO, cO, sw, cw);
    let sun = vec3<f64>(ls[5], ls[6], ls[7]);
    let sp = dot3(f.P, sun);
    let sq = dot3(f.Q, sun);
    let h = rp_sun_geometry(f, sw, cw, ls);

    // Shadow boundary: the quartic in cos ν, solved through Ferrari's resolvent cubic.
    var cand_x = array<f64, 4>(RP_MISSING, RP_MISSING, RP_MISSING, RP_MISSING);
    var have_x = array<bool, 4>(false, false, false, false);
    let p2 = p * p;
    let p4 = p2 * p2;
    let sq2 = sq * sq;
    let sp2 = sp * sp;
    let d_qp = sq2 - sp2;
    let one_q = 1.0 - sq2;
    let A0 = (sq2 + sp2) * (sq2 + sp2) + e2 * e2 / p4 - (2.0 * e2 / p2) * d_qp;
    if (!is_tiny(A0)) {
        let A1 = 4.0 * e2 * e / p4 - (4.0 * e / p2) * d_qp;
        let A2 = 6.0 * e2 / p4 - (2.0 / p2) * d_qp - (2.0 * e2 / p2) * one_q + 2.0 * d_qp * one_q - 4.0 * sp2 * sq2;
        let A3 = 4.0 * e / p4 - (4.0 * e / p2) * one_q;
        let A4 = one_q * one_q - (2.0 / p2) * one_q + 1.0 / p4;
        let b1 = A1 / A0;
        let b2 = A2 / A0;
        let b3 = A3 / A0;
        let b4 = A4 / A0;
        let s = b1 / 4.0;
        let Pd = b2 - 0.375 * b1 * b1;
        let Qd = b3 - b1 * b2 / 2.0 + b1 * b1 * b1 / 8.0;
        let Rd = b4 - b1 * b3 / 4.0 + b1 * b1 * b2 / 16.0 - 3.0 * b1 * b1 * b1 * b1 / 256.0;
        let c1 = Pd * Pd - 4.0 * Rd;
        let Pc = (3.0 * c1 - 4.0 * Pd * Pd) / 3.0;
        let Qc = (16.0 * Pd * Pd * Pd - 18.0 * Pd * c1 - 27.0 * Qd * Qd) / 27.0;
        var D = Pc * Pc * Pc / 27.0 + Qc * Qc / 4.0;
        if (D < 0.0 && is_tiny(D)) { D = 0.0; }
        var w: f64;
        if (D > 0.0) {
            let sd = xp_sqrt(D);
            w = xp_cubert(sd - Qc / 2.0) + xp_cubert(-sd - Qc / 2.0);
        } else if (D == 0.0) {
            w = max(2.0 * xp_cubert(-Qc / 2.0), xp_cubert(Qc / 2.0));
        } else {
            let c = (Qc / 2.0) / xp_sqrt(-Pc * Pc * Pc / 27.0);
            var phi = xp_atan2(xp_sqrt(1.0 - c * c), -c);
            if (phi < 0.0) { phi = phi + TAU; }
            let m = 2.0 * xp_sqrt(-Pc / 3.0);
            w = max(m * xp_cos(phi / 3.0),
                    max(m * xp_cos(phi / 3.0 + 2.0943951023931953), m * xp_cos(phi / 3.0 + 4.1887902047863905)));
        }
        let z = w - 2.0 * Pd / 3.0;
        if (z >= 0.0) {
            let rz = xp_sqrt(z);
            let D1 = z - 2.0 * (Pd + z - Qd / rz);
            let D2 = z - 2.0 * (Pd + z + Qd / rz);
            if (D1 >= 0.0) {
                let r1 = xp_sqrt(D1);
                cand_x[0] = (r1 - rz) / 2.0 - s;
                cand_x[1] = (-rz - r1) / 2.0 - s;
                have_x[0] = true;
                have_x[1] = true;
            }
            if (D2 >= 0.0) {
                let r2 = xp_sqrt(D2);
                cand_x[2] = (rz + r2) / 2.0 - s;
                cand_x[3] = (rz - r2) / 2.0 - s;
                have_x[2] = true;
                have_x[3] = true;
            }
        }
    }

    // Candidate true anomalies (each root and its complement); the first entry (Φ rising) and
    // the first exit among those on the shadow boundary. A root outside [−1, 1] has no angle.
    var cand: array<f64, 8>;
    for (var k = 0; k < 4; k++) {
        if (!have_x[k] || !(abs(cand_x[k]) <= 1.0)) {
            cand[k] = RP_MISSING;
            cand[k + 4] = RP_MISSING;
            continue;
        }
        let nu = xp_acos(cand_x[k]);
        cand[k] = mod2pi(nu);
        cand[k + 4] = mod2pi(TAU - nu);
    }
    var entry_nu: f64 = 0.0;
    var exit_nu: f64 = 0.0;
    var have_entry = false;
    var have_exit = false;
    for (var k = 0; k < 8; k++) {
        if (have_entry && have_exit) { break; }
        let nu = cand[k];
        if (!(nu < 900.0)) { continue; }
        let ncs = cexp_i(nu);
        let cn = ncs.x;
        let sn = ncs.y;
        let d = sp * cn + sq * sn;
        let one_ec = 1.0 + e * cn;
        let fr = 2.0 * p2 * d * (sq * cn - sp * sn) - 2.0 * e * sn * one_ec;
        let phi = one_ec * one_ec + p2 * d * d - p2;
        let mark = d < 0.0 && abs(phi) - 1.0e-13 < 1.0e-12;
        if (!mark) { continue; }
        if (fr > 0.0) {
            entry_nu = nu;
            have_entry = true;
        } else {
            exit_nu = nu;
            have_exit = true;
        }
    }

    // Eccentric anomalies of exit (E1) and entry (E2); the sunlit arc runs from E1 to E2.
    var E1: f64 = 0.0;
    var E2: f64 = 0.0;
    if (have_entry && have_exit) {
        let kf = xp_sqrt((1.0 - e) / (1.0 + e));
        let hen = cexp_i(entry_nu / 2.0);
        let hex = cexp_i(exit_nu / 2.0);
        E2 = mod2pi(2.0 * xp_atan(kf * (hen.y / hen.x)));
        E1 = mod2pi(2.0 * xp_atan(kf * (hex.y / hex.x)));
    }
    if (E2 < E1) { E2 = E2 + TAU; }
    let delta = E2 - E1;

    let na = n * a;
    var ndot: f64;
    var edot: f64;
    var G0: f64;
    var G1: f64;
    var G2: f64;
    var G3: f64;
    if (delta < 1.0e-12) {
        ndot = 0.0;
        edot = -1.5 * (beta / na) * F * h.y;
        G1 = 1.5 * (beta / na) * F * h.x;
        G2 = -1.5 * e * F * h.z / (na * beta);
        G3 = -1.5 * e * F * h.w / (na * beta);
        G0 = -4.5 * e * F * h.x / na;
    } else {
        let c1e = cexp_i(E1);
        let c2e = cexp_i(E2);
        let c1e2 = cexp_i(2.0 * E1);
        let c2e2 = cexp_i(2.0 * E2);
        let dS1 = c2e.y - c1e.y;
        let dC1 = c2e.x - c1e.x;
        let dS2 = c2e2.y - c1e2.y;
        let dC2 = c2e2.x - c1e2.x;
        let k = F / (TAU * na);
        let A = (e2 + 1.0) * dS1 - 1.5 * e * delta - (e / 4.0) * dS2;
        let B = (2.0 * e2 + 5.0) * dS1 - 4.5 * e * delta - 1.25 * e * dS2;
        let X = 1.5 * delta - e * dS1 - dS2 / 4.0;
        let M1 = dC1 - (e / 4.0) * dC2;
        ndot = (1.5 * F / (PI * a)) * (h.x * dC1 + beta * h.y * dS1);
        G1 = k * beta * h.x * X + k * h.y * (dC2 / 4.0 - e * dC1);
        G2 = (k / beta) * h.z * A + k * h.w * ((e / 4.0) * dC2 - dC1);
        G3 = (k / beta) * h.w * A - k * h.z * ((e / 4.0) * dC2 - dC1);
        edot = -(beta * F / (8.0 * PI * na)) * h.x * dC2 - k * beta * h.y * (dS2 / 4.0 + 1.5 * delta - 2.0 * e * dS1);
        G0 = k * (h.x * B - 5.0 * beta * h.y * M1);
    }

    let t = si / (1.0 + ci);
    let cv = cO * cw - sO * sw;
    let sv = sO * cw + cO * sw;
    let e_varpi_dot = G1 + e * t * G2;
    var out: F7;
    out[0] = G0 + G1 * e / (1.0 + beta) + t * G2;
    out[1] = ndot;
    out[2] = (sO * G3 + cO * G2) / (1.0 + ci);
    out[3] = (cO * G3 - sO * G2) / (1.0 + ci);
    out[4] = edot * cv - e_varpi_dot * sv;
    out[5] = e_varpi_dot * cv + edot * sv;
    out[6] = edot;
    return out;
}

// Periodic corrections of radiation pressure at the eccentric anomaly (cos E, sin E):
// δL, δn, δχ, δψ, δaf, δag.
fn radper(kep: F6, n: f64, ls: F14, rp_coeff: f64, cE: f64, sE: f64) -> F6 {
    let a = kep[0];
    let e = kep[1];
    let ics = cexp_i(kep[2]);
    let ocs = cexp_i(kep[4]);
    let wcs = cexp_i(kep[5]);
    let si = ics.y;
    let ci = ics.x;
    let sO = ocs.y;
    let cO = ocs.x;
    let sw = wcs.y;
    let cw = wcs.x;
    let beta = xp_sqrt(1.0 - e * e);
    let F = rp_acceleration(rp_coeff, ls[9]);
    let h = rp_sun_geometry(perifocal_of(si, ci, sO, cO, sw, cw), sw, cw, ls);
    let s2E = 2.0 * sE * cE;
    let c2E = cE * cE - sE * sE;
    let Dm = sE * (1.0 - e * e / 2.0) - (e / 4.0) * s2E;
    let Fm = (e / 4.0) * c2E - cE;
    let G = a * n * n;
    let H = F / (G * beta);
    let J = (e / 2.0) * sE;
    let I1 = (Dm * h.z + beta * h.w * Fm) * H;
    let I2 = (Dm * h.w - beta * h.z * Fm) * H;
    let K = (beta / G) * F * (h.x * (J - s2E / 4.0) + (c2E / 4.0 - e * cE) * h.y / beta);
    let Ec = (beta / G) * F * (h.y * (s2E / 4.0 - J) + c2E * h.x / 4.0);
    let t = si / (1.0 + ci);
    let T = t * e * I1 + K;
    let cv = cO * cw - sO * sw;
    let sv = sO * cw + cO * sw;
    var out: F6;
    out[0] = I1 * t + (h.x * Dm + beta * h.y * Fm) * (5.0 / G) * F + e * K / (1.0 + beta);
    out[1] = (3.0 / (n * a)) * F * (h.x * cE + beta * h.y * sE);
    out[2] = (sO * I2 + cO * I1) / (1.0 + ci);
    out[3] = (cO * I2 - sO * I1) / (1.0 + ci);
    out[4] = -(Ec * cv + T * sv);
    out[5] = T * cv - Ec * sv;
    return out;
}

// ---- derivatives and the integration step ----

// Kep-form rates (ṅ, ė, di/dt, e·ϖ̇, sin i·Ω̇, L̇ beyond n) onto the element rates.
fn add_rot(out: F6, g: F6, cO: f64, sO: f64, f: f64, cw: f64, sw: f64) -> F6 {
    var r = out;
    r[0] += g[0];
    r[1] += f * (cO * g[4] + sO * g[2]);
    r[2] += f * (cO * g[2] - sO * g[4]);
    r[3] += g[1] * cw - g[3] * sw;
    r[4] += g[1] * sw + g[3] * cw;
    r[5] += g[5];
    return r;
}

fn derivs(t: f64, y: F6, prm: XPSatMode1Params) -> DerivOut {
    var out: DerivOut;
    for (var j = 0; j < 6; j++) { out.dyn6[j] = 0.0; }
    out.code = 0;
    let n = y[0];
    let ls = getlsdata(prm.epoch_ds50 + t / 1440.0);
    let kep = wrapped_kep(y);
    let e = kep[1];
    if (e > 1.0) { out.code = 2; return out; }
    if (n <= 0.0) { out.code = 3; return out; }
    let ocs = cexp_i(kep[4]);
    let cO = ocs.x;
    let sO = ocs.y;
    let wcs = cexp_i(kep[4] + kep[5]);
    let cw = wcs.x;
    let sw = wcs.y;
    let ics = cexp_i(kep[2]);
    let f = 1.0 / (1.0 + ics.x);
    var r: F6;
    for (var j = 0; j < 6; j++) { r[j] = 0.0; }
    r[5] = n;
    r = add_rot(r, gdotz(kep, n), cO, sO, f, cw, sw);
    if (prm.include_tesral != 0u) {
        r = add_rot(r, tesral(kep, prm.tesral_epoch_phase + XP_EARTH_RATE_RAD_PER_MIN * t, prm), cO, sO, f, cw, sw);
    }
    if (prm.include_drag != 0u) {
        let d = sdrag(kep, n, prm.drag_coeff, prm.epoch_ds50, t, vec3<f64>(ls[5], ls[6], ls[7]));
        if (d.code != 0) { out.code = d.code; return out; }
        let D = d.dyn6;
        let s = ics.y;
        let q = D[3] + e * D[4];
        r[0] += D[0];
        r[1] += f * (sO * D[2] + cO * s * D[4]);
        r[2] += f * (cO * D[2] - sO * s * D[4]);
        r[3] += D[1] * cw - sw * q;
        r[4] += D[1] * sw + cw * q;
        r[5] += D[4] + D[5];
    }
    if (prm.ls_mode == 3u) {
        r = add_rot(r, lsrate(kep, n, ls), cO, sO, f, cw, sw);
    } else {
        r = add_rot(r, lsdotz(kep, n, ls), cO, sO, f, cw, sw);
    }
    if (prm.include_rp != 0u) {
        let rp = rpdotz(kep, prm.rp_coeff, ls);
        r[0] += rp[1];
        r[1] += rp[2];
        r[2] += rp[3];
        r[3] += rp[4];
        r[4] += rp[5];
        r[5] += rp[0];
    }
    out.dyn6 = r;
    return out;
}

// One third-order Runge-Kutta step of length h from the node `row` (elements, rates, time). The
// time is not advanced and the rates at the new state are not formed here.
fn newrk4(h: f64, row: F13, prm: XPSatMode1Params) -> StepOut {
    var out: StepOut;
    for (var j = 0; j < 6; j++) { out.eqnx[j] = 0.0; }
    out.code = 0;
    let t0 = row[12];
    var y: F6;
    var yd: F6;
    for (var j = 0; j < 6; j++) { y[j] = row[j]; yd[j] = row[6 + j]; }
    var st: F6;
    for (var j = 0; j < 6; j++) { st[j] = y[j] + (3.0 * h / 8.0) * yd[j]; }
    let k1 = derivs(t0 + 3.0 * h / 8.0, st, prm);
    if (k1.code != 0) { out.code = k1.code; return out; }
    for (var j = 0; j < 6; j++) { st[j] = y[j] + (9.0 * h / 16.0) * k1.dyn6[j]; }
    let k2 = derivs(t0 + 9.0 * h / 16.0, st, prm);
    if (k2.code != 0) { out.code = k2.code; return out; }
    for (var j = 0; j < 6; j++) { st[j] = y[j] + h * (-0.18601190476190477 * yd[j] + 0.9672619047619048 * k1.dyn6[j]); }
    let k3 = derivs(t0 + 25.0 * h / 32.0, st, prm);
    if (k3.code != 0) { out.code = k3.code; return out; }
    for (var j = 0; j < 6; j++) {
        out.eqnx[j] = y[j] + h * (0.16444444444444445 * yd[j] + 0.37606837606837606 * k1.dyn6[j] + 0.4594871794871795 * k3.dyn6[j]);
    }
    return out;
}
