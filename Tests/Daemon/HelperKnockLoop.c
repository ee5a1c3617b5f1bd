/* Knocks at the helper's socket over and over from one process, as a user can: before each
 * connection it gives its own file a new change time (a chmod of its own file, which any owner
 * may do), so no verdict the daemon keeps applies to it; it then connects, waits until the
 * daemon ends the connection and starts again. Padded to the pinned client's size, it costs the
 * daemon the client's first and last MiB on every connection. The socket is named by
 * CORVANE_HELPER_PROBE_SOCKET; it runs until it is killed. Arguments are ignored. */
#define _GNU_SOURCE
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

int main(void) {
    const char* path = getenv("CORVANE_HELPER_PROBE_SOCKET");
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (path == NULL || length <= 0 || strlen(path) >= sizeof(((struct sockaddr_un*)0)->sun_path)) return 1;
    self[length] = '\0';
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path, strlen(path));
    for (;;) {
        (void)chmod(self, 0755);
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return 1;
        if (connect(fd, (const struct sockaddr*)&address, sizeof address) == 0) {
            /* Until the daemon has checked this process and closed the connection. */
            struct pollfd wait = {fd, POLLIN, 0};
            char byte;
            if (poll(&wait, 1, 5000) == 1) (void)recv(fd, &byte, 1, 0);
        } else {
            usleep(1000);
        }
        close(fd);
    }
}
