#include "app/testing/seccomp-linux.h"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/testing/child_process.h"

namespace testing_support {

namespace {

// Where the filter finds the call's number, and the low 32 bits of argument
// `index`, in the data that the kernel hands it.
constexpr std::uint32_t number_at = offsetof(seccomp_data, nr);
constexpr std::uint32_t low_word_of(int index) {
  const auto at = static_cast<std::uint32_t>(offsetof(seccomp_data, args) +
                                             sizeof(std::uint64_t) * static_cast<std::size_t>(index));
  return std::endian::native == std::endian::little ? at : at + 4;
}

sock_filter load(std::uint32_t at) { return BPF_STMT(BPF_LD | BPF_W | BPF_ABS, at); }

// Goes on where the accumulator holds `value`, and `skip` instructions
// further where it does not.
sock_filter go_on_if(std::uint32_t value, std::size_t skip) {
  return BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, static_cast<std::uint8_t>(skip));
}

sock_filter give(std::uint32_t result) { return BPF_STMT(BPF_RET | BPF_K, result); }

std::uint32_t result_of(const sandbox_rule& rule) {
  if (rule.action == sandbox_action::trap) return SECCOMP_RET_TRAP;
  return SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(rule.error) & SECCOMP_RET_DATA);
}

// Each rule is a block that checks the call's number, then each argument,
// and gives its result where all match; a mismatch skips to the next block.
// The filter checks no architecture: the program makes its calls by its own
// machine's numbers, as the test that filters it does.
std::vector<sock_filter> program_of(const std::vector<sandbox_rule>& rules) {
  std::vector<sock_filter> program;
  for (const sandbox_rule& rule : rules) {
    const std::size_t length = 3 + 2 * rule.when.size();
    std::size_t at = 0;  // Where in the block the next instruction goes.
    const auto add = [&](sock_filter instruction) {
      program.push_back(instruction);
      ++at;
    };
    add(load(number_at));
    add(go_on_if(static_cast<std::uint32_t>(rule.system_call), length - at - 1));
    for (const argument_is& a : rule.when) {
      add(load(low_word_of(a.index)));
      add(go_on_if(a.value, length - at - 1));
    }
    add(give(result_of(rule)));
  }
  program.push_back(give(SECCOMP_RET_ALLOW));
  return program;
}

}  // namespace

child_step sandbox(const std::vector<sandbox_rule>& rules) {
  return {"a seccomp filter", [program = program_of(rules)]() mutable {
            const sock_fprog filter{.len = static_cast<unsigned short>(program.size()),
                                    .filter = program.data()};
            // A process without the right to set one up for a program that
            // gains privileges must give them up first.
            return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
                   prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
          }};
}

}  // namespace testing_support
