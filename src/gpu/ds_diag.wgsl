// Diagnostic of the double-single library: four results that a compiler which reassociates
// floating-point expressions gets wrong (a zero low part, or a zero total).

struct Results {
    add_tiny_hi: f32,
    add_tiny_lo: f32,
    cancel_hi: f32,
    cancel_lo: f32,
    accum_hi: f32,
    accum_lo: f32,
    roundtrip_hi: f32,
    roundtrip_lo: f32,
}

@group(0) @binding(0) var<storage, read_write> results: Results;

@compute @workgroup_size(1, 1, 1)
fn ds_diag_main(@builtin(local_invocation_index) local_index: u32) {
    ds_set_thread_id(local_index);

    let tiny = bitcast<f32>(0x30800000u);
    let add_tiny = ds_add(vec2<f32>(1.0, 0.0), vec2<f32>(tiny, 0.0));
    results.add_tiny_hi = add_tiny.x;
    results.add_tiny_lo = add_tiny.y;

    let cancel = ds_add(vec2<f32>(1e8, 0.0), vec2<f32>(-1e8, 1e-3));
    results.cancel_hi = cancel.x;
    results.cancel_lo = cancel.y;

    var s = vec2<f32>(1.0, 0.0);
    for (var i = 0u; i < 100u; i = i + 1u) {
        s = ds_add(s, vec2<f32>(1e-5, 0.0));
        results.accum_hi = s.x;
        results.accum_lo = s.y;
    }

    let roundtrip = ds_sub(ds_add(vec2<f32>(1.0, 0.0), vec2<f32>(1e-10, 0.0)), vec2<f32>(1.0, 0.0));
    results.roundtrip_hi = roundtrip.x;
    results.roundtrip_lo = roundtrip.y;
}
