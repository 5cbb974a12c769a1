# render, play and vgm (play needs SDL2).
find_package(SDL2 REQUIRED)
target_sources(pellidor_tools PRIVATE register_play.cpp cmd_render.cpp cmd_vgm.cpp cmd_play.cpp)
target_link_libraries(pellidor_tools PRIVATE SDL2::SDL2)
