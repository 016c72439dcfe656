# A wheel that carries the native library (copied into mireq/ before the build) is tagged for
# this platform; without it the wheel is pure Python and finds the library at run time.
import pathlib

from setuptools import setup
from setuptools.dist import Distribution

here = pathlib.Path(__file__).resolve().parent
carries_library = any(here.glob("mireq/libMireq_GetCardInfo.so*")) or any(
    here.glob("mireq/*.dll"))

options = {}
if carries_library:
    from wheel.bdist_wheel import bdist_wheel

    class PlatformWheel(bdist_wheel):
        def finalize_options(self):
            super().finalize_options()
            self.root_is_pure = False

        def get_tag(self):
            _, _, platform = super().get_tag()
            return "py3", "none", platform

    options["cmdclass"] = {"bdist_wheel": PlatformWheel}

setup(**options)
