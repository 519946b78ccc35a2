# Tests of the scripts that run many worlds: a sweep of four seeds through GNU parallel in
# the test suite, and the same sweep on a one-node Slurm cluster of the test's own
# (label `slurm`, outside the test command: `ctest -L slurm`; skipped, never passed, where
# the cluster cannot start).
if(TARGET kivaro-console)
  add_test(NAME Sweep.FourSeedsThroughGnuParallelMergeIntoOneRecordAndResume
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/sweep-check.sh $<TARGET_FILE:kivaro-console>)
  set_tests_properties(Sweep.FourSeedsThroughGnuParallelMergeIntoOneRecordAndResume
    PROPERTIES LABELS sweep TIMEOUT 600)
  add_test(NAME Slurm.AOneNodeClusterRunsAndMergesAFourSeedSweep
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/slurm-check.sh $<TARGET_FILE:kivaro-console>)
  set_tests_properties(Slurm.AOneNodeClusterRunsAndMergesAFourSeedSweep
    PROPERTIES LABELS slurm SKIP_RETURN_CODE 77 TIMEOUT 900)
endif()
