# The card fixtures (sim/cards/) and their reader: a library of the simulator's that the
# stand-in ID-reader library shares, also in the Windows build, which has no simulator.
# Included by sim/ and stand-ins/; the first to include it defines the target.
if(NOT TARGET mireq_sim_fixtures)
  add_library(mireq_sim_fixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/id_card_fixture.cpp
                                        ${CMAKE_CURRENT_LIST_DIR}/wire.cpp)
  target_include_directories(mireq_sim_fixtures PUBLIC ${PROJECT_SOURCE_DIR})
  # ID card text is made with the module's card text builder.
  target_link_libraries(mireq_sim_fixtures PUBLIC mireq_idcard)
  target_compile_definitions(mireq_sim_fixtures PRIVATE
    MIREQ_SIM_CARDS_DIR="${CMAKE_CURRENT_LIST_DIR}/cards")
endif()
