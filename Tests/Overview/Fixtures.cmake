# The whole-product test visits every section, so this program links every screen's
# registration as the application does: the UI library whole. Included from
# Tests/CMakeLists.txt with `target` set to the test program.
target_link_options(${target} PRIVATE "LINKER:--whole-archive" "$<TARGET_FILE:CorvaneUI>" "LINKER:--no-whole-archive")
