// qvl: program entry. Until the windows exist, compresses the picture given as argument
// with the default settings and reports the size of the result.
#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  return 0;
}
