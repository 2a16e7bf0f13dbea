// The fused SGP4-XP kernel: two invocations per satellite integrate its mean elements from the
// epoch seed, one forward and one backward, keeping only the last two nodes, and write the TEME state
// of every output epoch as soon as the integration passes it (cubic Hermite between the nodes,
// lunar-solar, radiation-pressure and J2 short-period corrections, Cartesian conversion). Follows
// the shared SGP4-XP body (xp_mode1.wgsl).

struct FusedParams {
    n_sats: u32,
    n_epochs: u32,
    _pad0: u32,
    _pad1: u32,
}

@group(0) @binding(0) var<storage, read> fused_seed_rows: array<f64>;
@group(0) @binding(1) var<storage, read> fused_sat_params: array<XPSatMode1Params>;
@group(0) @binding(2) var<storage, read> fused_ls_data: array<vec2<f32>>;
@group(0) @binding(3) var<storage, read> fused_epoch_minutes: array<vec2<f32>>;
@group(0) @binding(4) var<storage, read_write> fused_output: array<vec2<f32>>;
@group(0) @binding(5) var<storage, read_write> fused_state: array<f64>;
@group(0) @binding(6) var<uniform> fused_params: FusedParams;
@group(0) @binding(7) var<storage, read> drag_dentbl: array<f64>;
@group(0) @binding(8) var<storage, read> tesseral_values: array<f64>;

const FUSED_SEED_STRIDE: u32 = 13u;
const FUSED_LS_ROW_DS: u32 = 14u;
const FUSED_OUT_ROW_DS: u32 = 6u;
const FUSED_MAX_STEPS: u32 = 100000000u;

fn ds_to_f64(v: vec2<f32>) -> f64 { return f64(v.x) + f64(v.y); }

fn f64_to_ds_fused(x: f64) -> vec2<f32> {
    let hi = f32(x);
    let lo = f32(x - f64(hi));
    return vec2<f32>(hi, lo);
}

fn fused_flat_idx(s: u32, k: u32) -> u32 { return s * fused_params.n_epochs + k; }

fn fused_load_seed_row(s: u32) -> F13 {
    var row: F13;
    for (var j = 0u; j < 13u; j++) { row[j] = fused_seed_rows[s * FUSED_SEED_STRIDE + j]; }
    return row;
}

fn fused_minutes(s: u32, k: u32) -> f64 { return ds_to_f64(fused_epoch_minutes[fused_flat_idx(s, k)]); }

fn fused_load_ls(s: u32, k: u32) -> F14 {
    var row: F14;
    let base = fused_flat_idx(s, k) * FUSED_LS_ROW_DS;
    for (var j = 0u; j < 14u; j++) { row[j] = ds_to_f64(fused_ls_data[base + j]); }
    return row;
}

