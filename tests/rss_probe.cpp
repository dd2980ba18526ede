// rss-probe FILE PROGRAM [ARGS...]: runs PROGRAM with the probe's standard streams and
// writes its peak resident memory in KiB to FILE; exits with PROGRAM's status (128 + signal
// when it was killed). The kernel counts a child's memory from before its exec too, so a
// large test process cannot start the program itself without inflating the figure; this
// small process can.
#include <cstdio>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) return 127;
    const pid_t pid = fork();
    if (pid < 0) return 127;
    if (pid == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) < 0) return 127;
    if (std::FILE* out = std::fopen(argv[1], "w")) {
        std::fprintf(out, "%ld\n", usage.ru_maxrss);
        std::fclose(out);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
