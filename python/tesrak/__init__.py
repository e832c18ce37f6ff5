"""Energy loss, scattering and track simulation of charged particles in liquid argon.

The compiled part is the extension module ``tesrak._tesrak``; everything it
defines is available here. Pure-Python tools live in submodules.
"""
import sys as _sys

from . import _tesrak
from ._tesrak import *  # noqa: F401,F403  (the module's public API)
from ._tesrak import __version__  # noqa: F401
from ._tesrak import units  # noqa: F401  (the constants of tesrak/Units.h)

# `import tesrak.units` and `from tesrak.units import MeV, cm` as for a file.
_sys.modules[__name__ + ".units"] = units

__doc__ = _tesrak.__doc__