// One body's short-period increments at the eccentric anomaly (cos x, sin x).
fn perod3_f64(kep: F6, n: f64, k: f64, k3: f64, A: f64, B: f64, C: f64, sw: f64, cw: f64, si: f64, ci: f64,
              c1: f64, s1: f64) -> F6 {
    let e = kep[1];
    let c2 = c1 * c1 - s1 * s1;
    let s2 = 2.0 * s1 * c1;
    let c3 = c2 * c1 - s2 * s1;
    let s3 = s2 * c1 + c2 * s1;
    let c4 = c2 * c2 - s2 * s2;
    let s4 = 2.0 * s2 * c2;
    let e2 = e * e;
    let e4 = e2 * e2;
    let q = 1.0 - e2;
    let eta = xp_sqrt(q);
    let kap = k / n;
    let a3 = 1.5 * k3 / n;
    let tau = si / (1.0 + ci);
    let A2 = A * A;
    let B2 = B * B;
    let D = A2 - B2;
    let H = 5.0 * (A2 - 3.0 * B2);
    let K = 5.0 * B2 - 1.0;
    let L4 = 1.0 + 4.0 * e2;
    let M5 = 5.0 * (3.0 * A2 - B2);
    let N = 5.0 * B2 - 3.0;
    let Wv = 3.0 * e2 + 4.0;
    let X = 4.0 * e2 + 3.0;
    let Y = 2.0 * e2 + 1.0;
    let Z = K * e2;
    let Qs = e * s1;
    let Rr = 10.0 * A2 + 1.0 - 5.0 * B;
    let an = e * c3 / 3.0 + 5.0 * e * c1 - (1.0 + e2) * c2;
    let dn =
        -3.0 * k *
            ((3.0 * D + e2 * (3.0 * B2 - 1.0)) * c2 / 4.0 + 1.5 * A * B * eta * s2 - 3.0 * e * A * B * eta * s1 -
             e * c1 * (3.0 * A2 - 1.0)) -
        (1.125 * k3 / eta) *
            (A * eta * c3 * (H + 3.0 * e2 * K) / 3.0 + eta * A * c1 * (L4 * H + K * (4.0 + 11.0 * e2)) +
             q * B * s3 * (M5 + e2 * N) / 3.0 + 4.0 * q * B * e * (1.0 - 5.0 * A2) * s2 +
             B * s1 *
                 (5.0 * e4 * B2 + 5.0 * B2 + 15.0 * e2 * A2 + 5.0 * A2 + e4 + 3.0 * e2 - 4.0 - 10.0 * e2 * B2 -
                  20.0 * A2 * e4) -
             2.0 * A * e * eta * c2 * (H + K * (2.0 + e2)));
    let Ro =
        eta * a3 *
        (B * (Rr * e2 - M5) * s4 / 32.0 +
         (e / 12.0) * B * s3 * (5.0 * B2 * e2 + 3.0 * M5 - Rr * (3.0 + e2) + 3.0 - 3.0 * e2 + 15.0 * A2 - 10.0 * B2) +
         (e / 4.0) * B * s1 * (10.0 * B2 + 50.0 * A2 * e2 + 90.0 * A2 - 24.0 - 4.0 * e2 - 10.0 * B2 * e2) +
         0.625 * B * Qs * (Rr * Wv - M5 * X) + H * A * e * eta * c3 / 6.0 +
         A * eta * e * (L4 * H / 2.0 - 2.0 * K) * c1 -
         eta * A * (H * Y - K * (2.0 + 3.0 * e2)) * c2 / 8.0 - eta * A * (H + Z) * c4 / 32.0 +
         (B / 4.0) * s2 * (15.0 * B2 * e2 + 5.0 * B2 + 8.0 * e2 - 1.0 - 10.0 * A2 - 25.0 * A2 * e2 - 5.0 * B2 * e2));
    let de = 2.25 * kap * eta * A * B * (s3 * (2.0 - e2) / 9.0 + s1 * (2.0 + 3.0 * e2) - e * s2) -
             7.5 * kap * eta * e * A * B * Qs +
             (q * kap / 4.0) * (3.0 * (A2 - 5.0 * B2 + 4.0 / 3.0) * c1 + e * (6.0 * B2 - 3.0 * A2 - 1.0) * c2 -
                                (B2 - A2) * c3) -
             Ro;
    let sig1 = (5.0 * D * (3.0 * e2 + 1.0) + K * (e4 + 3.0 * e2)) * s3 / 12.0 +
               (-1.25 * e * D * Wv - 0.25 * e * K * X) * s2 + Qs * (-3.125 * e * D * X - 0.625 * e * K * Wv) +
               s1 * (5.0 * D * (e4 + 0.75 + 5.25 * e2) + K * (5.25 * e2 + 1.0 + 0.75 * e4)) -
               (e / 32.0) * s4 * (5.0 * D + Z) +
               2.5 * A * B * eta * (e * c4 / 8.0 + e * (2.5 + e2) * c2 - (6.0 * e2 + 1.0) * c1 - Y * c3 / 3.0);
    let sig2 = (e / 32.0) * eta * (5.0 * D + Z) * c4 +
               (e * eta / 8.0) * (K * (6.0 + e2) + 5.0 * D * (2.0 * e2 + 3.0)) * c2 -
               (eta / 4.0) * (5.0 * D * Y + K * Wv) * c1 - (eta / 12.0) * (3.0 * Z + 5.0 * D * Y) * c3 +
               10.0 * q * A * B *
                   (e * s2 / 4.0 + (1.0 + e2) * s1 / 4.0 - 0.625 * e * Qs - (1.0 + e2) * s3 / 12.0 + e * s4 / 32.0);
    let Cp = C * kap / eta;
    let ad = C * a3 / eta;
    let ae = 1.5 * C * kap / eta;
    let am = q * B * sw;
    let ag = A * sw;
    let ao = A * cw;
    let ap = q * B * cw;
    let di = (cw * sig1 - sw * sig2) * ad + Qs * (A * L4 * cw - am) * ae +
             Cp * ((B * cw - ag) * an * 0.75 * eta + (am + ao * Y) * 0.75 * s2 -
                   3.0 * e * s1 * (ao * (e2 + 2.75) - q * B * sw / 4.0) - (e / 4.0) * s3 * (ao + am));
    let aep = ae * Qs * (ap + ag * L4) +
              Cp * ((B * sw + ao) * 0.75 * eta * an + 0.75 * s2 * (Y * ag - ap) -
                    3.0 * e * s1 * (q * B * cw / 4.0 + (e2 + 2.75) * ag) - (e / 4.0) * s3 * (ag - ap));
    let ac =
        eta * kap *
            (s2 * (3.0 * B2 - 1.0) * e / 4.0 + s1 * (0.75 * B2 - 3.75 * A2 + 1.0 - e2 * (3.0 * A2 - 1.0)) -
             s3 * (B2 - A2) / 4.0 +
             (0.75 * A * B / eta) * (-c3 * (2.0 - e2) / 3.0 + e * (1.0 + e2) * c2 + (6.0 - 11.0 * e2) * c1)) +
        1.5 * eta * kap * e2 * s1 * (4.0 * A2 - B2 - 1.0);
    let adp = ad * (sw * sig1 + cw * sig2);
    let aa =
        a3 * eta * A *
            (s4 * (5.0 * A2 - e2 - 15.0 * B2 + 5.0 * B2 * e2) / 32.0 +
             (e / 12.0) * s3 * (15.0 * B2 - 5.0 * A2 - e2 + 5.0 * B2 * e2) +
             (s2 / 4.0) * (10.0 * B2 + 7.0 * e2 + 1.0 - 5.0 * A2 - 5.0 * A2 * e2 - 20.0 * B2 * e2) +
             (e / 4.0) * s1 * (20.0 * A2 * e2 + 65.0 * A2 - 36.0 - 11.0 * e2 - 15.0 * B2 - 5.0 * B2 * e2) +
             Qs * (75.0 * B2 * e2 + 45.0 * e2 + 20.0 - 25.0 * A2 - 100.0 * A2 * e2 - 25.0 * B2) / 8.0) -
        a3 * B *
            ((e / 4.0) * c1 * (15.0 * B2 * e2 - 15.0 * B2 - 100.0 * A2 * e2 + 11.0 * e2 + 65.0 * A2 - 4.0) +
             (c2 / 8.0) *
                 (2.0 - 5.0 * e2 - 5.0 * B2 * e2 + 5.0 * B2 + 20.0 * A2 * e4 + 40.0 * A2 * e2 - 25.0 * A2 - 4.0 * e4) +
             (e / 12.0) * c3 * (3.0 * e2 - 15.0 * A2 + 5.0 * B2 - 5.0 * B2 * e2) +
             (c4 / 32.0) * (5.0 * B2 * e2 + 15.0 * A2 - e2 - 10.0 * A2 * e2 - 5.0 * B2));
    let sig3 = B * eta * e * (M5 + e2 * N) * c4 / 32.0 +
               (e * eta / 8.0) * B * (M5 * (2.0 * e2 + 5.0) + N * (6.0 + e2)) * c2 +
               A * s3 * (H * (3.0 * e2 + 1.0) + 3.0 * K * (e4 + 3.0 * e2)) / 12.0 +
               A * s1 * (H * (3.0 + 21.0 * e2 + 4.0 * e4) + 3.0 * K * (21.0 * e2 + 4.0 + 3.0 * e4)) / 4.0 -
               0.625 * e * A * Qs * (H * X + 3.0 * K * Wv) - (e / 4.0) * A * s2 * (H * Wv + 3.0 * K * X) -
               (e / 32.0) * A * s4 * (H + 3.0 * Z) - (eta / 4.0) * B * c1 * (N * Wv + M5 * (6.0 * e2 + 1.0)) -
               (eta / 12.0) * B * c3 * (M5 * Y + 3.0 * e2 * N);
    var r: F6;
    r[0] = dn;
    r[1] = de;
    r[2] = di;
    r[3] = tau * e * aep + ac + tau * e * adp + aa;
    r[4] = aep + adp;
    r[5] = tau * aep + e * ac / (eta + 1.0) - 5.25 * kap * Qs * (B2 * q + A2 * L4 - (e2 + 2.0 / 3.0)) -
           7.0 * kap *
               (0.75 * eta * A * B * an + 0.375 * s2 * (A2 * Y - B2 * q - e2) -
                1.5 * e * s1 * (0.25 * B2 * q + A2 * (e2 + 2.75) - (0.25 * e2 + 1.0)) -
                (e / 24.0) * s3 * (3.0 * A2 - 3.0 * q * B2 - e2)) +
           tau * adp + e * aa / (eta + 1.0) - 3.0 * (k3 / n) * sig3;
    return r;
}

