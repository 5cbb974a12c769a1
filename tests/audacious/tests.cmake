# The plug-in in the real Audacious, headless, driven by audtool (audacious_test.py). Included by
# src/audacious at the top level, after testing is enabled.
find_program(PELLIDOR_AUDTOOL audtool)
find_program(PELLIDOR_DBUS_RUN_SESSION dbus-run-session)
find_package(Python3 COMPONENTS Interpreter)
if(NOT PELLIDOR_AUDTOOL OR NOT PELLIDOR_DBUS_RUN_SESSION OR NOT Python3_FOUND OR NOT TARGET pellidor)
  message(STATUS "audtool, dbus-run-session, python3 or the pellidor command missing: no Audacious tests")
  return()
endif()

set(here ${PROJECT_SOURCE_DIR}/tests/audacious)
add_executable(audacious_seek_reference ${here}/seek_reference.cpp)
target_link_libraries(audacious_seek_reference PRIVATE pellidor_static)
foreach(check playlist playback seek)
  add_test(NAME audacious.${check} COMMAND Python3::Interpreter ${here}/audacious_test.py ${check}
    --build ${PROJECT_BINARY_DIR} --pellidor $<TARGET_FILE:pellidor>
    --seek-reference $<TARGET_FILE:audacious_seek_reference> --fixtures ${here}/fixtures
    --shared ${PROJECT_SOURCE_DIR}/../shared --work ${PROJECT_BINARY_DIR}/tests/audacious/${check})
  set_tests_properties(audacious.${check} PROPERTIES TIMEOUT 180 SKIP_RETURN_CODE 77)
endforeach()
