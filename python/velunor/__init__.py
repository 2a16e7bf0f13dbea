"""velunor: astrodynamics and space-domain awareness with a C++20 core."""

import sys as _sys

from . import _velunor
from ._velunor import *  # noqa: F401,F403  (submodules and root functions)
from ._velunor import InternalError  # noqa: F401  (a failure inside the library's native code)
from ._velunor import IntegerRangeError  # noqa: F401  (an int outside its parameter's range)

__version__ = "0.1.0"

__all__ = list(_velunor.__all__) + ["InternalError", "IntegerRangeError"]

# The submodules live as attributes of the extension module; entering them here makes
# `import velunor.time` and `from velunor.time import ...` work as users expect.
for _name in _velunor.__all__:
    _value = getattr(_velunor, _name)
    if type(_value) is type(_sys):
        _sys.modules[__name__ + "." + _name] = _value
del _name, _value
