# The plug-in in the real Audacious, driven by audtool (audacious_test.py). Included by src/audacious
# at the top level, after testing is enabled.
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
set_target_properties(audacious_seek_reference PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests/audacious)

# A sanitizer build's plug-in loads into an uninstrumented player only with the runtimes preloaded.
set(preload "")
foreach(runtime address:libasan.so undefined:libubsan.so)
  string(REPLACE ":" ";" runtime ${runtime})
  list(GET runtime 0 sanitizer)
  list(GET runtime 1 library)
  if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=[a-z,]*${sanitizer}")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${library} OUTPUT_VARIABLE path
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${path}")
      list(APPEND preload ${path})
    endif()
  endif()
endforeach()
string(REPLACE ";" ":" preload "${preload}")

set(options --build ${PROJECT_BINARY_DIR} --cmake ${CMAKE_COMMAND} --pellidor $<TARGET_FILE:pellidor>
  --seek-reference $<TARGET_FILE:audacious_seek_reference> --fixtures ${here}/fixtures
  --shared ${PROJECT_SOURCE_DIR}/../shared --preload=${preload})
# Headless.
foreach(check playlist playback seek)
  add_test(NAME audacious.${check} COMMAND Python3::Interpreter ${here}/audacious_test.py ${check} ${options}
    --work ${PROJECT_BINARY_DIR}/tests/audacious/${check})
endforeach()
# The GTK playlist as a picture under a private X server: tests/audacious/screenshot/playlist.png.
find_program(PELLIDOR_XVFB_RUN xvfb-run)
find_program(PELLIDOR_IMPORT import)
if(PELLIDOR_XVFB_RUN AND PELLIDOR_IMPORT)
  add_test(NAME audacious.screenshot COMMAND ${PELLIDOR_XVFB_RUN} -a -s "-screen 0 800x500x24"
    ${Python3_EXECUTABLE} ${here}/audacious_test.py screenshot ${options}
    --work ${PROJECT_BINARY_DIR}/tests/audacious/screenshot)
endif()
set_tests_properties(audacious.playlist audacious.playback audacious.seek PROPERTIES TIMEOUT 180 SKIP_RETURN_CODE 77)
if(TEST audacious.screenshot)
  set_tests_properties(audacious.screenshot PROPERTIES TIMEOUT 180 SKIP_RETURN_CODE 77)
endif()
