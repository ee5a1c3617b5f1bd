// A picture worker never outlives the program that started it: when its socket's other end is
// gone (the window ended, crashed or was killed) while a decoder is stuck in a call that uses no
// processor time (a read from a file system that never answers, here the test build's "hang"),
// the worker ends too. Neither its processor limit nor its idle end would reach it.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "Corvane/Files/PictureWorker.h"
#include "Corvane/Platform/GuardedFS.h"
#include "CorvanePictureWorker/PictureWorkerWire.h"
#include "Support/TempDir.h"

extern char** environ;

namespace corvane::workerorphan {
namespace {

constexpr const char* kFaultsProgram = CORVANE_PICTURE_WORKER_FAULTS_PROGRAM;
// How long a liveness wait lasts before the test gives up: far beyond what any machine needs.
constexpr std::chrono::seconds kPatience{20};

// Whether process `pid` has `path` open (nullopt when its descriptors cannot be read).
std::optional<bool> holds(pid_t pid, const std::string& path) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return std::nullopt;
    bool found = false;
    while (const dirent* entry = ::readdir(listing)) {
        char target[PATH_MAX] = {};
        const std::string link = folder + "/" + entry->d_name;
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == path) found = true;
    }
    ::closedir(listing);
    return found;
}

TEST(PictureWorkerOrphan, AWorkerStuckInADecoderEndsWhenItsWindowIsGone) {
    if (!PictureWorkerPool::executableURL()) GTEST_SKIP() << "the picture worker is not built";
    if (::access(kFaultsProgram, X_OK) != 0) GTEST_SKIP() << "the test build of the worker is not built";
    const testing::TempDir dir;
    std::string marker = "corvane-picture-worker-fault:hang\n";
    marker.resize(4096, ' ');
    const std::string picture = dir.writeFile("stuck.jpg", marker);

    int ends[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    fsx::FD ours(ends[0]);
    const fsx::FD theirs(ends[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), pictureworker::kSocketDescriptor);
    for (const int standard : {0, 1, 2}) {
        posix_spawn_file_actions_addopen(&actions, standard, "/dev/null", standard == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    const std::string memory = std::to_string(PictureWorkerLimits::kMemoryBytes);
    char* const argv[] = {const_cast<char*>(kFaultsProgram), const_cast<char*>("--memory-limit"),
                          const_cast<char*>(memory.c_str()), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, kFaultsProgram, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Whatever happens below, the worker is not left behind by the test.
    struct Reaper {
        pid_t& pid;
        ~Reaper() {
            if (pid <= 0) return;
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    } reaper{pid};

    pictureworker::Hello hello;
    ASSERT_EQ(::recv(ours.get(), &hello, sizeof hello, MSG_WAITALL), static_cast<ssize_t>(sizeof hello));
    ASSERT_EQ(hello.magic, pictureworker::kHelloMagic);

    // The request, as the pool sends it: the picture, and a memory file for its pixels.
    const fsx::FD file(::open(picture.c_str(), O_RDONLY | O_CLOEXEC));
    const fsx::FD pixels(::memfd_create("pixels", MFD_CLOEXEC));
    ASSERT_TRUE(file);
    ASSERT_TRUE(pixels);
    ASSERT_EQ(::ftruncate(pixels.get(), static_cast<off_t>(pictureworker::kPixelBytes(16))), 0);
    pictureworker::Request request;
    request.maximumPixelSize = 16;
    iovec part{&request, sizeof request};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 2)] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int) * 2);
    const int handed[2] = {file.get(), pixels.get()};
    std::memcpy(CMSG_DATA(header), handed, sizeof handed);
    ASSERT_EQ(::sendmsg(ours.get(), &message, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof request));

    // Closed only once the worker holds the picture: the request was taken, the decoder is stuck.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        const std::optional<bool> held = holds(pid, picture);
        if (!held) GTEST_SKIP() << "the worker's descriptors cannot be read here";
        if (*held) break;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the worker never took the request";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ours.reset();  // the window is gone

    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            pid = -1;
            break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the worker outlived its window";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace
}  // namespace corvane::workerorphan
