"""mireq: the multi-function card reader's module (libMireq_GetCardInfo) from Python.

Every export of Mireq_GetCardInfo.h is a function of the same name. Outputs are returned
instead of written to out-parameters; texts are str (GBK on the wire), binary data bytes.
A failure raises MireqError with the Result code, its name, what it means for that export
and the module's last error text.

The library is $MIREQ_LIBRARY, else the copy beside this package (a wheel that carries it),
else the system's (libMireq_GetCardInfo.so.1, Mireq_GetCardInfo.dll).
"""

from ._exports import *  # noqa: F401,F403
from ._exports import __all__ as _export_names
from ._native import (LIBRARY_NAME, IdCardRecord, MireqError, exports, last_error_text,
                      library_candidates, load)

__version__ = "1.0.1"
__all__ = list(_export_names) + ["IdCardRecord", "MireqError", "LIBRARY_NAME", "exports",
                                 "last_error_text", "library_candidates", "load"]
