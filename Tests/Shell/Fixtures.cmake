# The screen gallery reads the demo Mac once and then walks every section and sheet in two
# languages at two sizes for one font family: more than the usual two minutes on a busy machine.
set(test_timeout 300)
