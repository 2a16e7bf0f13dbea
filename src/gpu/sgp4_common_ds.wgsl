// The part both SGP4 kernels share: dispatch parameters, bindings, the near-Earth constant fields,
// the constant accessor, the secular and drag update, the mean elements, and Kepler's equation with
// the short-period terms and the TEME state. Each kernel text holds a marker line where this text
// goes (sgp4_gpu.cpp splices it in); ds_math.wgsl precedes both.

struct Params {
    n_sats: u32,
    n_epochs: u32,
    dispatch_width: u32,
    padding: u32,
}

@group(0) @binding(0) var<storage, read> constants: array<vec2<f32>>;
@group(0) @binding(1) var<storage, read> tsince_buf: array<vec2<f32>>;
@group(0) @binding(2) var<storage, read_write> output: array<vec2<f32>>;
@group(0) @binding(3) var<storage, read_write> errors: array<i32>;
@group(0) @binding(4) var<uniform> params: Params;

const WORKGROUP_SIZE: u32 = 256u;

const F_MO: u32 = 0u;
const F_ARGPO: u32 = 1u;
const F_INCLO: u32 = 2u;
const F_NODEO: u32 = 3u;
const F_ECCO: u32 = 4u;
const F_NO_UNKOZAI: u32 = 5u;
const F_BSTAR: u32 = 6u;
const F_MDOT: u32 = 7u;
const F_ARGPDOT: u32 = 8u;
const F_NODEDOT: u32 = 9u;
const F_NODECF: u32 = 10u;
const F_CC1: u32 = 11u;
const F_CC4: u32 = 12u;
const F_CC5: u32 = 13u;
const F_D2: u32 = 14u;
const F_D3: u32 = 15u;
const F_D4: u32 = 16u;
const F_OMGCOF: u32 = 17u;
const F_XMCOF: u32 = 18u;
const F_DELMO: u32 = 19u;
const F_SINMAO: u32 = 20u;
const F_ETA: u32 = 21u;
const F_T2COF: u32 = 22u;
const F_T3COF: u32 = 23u;
const F_T4COF: u32 = 24u;
const F_T5COF: u32 = 25u;
const F_RADIUSEARTHKM: u32 = 26u;
const F_XKE: u32 = 27u;
const F_J2: u32 = 28u;
const F_J3OJ2: u32 = 29u;
const F_AYCOF: u32 = 30u;
const F_XLCOF: u32 = 31u;
const F_CON41: u32 = 32u;
const F_X1MTH2: u32 = 33u;
const F_X7THM1: u32 = 34u;
const F_ISIMP: u32 = 35u;

fn c(field: u32, sat: u32) -> ds {
    return constants[field * params.n_sats + sat];
}

fn lit(x: f32) -> ds {
    return ds_from_f32(x);
}

fn write_nan_output(idx: u32, code: i32) {
    let nan_pair = vec2<f32>(bitcast<f32>(0x7FC00000u), 0.0);
    for (var k = 0u; k < 6u; k = k + 1u) {
        output[idx * 6u + k] = nan_pair;
    }
    errors[idx] = code;
}

// atan2 refined by one step from the 32-bit built-in, whose error some drivers let reach a few
// parts in a million: θ = θ0 + (y cos θ0 − x sin θ0) / (x cos θ0 + y sin θ0), accurate to the
// error of the 32-bit sine and cosine.
fn sgp4_atan2(y: ds, x: ds) -> ds {
    let theta0 = atan2(y.x, x.x);
    let s = sin(theta0);
    let c = cos(theta0);
    let num = ds_sub(ds_mul_f32(y, c), ds_mul_f32(x, s));
    let den = ds_add(ds_mul_f32(x, c), ds_mul_f32(y, s));
    return ds_add(ds_from_f32(theta0), ds_div(num, den));
}

// The mean elements after the secular update, the drag terms and the error tests.
struct MeanState {
    am: ds,
    nm: ds,
    em: ds,
    mm: ds,
    argpm: ds,
    nodem: ds,
    tempa: ds,
    tempe: ds,
    templ: ds,
    code: i32,
}

