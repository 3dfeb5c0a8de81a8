// Stands in for the browser to time what a program does before it starts one: notes
// the monotonic clock at its own start in the file named by QB_STAMP_FILE, then
// runs the program named by QB_STAMP_EXEC with its arguments, or ends at once when
// none is named. The clock is the one node's process.hrtime reads.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  (void)argc;
  const char* file = getenv("QB_STAMP_FILE");
  if (file != NULL) {
    char text[32];
    int n = snprintf(text, sizeof text, "%lld\n",
                     (long long)now.tv_sec * 1000000000LL + (long long)now.tv_nsec);
    int fd = open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      if (write(fd, text, (size_t)n) != n) return 1;
      close(fd);
    }
  }
  const char* next = getenv("QB_STAMP_EXEC");
  if (next == NULL || *next == '\0') return 0;
  argv[0] = (char*)next;
  execv(next, argv);
  return 127;
}
