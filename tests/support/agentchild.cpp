// A stand-in for a coding agent's process in scanner tests: takes the short
// command name given as its first argument (what `claude` or `codex` show in
// the process list) and, with "burn" as its second, starts a child that
// keeps one core busy. Prints "ready" once both are running. Ends by itself
// after a minute at the latest; the child ends with it.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    prctl(PR_SET_NAME, argv[1], 0, 0, 0);
    if (argc > 2 && std::strcmp(argv[2], "burn") == 0) {
        const pid_t parent = getpid();
        const pid_t child = fork();
        if (child == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
            prctl(PR_SET_NAME, "busy-worker", 0, 0, 0);
            if (getppid() != parent)
                return 0;
            const time_t end = time(nullptr) + 60;
            volatile unsigned long spin = 0;
            while (time(nullptr) < end) {
                for (int i = 0; i < 1000000; ++i)
                    spin = spin + 1;
            }
            return 0;
        }
    }
    std::puts("ready");
    std::fflush(stdout);
    alarm(60);
    for (;;)
        pause();
}
