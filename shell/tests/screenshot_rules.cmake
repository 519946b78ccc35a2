# Runs the program as a user would, without a display: a picture run needs none, a
# windowed start says in one line that it needs one, and a picture run that cannot put
# its pictures where it was told ends at once, before any cycle.
# No display of either kind, and no session that would make Qt look for one elsewhere.
set(no_display ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
    --unset=XDG_SESSION_TYPE)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(run_kivaro)
  execute_process(
    COMMAND ${no_display} ${ARGN}
    WORKING_DIRECTORY ${WORK}
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors)
  set(result "${result}" PARENT_SCOPE)
  set(output "${output}" PARENT_SCOPE)
  set(errors "${errors}" PARENT_SCOPE)
endfunction()

# A failure of the run ends with 1; a command line refused before anything starts ends
# with 2, the status given as a third argument.
function(expect_refusal what expected_text)
  set(status 1)
  if(ARGC GREATER 2)
    set(status ${ARGV2})
  endif()
  if(NOT result EQUAL status)
    message(FATAL_ERROR "${what}: ended with '${result}' instead of ${status}\n${errors}")
  endif()
  string(FIND "${errors}" "${expected_text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${what}: no '${expected_text}' in\n${errors}")
  endif()
endfunction()

function(expect_files)
  file(GLOB present RELATIVE ${WORK} ${WORK}/* ${WORK}/.*)
  list(SORT present)
  set(wanted ${ARGN})
  list(SORT wanted)
  if(NOT "${present}" STREQUAL "${wanted}")
    message(FATAL_ERROR "the folder holds '${present}' instead of '${wanted}'")
  endif()
endfunction()

# A picture run with no display, even with a window system named that needs one.
run_kivaro(${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=xcb ${KIVARO} --seed 7 --cycles 3
           --screenshot out)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "a picture run without a display ended with '${result}'\n${errors}")
endif()
expect_files(out-map.png out-terrain.png)

# The windows without a display: one line that says so, and a plain failure, not an abort.
run_kivaro(${CMAKE_COMMAND} -E env --unset=QT_QPA_PLATFORM ${KIVARO} --seed 7)
expect_refusal("the windows without a display" "the windows need a display")
string(REGEX MATCHALL "\n" line_ends "${errors}")
list(LENGTH line_ends lines)
if(NOT lines EQUAL 1)
  message(FATAL_ERROR "the windows without a display said ${lines} lines:\n${errors}")
endif()

# A folder that is not there, with more cycles than could run before the test's time is
# up: the refusal has to come first.
file(REMOVE ${WORK}/out-map.png ${WORK}/out-terrain.png)
run_kivaro(${KIVARO} --cycles 4294967295 --screenshot missing/out)
expect_refusal("a missing folder" "does not exist")
# A picture's name taken by a folder.
file(MAKE_DIRECTORY ${WORK}/taken-terrain.png)
run_kivaro(${KIVARO} --cycles 4294967295 --screenshot taken)
expect_refusal("a name taken by a folder" "a folder has that name")
expect_files(taken-terrain.png)

# A prefix that names a folder would write "-map.png" into it: refused before any cycle.
file(MAKE_DIRECTORY ${WORK}/shots)
foreach(prefix "shots/" "shots")
  run_kivaro(${KIVARO} --cycles 4294967295 --screenshot ${prefix})
  expect_refusal("the prefix ${prefix}" "names a folder")
endforeach()
file(REMOVE_RECURSE ${WORK}/shots)

# An option without its value says so, naming the option.
foreach(missing "--seed;--cycles;3;--screenshot;out" "--seed" "--cycles;3;--screenshot"
                "--workers;--seed;1")
  list(GET missing 0 first)
  run_kivaro(${KIVARO} ${missing})
  if(missing STREQUAL "--cycles;3;--screenshot")
    set(first "--screenshot")
  endif()
  expect_refusal("${missing}" "Missing value after ${first}" 2)
endforeach()

# A flag given twice is refused rather than the last one winning.
foreach(twice "--seed;1;--seed;2" "--cycles;3;--cycles;4;--screenshot;out"
              "--cycles;3;--screenshot;one;--screenshot;two")
  run_kivaro(${KIVARO} ${twice})
  expect_refusal("${twice}" "was given more than once" 2)
endforeach()

# A worker count out of range is refused before any window or cycle.
foreach(workers 0 100000 four)
  run_kivaro(${KIVARO} --workers ${workers} --cycles 4294967295 --screenshot out)
  expect_refusal("--workers ${workers}" "--workers needs auto or a whole number from 1 to" 2)
endforeach()
# Any count in range makes the same pictures as the default four.
run_kivaro(${KIVARO} --seed 7 --workers 1 --cycles 30 --screenshot one)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "a picture run on one worker ended with '${result}'\n${errors}")
endif()
run_kivaro(${KIVARO} --seed 7 --cycles 30 --screenshot four)
foreach(view map terrain)
  file(SHA256 ${WORK}/one-${view}.png one)
  file(SHA256 ${WORK}/four-${view}.png four)
  if(NOT one STREQUAL four)
    message(FATAL_ERROR "the ${view} picture on one worker differs from that on four")
  endif()
endforeach()
file(REMOVE ${WORK}/one-map.png ${WORK}/one-terrain.png ${WORK}/four-map.png
     ${WORK}/four-terrain.png)
expect_files(taken-terrain.png)
