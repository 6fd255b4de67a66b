# Installs the build into a fresh prefix, then configures, builds and runs
# tests/install/consumer against it, and boots a platform through the
# installed Python package.
#   cmake -DBUILD=<build dir> -DSOURCE=<consumer source> -DWORK=<scratch dir> [-DPYTHON=<python3>]
#         -P install_test.cmake
file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
function(step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}")
  endif()
endfunction()
step(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})
foreach(f include/linksim/linksim.h share/linksim/linkinit.bin share/linksim/linkinit_image.h)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
step(${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/consumer -G Ninja -DCMAKE_PREFIX_PATH=${prefix} -DLINKSIM_PREFIX=${prefix})
step(${CMAKE_COMMAND} --build ${WORK}/consumer)
step(${WORK}/consumer/consumer)
if(PYTHON)
  set(check [=[
import linksim, sys
prefix = sys.argv[1]
assert linksim.__file__.startswith(prefix), linksim.__file__
assert linksim.image_file().startswith(prefix), linksim.image_file()
log = linksim.boot("platform-default", engine="image")
assert log.outcome == "complete", log.summary
print("ok: the installed package boots on the installed image:", log.summary)
]=])
  step(${CMAKE_COMMAND} -E env PYTHONPATH=${prefix}/${PYTHON_DIR} PYTHONDONTWRITEBYTECODE=1
       ${PYTHON} -c "${check}" ${prefix})
endif()