// Sun plus Moon short-period increments.
fn lsper_f64(kep: F6, n: f64, ls: F14, c1: f64, s1: f64) -> F6 {
    let g = getlsparams(kep, n, ls);
    let ics = cexp_i(kep[2]);
    let wcs = cexp_i(kep[5]);
    let sun = perod3_f64(kep, n, g[0], g[1], g[2], g[3], g[4], wcs.y, wcs.x, ics.y, ics.x, c1, s1);
    let moon = perod3_f64(kep, n, g[8], g[9], g[5], g[6], g[7], wcs.y, wcs.x, ics.y, ics.x, c1, s1);
    var r: F6;
    for (var k = 0; k < 6; k++) { r[k] = sun[k] + moon[k]; }
    return r;
}

// The J2 short-period corrections: r, then δr, δi, δu, δṙ, δ(r·v_t), δΩ.
fn sandper_f64(kep: F6, sin_nu: f64, cos_nu: f64, eta: f64) -> F7 {
    let a = kep[0];
    let e = kep[1];
    let M = kep[3];
    let ics = cexp_i(kep[2]);
    let c = ics.x;
    let s = ics.y;
    let th = c * c;
    let n = EGM96_XKE / (a * xp_sqrt(a));
    let p = a * (1.0 - e * e);
    let k1 = 0.0002706566708882875 / p;
    let k2 = k1 / p;
    var nu = xp_atan2(sin_nu, cos_nu);
    if (nu < 0.0) { nu = nu + TAU; }
    let wcs = cexp_i(kep[5]);
    let cw = wcs.x;
    let sw = wcs.y;
    let cu = cw * cos_nu - sw * sin_nu;
    let su = sw * cos_nu + cw * sin_nu;
    let c2u = 2.0 * cu * cu - 1.0;
    let s2u = 2.0 * su * cu;
    let c2w = cw * cw - sw * sw;
    let s2w = 2.0 * sw * cw;
    let c2n = cos_nu * cos_nu - sin_nu * sin_nu;
    let s2n = 2.0 * sin_nu * cos_nu;
    let c3n = c2n * cos_nu - s2n * sin_nu;
    let s3n = s2n * cos_nu + c2n * sin_nu;
    let c_2w_n = c2w * cos_nu - s2w * sin_nu;
    let s_2w_n = s2w * cos_nu + c2w * sin_nu;
    let c_2w_3n = c2w * c3n - s2w * s3n;
    let s_2w_3n = s2w * c3n + c2w * s3n;
    let phi = nu - M + e * sin_nu;
    let H = 1.0 / (1.0 + eta);
    let r = p / (1.0 + e * cos_nu);
    let ar = a / r;
    var S: F7;
    S[0] = r;
    S[1] = k1 * ((1.0 - th) * c2u - (H * e * cos_nu + 1.0 + 2.0 / (ar * eta)) * (3.0 * th - 1.0));
    let Q = 3.0 * c2u + e * (c_2w_3n + 3.0 * c_2w_n);
    S[2] = s * c * k2 * Q;
    S[3] = k2 * (sin_nu * (3.0 * th - 1.0) * (1.0 - eta) * (H * e + cos_nu) + (1.0 - 7.0 * th) * s2u / 2.0 +
                 e * ((2.0 - 5.0 * th) * s_2w_n - th * s_2w_3n) - 3.0 * (1.0 - 5.0 * th) * phi);
    S[4] = eta * (-2.0 * (1.0 - th) * k1 * s2u * ar * ar * n +
                  sin_nu * n * e * (ar * ar * H + 1.0 / (eta * (1.0 - e * e))) * (3.0 * th - 1.0) * k1);
    S[5] = eta * (s * s * ar * n * a * k2 * Q - S[1] * ar * ar * n);
    S[6] = -k2 * c * (6.0 * phi - 3.0 * s2u - e * (3.0 * s_2w_n + s_2w_3n));
    return S;
}

