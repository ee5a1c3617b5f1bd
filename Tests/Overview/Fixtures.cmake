# The whole-product test visits every section, so this program links every screen's
# registration as the application does: the UI library whole. Included from
# Tests/CMakeLists.txt with `target` set to the test program.
corvane_link_whole(${target} CorvaneUI)
# The demo Mac analysis runs every part of the overview on a generated Mac (over a minute when
# the whole suite shares two cores): four minutes of room, so a busy machine does not fail it.
set(test_timeout 240)
