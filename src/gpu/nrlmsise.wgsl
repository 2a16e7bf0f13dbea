// NRLMSISE-00 total mass density (gtd7d: anomalous oxygen included) in 64-bit floats.
//
// The text has three sections. The first holds the coefficient accessors, the per-epoch inputs,
// the unit constants and, from their own section line on, the software transcendentals of the
// 64-bit build (no 64-bit built-in function is used). The second, the model itself, is written so
// that a textual change of its float type gives the 32-bit build with the same structure: its
// routines take their arrays by value and return everything they change. The 32-bit build takes
// the declarations before the transcendentals through the same change and its own transcendentals
// (nrlmsise_fast_math.wgsl). The third section is not compiled by any pipeline.
//
// The model follows the published routines with all switches on and the magnetic activity taken
// from the 3-hour ap history. The kernel that includes this text declares `nrlm_coeff`, the 3300
// coefficients as 32-bit floats, promoted where they are read.

const NRLM_OFF_PT: i32 = 0;
const NRLM_OFF_PD: i32 = 150;
const NRLM_OFF_PS: i32 = 1500;
const NRLM_OFF_PDL: i32 = 1650;
const NRLM_OFF_PTL: i32 = 1700;
const NRLM_OFF_PMA: i32 = 2100;
const NRLM_OFF_PTM: i32 = 3100;
const NRLM_OFF_PDM: i32 = 3110;
const NRLM_OFF_SAM: i32 = 3190;
const NRLM_OFF_PAVGM: i32 = 3290;

fn nrlm_c(i: i32) -> f64 { return f64(nrlm_coeff[i]); }
fn nrlm_pt(i: i32) -> f64 { return nrlm_c(NRLM_OFF_PT + i); }
fn nrlm_pd(row: i32, i: i32) -> f64 { return nrlm_c(NRLM_OFF_PD + 150 * row + i); }
fn nrlm_ps(i: i32) -> f64 { return nrlm_c(NRLM_OFF_PS + i); }
fn nrlm_pdl(row: i32, i: i32) -> f64 { return nrlm_c(NRLM_OFF_PDL + 25 * row + i); }
fn nrlm_ptl(row: i32, i: i32) -> f64 { return nrlm_c(NRLM_OFF_PTL + 100 * row + i); }
fn nrlm_pma(row: i32, i: i32) -> f64 { return nrlm_c(NRLM_OFF_PMA + 100 * row + i); }
fn nrlm_ptm(i: i32) -> f64 { return nrlm_c(NRLM_OFF_PTM + i); }
fn nrlm_pdm(row: i32, i: i32) -> f64 { return nrlm_c(NRLM_OFF_PDM + 10 * row + i); }
fn nrlm_sam(i: i32) -> f64 { return nrlm_c(NRLM_OFF_SAM + i); }
fn nrlm_pavgm(i: i32) -> f64 { return nrlm_c(NRLM_OFF_PAVGM + i); }

// The model inputs of one epoch, as the per-epoch records carry them.
struct NrlmEpoch {
    doy: f32,
    sec: f32,
    f107a: f32,
    f107: f32,
    ap_a: array<f32, 7>,
}

const NRLM_DGTR: f64 = 1.74533e-2;
const NRLM_DR: f64 = 1.72142e-2;
const NRLM_HR: f64 = 0.2618;
const NRLM_SR: f64 = 7.2722e-5;
const NRLM_RGAS: f64 = 831.4;

// ─── 64-bit transcendentals ───

fn pow2_int(k: i32) -> f64 {
    if (k == 0) { return 1.0; }
    var e = abs(k);
    var base: f64 = 2.0;
    var r: f64 = 1.0;
    for (var it = 0; it < 12 && e > 0; it++) {
        if ((e & 1) != 0) { r = r * base; }
        base = base * base;
        e = e >> 1u;
    }
    if (k < 0) { return 1.0 / r; }
    return r;
}

fn nrlm_floor(x: f64) -> f64 {
    let f = f64(i32(x));
    if (f > x) { return f - 1.0; }
    return f;
}

fn nrlm_exp(x: f64) -> f64 {
    if (x > 709.0) { return 1.7976931348623157e308; }
    if (x < -745.0) { return 0.0; }
    let k = nrlm_floor(x * 1.4426950408889634 + 0.5);
    let r = (x - k * 0.6931471805599453) - k * 2.3190468138462996e-17;
    var p: f64 = 2.755731922398589e-7;
    p = p * r + 2.7557319223985893e-6;
    p = p * r + 2.4801587301587302e-5;
    p = p * r + 0.0001984126984126984;
    p = p * r + 0.001388888888888889;
    p = p * r + 0.008333333333333333;
    p = p * r + 0.041666666666666664;
    p = p * r + 0.16666666666666666;
    p = p * r + 0.5;
    p = p * r + 1.0;
    p = p * r + 1.0;
    return p * pow2_int(i32(k));
}

fn nrlm_log(x: f64) -> f64 {
    if (x <= 0.0) { return -1.7976931348623157e308; }
    var y = f64(log(f32(x)));
    y = y + x / nrlm_exp(y) - 1.0;
    y = y + x / nrlm_exp(y) - 1.0;
    return y;
}

fn nrlm_sin_poly(r: f64) -> f64 {
    let r2 = r * r;
    return r * (1.0 + r2 * (-0.16666666666666666 + r2 * (0.008333333333333333 + r2 * (-0.0001984126984126984
        + r2 * (2.7557319223985893e-6 + r2 * (-2.5052108385441718e-8 + r2 * 1.605904383682161e-10))))));
}

fn nrlm_cos_poly(r: f64) -> f64 {
    let r2 = r * r;
    return 1.0 + r2 * (-0.5 + r2 * (0.041666666666666664 + r2 * (-0.001388888888888889
        + r2 * (2.4801587301587302e-5 + r2 * (-2.755731922398589e-7 + r2 * 2.08767569878681e-9)))));
}

fn nrlm_sin(x: f64) -> f64 {
    let k = nrlm_floor(x * 0.6366197723675814 + 0.5);
    let r = (x - k * 1.5707963267948966) - k * 6.123233995736766e-17;
    let q = i32(k) & 3;
    if (q == 0) { return nrlm_sin_poly(r); }
    if (q == 1) { return nrlm_cos_poly(r); }
    if (q == 2) { return -nrlm_sin_poly(r); }
    return -nrlm_cos_poly(r);
}

fn nrlm_cos(x: f64) -> f64 {
    let k = nrlm_floor(x * 0.6366197723675814 + 0.5);
    let r = (x - k * 1.5707963267948966) - k * 6.123233995736766e-17;
    let q = i32(k) & 3;
    if (q == 0) { return nrlm_cos_poly(r); }
    if (q == 1) { return -nrlm_sin_poly(r); }
    if (q == 2) { return -nrlm_cos_poly(r); }
    return nrlm_sin_poly(r);
}

fn nrlm_pow(x: f64, y: f64) -> f64 {
    if (x <= 0.0) { return 0.0; }
    return nrlm_exp(y * nrlm_log(x));
}

// ─── Low-level helpers ───

struct NrlmInput {
    doy: f64,
    sec: f64,
    alt: f64,
    g_lat: f64,
    g_long: f64,
    lst: f64,
    f107a: f64,
    f107: f64,
    ap: f64,
    ap_a: array<f32, 7>,
}

