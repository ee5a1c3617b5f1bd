# The demo Mac generator's tests build whole generated Macs, some twice (close to a minute when
# the whole suite shares two cores): four minutes of room, so a busy machine does not fail them.
set(test_timeout 240)
