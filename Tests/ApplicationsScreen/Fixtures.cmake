# Its demo Mac tests build a generated Mac and drive the window or the searches end to end
# (tens of seconds when the whole suite shares two cores): more than the usual two minutes of
# room, so a busy machine does not fail them.
set(test_timeout 240)