struct NrlmState {
    plg: array<array<f64, 9>, 4>,
    stloc: f64,
    ctloc: f64,
    s2tloc: f64,
    c2tloc: f64,
    s3tloc: f64,
    c3tloc: f64,
    gsurf: f64,
    re: f64,
    apt0: f64,
    apdf: f64,
    dfa: f64,
}

struct NrlmOutput {
    d: array<f64, 9>,
    t: array<f64, 2>,
    meso_tn1: array<f64, 5>,
    meso_tgn1: array<f64, 2>,
    meso_tn2: array<f64, 5>,
    meso_tgn2: array<f64, 2>,
    meso_tn3: array<f64, 5>,
    meso_tgn3: array<f64, 2>,
    dm04: f64,
    dm16: f64,
    dm28: f64,
    dm32: f64,
    dm40: f64,
    dm01: f64,
    dm14: f64,
}

struct NrlmDensuOut {
    result: f64,
    tz: f64,
    tn1: array<f64, 5>,
    tgn1: array<f64, 2>,
}

struct NrlmDensmOut {
    result: f64,
    tz: f64,
}

// Row p_off of the coefficients, element j.
fn nrlm_p(p_off: i32, j: i32) -> f64 { return nrlm_c(p_off + j); }

fn nrlm_glatf(lat: f64, st: ptr<function, NrlmState>) {
    let c2 = nrlm_cos(2.0 * NRLM_DGTR * lat);
    (*st).gsurf = 980.616 * (1.0 - 0.0026373 * c2);
    (*st).re = 2.0 * (*st).gsurf / (3.085462e-6 + 2.27e-9 * c2) * 1.0e-5;
}

fn nrlm_zeta(zz: f64, zl: f64, re: f64) -> f64 { return (zz - zl) * (re + zl) / (re + zz); }

fn nrlm_scalh(alt: f64, xm: f64, temp: f64, st: ptr<function, NrlmState>) -> f64 {
    let q = 1.0 + alt / (*st).re;
    let g = (*st).gsurf / (q * q);
    return NRLM_RGAS * temp / (g * xm);
}

// Legendre values of the latitude and the local-time harmonics: the same for every row.
fn nrlm_setup(input: ptr<function, NrlmInput>, st: ptr<function, NrlmState>) {
    let c = nrlm_sin((*input).g_lat * NRLM_DGTR);
    let s = nrlm_cos((*input).g_lat * NRLM_DGTR);
    let c2 = c * c;
    let c4 = c2 * c2;
    let s2 = s * s;
    (*st).plg[0][1] = c;
    (*st).plg[0][2] = 0.5 * (3.0 * c2 - 1.0);
    (*st).plg[0][3] = 0.5 * (5.0 * c * c2 - 3.0 * c);
    (*st).plg[0][4] = (35.0 * c4 - 30.0 * c2 + 3.0) / 8.0;
    (*st).plg[0][5] = (63.0 * c2 * c2 * c - 70.0 * c2 * c + 15.0 * c) / 8.0;
    (*st).plg[0][6] = (11.0 * c * (*st).plg[0][5] - 5.0 * (*st).plg[0][4]) / 6.0;
    (*st).plg[1][1] = s;
    (*st).plg[1][2] = 3.0 * c * s;
    (*st).plg[1][3] = 1.5 * (5.0 * c2 - 1.0) * s;
    (*st).plg[1][4] = 2.5 * (7.0 * c2 * c - 3.0 * c) * s;
    (*st).plg[1][5] = 1.875 * (21.0 * c4 - 14.0 * c2 + 1.0) * s;
    (*st).plg[1][6] = (11.0 * c * (*st).plg[1][5] - 6.0 * (*st).plg[1][4]) / 5.0;
    (*st).plg[2][2] = 3.0 * s2;
    (*st).plg[2][3] = 15.0 * s2 * c;
    (*st).plg[2][4] = 7.5 * (7.0 * c2 - 1.0) * s2;
    (*st).plg[2][5] = 3.0 * c * (*st).plg[2][4] - 2.0 * (*st).plg[2][3];
    (*st).plg[2][6] = (11.0 * c * (*st).plg[2][5] - 7.0 * (*st).plg[2][4]) / 4.0;
    (*st).plg[2][7] = (13.0 * c * (*st).plg[2][6] - 8.0 * (*st).plg[2][5]) / 5.0;
    (*st).plg[3][3] = 15.0 * s2 * s;
    (*st).plg[3][4] = 105.0 * s2 * s * c;
    (*st).plg[3][5] = (9.0 * c * (*st).plg[3][4] - 7.0 * (*st).plg[3][3]) / 2.0;
    (*st).plg[3][6] = (11.0 * c * (*st).plg[3][5] - 8.0 * (*st).plg[3][4]) / 3.0;
    let h = NRLM_HR * (*input).lst;
    (*st).stloc = nrlm_sin(h);
    (*st).ctloc = nrlm_cos(h);
    (*st).s2tloc = nrlm_sin(2.0 * h);
    (*st).c2tloc = nrlm_cos(2.0 * h);
    (*st).s3tloc = nrlm_sin(3.0 * h);
    (*st).c3tloc = nrlm_cos(3.0 * h);
    (*st).dfa = (*input).f107a - 150.0;
}

// The seasonal cosine cos(m·DR·(doy − p[j])) of a row.
fn nrlm_season(p_off: i32, j: i32, m: f64, doy: f64) -> f64 {
    return nrlm_cos(m * NRLM_DR * (doy - nrlm_p(p_off, j)));
}

fn nrlm_g0(a: f64, p_off: i32) -> f64 {
    let p24 = abs(nrlm_p(p_off, 24));
    return a - 4.0 + (nrlm_p(p_off, 25) - 1.0) * (a - 4.0 + (nrlm_exp(-p24 * (a - 4.0)) - 1.0) / p24);
}

fn nrlm_sg0(ex: f64, p_off: i32, input: ptr<function, NrlmInput>) -> f64 {
    let e2 = ex * ex;
    let e3 = e2 * ex;
    let e4 = e2 * e2;
    let e8 = e4 * e4;
    let e12 = e8 * e4;
    let e19 = e12 * e4 * e3;
    let g1 = nrlm_g0(f64((*input).ap_a[1]), p_off);
    let g2 = nrlm_g0(f64((*input).ap_a[2]), p_off);
    let g3 = nrlm_g0(f64((*input).ap_a[3]), p_off);
    let g4 = nrlm_g0(f64((*input).ap_a[4]), p_off);
    let g5 = nrlm_g0(f64((*input).ap_a[5]), p_off);
    let g6 = nrlm_g0(f64((*input).ap_a[6]), p_off);
    let sumex = 1.0 + (1.0 - e19) / (1.0 - ex) * f64_sqrt(ex);
    return (g1 + (g2 * ex + g3 * e2 + g4 * e3 + (g5 * e4 + g6 * e12) * (1.0 - e8) / (1.0 - ex))) / sumex;
}

