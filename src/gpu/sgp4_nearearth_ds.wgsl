// SGP4 for near-Earth element sets, one (satellite, epoch) pair per invocation, in double-single
// arithmetic (the library ds_math.wgsl is prepended to this text).

// Every 64-bit quantity is a double-single pair; literal numbers enter as pairs of a 32-bit literal
// with a zero low part.

// The part both SGP4 kernels share (sgp4_common_ds.wgsl) is spliced in at the next line.
// @@SGP4_COMMON_DS@@

@compute @workgroup_size(256)
fn sgp4_nearearth(@builtin(global_invocation_id) gid: vec3<u32>, @builtin(local_invocation_index) local_index: u32) {
    ds_set_thread_id(local_index);
    let global_index = gid.y * params.dispatch_width + gid.x;
    if (global_index >= params.n_sats * params.n_epochs) {
        return;
    }
    let sat = global_index % params.n_sats;
    let idx = global_index;
    let t = tsince_buf[idx];

    let s = mean_elements(sat, secular(sat, t));
    if (s.code != 0) {
        write_nan_output(idx, s.code);
        return;
    }
    let inclo = c(F_INCLO, sat);
    let sc = ds_sincos(inclo);
    var o: Osculating;
    o.am = s.am;
    o.nm = s.nm;
    o.e = s.em;
    o.argp = s.argpm;
    o.node = s.nodem;
    o.m = s.mm;
    o.inc = inclo;
    o.sinip = sc.sn;
    o.cosip = sc.cs;
    o.aycof = c(F_AYCOF, sat);
    o.xlcof = c(F_XLCOF, sat);
    o.con41 = c(F_CON41, sat);
    o.x1mth2 = c(F_X1MTH2, sat);
    o.x7thm1 = c(F_X7THM1, sat);
    finish_state(idx, sat, o);
}
