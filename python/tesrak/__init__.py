"""Energy loss, scattering and track simulation of charged particles in liquid argon.

The compiled part is the extension module ``tesrak._tesrak``; everything it
defines is available here. Pure-Python tools live in submodules.
"""
from . import _tesrak
from ._tesrak import *  # noqa: F401,F403  (the module's public API)
from ._tesrak import __version__  # noqa: F401

__doc__ = _tesrak.__doc__
