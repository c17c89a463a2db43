# The window thread's longest stall while panels do what may block: a lock
# click on a door phone that dropped off the network, and a restart of four
# running panels as Save does, and a language switch of the console's windows.
# The black-hole fixture is the tests' own.
add_executable(bench_stall ${CMAKE_CURRENT_SOURCE_DIR}/stall/StallBench.cpp
                           ${CMAKE_SOURCE_DIR}/tests/doorphone/Blackhole.cpp)
target_link_libraries(bench_stall PRIVATE vn_options vn_app doorphone_sim)
target_include_directories(bench_stall PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/tests/doorphone)
target_compile_definitions(bench_stall PRIVATE VN_ASSETS_DIR="${CMAKE_SOURCE_DIR}/assets")
