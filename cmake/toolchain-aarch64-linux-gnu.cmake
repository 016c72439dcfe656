# Cross build for Linux on arm64 with Debian's crossbuild-essential-arm64 and the multiarch
# :arm64 -dev packages (scripts/packages-arm64.txt), which live in the host's own tree under
# the aarch64-linux-gnu folders.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(MIREQ_CROSS_TRIPLE aarch64-linux-gnu)

set(CMAKE_C_COMPILER ${MIREQ_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${MIREQ_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${MIREQ_CROSS_TRIPLE})

# pkg-config reads the arm64 .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${MIREQ_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# Where the kernel has qemu's binfmt handler, arm64 programs start by themselves (and start
# their own children, the simulator); else the tests go through qemu.
if(NOT EXISTS /proc/sys/fs/binfmt_misc/qemu-aarch64)
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
endif()
