// Gathers chosen grid points of every satellite from the Gauss-Jackson output buffer into a
// compact buffer, so that only those points are read back.

const SAMPLE_OUTPUT_POINT_STRIDE: u32 = 6u;

struct SampleOutputParams {
    n_sats: u32,
    samples_per_sat: u32,
    output_samples: u32,
    _pad: u32,
}

@group(0) @binding(0) var<storage, read> source_output: array<f64>;
@group(0) @binding(1) var<storage, read> sample_indices: array<u32>;
@group(0) @binding(2) var<storage, read_write> sampled_output: array<f64>;
@group(0) @binding(3) var<uniform> sample_params: SampleOutputParams;

@compute @workgroup_size(256, 1, 1)
fn sample_gj8_output(@builtin(global_invocation_id) gid: vec3<u32>) {
    let i = gid.x;
    let total = sample_params.n_sats * sample_params.output_samples;
    if (i >= total) {
        return;
    }
    let s = i / sample_params.output_samples;
    let j = i - s * sample_params.output_samples;
    let k = sample_indices[j];
    let src = (s * sample_params.samples_per_sat + k) * SAMPLE_OUTPUT_POINT_STRIDE;
    let dst = i * SAMPLE_OUTPUT_POINT_STRIDE;
    for (var c = 0u; c < SAMPLE_OUTPUT_POINT_STRIDE; c = c + 1u) {
        sampled_output[dst + c] = source_output[src + c];
    }
}