// Secular gravity and drag, with the full drag terms always formed and blended by the
// simplified-drag flag instead of a branch.
fn secular(sat: u32, t: ds) -> MeanState {
    var s: MeanState;
    let xmdf = ds_add(c(F_MO, sat), ds_mul(c(F_MDOT, sat), t));
    let argpdf = ds_add(c(F_ARGPO, sat), ds_mul(c(F_ARGPDOT, sat), t));
    let nodedf = ds_add(c(F_NODEO, sat), ds_mul(c(F_NODEDOT, sat), t));
    let t2 = ds_mul(t, t);
    s.nodem = ds_add(nodedf, ds_mul(c(F_NODECF, sat), t2));
    let tempa = ds_sub(DS_ONE, ds_mul(c(F_CC1, sat), t));
    let bstar = c(F_BSTAR, sat);
    let tempe = ds_mul(ds_mul(bstar, c(F_CC4, sat)), t);
    let templ = ds_mul(c(F_T2COF, sat), t2);

    var mask = DS_ONE;
    if (c(F_ISIMP, sat).x == 1.0) {
        mask = DS_ZERO;
    }
    let t3 = ds_mul(t2, t);
    let t4 = ds_mul(t3, t);
    let delomg = ds_mul(c(F_OMGCOF, sat), t);
    let delmtemp = ds_add(DS_ONE, ds_mul(c(F_ETA, sat), ds_cos(xmdf)));
    let cube = ds_mul(ds_mul(delmtemp, delmtemp), delmtemp);
    let delm = ds_mul(c(F_XMCOF, sat), ds_sub(cube, c(F_DELMO, sat)));
    let temp = ds_add(delomg, delm);
    let mm_full = ds_add(xmdf, temp);
    let argpm_full = ds_sub(argpdf, temp);
    let tempa_full = ds_sub(ds_sub(ds_sub(tempa, ds_mul(c(F_D2, sat), t2)), ds_mul(c(F_D3, sat), t3)),
                            ds_mul(c(F_D4, sat), t4));
    let tempe_full = ds_add(tempe, ds_mul(ds_mul(bstar, c(F_CC5, sat)),
                                          ds_sub(ds_sin(mm_full), c(F_SINMAO, sat))));
    let templ_full = ds_add(ds_add(templ, ds_mul(c(F_T3COF, sat), t3)),
                            ds_mul(t4, ds_add(c(F_T4COF, sat), ds_mul(t, c(F_T5COF, sat)))));

    s.mm = ds_add(xmdf, ds_mul(mask, ds_sub(mm_full, xmdf)));
    s.argpm = ds_add(argpdf, ds_mul(mask, ds_sub(argpm_full, argpdf)));
    s.tempa = ds_add(tempa, ds_mul(mask, ds_sub(tempa_full, tempa)));
    s.tempe = ds_add(tempe, ds_mul(mask, ds_sub(tempe_full, tempe)));
    s.templ = ds_add(templ, ds_mul(mask, ds_sub(templ_full, templ)));
    s.em = c(F_ECCO, sat);
    s.code = 0;
    return s;
}