// The thermospheric variation G(L) of one coefficient row (3-hour ap branch).
fn nrlm_globe7(o: i32, input: ptr<function, NrlmInput>, st: ptr<function, NrlmState>) -> f64 {
    let doy = (*input).doy;
    let cd32 = nrlm_season(o, 31, 1.0, doy);
    let cd18 = nrlm_season(o, 17, 2.0, doy);
    let cd14 = nrlm_season(o, 13, 1.0, doy);
    let cd39 = nrlm_season(o, 38, 2.0, doy);
    let tloc = (*input).lst;
    let g_lat = (*input).g_lat;
    let g_long = (*input).g_long;
    let sec = (*input).sec;
    let p01 = (*st).plg[0][1];
    let p02 = (*st).plg[0][2];
    let p03 = (*st).plg[0][3];
    let p04 = (*st).plg[0][4];
    let p05 = (*st).plg[0][5];
    let p06 = (*st).plg[0][6];
    let p11 = (*st).plg[1][1];
    let p12 = (*st).plg[1][2];
    let p13 = (*st).plg[1][3];
    let p14 = (*st).plg[1][4];
    let p15 = (*st).plg[1][5];
    let p16 = (*st).plg[1][6];
    let p22 = (*st).plg[2][2];
    let p23 = (*st).plg[2][3];
    let p24 = (*st).plg[2][4];
    let p25 = (*st).plg[2][5];
    let p27 = (*st).plg[2][7];
    let p33 = (*st).plg[3][3];
    let p34 = (*st).plg[3][4];
    let p36 = (*st).plg[3][6];

    let df = (*input).f107 - (*input).f107a;
    let dfa = (*st).dfa;
    let t0 = nrlm_p(o, 19) * df * (1.0 + nrlm_p(o, 59) * dfa) + nrlm_p(o, 20) * df * df + nrlm_p(o, 21) * dfa
        + nrlm_p(o, 29) * (dfa * dfa);
    let f1 = 1.0 + (nrlm_p(o, 47) * dfa + nrlm_p(o, 19) * df + nrlm_p(o, 20) * df * df);
    let f2 = 1.0 + (nrlm_p(o, 49) * dfa + nrlm_p(o, 19) * df + nrlm_p(o, 20) * df * df);
    let t1 = (nrlm_p(o, 1) * p02 + nrlm_p(o, 2) * p04 + nrlm_p(o, 22) * p06) + (nrlm_p(o, 14) * p02) * dfa
        + nrlm_p(o, 26) * p01;
    let t2 = nrlm_p(o, 18) * cd32;
    let t3 = (nrlm_p(o, 15) + nrlm_p(o, 16) * p02) * cd18;
    let t4 = f1 * (nrlm_p(o, 9) * p01 + nrlm_p(o, 10) * p03) * cd14;
    let t5 = nrlm_p(o, 37) * p01 * cd39;
    let t71 = (nrlm_p(o, 11) * p12) * cd14;
    let t72 = (nrlm_p(o, 12) * p12) * cd14;
    let t6 = f2 * ((nrlm_p(o, 3) * p11 + nrlm_p(o, 4) * p13 + nrlm_p(o, 27) * p15 + t71) * (*st).ctloc
        + (nrlm_p(o, 6) * p11 + nrlm_p(o, 7) * p13 + nrlm_p(o, 28) * p15 + t72) * (*st).stloc);
    let t81 = (nrlm_p(o, 23) * p23 + nrlm_p(o, 35) * p25) * cd14;
    let t82 = (nrlm_p(o, 33) * p23 + nrlm_p(o, 36) * p25) * cd14;
    let t7 = f2 * ((nrlm_p(o, 5) * p22 + nrlm_p(o, 41) * p24 + t81) * (*st).c2tloc
        + (nrlm_p(o, 8) * p22 + nrlm_p(o, 42) * p24 + t82) * (*st).s2tloc);
    let t13 = f2 * ((nrlm_p(o, 39) * p33 + (nrlm_p(o, 93) * p34 + nrlm_p(o, 46) * p36) * cd14) * (*st).s3tloc
        + (nrlm_p(o, 40) * p33 + (nrlm_p(o, 94) * p34 + nrlm_p(o, 48) * p36) * cd14) * (*st).c3tloc);

    // Magnetic activity from the 3-hour ap history. A row without the term leaves the ap function
    // of the previous row in place, which the lower-atmosphere expansion reads.
    var t8: f64 = 0.0;
    let p51 = nrlm_p(o, 51);
    if (p51 != 0.0) {
        var exp1 = nrlm_exp(-10800.0 * abs(p51) / (1.0 + nrlm_p(o, 138) * (45.0 - abs(g_lat))));
        if (exp1 > 0.99999) { exp1 = 0.99999; }
        (*st).apt0 = nrlm_sg0(exp1, o, input);
        t8 = (*st).apt0 * (nrlm_p(o, 50) + nrlm_p(o, 96) * p02 + nrlm_p(o, 54) * p04
            + (nrlm_p(o, 125) * p01 + nrlm_p(o, 126) * p03 + nrlm_p(o, 127) * p05) * cd14
            + (nrlm_p(o, 128) * p11 + nrlm_p(o, 129) * p13 + nrlm_p(o, 130) * p15)
                * nrlm_cos(NRLM_HR * (tloc - nrlm_p(o, 131))));
    }

    var t10: f64 = 0.0;
    var t11: f64 = 0.0;
    var t12: f64 = 0.0;
    if (g_long > -1000.0) {
        let clong = nrlm_cos(NRLM_DGTR * g_long);
        let slong = nrlm_sin(NRLM_DGTR * g_long);
        t10 = (1.0 + nrlm_p(o, 80) * dfa)
            * ((nrlm_p(o, 64) * p12 + nrlm_p(o, 65) * p14 + nrlm_p(o, 66) * p16 + nrlm_p(o, 103) * p11
                + nrlm_p(o, 104) * p13 + nrlm_p(o, 105) * p15
                + (nrlm_p(o, 109) * p11 + nrlm_p(o, 110) * p13 + nrlm_p(o, 111) * p15) * cd14) * clong
            + (nrlm_p(o, 90) * p12 + nrlm_p(o, 91) * p14 + nrlm_p(o, 92) * p16 + nrlm_p(o, 106) * p11
                + nrlm_p(o, 107) * p13 + nrlm_p(o, 108) * p15
                + (nrlm_p(o, 112) * p11 + nrlm_p(o, 113) * p13 + nrlm_p(o, 114) * p15) * cd14) * slong);
        t11 = (1.0 + nrlm_p(o, 95) * p01) * (1.0 + nrlm_p(o, 81) * dfa) * (1.0 + nrlm_p(o, 119) * p01 * cd14)
            * ((nrlm_p(o, 68) * p01 + nrlm_p(o, 69) * p03 + nrlm_p(o, 70) * p05)
                * nrlm_cos(NRLM_SR * (sec - nrlm_p(o, 71))));
        t11 = t11 + (nrlm_p(o, 76) * p23 + nrlm_p(o, 77) * p25 + nrlm_p(o, 78) * p27)
            * nrlm_cos(NRLM_SR * (sec - nrlm_p(o, 79)) + 2.0 * NRLM_DGTR * g_long) * (1.0 + nrlm_p(o, 137) * dfa);
        if (p51 != 0.0) {
            let apt = (*st).apt0;
            t12 = apt * (1.0 + nrlm_p(o, 132) * p01)
                    * ((nrlm_p(o, 52) * p12 + nrlm_p(o, 98) * p14 + nrlm_p(o, 67) * p16)
                        * nrlm_cos(NRLM_DGTR * (g_long - nrlm_p(o, 97))))
                + apt * (nrlm_p(o, 133) * p11 + nrlm_p(o, 134) * p13 + nrlm_p(o, 135) * p15) * cd14
                    * nrlm_cos(NRLM_DGTR * (g_long - nrlm_p(o, 136)))
                + apt * (nrlm_p(o, 55) * p01 + nrlm_p(o, 56) * p03 + nrlm_p(o, 57) * p05)
                    * nrlm_cos(NRLM_SR * (sec - nrlm_p(o, 58)));
        }
    }

    var tinf = nrlm_p(o, 30);
    tinf = tinf + t0;
    tinf = tinf + t1;
    tinf = tinf + t2;
    tinf = tinf + t3;
    tinf = tinf + t4;
    tinf = tinf + t5;
    tinf = tinf + t6;
    tinf = tinf + t7;
    tinf = tinf + t8;
    tinf = tinf + t10;
    tinf = tinf + t11;
    tinf = tinf + t12;
    tinf = tinf + t13;
    return tinf;
}

