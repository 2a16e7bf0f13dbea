// SGP4 for non-resonant deep-space element sets: the linear deep-space secular rates and the solar
// and lunar periodics, no resonance integration. One (satellite, epoch) pair per invocation, in
// double-single arithmetic (the library ds_math.wgsl is prepended to this text).

// Every 64-bit quantity is a double-single pair; literal numbers enter as pairs of a 32-bit literal
// with a zero low part.

// The part both SGP4 kernels share (sgp4_common_ds.wgsl) is spliced in at the next line.
// @@SGP4_COMMON_DS@@

const F_DEDT: u32 = 36u;
const F_DIDT: u32 = 37u;
const F_DMDT: u32 = 38u;
const F_DNODT: u32 = 39u;
const F_DOMDT: u32 = 40u;
const F_ZMOS: u32 = 41u;
const F_ZMOL: u32 = 42u;
const F_SE2: u32 = 43u;
const F_SE3: u32 = 44u;
const F_SI2: u32 = 45u;
const F_SI3: u32 = 46u;
const F_SL2: u32 = 47u;
const F_SL3: u32 = 48u;
const F_SL4: u32 = 49u;
const F_SGH2: u32 = 50u;
const F_SGH3: u32 = 51u;
const F_SGH4: u32 = 52u;
const F_SH2: u32 = 53u;
const F_SH3: u32 = 54u;
const F_EE2: u32 = 55u;
const F_E3: u32 = 56u;
const F_XI2: u32 = 57u;
const F_XI3: u32 = 58u;
const F_XL2: u32 = 59u;
const F_XL3: u32 = 60u;
const F_XL4: u32 = 61u;
const F_XGH2: u32 = 62u;
const F_XGH3: u32 = 63u;
const F_XGH4: u32 = 64u;
const F_XH2: u32 = 65u;
const F_XH3: u32 = 66u;
const F_PEO: u32 = 67u;
const F_PGHO: u32 = 68u;
const F_PHO: u32 = 69u;
const F_PINCO: u32 = 70u;
const F_PLO: u32 = 71u;

const ZNS: f32 = 1.19459e-5;
const ZES: f32 = 0.01675;
const ZNL: f32 = 1.5835218e-4;
const ZEL: f32 = 0.05490;

// One body's periodic terms (solar or lunar): e, i, l, gh, h.
struct BodyTerms {
    e: ds,
    i: ds,
    l: ds,
    gh: ds,
    h: ds,
}

// The periodics of one body from its mean anomaly at epoch and its coefficient fields, which
// follow the order e2, e3, i2, i3, l2, l3, l4, gh2, gh3, gh4, h2, h3 from `first`.
fn body_terms(sat: u32, t: ds, zmo: ds, zn: f32, ze: f32, first: u32) -> BodyTerms {
    let zm = ds_add(zmo, ds_mul(lit(zn), t));
    let zf = ds_add(zm, ds_mul(lit(2.0 * ze), ds_sin(zm)));
    let sc = ds_sincos(zf);
    let f2 = ds_sub(ds_mul(ds_mul(DS_HALF, sc.sn), sc.sn), lit(0.25));
    let f3 = ds_mul(ds_mul(lit(-0.5), sc.sn), sc.cs);
    var b: BodyTerms;
    b.e = ds_add(ds_mul(c(first + 0u, sat), f2), ds_mul(c(first + 1u, sat), f3));
    b.i = ds_add(ds_mul(c(first + 2u, sat), f2), ds_mul(c(first + 3u, sat), f3));
    b.l = ds_add(ds_add(ds_mul(c(first + 4u, sat), f2), ds_mul(c(first + 5u, sat), f3)),
                 ds_mul(c(first + 6u, sat), sc.sn));
    b.gh = ds_add(ds_add(ds_mul(c(first + 7u, sat), f2), ds_mul(c(first + 8u, sat), f3)),
                  ds_mul(c(first + 9u, sat), sc.sn));
    b.h = ds_add(ds_mul(c(first + 10u, sat), f2), ds_mul(c(first + 11u, sat), f3));
    return b;
}