// Semi-major axis, mean motion and eccentricity after drag, their error codes, and the angles
// reduced into [0, 2π).
fn mean_elements(sat: u32, s_in: MeanState) -> MeanState {
    var s = s_in;
    let no_unkozai = c(F_NO_UNKOZAI, sat);
    let xke = c(F_XKE, sat);
    s.am = ds_mul(ds_mul(ds_pow_two_thirds(ds_div(xke, no_unkozai)), s.tempa), s.tempa);
    s.nm = ds_div(xke, ds_mul(s.am, ds_sqrt(s.am)));
    s.em = ds_sub(s.em, s.tempe);
    if (ds_lt(s.em, lit(-0.001)) || ds_ge(s.em, DS_ONE)) {
        s.code = 1;
    }
    if (ds_le(s.nm, DS_ZERO)) {
        s.code = 2;
    }
    if (ds_lt(s.em, lit(1.0e-6))) {
        s.em = lit(1.0e-6);
    }
    s.mm = ds_add(s.mm, ds_mul(no_unkozai, s.templ));
    var xlm = ds_add(ds_add(s.mm, s.argpm), s.nodem);
    s.nodem = ds_rem_euclid(s.nodem, DS_TWO_PI);
    s.argpm = ds_rem_euclid(s.argpm, DS_TWO_PI);
    xlm = ds_rem_euclid(xlm, DS_TWO_PI);
    s.mm = ds_rem_euclid(ds_sub(ds_sub(xlm, s.argpm), s.nodem), DS_TWO_PI);
    return s;
}

// The osculating elements the short-period stage takes: whichever set the kernel carries.
struct Osculating {
    am: ds,
    nm: ds,
    e: ds,
    argp: ds,
    node: ds,
    m: ds,
    inc: ds,
    sinip: ds,
    cosip: ds,
    aycof: ds,
    xlcof: ds,
    con41: ds,
    x1mth2: ds,
    x7thm1: ds,
}

