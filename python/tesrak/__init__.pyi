from ._tesrak import *
from ._tesrak import __version__ as __version__