// The simplified variation of the lower-atmosphere rows (ptl, pma).
fn nrlm_glob7s(o: i32, input: ptr<function, NrlmInput>, st: ptr<function, NrlmState>) -> f64 {
    let doy = (*input).doy;
    let cd32 = nrlm_season(o, 31, 1.0, doy);
    let cd18 = nrlm_season(o, 17, 2.0, doy);
    let cd14 = nrlm_season(o, 13, 1.0, doy);
    let cd39 = nrlm_season(o, 38, 2.0, doy);
    let p01 = (*st).plg[0][1];
    let p02 = (*st).plg[0][2];
    let p03 = (*st).plg[0][3];
    let p04 = (*st).plg[0][4];
    let p05 = (*st).plg[0][5];
    let p06 = (*st).plg[0][6];
    let p11 = (*st).plg[1][1];
    let p12 = (*st).plg[1][2];
    let p13 = (*st).plg[1][3];
    let p14 = (*st).plg[1][4];
    let p15 = (*st).plg[1][5];
    let p16 = (*st).plg[1][6];
    let p22 = (*st).plg[2][2];
    let p23 = (*st).plg[2][3];
    let p24 = (*st).plg[2][4];
    let p25 = (*st).plg[2][5];
    let p33 = (*st).plg[3][3];

    let t0 = nrlm_p(o, 21) * (*st).dfa;
    let t1 = nrlm_p(o, 1) * p02 + nrlm_p(o, 2) * p04 + nrlm_p(o, 22) * p06 + nrlm_p(o, 26) * p01
        + nrlm_p(o, 14) * p03 + nrlm_p(o, 59) * p05;
    let t2 = (nrlm_p(o, 18) + nrlm_p(o, 47) * p02 + nrlm_p(o, 29) * p04) * cd32;
    let t3 = (nrlm_p(o, 15) + nrlm_p(o, 16) * p02 + nrlm_p(o, 30) * p04) * cd18;
    let t4 = (nrlm_p(o, 9) * p01 + nrlm_p(o, 10) * p03 + nrlm_p(o, 20) * p05) * cd14;
    let t5 = (nrlm_p(o, 37) * p01) * cd39;
    let t71 = nrlm_p(o, 11) * p12 * cd14;
    let t72 = nrlm_p(o, 12) * p12 * cd14;
    let t6 = (nrlm_p(o, 3) * p11 + nrlm_p(o, 4) * p13 + t71) * (*st).ctloc
        + (nrlm_p(o, 6) * p11 + nrlm_p(o, 7) * p13 + t72) * (*st).stloc;
    let t81 = (nrlm_p(o, 23) * p23 + nrlm_p(o, 35) * p25) * cd14;
    let t82 = (nrlm_p(o, 33) * p23 + nrlm_p(o, 36) * p25) * cd14;
    let t7 = (nrlm_p(o, 5) * p22 + nrlm_p(o, 41) * p24 + t81) * (*st).c2tloc
        + (nrlm_p(o, 8) * p22 + nrlm_p(o, 42) * p24 + t82) * (*st).s2tloc;
    let t13 = nrlm_p(o, 39) * p33 * (*st).s3tloc + nrlm_p(o, 40) * p33 * (*st).c3tloc;
    let t8 = nrlm_p(o, 50) * (*st).apt0 + nrlm_p(o, 96) * p02 * (*st).apt0;
    var t10: f64 = 0.0;
    let g_long = (*input).g_long;
    if (!(g_long <= -1000.0)) {
        let c4 = nrlm_season(o, 81, 1.0, doy);
        let c5 = nrlm_season(o, 86, 2.0, doy);
        let c6 = nrlm_season(o, 84, 1.0, doy);
        let c7 = nrlm_season(o, 88, 2.0, doy);
        t10 = (1.0 + p01 * (nrlm_p(o, 80) * c4 + nrlm_p(o, 85) * c5) + nrlm_p(o, 83) * c6 + nrlm_p(o, 87) * c7)
            * ((nrlm_p(o, 64) * p12 + nrlm_p(o, 65) * p14 + nrlm_p(o, 66) * p16 + nrlm_p(o, 74) * p11
                + nrlm_p(o, 75) * p13 + nrlm_p(o, 76) * p15) * nrlm_cos(NRLM_DGTR * g_long)
            + (nrlm_p(o, 90) * p12 + nrlm_p(o, 91) * p14 + nrlm_p(o, 92) * p16 + nrlm_p(o, 77) * p11
                + nrlm_p(o, 78) * p13 + nrlm_p(o, 79) * p15) * nrlm_sin(NRLM_DGTR * g_long));
    }
    var tt: f64 = 0.0;
    tt = tt + t0;
    tt = tt + t1;
    tt = tt + t2;
    tt = tt + t3;
    tt = tt + t4;
    tt = tt + t5;
    tt = tt + t6;
    tt = tt + t7;
    tt = tt + t8;
    tt = tt + t10;
    tt = tt + t13;
    return tt;
}

// Second derivatives of the cubic spline through n (≤ 5) nodes with the given end derivatives
// (above 0.99e30: a natural end).
fn nrlm_spline(x: array<f64, 5>, y: array<f64, 5>, n: i32, yp1: f64, ypn: f64) -> array<f64, 5> {
    var xs = x;
    var ys = y;
    var y2: array<f64, 5>;
    var u: array<f64, 5>;
    if (yp1 > 0.99e30) {
        y2[0] = 0.0;
        u[0] = 0.0;
    } else {
        y2[0] = -0.5;
        u[0] = (3.0 / (xs[1] - xs[0])) * ((ys[1] - ys[0]) / (xs[1] - xs[0]) - yp1);
    }
    for (var i = 1; i < n - 1; i++) {
        let sig = (xs[i] - xs[i - 1]) / (xs[i + 1] - xs[i - 1]);
        let p = sig * y2[i - 1] + 2.0;
        y2[i] = (sig - 1.0) / p;
        u[i] = (6.0 * ((ys[i + 1] - ys[i]) / (xs[i + 1] - xs[i]) - (ys[i] - ys[i - 1]) / (xs[i] - xs[i - 1]))
            / (xs[i + 1] - xs[i - 1]) - sig * u[i - 1]) / p;
    }
    var qn: f64 = 0.0;
    var un: f64 = 0.0;
    if (!(ypn > 0.99e30)) {
        qn = 0.5;
        un = (3.0 / (xs[n - 1] - xs[n - 2])) * (ypn - (ys[n - 1] - ys[n - 2]) / (xs[n - 1] - xs[n - 2]));
    }
    y2[n - 1] = (un - qn * u[n - 2]) / (qn * y2[n - 2] + 1.0);
    for (var k = n - 2; k >= 0; k--) {
        y2[k] = y2[k] * y2[k + 1] + u[k];
    }
    return y2;
}

