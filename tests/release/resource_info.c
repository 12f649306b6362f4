/* resource_info.c — what Windows reads from an executable's resources, as a
 * Windows program asks for it: the version strings, whether it has an icon,
 * and its manifest. Built with mingw-w64 and run under wine by
 * tests/release/dist_test.py.
 *   resource_info.exe PROGRAM.exe
 * Prints "ProductVersion=...", "FileVersion=...", "FileDescription=...",
 * "icon=yes|no", then the manifest's text. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

static void PrintString(const void* block, const char* name) {
  char path[128];
  char* value = NULL;
  UINT length = 0;
  snprintf(path, sizeof path, "\\StringFileInfo\\040904B0\\%s", name);
  if (VerQueryValueA(block, path, (void**)&value, &length) && length > 0) {
    printf("%s=%s\n", name, value);
  } else {
    printf("%s=\n", name);
  }
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: resource_info PROGRAM.exe\n");
    return 2;
  }
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(argv[1], &handle);
  if (size == 0) {
    fprintf(stderr, "no version resource in %s\n", argv[1]);
    return 1;
  }
  void* block = malloc(size);
  if (block == NULL || !GetFileVersionInfoA(argv[1], 0, size, block)) return 1;
  PrintString(block, "ProductVersion");
  PrintString(block, "FileVersion");
  PrintString(block, "FileDescription");
  free(block);

  HMODULE module = LoadLibraryExA(argv[1], NULL, LOAD_LIBRARY_AS_DATAFILE);
  if (module == NULL) return 1;
  printf("icon=%s\n", FindResourceA(module, MAKEINTRESOURCEA(1), (LPCSTR)RT_GROUP_ICON) ? "yes" : "no");
  HRSRC manifest = FindResourceA(module, MAKEINTRESOURCEA(1), (LPCSTR)RT_MANIFEST);
  if (manifest == NULL) {
    printf("manifest=none\n");
    return 0;
  }
  const DWORD length = SizeofResource(module, manifest);
  const char* text = (const char*)LockResource(LoadResource(module, manifest));
  fwrite(text, 1, length, stdout);
  return 0;
}