// Kepler's equation, the short-period terms, the TEME state and its code, written at idx.
fn finish_state(idx: u32, sat: u32, o: Osculating) {
    let radiusearthkm = c(F_RADIUSEARTHKM, sat);
    let xke = c(F_XKE, sat);
    let j2 = c(F_J2, sat);
    let vkmpersec = ds_div(ds_mul(radiusearthkm, xke), lit(60.0));

    let sc_argp = ds_sincos(o.argp);
    let axnl = ds_mul(o.e, sc_argp.cs);
    let temp0 = ds_div(DS_ONE, ds_mul(o.am, ds_sub(DS_ONE, ds_mul(o.e, o.e))));
    let aynl = ds_add(ds_mul(o.e, sc_argp.sn), ds_mul(temp0, o.aycof));
    let xl = ds_add(ds_add(ds_add(o.m, o.argp), o.node), ds_mul(ds_mul(temp0, o.xlcof), axnl));
    let u = ds_rem_euclid(ds_sub(xl, o.node), DS_TWO_PI);
    var eo1 = u;
    for (var ktr = 1; ktr <= 10; ktr = ktr + 1) {
        let sc = ds_sincos(eo1);
        let numerator = ds_sub(ds_sub(ds_add(u, ds_mul(axnl, sc.sn)), ds_mul(aynl, sc.cs)), eo1);
        let denominator = ds_sub(DS_ONE, ds_add(ds_mul(sc.cs, axnl), ds_mul(sc.sn, aynl)));
        var tem5 = ds_div(numerator, denominator);
        if (abs(tem5.x) < 1.0e-10) {
            break;
        }
        if (tem5.x >= 0.95) {
            tem5 = lit(0.95);
        } else if (tem5.x <= -0.95) {
            tem5 = lit(-0.95);
        }
        eo1 = ds_add(eo1, tem5);
    }
    let sc_eo1 = ds_sincos(eo1);
    let sineo1 = sc_eo1.sn;
    let coseo1 = sc_eo1.cs;

    let ecose = ds_add(ds_mul(axnl, coseo1), ds_mul(aynl, sineo1));
    let esine = ds_sub(ds_mul(axnl, sineo1), ds_mul(aynl, coseo1));
    let el2 = ds_add(ds_mul(axnl, axnl), ds_mul(aynl, aynl));
    let pl = ds_mul(o.am, ds_sub(DS_ONE, el2));
    if (ds_lt(pl, DS_ZERO)) {
        write_nan_output(idx, 4);
        return;
    }
    let rl = ds_mul(o.am, ds_sub(DS_ONE, ecose));
    let rl_inv = ds_div(DS_ONE, rl);
    let rdotl = ds_mul(ds_mul(ds_sqrt(o.am), esine), rl_inv);
    let rvdotl = ds_mul(ds_sqrt(pl), rl_inv);
    let betal = ds_sqrt(ds_sub(DS_ONE, el2));
    let temp = ds_div(esine, ds_add(DS_ONE, betal));
    let am_rl = ds_mul(o.am, rl_inv);
    let sinu = ds_mul(am_rl, ds_sub(ds_sub(sineo1, aynl), ds_mul(axnl, temp)));
    let cosu = ds_mul(am_rl, ds_add(ds_sub(coseo1, axnl), ds_mul(aynl, temp)));
    var su = sgp4_atan2(sinu, cosu);
    let sin2u = ds_mul(ds_add(cosu, cosu), sinu);
    let cos2u = ds_sub(DS_ONE, ds_mul(DS_TWO, ds_mul(sinu, sinu)));

    let pl_inv = ds_div(DS_ONE, pl);
    let temp1 = ds_mul(ds_mul(DS_HALF, j2), pl_inv);
    let temp2 = ds_mul(temp1, pl_inv);
    let temp2_15 = ds_mul(lit(1.5), temp2);
    let mrt = ds_add(ds_mul(rl, ds_sub(DS_ONE, ds_mul(temp2_15, ds_mul(betal, o.con41)))),
                     ds_mul(ds_mul(DS_HALF, temp1), ds_mul(o.x1mth2, cos2u)));
    su = ds_sub(su, ds_mul(ds_mul(lit(0.25), temp2), ds_mul(o.x7thm1, sin2u)));
    let xnode = ds_add(o.node, ds_mul(ds_mul(temp2_15, o.cosip), sin2u));
    let xinc = ds_add(o.inc, ds_mul(ds_mul(ds_mul(temp2_15, o.cosip), o.sinip), cos2u));
    let nm_temp1_xke = ds_div(ds_mul(o.nm, temp1), xke);
    let mvt = ds_sub(rdotl, ds_mul(nm_temp1_xke, ds_mul(o.x1mth2, sin2u)));
    let rvdot = ds_add(rvdotl, ds_mul(nm_temp1_xke, ds_add(ds_mul(o.x1mth2, cos2u), ds_mul(lit(1.5), o.con41))));

    let sc_su = ds_sincos(su);
    let sc_node = ds_sincos(xnode);
    let sc_inc = ds_sincos(xinc);
    let xmx = ds_neg(ds_mul(sc_node.sn, sc_inc.cs));
    let xmy = ds_mul(sc_node.cs, sc_inc.cs);
    let ux = ds_add(ds_mul(xmx, sc_su.sn), ds_mul(sc_node.cs, sc_su.cs));
    let uy = ds_add(ds_mul(xmy, sc_su.sn), ds_mul(sc_node.sn, sc_su.cs));
    let uz = ds_mul(sc_inc.sn, sc_su.sn);
    let vx = ds_sub(ds_mul(xmx, sc_su.cs), ds_mul(sc_node.cs, sc_su.sn));
    let vy = ds_sub(ds_mul(xmy, sc_su.cs), ds_mul(sc_node.sn, sc_su.sn));
    let vz = ds_mul(sc_inc.sn, sc_su.cs);
    let mr = ds_mul(mrt, radiusearthkm);

    let base = idx * 6u;
    output[base + 0u] = ds_mul(mr, ux);
    output[base + 1u] = ds_mul(mr, uy);
    output[base + 2u] = ds_mul(mr, uz);
    output[base + 3u] = ds_mul(ds_add(ds_mul(mvt, ux), ds_mul(rvdot, vx)), vkmpersec);
    output[base + 4u] = ds_mul(ds_add(ds_mul(mvt, uy), ds_mul(rvdot, vy)), vkmpersec);
    output[base + 5u] = ds_mul(ds_add(ds_mul(mvt, uz), ds_mul(rvdot, vz)), vkmpersec);
    var code = 0;
    if (ds_lt(mrt, DS_ONE)) {
        code = 6;
    }
    errors[idx] = code;
}
