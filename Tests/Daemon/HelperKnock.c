/* Knocks at the helper's socket as a Corvane would: connects to the socket named by
 * CORVANE_HELPER_PROBE_SOCKET, asks for the status once and prints "probe: answered" or
 * "probe: refused" and how long that took, as the test program's own probe does. The admission
 * tests pad copies of it to the pinned client's size: a file of that size with other content, as
 * a user can make one. Arguments are ignored. */
#define _GNU_SOURCE
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

int main(void) {
    const char* path = getenv("CORVANE_HELPER_PROBE_SOCKET");
    if (path == NULL || strlen(path) >= sizeof(((struct sockaddr_un*)0)->sun_path)) {
        printf("probe: no socket\n");
        return 1;
    }
    const double start = now_ms();
    int answered = 0;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path, strlen(path));
    /* Data length 0, call 1, no data, the name "status". */
    static const char request[] = {0, 0, 0, 0, 0, 0, 0, 1, 0, 6, 's', 't', 'a', 't', 'u', 's'};
    if (fd >= 0 && connect(fd, (const struct sockaddr*)&address, sizeof address) == 0 &&
        send(fd, request, sizeof request, MSG_NOSIGNAL) == (ssize_t)sizeof request) {
        struct pollfd wait = {fd, POLLIN, 0};
        char reply[16];
        /* A reply frame's header is 10 bytes; a refused connection ends without one. */
        if (poll(&wait, 1, 5000) == 1 && recv(fd, reply, sizeof reply, MSG_WAITALL) >= 10) answered = 1;
    }
    printf("probe: %s\nprobe time: %.1f\n", answered ? "answered" : "refused", now_ms() - start);
    return 0;
}
