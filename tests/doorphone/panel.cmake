vn_add_test(ping_cycle_tests SOURCES ping_cycle_test.cpp LABELS threads sanitize LIBS vn_doorphone)
vn_add_test(panel_tests SOURCES panel_test.cpp LABELS sanitize threads
  LIBS vn_doorphone doorphone_sim vn_blackhole_testsupport TIMEOUT 240)
vn_add_test(repeat_folder_tests SOURCES repeat_folder_test.cpp LIBS vn_doorphone)
