# Takes the pictures of one seed twice, each run in a fresh folder, and requires the two
# runs' PNG files to be the same byte for byte.
foreach(run first second)
  set(folder ${WORK}/${run})
  file(REMOVE_RECURSE ${folder})
  file(MAKE_DIRECTORY ${folder})
  execute_process(
    COMMAND ${KIVARO} --seed 42 --cycles 10 --screenshot out
    WORKING_DIRECTORY ${folder}
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the ${run} run ended with ${result}")
  endif()
endforeach()

foreach(view map terrain)
  foreach(run first second)
    if(NOT EXISTS ${WORK}/${run}/out-${view}.png)
      message(FATAL_ERROR "the ${run} run wrote no out-${view}.png")
    endif()
  endforeach()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E compare_files
            ${WORK}/first/out-${view}.png ${WORK}/second/out-${view}.png
    RESULT_VARIABLE different)
  if(NOT different EQUAL 0)
    message(FATAL_ERROR "out-${view}.png differs between two runs of the same seed")
  endif()
endforeach()
