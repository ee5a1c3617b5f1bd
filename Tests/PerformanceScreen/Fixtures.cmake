# Its demo Mac tests drive the window end to end through the startup and login-item roads
# (close to a minute when the whole suite shares two cores): four minutes of room.
set(test_timeout 240)
