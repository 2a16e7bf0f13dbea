// Double-single arithmetic: a value is the unevaluated sum hi + lo of two f32 (about 48 bits of
// mantissa). Every error term is taken with a fused multiply-add whose operands meet the
// algorithm's preconditions, so that a compiler that reassociates floating-point expressions
// cannot reduce the error terms to zero; the operand swap in two_sum, the two renormalisations and
// the cancellation branch of ds_add are there for the same reason.

alias ds = vec2<f32>;

struct DsSinCos {
    sn: ds,
    cs: ds,
}

const DS_ZERO: ds = vec2<f32>(0.0, 0.0);
const DS_ONE: ds = vec2<f32>(1.0, 0.0);
const DS_NEG_ONE: ds = vec2<f32>(-1.0, 0.0);
const DS_HALF: ds = vec2<f32>(0.5, 0.0);
const DS_TWO: ds = vec2<f32>(2.0, 0.0);
const DS_THREE: ds = vec2<f32>(3.0, 0.0);
const DS_PI: ds = vec2<f32>(3.1415927, -8.742278e-8);
const DS_TWO_PI: ds = vec2<f32>(6.2831855, -1.7484555e-7);

fn ds_set_thread_id(local_id: u32) {
    _ = local_id;
}

fn ds_from_f32(a: f32) -> ds {
    return vec2<f32>(a, 0.0);
}

fn ds_to_f32(a: ds) -> f32 {
    return a.x + a.y;
}

// Exact sum of a and b when |a| >= |b|.
fn fast_two_sum(a: f32, b: f32) -> ds {
    let s = a + b;
    let e = fma(-s, 1.0, a) + b;
    return vec2<f32>(s, e);
}

// Exact sum of a and b in any order of magnitude.
fn two_sum(a: f32, b: f32) -> ds {
    var big = a;
    var small = b;
    if (abs(a) < abs(b)) {
        big = b;
        small = a;
    }
    return fast_two_sum(big, small);
}

// Whether the device's fma rounds once. The host probes it when it opens the device and sets this
// constant on every pipeline that includes the library: some drivers (Mesa's lavapipe among them)
// compute fma as a multiply then an add, which makes its error term zero.
override ds_fused_fma: bool = true;

// Veltkamp's split of a into two halves of 12 significant bits each, whose products are exact.
fn ds_split_halves(a: f32) -> vec2<f32> {
    let t = 4097.0 * a;
    let hi = t - (t - a);
    return vec2<f32>(hi, a - hi);
}

// Exact product of a and b: with the fused multiply-add where the device has one, else by
// Dekker's product of the halves.
fn two_prod(a: f32, b: f32) -> ds {
    let p = a * b;
    if (ds_fused_fma) {
        let e = fma(a, b, -p);
        return vec2<f32>(p, e);
    }
    let x = ds_split_halves(a);
    let y = ds_split_halves(b);
    let e = ((x.x * y.x - p) + x.x * y.y + x.y * y.x) + x.y * y.y;
    return vec2<f32>(p, e);
}

fn ds_add(a: ds, b: ds) -> ds {
    let s = two_sum(a.x, b.x);
    let t = two_sum(a.y, b.y);
    if (s.x == 0.0 && s.y == 0.0) {
        // The high parts cancel exactly: the low parts are the whole result.
        return fast_two_sum(t.x, t.y);
    }
    let u = fast_two_sum(s.x, s.y + t.x);
    return fast_two_sum(u.x, u.y + t.y);
}

fn ds_neg(a: ds) -> ds {
    return vec2<f32>(-a.x, -a.y);
}

fn ds_sub(a: ds, b: ds) -> ds {
    return ds_add(a, vec2<f32>(-b.x, -b.y));
}

fn ds_abs(a: ds) -> ds {
    if (a.x < 0.0 || (a.x == 0.0 && a.y < 0.0)) {
        return vec2<f32>(-a.x, -a.y);
    }
    return a;
}