// The mean elements at `t_target` from the bracket (left, right).
fn fused_hermite_interp(left: F13, right: F13, t_target: f64) -> F6 {
    var y: F6;
    if (is_tiny(t_target - right[12])) {
        for (var j = 0; j < 6; j++) { y[j] = right[j]; }
        return y;
    }
    let dt = right[12] - left[12];
    let m = (t_target - left[12]) / dt;
    let om = 1.0 - m;
    let h00 = (1.0 + 2.0 * m) * om * om;
    let h10 = m * om * om;
    let h01 = 1.0 - h00;
    let h11 = m * m * (m - 1.0);
    for (var j = 0; j < 6; j++) {
        y[j] = h00 * left[j] + dt * h10 * left[6 + j] + h01 * right[j] + dt * h11 * right[6 + j];
    }
    if (y[0] <= 0.0) {
        for (var j = 0; j < 6; j++) { y[j] = left[j] + m * (right[j] - left[j]); }
    }
    return y;
}

fn fused_store_output(s: u32, k: u32, v: F6) {
    let base = fused_flat_idx(s, k) * FUSED_OUT_ROW_DS;
    for (var j = 0u; j < 6u; j++) { fused_output[base + j] = f64_to_ds_fused(v[j]); }
}

// Writes the TEME state at epoch k; returns a nonzero code when the state cannot be formed.
fn fused_emit_epoch(s: u32, k: u32, prm: XPSatMode1Params, left: F13, right: F13, t_target: f64) -> i32 {
    let y = fused_hermite_interp(left, right, t_target);
    let n = y[0];
    if (n <= 1.0e-12) { return 9; }
    let kep = wrapped_kep(y);
    if (kep[1] >= 1.0) { return 4; }
    var d: F6;
    var R: F6;
    for (var j = 0; j < 6; j++) {
        d[j] = 0.0;
        R[j] = 0.0;
    }
    let rp_on = prm.include_rp != 0u;
    var ls: F14;
    if (prm.ls_mode != 3u || rp_on) { ls = fused_load_ls(s, k); }
    let E0 = xp_solve_kepler(kep[1], kep[3]);
    let e0cs = cexp_i(E0);
    if (rp_on) { R = radper(kep, n, ls, prm.rp_coeff, e0cs.x, e0cs.y); }
    if (prm.ls_mode != 3u) {
        let P = lsper_f64(kep, n, ls, e0cs.x, e0cs.y);
        let ics = cexp_i(kep[2]);
        let ocs = cexp_i(kep[4]);
        let wcs = cexp_i(kep[5]);
        let f = 1.0 / (1.0 + ics.x);
        let cO = ocs.x;
        let sO = ocs.y;
        let cw = cO * wcs.x - sO * wcs.y;
        let sw = sO * wcs.x + cO * wcs.y;
        d[0] = P[0];
        d[1] = f * (sO * P[2] + cO * P[4]);
        d[2] = f * (cO * P[2] - sO * P[4]);
        d[3] = P[1] * cw - P[3] * sw;
        d[4] = P[1] * sw + P[3] * cw;
        d[5] = P[5];
    }
    var yc: F6;
    for (var j = 0; j < 5; j++) { yc[j] = y[j] + d[j] + R[j + 1]; }
    yc[5] = y[5] + d[5] + R[0];
    let kc = wrapped_kep(yc);
    let Ec = xp_solve_kepler(kc[1], kc[3]);
    let a = kc[0];
    let e = kc[1];
    let eta = xp_sqrt(1.0 - e * e);
    let ecs = cexp_i(Ec);
    let den = 1.0 - e * ecs.x;
    let cos_nu = (ecs.x - e) / den;
    let sin_nu = eta * ecs.y / den;
    let S = sandper_f64(kc, sin_nu, cos_nu, eta);
    let nu = xp_actan(sin_nu, cos_nu);
    let u = mod2pi(kc[5] + nu + S[3]);
    let node = kc[4] + S[6];
    let inc = kc[2] + S[2];
    let r = S[0] + S[1];
    if (r <= 0.0) { return 7; }
    let nc = yc[0];
    let p = eta * eta * a;
    let rdot = (nc * e * a * sin_nu / eta + S[4]) / EGM96_XKE;
    let rudot = (nc * eta * a * a / (p / (1.0 + e * cos_nu)) + S[5]) / EGM96_XKE;
    let ocs = cexp_i(node);
    let ics = cexp_i(inc);
    let ucs = cexp_i(u);
    let cO = ocs.x;
    let sO = ocs.y;
    let ci = ics.x;
    let si = ics.y;
    let cu = ucs.x;
    let su = ucs.y;
    let rh = vec3<f64>(cO * cu - sO * ci * su, sO * cu + cO * ci * su, si * su);
    let vh = vec3<f64>(-cO * su - sO * ci * cu, ci * cO * cu - sO * su, si * cu);
    let vel_scale: f64 = 7.905366149846075;
    var out: F6;
    out[0] = r * rh.x * EGM96_RE;
    out[1] = r * rh.y * EGM96_RE;
    out[2] = r * rh.z * EGM96_RE;
    out[3] = (rdot * rh.x + rudot * vh.x) * vel_scale;
    out[4] = (rdot * rh.y + rudot * vh.y) * vel_scale;
    out[5] = (rdot * rh.z + rudot * vh.z) * vel_scale;
    fused_store_output(s, k, out);
    return 0;
}

