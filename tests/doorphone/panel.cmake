vn_add_test(ping_cycle_tests SOURCES ping_cycle_test.cpp LABELS threads sanitize LIBS vn_doorphone)
vn_add_test(panel_tests SOURCES panel_test.cpp LABELS sanitize threads
  LIBS vn_doorphone doorphone_sim vn_blackhole_testsupport TIMEOUT 240)
vn_add_test(repeat_folder_tests SOURCES repeat_folder_test.cpp LIBS vn_doorphone)
# The window thread's longest stall: asserts a time, so only in the plain build.
vn_add_test(panel_stall_tests SOURCES panel_stall_test.cpp
  LIBS vn_doorphone doorphone_sim vn_blackhole_testsupport TIMEOUT 120)
