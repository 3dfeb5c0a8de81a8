/* The moment a benchmark's Windows side notes for the timer outside: the current
 * time, in microseconds since 1970 from the system's precise clock, written to the
 * file named by the environment variable `variable` (nothing when it is unset).
 * Shared by the bare window (its own start) and the stand-in runtime (the
 * program's environment call), so both are read the same way. */
#pragma once
#include <stdio.h>
#include <windows.h>

static inline void write_time_stamp(const char* variable) {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  char path[MAX_PATH];
  DWORD n = GetEnvironmentVariableA(variable, path, sizeof path);
  if (n == 0 || n >= sizeof path) return;
  ULARGE_INTEGER t = {.LowPart = now.dwLowDateTime, .HighPart = now.dwHighDateTime};
  FILE* f = fopen(path, "wb");
  if (f == NULL) return;
  /* FILETIME counts 100 ns steps from 1601. */
  fprintf(f, "%llu\n", (unsigned long long)((t.QuadPart - 116444736000000000ULL) / 10));
  fclose(f);
}