// The integration of one direction is resumable: each dispatch runs at most FUSED_PASS_STEPS
// steps and FUSED_PASS_EMITS output epochs per invocation, then saves its bracket and cursor in
// fused_state, and the host issues as many passes as the longest satellite needs. Software
// drivers cap the loop iterations of one invocation (lavapipe: 65,535 over all loops together,
// after which every loop runs its body once), which a whole multi-day integration would exceed;
// a pass stays well below it.
//
// fused_state holds FUSED_STATE_STRIDE values per invocation: the left node (0..13), the right
// node (13..26), the next epoch (26, set by the host before the first pass), the steps taken
// (27), the phase failure code (28), the first emission failure code (29) and the status (30:
// 0 not started, 1 running, 2 finished).
const FUSED_STATE_STRIDE: u32 = 32u;
const FUSED_PASS_STEPS: u32 = 6u;
const FUSED_PASS_EMITS: u32 = 24u;

fn fused_load_node(base: u32) -> F13 {
    var node: F13;
    for (var j = 0u; j < 13u; j++) { node[j] = fused_state[base + j]; }
    return node;
}

fn fused_store_node(base: u32, node: F13) {
    for (var j = 0u; j < 13u; j++) { fused_state[base + j] = node[j]; }
}

// Invocation 2s runs satellite s forward from its seed, invocation 2s + 1 backward; each keeps its
// own state record and codes.
@compute @workgroup_size(64, 1, 1)
fn xp_fused(@builtin(global_invocation_id) gid: vec3<u32>) {
    let s = gid.x / 2u;
    if (s >= fused_params.n_sats) { return; }
    let base = gid.x * FUSED_STATE_STRIDE;
    let status = fused_state[base + 30u];
    if (status == 2.0) { return; }
    let n_epochs = i32(fused_params.n_epochs);
    let prm = fused_sat_params[s];
    let direction = select(f64(-1.0), f64(1.0), (gid.x & 1u) == 0u);
    let step_dir = select(-1, 1, direction > 0.0);
    var left: F13;
    var right: F13;
    if (status == 0.0) {
        left = fused_load_seed_row(s);
        right = left;
    } else {
        left = fused_load_node(base);
        right = fused_load_node(base + 13u);
    }
    var cursor = i32(fused_state[base + 26u]);
    var steps = u32(fused_state[base + 27u]);
    var emit_code = i32(fused_state[base + 29u]);
    var phase: i32 = 0;
    var finished = false;
    var steps_left = FUSED_PASS_STEPS;
    var emits_left = FUSED_PASS_EMITS;
    loop {
        // The epochs the bracket has reached, as far as this pass's share allows.
        loop {
            if (cursor < 0 || cursor >= n_epochs || emits_left == 0u) { break; }
            let t_target = fused_minutes(s, u32(cursor));
            if (abs(t_target) > abs(right[12])) { break; }
            emits_left -= 1u;
            let code = fused_emit_epoch(s, u32(cursor), prm, left, right, t_target);
            if (code != 0 && emit_code == 0) { emit_code = code; }
            cursor += step_dir;
        }
        if (cursor < 0 || cursor >= n_epochs) {
            finished = true;
            break;
        }
        if (emits_left == 0u || steps_left == 0u) { break; }
        steps_left -= 1u;
        steps += 1u;
        if (steps > FUSED_MAX_STEPS) {
            phase = 203;
            finished = true;
            break;
        }
        var h: f64;
        if (prm.ls_mode == 3u) { h = 95.0; } else { h = XP_FOUR_PI / right[0]; }
        h = h * direction;
        if (!(abs(h) > 0.0 && abs(h) < 1.0e300)) {
            phase = 201;
            finished = true;
            break;
        }
        let st = newrk4(h, right, prm);
        if (st.code != 0) {
            phase = st.code;
            finished = true;
            break;
        }
        let t_new = right[12] + h;
        let dv = derivs(t_new, st.eqnx, prm);
        if (dv.code != 0) {
            phase = dv.code;
            finished = true;
            break;
        }
        left = right;
        for (var j = 0; j < 6; j++) {
            right[j] = st.eqnx[j];
            right[6 + j] = dv.dyn6[j];
        }
        right[12] = t_new;
    }
    fused_store_node(base, left);
    fused_store_node(base + 13u, right);
    fused_state[base + 26u] = f64(cursor);
    fused_state[base + 27u] = f64(steps);
    fused_state[base + 28u] = f64(phase);
    fused_state[base + 29u] = f64(emit_code);
    fused_state[base + 30u] = select(f64(1.0), f64(2.0), finished);
}