fn nrlm_splint(xa: array<f64, 5>, ya: array<f64, 5>, y2a: array<f64, 5>, n: i32, x: f64) -> f64 {
    var xs = xa;
    var ys = ya;
    var y2 = y2a;
    var klo = 0;
    var khi = n - 1;
    for (var it = 0; it < 3 && khi - klo > 1; it++) {
        let k = (khi + klo) / 2;
        if (xs[k] > x) { khi = k; } else { klo = k; }
    }
    let h = xs[khi] - xs[klo];
    let a = (xs[khi] - x) / h;
    let b = (x - xs[klo]) / h;
    return a * ys[klo] + b * ys[khi] + ((a * a * a - a) * y2[klo] + (b * b * b - b) * y2[khi]) * h * h / 6.0;
}

fn nrlm_splini(xa: array<f64, 5>, ya: array<f64, 5>, y2a: array<f64, 5>, n: i32, x: f64) -> f64 {
    var xs = xa;
    var ys = ya;
    var y2 = y2a;
    var yi: f64 = 0.0;
    var klo = 0;
    var khi = 1;
    for (var it = 0; it < 4; it++) {
        if (!(x > xs[klo] && khi < n)) { break; }
        var xx = x;
        if (khi < n - 1) { xx = select(xs[khi], x, x < xs[khi]); }
        let h = xs[khi] - xs[klo];
        let a = (xs[khi] - xx) / h;
        let b = (xx - xs[klo]) / h;
        let a2 = a * a;
        let b2 = b * b;
        yi = yi + ((1.0 - a2) * ys[klo] / 2.0 + b2 * ys[khi] / 2.0
            + ((-(1.0 + a2 * a2) / 4.0 + a2 / 2.0) * y2[klo] + (b2 * b2 / 4.0 - b2 / 2.0) * y2[khi]) * h * h / 6.0)
            * h;
        klo = klo + 1;
        khi = khi + 1;
    }
    return yi;
}

fn nrlm_ccor(alt: f64, r: f64, h1: f64, zh: f64) -> f64 {
    let e = (alt - zh) / h1;
    if (e > 70.0) { return 1.0; }
    if (e < -70.0) { return nrlm_exp(r); }
    return nrlm_exp(r / (1.0 + nrlm_exp(e)));
}

fn nrlm_ccor2(alt: f64, r: f64, h1: f64, zh: f64, h2: f64) -> f64 {
    let e1 = (alt - zh) / h1;
    let e2 = (alt - zh) / h2;
    if (e1 > 70.0 || e2 > 70.0) { return 1.0; }
    if (e1 < -70.0 && e2 < -70.0) { return nrlm_exp(r); }
    return nrlm_exp(r / (1.0 + 0.5 * (nrlm_exp(e1) + nrlm_exp(e2))));
}

fn nrlm_dnet(dd_in: f64, dm: f64, zhm: f64, xmm: f64, xm: f64) -> f64 {
    var dd = dd_in;
    let a = zhm / (xmm - xm);
    if (!(dm > 0.0 && dd > 0.0)) {
        if (dd == 0.0 && dm == 0.0) { dd = 1.0; }
        if (dm == 0.0) { return dd; }
        if (dd == 0.0) { return dm; }
    }
    let ylog = a * nrlm_log(dm / dd);
    if (ylog < -10.0) { return dd; }
    if (ylog > 10.0) { return dm; }
    return dd * nrlm_pow(1.0 + nrlm_exp(ylog), 1.0 / a);
}

// Temperature and diffusive density above the lower boundary zlb: the Bates profile above the
// first node, the spline of the node temperatures below it. The node arrays come in by value and
// go out changed (below the first node, its temperature and gradient are set from the profile).
fn nrlm_densu(alt: f64, dlb: f64, tinf: f64, tlb: f64, xm: f64, alpha: f64, zlb: f64, s2: f64,
              zn1: array<f64, 5>, tn1_in: array<f64, 5>, tgn1_in: array<f64, 2>,
              st: ptr<function, NrlmState>) -> NrlmDensuOut {
    var out: NrlmDensuOut;
    var zn = zn1;
    var tn1 = tn1_in;
    var tgn1 = tgn1_in;
    let re = (*st).re;
    let za = zn[0];
    var z = max(alt, za);
    let zg2 = nrlm_zeta(z, zlb, re);
    let tt = tinf - (tinf - tlb) * nrlm_exp(-s2 * zg2);
    let ta = tt;
    var tz = tt;
    var result = tz;
    var z1: f64 = 0.0;
    var t1: f64 = 0.0;
    var zgdif: f64 = 0.0;
    var x: f64 = 0.0;
    var xs: array<f64, 5>;
    var ys: array<f64, 5>;
    var y2: array<f64, 5>;
    if (alt < za) {
        let q = (re + zlb) / (re + za);
        let dta = (tinf - ta) * s2 * (q * q);
        tgn1[0] = dta;
        tn1[0] = ta;
        z = max(alt, zn[4]);
        z1 = zn[0];
        let z2 = zn[4];
        t1 = tn1[0];
        let t2 = tn1[4];
        let zg = nrlm_zeta(z, z1, re);
        zgdif = nrlm_zeta(z2, z1, re);
        for (var k = 0; k < 5; k++) {
            xs[k] = nrlm_zeta(zn[k], z1, re) / zgdif;
            ys[k] = 1.0 / tn1[k];
        }
        let yd1 = -tgn1[0] / (t1 * t1) * zgdif;
        let r = (re + z2) / (re + z1);
        let yd2 = -tgn1[1] / (t2 * t2) * zgdif * (r * r);
        y2 = nrlm_spline(xs, ys, 5, yd1, yd2);
        x = zg / zgdif;
        tz = 1.0 / nrlm_splint(xs, ys, y2, 5, x);
        result = tz;
    }
    out.tn1 = tn1;
    out.tgn1 = tgn1;
    out.tz = tz;
    if (xm == 0.0) {
        out.result = result;
        return out;
    }
    let qlb = 1.0 + zlb / re;
    var glb = (*st).gsurf / (qlb * qlb);
    let gamma = xm * glb / (s2 * NRLM_RGAS * tinf);
    var expl = nrlm_exp(-s2 * gamma * zg2);
    if (expl > 50.0) { expl = 50.0; }
    if (tt <= 0.0) { expl = 50.0; }
    let densa = dlb * nrlm_pow(tlb / tt, 1.0 + alpha + gamma) * expl;
    result = densa;
    if (alt >= za) {
        out.result = result;
        return out;
    }
    let q1 = 1.0 + z1 / re;
    glb = (*st).gsurf / (q1 * q1);
    let gamm = xm * glb * zgdif / NRLM_RGAS;
    let yi = nrlm_splini(xs, ys, y2, 5, x);
    expl = gamm * yi;
    if (expl > 50.0) { expl = 50.0; }
    if (tz <= 0.0) { expl = 50.0; }
    out.result = result * nrlm_pow(t1 / tz, 1.0 + alpha) * nrlm_exp(-expl);
    return out;
}

