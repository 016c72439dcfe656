# The card fixtures (sim/cards/) and their reader: a library of the simulator's that the
# stand-in ID-reader library shares, also in the Windows build, which has no simulator.
# Included by sim/ and stand-ins/; the first to include it defines the target.
if(NOT TARGET mireq_sim_fixtures)
  add_library(mireq_sim_fixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/id_card_fixture.cpp
                                        ${CMAKE_CURRENT_LIST_DIR}/card_text_builder.cpp
                                        ${CMAKE_CURRENT_LIST_DIR}/wire.cpp)
  target_include_directories(mireq_sim_fixtures PUBLIC ${PROJECT_SOURCE_DIR})
  # The base and platform layers only: the card texts are built here, on the simulator's side,
  # from the ID card layer's layout table (a header).
  target_link_libraries(mireq_sim_fixtures PUBLIC mireq_core mireq_platform
                                           PRIVATE mireq_idcard_headers)
  # Programs and libraries find the cards in share/mireq/cards above them: in the build tree a
  # link at its top to these, so no folder of the build is compiled in.
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/share/mireq)
  file(CREATE_LINK ${CMAKE_CURRENT_LIST_DIR}/cards ${PROJECT_BINARY_DIR}/share/mireq/cards
       SYMBOLIC)
endif()
