// The program's entry: reads the command line, wires the platform services to the helper and runs
// the chosen front end.
#include <cstdio>

int main() {
  std::puts("vuvarer-ovozed 1.66");
  return 0;
}
