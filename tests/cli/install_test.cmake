# Installs the library into a fresh prefix, then builds and runs the example against it, once through
# the CMake package and once through pkg-config.
# -DBUILD=<build dir> -DSOURCE=<source dir> -DWORK=<scratch dir> -DCC=<C compiler> -DSONG=<song file>
# -DFLAGS=<the build's C flags> (a sanitizer build's example needs the same runtime)
file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE r OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT r EQUAL 0)
    message(FATAL_ERROR "${ARGN}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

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