// One spline segment of densm: the temperature and the density factor over the nodes zn.
struct NrlmDensmLeg {
    tz: f64,
    factor: f64,
}

fn nrlm_densm_leg(z: f64, xm: f64, zn_in: array<f64, 5>, tn_in: array<f64, 5>, tgn: array<f64, 2>, mn: i32,
                  st: ptr<function, NrlmState>) -> NrlmDensmLeg {
    var zn = zn_in;
    var tn = tn_in;
    let re = (*st).re;
    let z1 = zn[0];
    let z2 = zn[mn - 1];
    let t1 = tn[0];
    let t2 = tn[mn - 1];
    let zg = nrlm_zeta(z, z1, re);
    let zgdif = nrlm_zeta(z2, z1, re);
    var xs: array<f64, 5>;
    var ys: array<f64, 5>;
    for (var k = 0; k < mn; k++) {
        xs[k] = nrlm_zeta(zn[k], z1, re) / zgdif;
        ys[k] = 1.0 / tn[k];
    }
    let yd1 = -tgn[0] / (t1 * t1) * zgdif;
    let r = (re + z2) / (re + z1);
    let yd2 = -tgn[1] / (t2 * t2) * zgdif * (r * r);
    let y2 = nrlm_spline(xs, ys, mn, yd1, yd2);
    let x = zg / zgdif;
    var leg: NrlmDensmLeg;
    leg.tz = 1.0 / nrlm_splint(xs, ys, y2, mn, x);
    leg.factor = 1.0;
    if (xm != 0.0) {
        let q = 1.0 + z1 / re;
        let glb = (*st).gsurf / (q * q);
        let gamm = xm * glb * zgdif / NRLM_RGAS;
        var expl = gamm * nrlm_splini(xs, ys, y2, mn, x);
        if (expl > 50.0) { expl = 50.0; }
        leg.factor = (t1 / leg.tz) * nrlm_exp(-expl);
    }
    return leg;
}

// Temperature and density of the stratosphere, mesosphere and troposphere (zn2 has 4 nodes,
// zn3 has 5). With xm = 0 the result is the temperature.
fn nrlm_densm(alt: f64, d0: f64, xm: f64, tz_in: f64, zn3: array<f64, 5>, tn3: array<f64, 5>,
              tgn3: array<f64, 2>, zn2_in: array<f64, 5>, tn2: array<f64, 5>, tgn2: array<f64, 2>,
              st: ptr<function, NrlmState>) -> NrlmDensmOut {
    var out: NrlmDensmOut;
    var zn2 = zn2_in;
    var zn3v = zn3;
    out.tz = tz_in;
    var d = d0;
    if (alt > zn2[0]) {
        out.result = select(d0, tz_in, xm == 0.0);
        return out;
    }
    let leg2 = nrlm_densm_leg(max(alt, zn2[3]), xm, zn2, tn2, tgn2, 4, st);
    out.tz = leg2.tz;
    d = d * leg2.factor;
    if (alt > zn3v[0]) {
        out.result = select(d, out.tz, xm == 0.0);
        return out;
    }
    let leg3 = nrlm_densm_leg(alt, xm, zn3, tn3, tgn3, 5, st);
    out.tz = leg3.tz;
    d = d * leg3.factor;
    out.result = select(d, out.tz, xm == 0.0);
    return out;
}

