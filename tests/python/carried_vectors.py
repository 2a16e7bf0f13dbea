"""Vectors with non-finite components for tests of what carries them: the constructor refuses
NaN and infinities, so such a vector is made the way a computation makes it, by arithmetic that
overflows (1e308 + 1e308 is inf, inf - inf is NaN)."""

import math

from velunor.elements import CartesianVector


def carried_vector(x, y, z):
    components = (float(x), float(y), float(z))
    if all(math.isfinite(c) for c in components):
        return CartesianVector(*components)
    # Subtracting keeps the sign of a zero component (-0.0 - 0.0 is -0.0), so the non-finite part
    # is made with the opposite sign and subtracted.
    out = CartesianVector(*(c if math.isfinite(c) else 0.0 for c in components))
    for axis, c in enumerate(components):
        if math.isfinite(c):
            continue
        unit = [0.0, 0.0, 0.0]
        unit[axis] = 1e308 if c < 0 else -1e308
        big = CartesianVector(*unit)
        infinite = big + big
        out = out - (infinite - infinite if math.isnan(c) else infinite)
    return out
