# A small program that knocks at the helper's socket as a Corvane would, for the admission
# tests: padded to the pinned client's size it is a file of that size with other content.
# Included from Tests/CMakeLists.txt with `target` set to the test program.
add_executable(CorvaneHelperKnock "${CMAKE_CURRENT_LIST_DIR}/HelperKnock.c")
corvane_warnings(CorvaneHelperKnock)
add_dependencies(${target} CorvaneHelperKnock)
target_compile_definitions(${target} PRIVATE CORVANE_HELPER_KNOCK="$<TARGET_FILE:CorvaneHelperKnock>")

# The end-to-end tests start the real daemon through the service manager, hold fans under lease
# renewals and thin a generated application: more than the usual two minutes of room on a busy
# machine.
set(test_timeout 240)

# The same knock over and over from one process that renews its own file's change time before
# each connection, for the admission cost tests.
add_executable(CorvaneHelperKnockLoop "${CMAKE_CURRENT_LIST_DIR}/HelperKnockLoop.c")
corvane_warnings(CorvaneHelperKnockLoop)
add_dependencies(${target} CorvaneHelperKnockLoop)
target_compile_definitions(${target} PRIVATE CORVANE_HELPER_KNOCK_LOOP="$<TARGET_FILE:CorvaneHelperKnockLoop>")
