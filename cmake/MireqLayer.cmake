# One static library per layer of src/, made from every .cpp in the layer's folder
# (and in the extra folders given), so adding a file needs no CMake edit.
# The exported shared library is assembled from these in src/host.
#
# The compiler holds the layers: a layer's include path is its own folder and the folders of the
# layers it depends on, nothing else of src/. Each layer has an include root in the build tree
# that holds one entry, a link named after the layer to its folder, so includes keep their form
# "session/card_port.h" and an include of a layer not below fails to build. The root travels
# with mireq_<layer>_headers (the layer's headers and those of the layers below, for programs
# that use only inline code of a layer) and with the layer's library to whatever links it.
# The public header and the generated version header are visible to all. A generated source in
# each layer's library checks with the library's own flags that it sees just these layers, so a
# folder of src/ put on an include path by hand fails the build.
function(mireq_add_layer name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS;PRIVATE_DEPS" ${ARGN})
  get_filename_component(layer ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(root ${PROJECT_BINARY_DIR}/layers/${layer})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${layer} SYMBOLIC)
  add_library(${name}_headers INTERFACE)
  target_include_directories(${name}_headers INTERFACE ${root} ${PROJECT_SOURCE_DIR}/include
                                                       ${PROJECT_BINARY_DIR}/include)
  set(below ${layer})
  foreach(dep ${ARG_DEPS})
    if(TARGET ${dep}_headers)
      target_link_libraries(${name}_headers INTERFACE ${dep}_headers)
      get_target_property(dep_below ${dep}_headers MIREQ_LAYERS_BELOW)
      list(APPEND below ${dep_below})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES below)
  set_target_properties(${name}_headers PROPERTIES MIREQ_LAYERS_BELOW "${below}")

  set(sources "")
  foreach(dir ${CMAKE_CURRENT_SOURCE_DIR} ${ARG_DIRS})
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    list(APPEND sources ${found})
  endforeach()
  if(sources)
    file(GLOB folders LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/src/*)
    string(REPLACE ";" ", " seen "${below}")
    set(check "// Written by cmake/MireqLayer.cmake: ${layer} sees ${seen} and no other layer.\n")
    foreach(folder ${folders})
      get_filename_component(other ${folder} NAME)
      if(NOT EXISTS ${folder}/CMakeLists.txt)
        continue()
      endif()
      if(other IN_LIST below)
        string(APPEND check "#if !__has_include(\"${other}/CMakeLists.txt\")\n"
                            "#error \"the ${layer} layer does not see ${other}/\"\n#endif\n")
      else()
        string(APPEND check "#if __has_include(\"${other}/CMakeLists.txt\")\n"
                            "#error \"the ${layer} layer sees ${other}/, which is not below it\"\n"
                            "#endif\n")
      endif()
    endforeach()
    file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/layer_includes_check.cpp CONTENT "${check}")
    list(APPEND sources ${CMAKE_CURRENT_BINARY_DIR}/layer_includes_check.cpp)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${name}_headers ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${name}_headers ${ARG_DEPS})
  endif()
endfunction()
