// corvane-codesign: the stand-in for the platform's "codesign" tool that the application's tool
// runs reach (through its link beside the other stand-ins). See CodesignStandIn.
#include <cerrno>
#include <string>
#include <unistd.h>
#include <vector>

#include "CorvaneCodesign/CodesignStandIn.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string output;
    const int status = corvane::CodesignStandIn::run(arguments, output);
    for (std::size_t done = 0; done < output.size();) {
        const ssize_t n = ::write(STDERR_FILENO, output.data() + done, output.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return status;
}