// The thermosphere at 72.5 km and above: every species from its diffusive profile, mixed below
// the turbopause and corrected for chemistry.
fn nrlm_gts7(input: ptr<function, NrlmInput>, st: ptr<function, NrlmState>) -> NrlmOutput {
    var out: NrlmOutput;
    let za = nrlm_pdl(1, 15);
    let zn1 = array<f64, 5>(za, 110.0, 100.0, 90.0, 72.5);
    let z = (*input).alt;
    let zlb = nrlm_ptm(5);
    var tn1 = array<f64, 5>(0.0, 0.0, 0.0, 0.0, 0.0);
    var tgn1 = array<f64, 2>(0.0, 0.0);

    // The variations of the rows, each expanded once and in one loop, so that the expansion is
    // written into the kernel only once: pt, ps, pd rows 3 (T at the lower boundary), then the
    // species N2, He, O, O2, Ar, H, N and anomalous O. The lower-atmosphere rows read the ap
    // function left by pd row 3, the later rows' is what remains for the lower atmosphere.
    var rows = array<i32, 11>(NRLM_OFF_PT, NRLM_OFF_PS, NRLM_OFF_PD + 450, NRLM_OFF_PD + 300, NRLM_OFF_PD,
        NRLM_OFF_PD + 150, NRLM_OFF_PD + 600, NRLM_OFF_PD + 750, NRLM_OFF_PD + 900, NRLM_OFF_PD + 1050,
        NRLM_OFF_PD + 1200);
    var g: array<f64, 11>;
    var apt_tlb: f64 = 0.0;
    for (var k = 0; k < 11; k++) {
        g[k] = nrlm_globe7(rows[k], input, st);
        if (k == 2) { apt_tlb = (*st).apt0; }
    }
    let apt_last = (*st).apt0;

    // Exospheric temperature (its variations do not matter below za) and the lower-boundary
    // gradient (theirs do not matter below the last node).
    var tinf = nrlm_ptm(0) * nrlm_pt(0);
    if (z > za) { tinf = nrlm_ptm(0) * nrlm_pt(0) * (1.0 + g[0]); }
    var g0v = nrlm_ptm(3) * nrlm_ps(0);
    if (z > 72.5) { g0v = nrlm_ptm(3) * nrlm_ps(0) * (1.0 + g[1]); }
    let tlb = nrlm_ptm(1) * (1.0 + g[2]) * nrlm_pd(3, 0);
    let s = g0v / (tinf - tlb);
    out.t[0] = tinf;

    let tn14 = nrlm_ptm(4) * nrlm_ptl(3, 0);
    if (z < 300.0) {
        (*st).apt0 = apt_tlb;
        var lrows = array<i32, 5>(NRLM_OFF_PTL, NRLM_OFF_PTL + 100, NRLM_OFF_PTL + 200, NRLM_OFF_PTL + 300,
            NRLM_OFF_PMA + 800);
        var gl: array<f64, 5>;
        for (var k = 0; k < 5; k++) { gl[k] = nrlm_glob7s(lrows[k], input, st); }
        (*st).apt0 = apt_last;
        tn1[1] = nrlm_ptm(6) * nrlm_ptl(0, 0) / (1.0 - gl[0]);
        tn1[2] = nrlm_ptm(2) * nrlm_ptl(1, 0) / (1.0 - gl[1]);
        tn1[3] = nrlm_ptm(7) * nrlm_ptl(2, 0) / (1.0 - gl[2]);
        tn1[4] = tn14 / (1.0 - gl[3]);
        tgn1[1] = nrlm_ptm(8) * nrlm_pma(8, 0) * (1.0 + gl[4]) * tn1[4] * tn1[4] / (tn14 * tn14);
    } else {
        tn1[1] = nrlm_ptm(6) * nrlm_ptl(0, 0);
        tn1[2] = nrlm_ptm(2) * nrlm_ptl(1, 0);
        tn1[3] = nrlm_ptm(7) * nrlm_ptl(2, 0);
        tn1[4] = tn14;
        tgn1[1] = nrlm_ptm(8) * nrlm_pma(8, 0) * tn1[4] * tn1[4] / (tn14 * tn14);
    }

    let zhf = nrlm_pdl(1, 24) * (1.0 + nrlm_pdl(0, 24) * nrlm_sin(NRLM_DGTR * (*input).g_lat)
        * nrlm_season(NRLM_OFF_PT, 13, 1.0, (*input).doy));
    let xmm = nrlm_pdm(2, 4);
    let zhm28 = nrlm_pdm(2, 3) * nrlm_pdl(1, 5);

    // The species N2, He, O, O2, Ar, H, N: the diffusive density at the altitude, the mixed
    // density at the turbopause and, below the species' limit, the mixed density at the altitude
    // and the blend of the two. densu sets the first node's temperature and gradient before
    // it reads them, so its calls depend on no earlier call.
    var pd_row = array<i32, 7>(2, 0, 1, 4, 5, 6, 7);
    var pdm_row = array<i32, 7>(2, 0, 1, 3, 4, 5, 6);
    var mass = array<f64, 7>(28.0, 4.0, 16.0, 32.0, 40.0, 1.0, 14.0);
    var alpha = array<f64, 7>(0.0, -0.38, 0.0, 0.0, 0.17, -0.38, 0.0);
    var limit = array<f64, 7>(160.0, 200.0, 300.0, 250.0, 240.0, 320.0, 450.0);
    var dd: array<f64, 7>;
    var bz: array<f64, 7>;
    var mixed: array<bool, 7>;
    for (var k = 0; k < 7; k++) {
        let db = nrlm_pdm(pdm_row[k], 0) * nrlm_exp(g[3 + k]) * nrlm_pd(pd_row[k], 0);
        let r1 = nrlm_densu(z, db, tinf, tlb, mass[k], alpha[k], zlb, s, zn1, tn1, tgn1, st);
        dd[k] = r1.result;
        var zh = nrlm_pdm(pdm_row[k], 2);
        if (k == 0) { zh = zh * zhf; }
        let r2 = nrlm_densu(zh, db, tinf, tlb, mass[k] - xmm, alpha[k] - 1.0, zlb, s, zn1, tn1, tgn1, st);
        bz[k] = r2.result;
        mixed[k] = select(z <= limit[k], z < limit[k], k == 1);
        if (mixed[k]) {
            let r3 = nrlm_densu(z, bz[k], tinf, tlb, xmm, 0.0, zlb, s, zn1, tn1, tgn1, st);
            if (k == 0) { out.dm28 = r3.result; }
            dd[k] = nrlm_dnet(dd[k], r3.result, zhm28, xmm, mass[k]);
        }
    }
    let b28 = bz[0];
    out.d[2] = dd[0];
    // He: chemical equilibrium.
    out.d[0] = dd[1];
    if (mixed[1]) {
        let rl = nrlm_log(b28 * nrlm_pdm(0, 1) / bz[1]);
        out.d[0] = out.d[0] * nrlm_ccor(z, rl, nrlm_pdm(0, 5) * nrlm_pdl(1, 1), nrlm_pdm(0, 4) * nrlm_pdl(1, 0));
    }
    // O: chemistry and mixing corrections.
    out.d[1] = dd[2];
    if (mixed[2]) {
        let rl = nrlm_pdm(1, 1) * nrlm_pdl(1, 16) * (1.0 + nrlm_pdl(0, 23) * ((*input).f107a - 150.0));
        out.d[1] = out.d[1] * nrlm_ccor2(z, rl, nrlm_pdm(1, 5) * nrlm_pdl(1, 3), nrlm_pdm(1, 4) * nrlm_pdl(1, 2),
            nrlm_pdm(1, 5) * nrlm_pdl(1, 4));
        out.d[1] = out.d[1] * nrlm_ccor(z, nrlm_pdm(1, 3) * nrlm_pdl(1, 14), nrlm_pdm(1, 7) * nrlm_pdl(1, 13),
            nrlm_pdm(1, 6) * nrlm_pdl(1, 12));
    }
    // O2: chemical equilibrium, then the departure from diffusive equilibrium at every altitude.
    out.d[3] = dd[3];
    if (mixed[3]) {
        let rl = nrlm_log(b28 * nrlm_pdm(3, 1) / bz[3]);
        out.d[3] = out.d[3] * nrlm_ccor(z, rl, nrlm_pdm(3, 5) * nrlm_pdl(1, 7), nrlm_pdm(3, 4) * nrlm_pdl(1, 6));
    }
    let rc32 = nrlm_pdm(3, 3) * nrlm_pdl(1, 23) * (1.0 + nrlm_pdl(0, 23) * ((*input).f107a - 150.0));
    out.d[3] = out.d[3] * nrlm_ccor2(z, rc32, nrlm_pdm(3, 7) * nrlm_pdl(1, 22), nrlm_pdm(3, 6) * nrlm_pdl(1, 21),
        nrlm_pdm(3, 7) * nrlm_pdl(0, 22));
    // Ar
    out.d[4] = dd[4];
    if (mixed[4]) {
        let rl = nrlm_log(b28 * nrlm_pdm(4, 1) / bz[4]);
        out.d[4] = out.d[4] * nrlm_ccor(z, rl, nrlm_pdm(4, 5) * nrlm_pdl(1, 9), nrlm_pdm(4, 4) * nrlm_pdl(1, 8));
    }
    // H
    out.d[6] = dd[5];
    if (mixed[5]) {
        let rl = nrlm_log(b28 * nrlm_pdm(5, 1) * abs(nrlm_pdl(1, 17)) / bz[5]);
        out.d[6] = out.d[6] * nrlm_ccor(z, rl, nrlm_pdm(5, 5) * nrlm_pdl(1, 11), nrlm_pdm(5, 4) * nrlm_pdl(1, 10));
        out.d[6] = out.d[6] * nrlm_ccor(z, nrlm_pdm(5, 3) * nrlm_pdl(1, 20), nrlm_pdm(5, 7) * nrlm_pdl(1, 19),
            nrlm_pdm(5, 6) * nrlm_pdl(1, 18));
    }
    // N
    out.d[7] = dd[6];
    if (mixed[6]) {
        let rl = nrlm_log(b28 * nrlm_pdm(6, 1) * abs(nrlm_pdl(0, 2)) / bz[6]);
        out.d[7] = out.d[7] * nrlm_ccor(z, rl, nrlm_pdm(6, 5) * nrlm_pdl(0, 1), nrlm_pdm(6, 4) * nrlm_pdl(0, 0));
        out.d[7] = out.d[7] * nrlm_ccor(z, nrlm_pdm(6, 3) * nrlm_pdl(0, 5), nrlm_pdm(6, 7) * nrlm_pdl(0, 4),
            nrlm_pdm(6, 6) * nrlm_pdl(0, 3));
    }

    // Anomalous oxygen
    let db16h = nrlm_pdm(7, 0) * nrlm_exp(g[10]) * nrlm_pd(8, 0);
    let tho = nrlm_pdm(7, 9) * nrlm_pdl(0, 6);
    let rh = nrlm_densu(z, db16h, tho, tho, 16.0, 0.0, zlb, s, zn1, tn1, tgn1, st);
    let zsht = nrlm_pdm(7, 5);
    let zmho = nrlm_pdm(7, 4);
    let zsho = nrlm_scalh(zmho, 16.0, tho, st);
    out.d[8] = rh.result * nrlm_exp(-zsht / zsho * (nrlm_exp(-(z - zmho) / zsht) - 1.0));

    out.d[5] = 1.66e-24 * (4.0 * out.d[0] + 16.0 * out.d[1] + 28.0 * out.d[2] + 32.0 * out.d[3] + 40.0 * out.d[4]
        + out.d[6] + 14.0 * out.d[7]);

    // Temperature at the altitude.
    let rt = nrlm_densu(abs(z), 1.0, tinf, tlb, 0.0, 0.0, zlb, s, zn1, tn1, tgn1, st);
    out.t[1] = rt.tz;
    out.meso_tn1 = rt.tn1;
    out.meso_tgn1 = rt.tgn1;
    return out;
}