@compute @workgroup_size(256)
fn sgp4_deepspace(@builtin(global_invocation_id) gid: vec3<u32>, @builtin(local_invocation_index) local_index: u32) {
    ds_set_thread_id(local_index);
    let global_index = gid.y * params.dispatch_width + gid.x;
    if (global_index >= params.n_sats * params.n_epochs) {
        return;
    }
    let sat = global_index % params.n_sats;
    let idx = global_index;
    let t = tsince_buf[idx];

    // Secular update and drag, then the linear deep-space rates.
    var s = secular(sat, t);
    s.em = ds_add(c(F_ECCO, sat), ds_mul(c(F_DEDT, sat), t));
    let inclm = ds_add(c(F_INCLO, sat), ds_mul(c(F_DIDT, sat), t));
    s.argpm = ds_add(s.argpm, ds_mul(c(F_DOMDT, sat), t));
    s.nodem = ds_add(s.nodem, ds_mul(c(F_DNODT, sat), t));
    s.mm = ds_add(s.mm, ds_mul(c(F_DMDT, sat), t));
    s = mean_elements(sat, s);
    var code = s.code;

    // Lunar-solar periodics.
    let solar = body_terms(sat, t, c(F_ZMOS, sat), ZNS, ZES, F_SE2);
    let lunar = body_terms(sat, t, c(F_ZMOL, sat), ZNL, ZEL, F_EE2);
    let pe = ds_sub(ds_add(solar.e, lunar.e), c(F_PEO, sat));
    let pinc = ds_sub(ds_add(solar.i, lunar.i), c(F_PINCO, sat));
    let pl = ds_sub(ds_add(solar.l, lunar.l), c(F_PLO, sat));
    var pgh = ds_sub(ds_add(solar.gh, lunar.gh), c(F_PGHO, sat));
    var ph = ds_sub(ds_add(solar.h, lunar.h), c(F_PHO, sat));
    var xincp = ds_add(inclm, pinc);
    let ep = ds_add(s.em, pe);
    var sc_ip = ds_sincos(xincp);
    var argpp = s.argpm;
    var nodep = s.nodem;
    var mp = s.mm;
    if (xincp.x >= 0.2) {
        ph = ds_div(ph, sc_ip.sn);
        pgh = ds_sub(pgh, ds_mul(sc_ip.cs, ph));
        argpp = ds_add(argpp, pgh);
        nodep = ds_add(nodep, ph);
        mp = ds_add(mp, pl);
    } else {
        // Lyddane's form for small inclinations.
        let sc_op = ds_sincos(nodep);
        let pinc_cosip = ds_mul(pinc, sc_ip.cs);
        let alfdp = ds_add(ds_add(ds_mul(sc_ip.sn, sc_op.sn), ds_mul(ph, sc_op.cs)), ds_mul(pinc_cosip, sc_op.sn));
        let betdp = ds_add(ds_sub(ds_mul(sc_ip.sn, sc_op.cs), ds_mul(ph, sc_op.sn)), ds_mul(pinc_cosip, sc_op.cs));
        let xls = ds_add(ds_add(ds_add(ds_add(mp, argpp), pl), pgh),
                         ds_mul(ds_sub(sc_ip.cs, ds_mul(pinc, sc_ip.sn)), nodep));
        let xnoh = nodep;
        nodep = sgp4_atan2(alfdp, betdp);
        if (abs(ds_sub(xnoh, nodep).x) > 3.14159265) {
            if (nodep.x < xnoh.x) {
                nodep = ds_add(nodep, DS_TWO_PI);
            } else {
                nodep = ds_sub(nodep, DS_TWO_PI);
            }
        }
        mp = ds_add(mp, pl);
        argpp = ds_sub(ds_sub(xls, mp), ds_mul(sc_ip.cs, nodep));
    }
    if (xincp.x < 0.0) {
        xincp = ds_neg(xincp);
        nodep = ds_add(nodep, DS_PI);
        argpp = ds_sub(argpp, DS_PI);
    }
    if (ds_lt(ep, DS_ZERO) || ds_gt(ep, DS_ONE)) {
        code = 3;
    }

    // The long-period coefficients and inclination functions from the perturbed inclination.
    sc_ip = ds_sincos(xincp);
    let j3oj2 = c(F_J3OJ2, sat);
    let aycof = ds_mul(ds_mul(lit(-0.5), j3oj2), sc_ip.sn);
    var den = ds_add(sc_ip.cs, DS_ONE);
    if (abs(den.x) < 1.0e-9) {
        den = lit(1.5e-12);
    }
    let xlcof = ds_div(ds_mul(ds_mul(lit(-0.25), j3oj2), ds_mul(sc_ip.sn, ds_add(DS_THREE, ds_mul(lit(5.0), sc_ip.cs)))),
                       den);
    let cosisq = ds_mul(sc_ip.cs, sc_ip.cs);

    if (code != 0) {
        write_nan_output(idx, code);
        return;
    }
    var o: Osculating;
    o.am = s.am;
    o.nm = s.nm;
    o.e = ep;
    o.argp = argpp;
    o.node = nodep;
    o.m = mp;
    o.inc = xincp;
    o.sinip = sc_ip.sn;
    o.cosip = sc_ip.cs;
    o.aycof = aycof;
    o.xlcof = xlcof;
    o.con41 = ds_sub(ds_mul(DS_THREE, cosisq), DS_ONE);
    o.x1mth2 = ds_sub(DS_ONE, cosisq);
    o.x7thm1 = ds_sub(ds_mul(lit(7.0), cosisq), DS_ONE);
    finish_state(idx, sat, o);
}
