# Installs the "mime" component into a fresh prefix, builds the type database there and asks GIO, as a
# file manager does, for the types of songs by name and by content, and of a sample file.
# -DBUILD=<build dir> -DSOURCE=<source dir> -DWORK=<scratch dir> -DSHARED=<shared folder>
file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
include(${CMAKE_CURRENT_LIST_DIR}/../run_step.cmake)

run(${CMAKE_COMMAND} --install ${BUILD} --component mime --prefix ${prefix})
if(NOT EXISTS ${prefix}/share/mime/packages/pellidor.xml)
  message(FATAL_ERROR "not installed: share/mime/packages/pellidor.xml")
endif()
run(update-mime-database ${prefix}/share/mime)

set(files ${WORK}/files)
file(MAKE_DIRECTORY ${files})
file(COPY_FILE ${SOURCE}/examples/demo.d00 ${files}/demo.d00)
file(COPY_FILE ${SOURCE}/examples/demo.d00 ${files}/DEMO.D01)
file(COPY_FILE ${SOURCE}/examples/demo.d00 ${files}/renamed)
set(cases "demo.d00=audio/x-d00" "DEMO.D01=audio/x-d00" "renamed=audio/x-d00")
if(EXISTS ${SHARED}/songs/d01_samples.s01)
  file(COPY_FILE ${SHARED}/songs/d01_samples.s01 ${files}/samples)
  list(APPEND cases "samples=application/x-d01-samples")
endif()
foreach(c ${cases})
  string(REPLACE "=" ";" c "${c}")
  list(GET c 0 name)
  list(GET c 1 expected)
  run(${CMAKE_COMMAND} -E env XDG_DATA_HOME=${prefix}/share XDG_DATA_DIRS=${prefix}/share:/usr/share
      gio info --attributes=standard::content-type ${files}/${name})
  if(NOT run_output MATCHES "standard::content-type: ${expected}\n")
    message(FATAL_ERROR "${name}: expected ${expected}, GIO says:\n${run_output}")
  endif()
endforeach()
