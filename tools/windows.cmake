# mireq.exe, the tool for Windows: the same commands over the module, with the Windows pieces of
# tools/mireq/win32 and the platform layer's GBK conversion. CLI11 and nlohmann-json are
# header-only: their Debian headers are copied to a folder of their own, since putting
# /usr/include itself on the cross compiler's path breaks the mingw headers.
# The tool is a 64-bit program; the x86 build is the module for 32-bit hosts.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  return()
endif()

set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
foreach(dir CLI nlohmann)
  file(COPY /usr/include/${dir} DESTINATION ${host_headers})
endforeach()
add_library(mireq_debian_headers INTERFACE)
target_include_directories(mireq_debian_headers SYSTEM INTERFACE ${host_headers})

file(GLOB mireq_tool_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/mireq/*.cpp
                                               ${CMAKE_CURRENT_SOURCE_DIR}/mireq/win32/*.cpp)
list(FILTER mireq_tool_sources EXCLUDE REGEX "/main\\.cpp$")
add_library(mireq_cli_core STATIC ${mireq_tool_sources})
target_include_directories(mireq_cli_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/mireq)
target_link_libraries(mireq_cli_core PUBLIC Mireq_GetCardInfo mireq_debian_headers mireq_host_headers
                                     PRIVATE mireq_core mireq_session mireq_platform mireq_sim_fixtures setupapi
                                             hid)
add_executable(mireq mireq/main.cpp)
target_link_libraries(mireq PRIVATE mireq_cli_core)
target_compile_definitions(mireq PRIVATE MIREQ_TOOL_VERSION="${PROJECT_VERSION}")
# localtime_r and the like, as mingw-w64 offers them.
target_compile_definitions(mireq_cli_core PUBLIC _POSIX_THREAD_SAFE_FUNCTIONS=200112L)
target_link_options(mireq PRIVATE -static -static-libgcc -static-libstdc++)
# Beside the module, which it loads from its own folder.
get_target_property(module_dir Mireq_GetCardInfo BINARY_DIR)
set_target_properties(mireq PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${module_dir})
