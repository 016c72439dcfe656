#!/usr/bin/env python3
"""Builds the wheel offline, installs it with pip into a fresh virtual environment and runs the
scenario with that environment's Python, as an integrator's machine would.

  run_test.py --sim build/release/sim/mireq-sim \
              --library build/release/src/host/libMireq_GetCardInfo.so.1 --work DIR

A second wheel carries the library inside the package; installed over the first, it must find
that copy with MIREQ_LIBRARY unset.
"""

import argparse
import os
import pathlib
import shutil
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
PACKAGE = HERE.parent
TOP = PACKAGE.parents[1]


def run(command, **options):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          **options)
    if done.returncode != 0:
        sys.stdout.write(done.stdout)
        raise SystemExit("python binding test: %s failed (%d)" % (command[:4], done.returncode))
    return done.stdout


def build_wheel(work, name, library=None):
    source = work / name
    shutil.copytree(PACKAGE, source, ignore=shutil.ignore_patterns(
        "tests", "build", "dist", "*.egg-info", "__pycache__"))
    if library:
        shutil.copy(library, source / "mireq" / os.path.basename(library))
    out = work / (name + "-dist")
    # From the work folder: a folder "build" in the current one would hide the module.
    run([sys.executable, "-m", "build", "--no-isolation", "--wheel", "--outdir", str(out),
         str(source)], cwd=work)
    wheels = list(out.glob("*.whl"))
    assert len(wheels) == 1, wheels
    return wheels[0]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sim", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    for module, package in (("build", "python3-build"), ("ensurepip", "python3-venv"),
                            ("wheel", "python3-wheel")):
        try:
            __import__(module)
        except ImportError:
            print("python binding test skipped: %s is not installed (scripts/setup.sh installs it)"
                  % package)
            return 77
    work = pathlib.Path(args.work).resolve()
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)

    pure = build_wheel(work, "pure")
    carrying = build_wheel(work, "carrying", args.library)
    assert pure.name.endswith("-py3-none-any.whl"), pure.name
    assert not carrying.name.endswith("-any.whl"), carrying.name

    venv = work / "venv"
    run([sys.executable, "-m", "venv", str(venv)])
    python = str(venv / "bin" / "python")
    env = dict(os.environ, PIP_DISABLE_PIP_VERSION_CHECK="1", PIP_NO_INDEX="1")
    run([python, "-m", "pip", "install", "--no-deps", "--quiet", str(pure)], env=env)

    scenario = work / "run"
    scenario.mkdir()
    env.update(MIREQ_SIM=os.path.abspath(args.sim), MIREQ_LIBRARY=os.path.abspath(args.library),
               MIREQ_HEADER=str(TOP / "include" / "Mireq_GetCardInfo.h"),
               PYTHONPATH=str(HERE), PYTHONDONTWRITEBYTECODE="1")
    done = subprocess.run([python, "-m", "unittest", "-v", "scenario_test"], cwd=scenario,
                          env=env)
    if done.returncode != 0:
        return done.returncode

    run([python, "-m", "pip", "install", "--no-deps", "--quiet", "--force-reinstall",
         str(carrying)], env=env)
    del env["MIREQ_LIBRARY"]
    found = run([python, "-c", "import mireq; print(mireq.library_candidates()[0]); "
                 "print(mireq.GetDllVersion())"], cwd=scenario, env=env).split()
    expected = str(venv / "lib")
    if not (found[0].startswith(expected) and found[1] == "V1.0.1"):
        print("python binding test: the wheel's own library was not used: %s" % found)
        return 1
    print("the wheel that carries the library loads it from %s" % found[0])
    return 0


if __name__ == "__main__":
    sys.exit(main())
