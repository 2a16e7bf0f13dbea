// The transcendentals of the 32-bit NRLMSISE-00 build: the built-in functions, with the 64-bit
// build's clamps moved to the 32-bit range. The accessors, inputs and constants before them come
// from nrlmsise.wgsl with its float type narrowed.

fn nrlm_exp(x: f32) -> f32 {
    if (x > 88.0) { return 3.4028234663852886e38; }
    if (x < -103.0) { return 0.0; }
    return exp(x);
}

fn nrlm_log(x: f32) -> f32 {
    if (x <= 0.0) { return -3.4028234663852886e38; }
    return log(x);
}

fn nrlm_sin(x: f32) -> f32 { return sin(x); }
fn nrlm_cos(x: f32) -> f32 { return cos(x); }

fn nrlm_pow(x: f32, y: f32) -> f32 {
    if (x <= 0.0) { return 0.0; }
    return pow(x, y);
}
