# Install components and the Debian packages made of them (`cpack -G DEB` in a build folder):
#   lib   libmireq1     the module and the udev rule for the reader's hidraw node
#   dev   libmireq-dev  header, pkg-config file, the unversioned library link
#   tools mireq-tools   mireq, mireq-bridge, manual page, bash completion
#   sim   mireq-sim     the reader simulator and its cards, mireq-photo, and the stand-ins of the
#                       two outside libraries beside the module, where it looks for them; a
#                       counter with a real reader installs the maker's libraries instead
include(GNUInstallDirs)

set(MIREQ_MAINTAINER "mireq developers <mireq@users.noreply.example>")

# A copy installed under any prefix finds its library next door, wherever the prefix moves.
# Only a program linked to the module needs that (mireq_install_linked_copy), and it is linked
# a second time for it: CMake edits a run path in place on install, for which it pads the build
# tree's with empty entries, and the loader reads an empty entry as the current folder.
file(RELATIVE_PATH lib_from_bin ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set(MIREQ_INSTALL_RPATH "")
if(NOT CMAKE_INSTALL_FULL_LIBDIR IN_LIST CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES)
  set(MIREQ_INSTALL_RPATH "$ORIGIN/${lib_from_bin}")
endif()

# Installs a copy of target, a program linked to the module, built from its sources and
# libraries with the installed run path; the build tree's program keeps its own exact one. Call
# it once target is complete.
function(mireq_install_linked_copy target component)
  set(copy ${target}-installed)
  get_target_property(sources ${target} SOURCES)
  get_target_property(libraries ${target} LINK_LIBRARIES)
  get_target_property(definitions ${target} COMPILE_DEFINITIONS)
  add_executable(${copy} ${sources})
  target_link_libraries(${copy} PRIVATE ${libraries})
  if(definitions)
    target_compile_definitions(${copy} PRIVATE ${definitions})
  endif()
  set_target_properties(${copy} PROPERTIES OUTPUT_NAME ${target}
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/installed
                        BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "${MIREQ_INSTALL_RPATH}")
  install(TARGETS ${copy} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
endfunction()

# Every package carries its copyright and changelog, as Debian asks.
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in
               ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
                   COMMAND gzip -9nc ${PROJECT_BINARY_DIR}/packaging/changelog >
                           ${PROJECT_BINARY_DIR}/packaging/changelog.gz
                   DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/mireq.1.gz
                   COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/docs/mireq.1 >
                           ${PROJECT_BINARY_DIR}/packaging/mireq.1.gz
                   DEPENDS ${PROJECT_SOURCE_DIR}/docs/mireq.1)
add_custom_target(mireq_package_docs ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz
                                                 ${PROJECT_BINARY_DIR}/packaging/mireq.1.gz)
install(FILES ${PROJECT_BINARY_DIR}/packaging/mireq.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT tools)
# Manual pages of the other programs, made from their own --help and --version by help2man
# (packages-test.txt), so they never fall behind the programs.
find_program(MIREQ_HELP2MAN help2man)
# help2man starts the program itself: a cross build needs the kernel to run it (binfmt).
function(mireq_add_manual_page target component summary)
  if(NOT MIREQ_HELP2MAN OR NOT TARGET ${target} OR CMAKE_CROSSCOMPILING_EMULATOR)
    return()
  endif()
  set(page ${PROJECT_BINARY_DIR}/packaging/${target}.1.gz)
  add_custom_command(OUTPUT ${page}
                     COMMAND ${MIREQ_HELP2MAN} --no-info --section 1 --name "${summary}"
                             $<TARGET_FILE:${target}> | gzip -9n > ${page}
                     DEPENDS ${target})
  add_custom_target(${target}_manual_page ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endfunction()

# The stand-ins carry the file names of the makers' libraries and are loaded by file name, so
# they have no SONAME of their own.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/mireq-sim.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME mireq-sim COMPONENT sim)

set(mireq_packages lib libmireq1 dev libmireq-dev tools mireq-tools sim mireq-sim)
while(mireq_packages)
  list(POP_FRONT mireq_packages component package)
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
                ${PROJECT_BINARY_DIR}/packaging/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endwhile()

set(CPACK_PACKAGE_NAME mireq)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${MIREQ_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MIREQ_MAINTAINER}")
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL lib dev tools sim)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A cross build's packages are of the architecture it builds for, not of this machine's.
if(CMAKE_CROSSCOMPILING AND CMAKE_LIBRARY_ARCHITECTURE)
  execute_process(COMMAND dpkg-architecture -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
                  OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET)
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/src/host)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")

set(same_version "(= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libmireq1 ${same_version}")
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "libmireq1 ${same_version}")
set(CPACK_DEBIAN_TOOLS_PACKAGE_RECOMMENDS "mireq-sim")
set(CPACK_DEBIAN_SIM_PACKAGE_DEPENDS "libmireq1 ${same_version}")
# Both packages put shared libraries in the library folder: ldconfig runs through a trigger.
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/triggers)
set(CPACK_DEBIAN_SIM_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/triggers)
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_SIM_PACKAGE_CONTROL_STRICT_PERMISSION ON)

string(CONCAT CPACK_DEBIAN_LIB_DESCRIPTION
    "access module of the multi-function card reader\n"
    "The module reads resident ID cards, PBOC bank cards, social-security\n"
    "and health cards, magnetic stripes, M1 and ETC cards with the desk-top\n"
    "multi-function reader over a serial port or its USB-HID interface,\n"
    "through a C interface of 48 functions.")
string(CONCAT CPACK_DEBIAN_DEV_DESCRIPTION
    "access module of the multi-function card reader - development files\n"
    "The C header, the pkg-config file and the link to the module for\n"
    "building programs that use the multi-function card reader.")
string(CONCAT CPACK_DEBIAN_TOOLS_DESCRIPTION
    "multi-function card reader - command-line tool and web bridge\n"
    "mireq reads every card kind of the multi-function reader from the\n"
    "command line, as text or JSON; mireq-bridge lets paired web pages on\n"
    "this machine use the reader.")
string(CONCAT CPACK_DEBIAN_SIM_DESCRIPTION
    "multi-function card reader - simulator and stand-in libraries\n"
    "A simulated reader on a pseudo-terminal with its test cards, and\n"
    "stand-ins for the photo decoder and the ID-reader library that the\n"
    "module loads, for trying programs without a reader. Not for counters\n"
    "with a real reader, whose maker's libraries take the place of the\n"
    "stand-ins.")
include(CPack)
