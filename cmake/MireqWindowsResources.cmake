# The resource script of Mireq_GetCardInfo.dll (and of a program the module is linked into),
# filled in with the paths of the fonts it embeds. The fonts are free fonts from Debian (fonts-ocr-b, fonts-wqy-microhei), read at
# build time and never committed.
set(MIREQ_OCR_FONT /usr/share/fonts/opentype/ocr-b/OCRB.otf
    CACHE FILEPATH "Font embedded as resource 204 (OCR-B)")
set(MIREQ_CHINESE_FONT /usr/share/fonts/truetype/wqy/wqy-microhei.ttc
    CACHE FILEPATH "Font embedded as resource 205 (Chinese sans)")

# The type library, compiled from resources/Mireq_GetCardInfo.idl with widl. The IDL imports
# the platform's standard library stdole2.tlb, taken from Wine's files (Debian libwine).
find_file(MIREQ_STDOLE2_TLB stdole2.tlb
  PATHS /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/i386-linux-gnu/wine/i386-windows
        /usr/lib/wine/x86_64-windows /usr/lib/wine/i386-windows
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)

function(mireq_windows_resources target)
  foreach(font ${MIREQ_OCR_FONT} ${MIREQ_CHINESE_FONT})
    if(NOT EXISTS ${font})
      message(FATAL_ERROR "font ${font} is missing: run scripts/setup.sh")
    endif()
  endforeach()
  # Marks the DLL as self-registering once it carries the COM entry points.
  if(MIREQ_COM_SERVER)
    set(MIREQ_OLE_SELF_REGISTER "      VALUE \"OLESelfRegister\", \"\"")
  else()
    set(MIREQ_OLE_SELF_REGISTER "")
  endif()
  set(MIREQ_TYPELIB_LINE "")
  set(typelib_deps "")
  if(MIREQ_COM_SERVER)
    if(NOT MIREQ_STDOLE2_TLB)
      message(FATAL_ERROR "stdole2.tlb (Debian libwine) is missing: run scripts/setup.sh")
    endif()
    get_filename_component(stdole_dir ${MIREQ_STDOLE2_TLB} DIRECTORY)
    set(typelib ${CMAKE_CURRENT_BINARY_DIR}/Mireq_GetCardInfo.tlb)
    add_custom_command(
      OUTPUT ${typelib}
      COMMAND ${MIREQ_WIDL} -L ${stdole_dir} -t -o ${typelib}
              ${PROJECT_SOURCE_DIR}/resources/Mireq_GetCardInfo.idl
      DEPENDS ${PROJECT_SOURCE_DIR}/resources/Mireq_GetCardInfo.idl
      COMMENT "Compiling the type library"
      VERBATIM)
    add_custom_target(${target}_typelib DEPENDS ${typelib})
    add_dependencies(${target} ${target}_typelib)
    set(MIREQ_TYPELIB_LINE "1 TYPELIB \"${typelib}\"")
    set(typelib_deps ${typelib})
  endif()
  get_target_property(target_type ${target} TYPE)
  if(target_type STREQUAL "EXECUTABLE")
    set(MIREQ_RC_FILE_TYPE VFT_APP)
    set(MIREQ_RC_FILE_NAME "${target}.exe")
    set(MIREQ_RC_DESCRIPTION "${target}, with the Mireq_GetCardInfo module")
  else()
    set(MIREQ_RC_FILE_TYPE VFT_DLL)
    set(MIREQ_RC_FILE_NAME "Mireq_GetCardInfo.ocx")
    set(MIREQ_RC_DESCRIPTION "Mireq_GetCardInfo ActiveX Control Module")
  endif()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/resources/Mireq_GetCardInfo.rc.in ${script} @ONLY)
  target_sources(${target} PRIVATE ${script})
  set_property(SOURCE ${script} APPEND PROPERTY OBJECT_DEPENDS
    ${MIREQ_OCR_FONT} ${MIREQ_CHINESE_FONT} ${typelib_deps}
    ${PROJECT_SOURCE_DIR}/resources/win/control.ico
    ${PROJECT_SOURCE_DIR}/resources/win/toolbox.bmp
    ${PROJECT_SOURCE_DIR}/resources/templates/template206.bmp
    ${PROJECT_SOURCE_DIR}/resources/templates/template207.bmp
    ${PROJECT_SOURCE_DIR}/resources/templates/template208.bmp
    ${PROJECT_SOURCE_DIR}/resources/templates/template209.bmp)
endfunction()
