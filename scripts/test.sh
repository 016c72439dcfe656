#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once plain, once under ASan and UBSan.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

# Each stage says how long it took, and the times are repeated at the end (or at a failure).
times=()
stage_start=$SECONDS
stage_name=""
stage() {
  if [[ -n $stage_name ]]; then
    times+=("$(printf '%-18s %5d s' "$stage_name" $((SECONDS - stage_start)))")
    echo "== $stage_name: $((SECONDS - stage_start)) s"
  fi
  stage_name=$1
  stage_start=$SECONDS
  [[ -n $stage_name ]] && echo "== $stage_name"
  return 0
}
report_times() {
  local status=$?
  stage ""
  echo "== stage times (status $status)"
  printf '%s\n' "${times[@]}"
  echo "total              $SECONDS s"
}
trap report_times EXIT

stage setup
"$top/scripts/setup.sh" test

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
jobs=$(nproc)
for flavour in release asan; do
  stage "$flavour: build"
  "$top/scripts/build.sh" "$flavour"
  stage "$flavour: test"
  ctest --test-dir "$top/build/$flavour" --output-on-failure -j "$jobs"
done

# ThreadSanitizer: only the programs that call the module from several threads (scripts/tsan.sh).
stage tsan
"$top/scripts/tsan.sh"

# Debian packages: built from a Release build for /usr, checked by lintian, installed on this
# machine, used from outside the source tree, purged (tests/package/run.sh; needs root).
stage packages
"$top/scripts/package.sh"
if [[ $(id -u) -eq 0 ]]; then
  "$top/tests/package/run.sh" "$top/build/packages" "$top/build/release"
else
  echo "package test: skipped (installing packages needs root)"
fi

# arm64: cross-built, its tests under qemu-user (tests/arm64/run.sh names what qemu cannot run),
# its Debian packages built, checked by lintian, and as root installed and used under qemu.
stage arm64
"$top/scripts/build-arm64.sh"
"$top/tests/arm64/run.sh"
"$top/scripts/package.sh" arm64
if [[ $(id -u) -eq 0 ]]; then
  "$top/tests/package/run.sh" "$top/build/packages-arm64"
fi

# Windows: both DLLs cross-built with mingw-w64 and tested under Wine against the simulator of
# the release build (x86 where the kernel runs i386 code; tests/wine/run.sh).
# The modules, the tool and the installer, signed with a throwaway certificate made for this
# run; the installer installed and removed under Wine; the signatures verified.
stage "windows: build"
signing="$top/build/test-signing"
"$top/scripts/sign-windows.sh" test-certificate "$signing"
export MIREQ_SIGN_CERT="$signing/cert.pem" MIREQ_SIGN_KEY="$signing/key.pem"
"$top/scripts/build-windows.sh"
"$top/scripts/build-msi.sh" "$top/build/release"
unset MIREQ_SIGN_CERT MIREQ_SIGN_KEY
stage "windows: test"
"$top/tests/wine/run.sh" "$top/build/release"
"$top/scripts/sign-windows.sh" verify "$signing/cert.pem" "$top/build/msi/Mireq.msi" \
  "$top"/build/win-x64/src/host/{Mireq_GetCardInfo,WltRS,sdtapi,HID_sdtapi}.dll \
  "$top"/build/win-x64/src/host/{mireq,mireq-bridge}.exe \
  "$top"/build/win-x86/src/host/{Mireq_GetCardInfo,WltRS,sdtapi,HID_sdtapi}.dll

# Fuzz stage: each libFuzzer target for MIREQ_FUZZ_SECONDS (default 20) under ASan + UBSan, a
# slow one on until it has made MIREQ_FUZZ_MIN_RUNS runs (scripts/fuzz.sh);
# MIREQ_FUZZ_SECONDS=0 skips it.
if [ "${MIREQ_FUZZ_SECONDS:-20}" -gt 0 ]; then
  stage fuzz
  "$top/scripts/fuzz.sh"
fi
