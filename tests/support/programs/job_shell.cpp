// A shell's job control in miniature, for the tests of stopping and
// continuing: runs a program as a job of its own in the foreground of the
// terminal and, each time it stops, takes the terminal back, shows the modes
// the job left on it ("STOPPED echo=<0|1> icanon=<0|1>"), waits for a key,
// puts its own modes back as a shell does, and continues the job in the
// foreground. Ends with the job's status (128 + n when signal n killed it).
//   job_shell PIDFILE PROGRAM [ARGUMENTS...]
// PIDFILE receives the job's process id once it has the terminal.
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: job_shell PIDFILE PROGRAM [ARGUMENTS...]\n", stderr);
    return 2;
  }
  termios shellModes{};
  if (tcgetattr(STDIN_FILENO, &shellModes) != 0) return 125;
  // A shell ignores these, so that it can take the terminal back.
  signal(SIGTTOU, SIG_IGN);
  signal(SIGTTIN, SIG_IGN);
  signal(SIGTSTP, SIG_IGN);

  const pid_t job = fork();
  if (job < 0) return 125;
  if (job == 0) {
    setpgid(0, 0);
    tcsetpgrp(STDIN_FILENO, getpid());
    signal(SIGTTOU, SIG_DFL);
    signal(SIGTTIN, SIG_DFL);
    signal(SIGTSTP, SIG_DFL);
    execv(argv[2], argv + 2);
    _exit(127);
  }
  setpgid(job, job);
  tcsetpgrp(STDIN_FILENO, job);
  const std::string pidFile = argv[1];
  const std::string partFile = pidFile + ".part";
  if (FILE* file = std::fopen(partFile.c_str(), "w")) {
    std::fprintf(file, "%d\n", static_cast<int>(job));
    std::fclose(file);
    std::rename(partFile.c_str(), pidFile.c_str());
  }

  for (;;) {
    int status = 0;
    if (waitpid(job, &status, WUNTRACED) < 0) return 125;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    if (!WIFSTOPPED(status)) continue;
    tcsetpgrp(STDIN_FILENO, getpgrp());
    termios found{};
    tcgetattr(STDIN_FILENO, &found);
    const std::string report = std::string("\r\nSTOPPED echo=") + ((found.c_lflag & ECHO) ? "1" : "0") +
                               " icanon=" + ((found.c_lflag & ICANON) ? "1" : "0") + "\r\n";
    [[maybe_unused]] ssize_t n = write(STDOUT_FILENO, report.data(), report.size());
    char key[64];
    n = read(STDIN_FILENO, key, sizeof key);
    tcsetattr(STDIN_FILENO, TCSANOW, &shellModes);
    tcsetpgrp(STDIN_FILENO, job);
    kill(-job, SIGCONT);
  }
}
