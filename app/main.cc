#include "console/console.h"
#include "driver/testqueueexceptions.h"

int main() {
  console::init_standard_files();
  testqueueexceptions();
  console::close_all_files();
  return 0;
}
