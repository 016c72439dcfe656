# The resource script of Mireq_GetCardInfo.dll, filled in with the paths of the fonts it
# embeds. The fonts are free fonts from Debian (fonts-ocr-b, fonts-wqy-microhei), read at
# build time and never committed.
set(MIREQ_OCR_FONT /usr/share/fonts/opentype/ocr-b/OCRB.otf
    CACHE FILEPATH "Font embedded as resource 204 (OCR-B)")
set(MIREQ_CHINESE_FONT /usr/share/fonts/truetype/wqy/wqy-microhei.ttc
    CACHE FILEPATH "Font embedded as resource 205 (Chinese sans)")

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
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/resources/Mireq_GetCardInfo.rc.in ${script} @ONLY)
  target_sources(${target} PRIVATE ${script})
  set_property(SOURCE ${script} APPEND PROPERTY OBJECT_DEPENDS
    ${MIREQ_OCR_FONT} ${MIREQ_CHINESE_FONT}
    ${PROJECT_SOURCE_DIR}/resources/win/control.ico
    ${PROJECT_SOURCE_DIR}/resources/win/toolbox.bmp
    ${PROJECT_SOURCE_DIR}/resources/templates/template206.bmp
    ${PROJECT_SOURCE_DIR}/resources/templates/template207.bmp
    ${PROJECT_SOURCE_DIR}/resources/templates/template208.bmp
    ${PROJECT_SOURCE_DIR}/resources/templates/template209.bmp)
endfunction()
