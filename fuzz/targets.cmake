# What a fuzz target links, for the libFuzzer build (fuzz/) and the corpus replay (tests/fuzz/):
# every target takes the module's layers; the bridge_* targets also the bridge, the text target
# the GBK and UTF-8 conversion of the programs, and the photo target the photo decoder
# stand-in's source.
function(mireq_fuzz_target target name)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE mireq_host)
  if(name MATCHES "^bridge_")
    target_link_libraries(${target} PRIVATE mireq_bridge_core)
  elseif(name STREQUAL "photo")
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/stand-ins/wltrs/wltrs.cpp)
    target_link_libraries(${target} PRIVATE mireq_standin_photo)
  endif()
endfunction()
