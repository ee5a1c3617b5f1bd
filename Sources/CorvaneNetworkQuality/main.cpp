// CorvaneNetworkQuality: the networkQuality stand-in (NetworkQualityTool.h), linked beside the
// light tools of CorvaneMacTools.
#include "CorvaneNetworkQuality/NetworkQualityTool.h"

int main(int argc, char** argv) {
    using namespace corvane::mactools;
    static constexpr MacTool kTools[] = {{"networkQuality", &networkQuality, kNetworkQualityProgram, false}};
    return runToolProgram(kTools, kNetworkQualityProgram, argc, argv);
}
