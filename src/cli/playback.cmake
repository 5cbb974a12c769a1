# render, play and vgm. play loads SDL2 at run time; only its headers are needed here.
find_package(SDL2 REQUIRED)
target_sources(pellidor_tools PRIVATE register_play.cpp cmd_render.cpp cmd_vgm.cpp cmd_play.cpp
  voices.cpp cmd_stems.cpp cmd_midi.cpp)
target_include_directories(pellidor_tools PRIVATE $<TARGET_PROPERTY:SDL2::SDL2,INTERFACE_INCLUDE_DIRECTORIES>)
target_link_libraries(pellidor_tools PRIVATE ${CMAKE_DL_LIBS})