fn nrlm_gtd7(input: ptr<function, NrlmInput>, st: ptr<function, NrlmState>) -> NrlmOutput {
    let zn3 = array<f64, 5>(32.5, 20.0, 15.0, 10.0, 0.0);
    let zn2 = array<f64, 5>(72.5, 55.0, 45.0, 32.5, 32.5);
    let zmix: f64 = 62.5;
    let alt = (*input).alt;
    nrlm_glatf((*input).g_lat, st);
    let xmm = nrlm_pdm(2, 4);

    var upper = *input;
    upper.alt = max(alt, 72.5);
    let so = nrlm_gts7(&upper, st);
    if (alt >= 72.5) { return so; }

    var out = so;
    var tn2 = array<f64, 5>(0.0, 0.0, 0.0, 0.0, 0.0);
    var tgn2 = array<f64, 2>(0.0, 0.0);
    var tn3 = array<f64, 5>(0.0, 0.0, 0.0, 0.0, 0.0);
    var tgn3 = array<f64, 2>(0.0, 0.0);
    // The lower-atmosphere rows, expanded in one loop: pma rows 0, 1, 2, 9, then 3 to 7 below 32.5 km.
    var mrows = array<i32, 9>(0, 1, 2, 9, 3, 4, 5, 6, 7);
    var gm: array<f64, 9>;
    let n_rows = select(4, 9, alt < 32.5);
    for (var k = 0; k < n_rows; k++) { gm[k] = nrlm_glob7s(NRLM_OFF_PMA + 100 * mrows[k], input, st); }
    tgn2[0] = so.meso_tgn1[1];
    tn2[0] = so.meso_tn1[4];
    tn2[1] = nrlm_pma(0, 0) * nrlm_pavgm(0) / (1.0 - gm[0]);
    tn2[2] = nrlm_pma(1, 0) * nrlm_pavgm(1) / (1.0 - gm[1]);
    tn2[3] = nrlm_pma(2, 0) * nrlm_pavgm(2) / (1.0 - gm[2]);
    let q2 = nrlm_pma(2, 0) * nrlm_pavgm(2);
    tgn2[1] = nrlm_pavgm(8) * nrlm_pma(9, 0) * (1.0 + gm[3]) * tn2[3] * tn2[3] / (q2 * q2);
    tn3[0] = tn2[3];
    if (alt < 32.5) {
        tgn3[0] = tgn2[1];
        tn3[1] = nrlm_pma(3, 0) * nrlm_pavgm(3) / (1.0 - gm[4]);
        tn3[2] = nrlm_pma(4, 0) * nrlm_pavgm(4) / (1.0 - gm[5]);
        tn3[3] = nrlm_pma(5, 0) * nrlm_pavgm(5) / (1.0 - gm[6]);
        tn3[4] = nrlm_pma(6, 0) * nrlm_pavgm(6) / (1.0 - gm[7]);
        let q3 = nrlm_pma(6, 0) * nrlm_pavgm(6);
        tgn3[1] = nrlm_pma(7, 0) * nrlm_pavgm(7) * (1.0 + gm[8]) * tn3[4] * tn3[4] / (q3 * q3);
    }
    out.meso_tn2 = tn2;
    out.meso_tgn2 = tgn2;
    out.meso_tn3 = tn3;
    out.meso_tgn3 = tgn3;

    var dmc: f64 = 0.0;
    if (alt > zmix) { dmc = 1.0 - (72.5 - alt) / (72.5 - zmix); }
    let dz28 = so.d[2];
    let dm28m = so.dm28;
    var dmr = so.d[2] / dm28m - 1.0;
    let n2 = nrlm_densm(alt, dm28m, xmm, 0.0, zn3, tn3, tgn3, zn2, tn2, tgn2, st);
    out.d[2] = n2.result * (1.0 + dmr * dmc);
    dmr = so.d[0] / (dz28 * nrlm_pdm(0, 1)) - 1.0;
    out.d[0] = out.d[2] * nrlm_pdm(0, 1) * (1.0 + dmr * dmc);
    out.d[1] = 0.0;
    out.d[8] = 0.0;
    dmr = so.d[3] / (dz28 * nrlm_pdm(3, 1)) - 1.0;
    out.d[3] = out.d[2] * nrlm_pdm(3, 1) * (1.0 + dmr * dmc);
    dmr = so.d[4] / (dz28 * nrlm_pdm(4, 1)) - 1.0;
    out.d[4] = out.d[2] * nrlm_pdm(4, 1) * (1.0 + dmr * dmc);
    out.d[6] = 0.0;
    out.d[7] = 0.0;
    out.d[5] = 1.66e-24 * (4.0 * out.d[0] + 28.0 * out.d[2] + 32.0 * out.d[3] + 40.0 * out.d[4]);
    let tz = nrlm_densm(alt, 1.0, 0.0, n2.tz, zn3, tn3, tgn3, zn2, tn2, tgn2, st);
    out.t[1] = tz.tz;
    return out;
}

// Total mass density (kg/m³), anomalous oxygen included; 0 from 1500 km up.
fn nrlmsise_density_kg_m3(input: ptr<function, NrlmInput>) -> f64 {
    var inp = *input;
    if (inp.alt < 0.0) { inp.alt = 0.0; }
    if (inp.alt >= 1500.0) { return 0.0; }
    var st: NrlmState;
    nrlm_setup(&inp, &st);
    let out = nrlm_gtd7(&inp, &st);
    let d = out.d;
    let total = 1.66e-24 * (4.0 * d[0] + 16.0 * d[1] + 28.0 * d[2] + 32.0 * d[3] + 40.0 * d[4] + d[6] + 14.0 * d[7]
        + 16.0 * d[8]);
    let rho = total * 1000.0;
    if (rho < 0.0) { return 0.0; }
    return rho;
}

// ─── Drag acceleration via NRLMSISE density (f64 wrapper) ───

// Drag acceleration (km/s²) of a spacecraft with velocity v_rel (km/s) relative to the rotating
// atmosphere: −½ ρ (Cd A/m) |v_rel| v_rel, with ρ in kg/m³ and A/m in m²/kg.
fn nrlm_drag_accel(input: ptr<function, NrlmInput>, v_rel: vec3<f64>, cd_am: f64) -> vec3<f64> {
    let rho = nrlmsise_density_kg_m3(input);
    let speed = f64_sqrt(v_rel.x * v_rel.x + v_rel.y * v_rel.y + v_rel.z * v_rel.z);
    return v_rel * (-0.5 * rho * cd_am * speed * 1000.0);
}
