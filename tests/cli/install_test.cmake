# Installs the library into a fresh prefix, then builds and runs the example against it, once through
# the CMake package and once through pkg-config; then installs everything into another prefix, where the
# command must find its own library (through its relative rpath) and its man page is.
# -DBUILD=<build dir> -DSOURCE=<source dir> -DWORK=<scratch dir> -DCC=<C compiler> -DSONG=<song file>
# -DFLAGS=<the build's C flags> (a sanitizer build's example needs the same runtime)
file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
include(${CMAKE_CURRENT_LIST_DIR}/../run_step.cmake)

run(${CMAKE_COMMAND} --install ${BUILD} --component library --prefix ${prefix})
foreach(f include/pellidor/pellidor.h lib/libpellidor.a lib/pkgconfig/pellidor.pc lib/cmake/pellidor/pellidorConfig.cmake)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

run(${CMAKE_COMMAND} -S ${SOURCE}/examples -B ${WORK}/package -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${CC}
    "-DCMAKE_C_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK}/package)

run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/lib/pkgconfig pkg-config --cflags --libs pellidor)
string(STRIP "${run_output}" flags)
separate_arguments(flags UNIX_COMMAND "${FLAGS} ${flags}")
run(${CC} ${SOURCE}/examples/render.c ${flags} -Wl,-rpath,${prefix}/lib -o ${WORK}/render_pkgconfig)

if(EXISTS ${SONG})
  foreach(program ${WORK}/package/render ${WORK}/render_pkgconfig)
    run(${program} ${SONG} ${WORK}/out.wav)
    file(SIZE ${WORK}/out.wav size)
    if(size LESS 1000)
      message(FATAL_ERROR "${program} wrote ${size} bytes")
    endif()
  endforeach()
endif()

set(full ${WORK}/full)
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${full})
foreach(f bin/pellidor share/man/man1/pellidor.1 include/pellidor/pellidor.h)
  if(NOT EXISTS ${full}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
file(GLOB libraries ${full}/lib*/libpellidor.so*)
if(NOT libraries)
  message(FATAL_ERROR "no libpellidor.so under ${full}")
endif()
# Moved elsewhere, the prefix still works: nothing in it names its first place.
file(RENAME ${full} ${WORK}/moved)
run(${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${WORK}/moved/bin/pellidor --version)
if(NOT run_output MATCHES "^pellidor ")
  message(FATAL_ERROR "pellidor --version printed: ${run_output}")
endif()
run(ldd ${WORK}/moved/bin/pellidor)
if(NOT run_output MATCHES "libpellidor[^\n]*=> ${WORK}/moved/")
  message(FATAL_ERROR "the installed command does not use the library beside it:\n${run_output}")
endif()
if(EXISTS ${SONG})
  run(${WORK}/moved/bin/pellidor info ${SONG})
endif()
