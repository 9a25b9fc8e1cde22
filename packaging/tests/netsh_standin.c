/* A stand-in for netsh.exe in a throwaway Wine prefix: appends its command line to the file
   named by NETSH_LOG (one line each, UTF-8) and succeeds, so a test sees which firewall
   commands an installer ran. Wine's own netsh does not carry them out. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

int main(void) {
  const wchar_t* line = GetCommandLineW();
  const char* log = getenv("NETSH_LOG");
  if (log == NULL) return 1;
  char text[8192];
  int size = WideCharToMultiByte(CP_UTF8, 0, line, -1, text, (int)sizeof text, NULL, NULL);
  if (size <= 0) return 1;
  FILE* out = fopen(log, "ab");
  if (out == NULL) return 1;
  fprintf(out, "%s\n", text);
  fclose(out);
  return 0;
}
