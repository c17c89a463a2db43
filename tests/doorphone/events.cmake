# The events channel (threads, loopback sockets) and the pure interpretation of
# its chunks (untrusted bytes).
vn_add_test(events_interpreter_tests SOURCES events_interpreter_test.cpp LABELS sanitize)
vn_add_test(events_channel_tests SOURCES events_channel_test.cpp LABELS sanitize threads
  LIBS velnora_core vn_blackhole_testsupport)
