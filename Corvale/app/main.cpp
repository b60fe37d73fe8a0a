#include "Corvale/app/CorvaleApp.h"

#include <sys/prctl.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    // The launcher runs this file, corvale-bin, in its own place; ps, top,
    // pgrep and system monitors show the name the user started. Set before
    // any thread starts, which takes it on.
    prctl(PR_SET_NAME, "corvale");
    const int status = Corvale::CorvaleApp::run(argc, argv);
    // Everything of ours is gone, the last checkpoint written. Qt Multimedia
    // 6.4's PulseAudio engines are statics that free their sound-server
    // connection after main() without holding their main loop's lock, while
    // its thread runs: libpulse can abort there. The kernel reclaims what
    // they hold.
    std::fflush(nullptr);
    std::_Exit(status);
}