fn ds_mul(a: ds, b: ds) -> ds {
    let p = two_prod(a.x, b.x);
    let c1 = two_prod(a.x, b.y);
    let c2 = two_prod(a.y, b.x);
    let e = ((p.y + c1.x) + c2.x) + ((c1.y + c2.y) + a.y * b.y);
    return fast_two_sum(p.x, e);
}

fn ds_mul_f32(a: ds, s: f32) -> ds {
    let p = two_prod(a.x, s);
    return fast_two_sum(p.x, p.y + a.y * s);
}

fn ds_add_f32(a: ds, s: f32) -> ds {
    let r = two_sum(a.x, s);
    return fast_two_sum(r.x, r.y + a.y);
}

// Three-term long division.
fn ds_div(a: ds, b: ds) -> ds {
    let q1 = a.x / b.x;
    let r1 = ds_sub(a, ds_mul_f32(b, q1));
    let q2 = r1.x / b.x;
    let r2 = ds_sub(r1, ds_mul_f32(b, q2));
    let q3 = r2.x / b.x;
    let s = fast_two_sum(q1, q2);
    return fast_two_sum(s.x, s.y + q3);
}

fn ds_rem_euclid(a: ds, m: ds) -> ds {
    let q = floor(ds_to_f32(a) / ds_to_f32(m));
    var r = ds_sub(a, ds_mul_f32(m, q));
    if (r.x < 0.0 || (r.x == 0.0 && r.y < 0.0)) {
        r = ds_add(r, m);
    }
    return r;
}

fn ds_lt(a: ds, b: ds) -> bool {
    return a.x < b.x || (a.x == b.x && a.y < b.y);
}

fn ds_le(a: ds, b: ds) -> bool {
    return a.x < b.x || (a.x == b.x && a.y <= b.y);
}

fn ds_gt(a: ds, b: ds) -> bool {
    return a.x > b.x || (a.x == b.x && a.y > b.y);
}

fn ds_ge(a: ds, b: ds) -> bool {
    return a.x > b.x || (a.x == b.x && a.y >= b.y);
}

// One Newton step from the f32 root.
fn ds_sqrt(a: ds) -> ds {
    let s = sqrt(a.x);
    if (s == 0.0) {
        return DS_ZERO;
    }
    let t = two_prod(s, s);
    let residual = ds_sub(a, t);
    let correction = residual.x / (2.0 * s);
    return fast_two_sum(s, correction);
}

// Sine and cosine of the high part, corrected to first order for the low part.
fn ds_sin(a: ds) -> ds {
    let s = sin(a.x);
    let c = cos(a.x);
    return two_sum(s, a.y * c);
}

fn ds_cos(a: ds) -> ds {
    let s = sin(a.x);
    let c = cos(a.x);
    return two_sum(c, -a.y * s);
}

fn ds_sincos(a: ds) -> DsSinCos {
    let s = sin(a.x);
    let c = cos(a.x);
    return DsSinCos(two_sum(s, a.y * c), two_sum(c, -a.y * s));
}

fn ds_atan2(y: ds, x: ds) -> ds {
    let theta = atan2(y.x, x.x);
    let r2 = x.x * x.x + y.x * y.x;
    let correction = (x.x * y.y - y.x * x.y) / r2;
    return two_sum(theta, correction);
}

// One Newton step on y^3 = x^2 from the f32 power.
fn ds_pow_two_thirds(a: ds) -> ds {
    let y0 = pow(a.x, 0.6666667);
    if (y0 == 0.0) {
        return DS_ZERO;
    }
    let y0_sq = y0 * y0;
    let y0_cb = y0_sq * y0;
    let residual = ds_to_f32(ds_mul(a, a)) - y0_cb;
    let correction = residual / (3.0 * y0_sq);
    return fast_two_sum(y0, correction);
}
