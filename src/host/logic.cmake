# The portable part of the plug-in: the module record, callbacks, settings file, titles, dialogs'
# message handlers, subsong navigation, extended file information and decoding, on the platform table
# of host/platform.h.
add_library(pellidor_host_logic STATIC
  ${CMAKE_CURRENT_LIST_DIR}/platform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/titles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/navigation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/extended_read.cpp
  ${CMAKE_CURRENT_LIST_DIR}/extended.cpp)
target_link_libraries(pellidor_host_logic PUBLIC pellidor_core)
