# Properties of single tests that the test programs list themselves (gtest_discover_tests);
# ctest reads this file after those lists.
#
# COST: ctest starts the costliest tests first, so that on a machine of two cores no long
# test is left to run alone at the end. The figures are seconds under the sanitizers on two
# cores; once ctest has timings of its own (Testing/Temporary/CTestCostData.txt) it uses those.
set_tests_properties(
  Interrupted.KilledAtAnyMomentLeavesOldOrNewIndex
  Interrupted.TerminationSignalsLeaveNoTemporaryFile
  PROPERTIES COST 50)
set_tests_properties(
  Workers.AFontTruncatedWhileBeingReadNeverEndsTheRun
  Workers.FontsOfAWorkerThatDiedAreReadAgain
  Output.ClosedPipeIsAFailedWrite
  PROPERTIES COST 20)

# Installed Type 1 fonts indexed by folder and compared with FreeType (installed_fonts.hpp
# says which): its time grows with the load of the machine, as that of the other tests on
# installed fonts does, so it has their timeout rather than that of its test program.
set_tests_properties(Index.ListsExactlyWhatTheServerShowsInFullOnInstalledFonts PROPERTIES COST 10 TIMEOUT 300)

