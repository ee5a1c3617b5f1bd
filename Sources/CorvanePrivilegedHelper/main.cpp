// CorvanePrivilegedHelper: the root launch daemon. Takes no arguments.
#include <unistd.h>

int main(int argc, char**) {
    if (argc != 1 || geteuid() != 0) return 77;
    return 0;
}
