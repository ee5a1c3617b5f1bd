"""What the Mac's getconf prints for the demo Mac's user: the per-user folders, with a trailing
slash, as data that Corvane's getconf stand-in reads (nothing in the demo Mac is run)."""


def build(mac):
    runtime = mac.runtime_folder
    mac.tool_data("getconf", [(["DARWIN_USER_DIR"], runtime + "/0/\n"),
                              (["DARWIN_USER_CACHE_DIR"], runtime + "/C/\n"),
                              (["DARWIN_USER_TEMP_DIR"], runtime + "/T/\n"),
                              ([], "", 1, "usage: getconf name [pathname]\n")])
