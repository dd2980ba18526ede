// syscall-fail ERRNO RULE[,RULE...] -- PROGRAM [ARG...]
//
// Runs PROGRAM (and every process it starts) with the system calls the rules name failing
// with ERRNO (a name such as EAGAIN, or a number). A rule is a call's name, failing always,
// or NAME:N!=V / NAME:N==V, failing only when argument N (0-5) compares so with V; the
// comparison looks at the low 32 bits, which is what an int argument holds (mmap:4!=-1
// fails the mappings of files and leaves the anonymous ones malloc needs).
//
// The filter is a seccomp one, so it holds across exec and fork. A call made through
// another architecture's entry (32-bit calls on a 64-bit kernel) kills the process rather
// than slip past rules written for the native numbers.
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
#error "syscall-fail knows the architecture numbers of x86-64 and AArch64 only"
#endif

struct Named {
    std::string_view name;
    long number;
};

constexpr Named kCalls[] = {
    {"clone", __NR_clone},         {"clone3", __NR_clone3},
#ifdef __NR_fork
    {"fork", __NR_fork},           {"vfork", __NR_vfork},
#endif
#ifdef __NR_pipe
    {"pipe", __NR_pipe},
#endif
    {"pipe2", __NR_pipe2},         {"memfd_create", __NR_memfd_create},
    {"mmap", __NR_mmap},           {"mremap", __NR_mremap},
#ifdef __NR_open
    {"open", __NR_open},
#endif
    {"openat", __NR_openat},       {"read", __NR_read},
    {"pread64", __NR_pread64},     {"write", __NR_write},
    {"ftruncate", __NR_ftruncate}, {"fallocate", __NR_fallocate},
    {"rename", __NR_renameat},     {"renameat", __NR_renameat},
    {"renameat2", __NR_renameat2}, {"linkat", __NR_linkat},
    {"unlinkat", __NR_unlinkat},   {"readlinkat", __NR_readlinkat},
#ifdef __NR_readlink
    {"readlink", __NR_readlink},
#endif
    {"fsync", __NR_fsync},         {"wait4", __NR_wait4},
    {"waitid", __NR_waitid},       {"futex", __NR_futex},
    {"prlimit64", __NR_prlimit64},
};

constexpr Named kErrnos[] = {
    {"EPERM", EPERM},   {"ENOENT", ENOENT},         {"EINTR", EINTR},   {"EIO", EIO},       {"EAGAIN", EAGAIN},
    {"ENOMEM", ENOMEM}, {"EACCES", EACCES},         {"EFAULT", EFAULT}, {"ENFILE", ENFILE}, {"EMFILE", EMFILE},
    {"EFBIG", EFBIG},   {"ENOSPC", ENOSPC},         {"ENOSYS", ENOSYS}, {"EINVAL", EINVAL}, {"EISDIR", EISDIR},
    {"EROFS", EROFS},   {"EOPNOTSUPP", EOPNOTSUPP},
};

template <std::size_t N>
std::optional<long> lookUp(const Named (&table)[N], std::string_view name) {
    for (const Named& entry : table) {
        if (entry.name == name) return entry.number;
    }
    return std::nullopt;
}

struct Rule {
    long call = 0;
    int argument = -1;  // -1: always
    bool equal = true;
    std::uint32_t value = 0;
};

[[noreturn]] void usage(const std::string& why) {
    std::fprintf(stderr, "syscall-fail: %s\nusage: syscall-fail ERRNO CALL[:N!=V|:N==V],... -- PROGRAM [ARG...]\n",
                 why.c_str());
    std::exit(2);
}

Rule parseRule(std::string_view text) {
    Rule rule;
    const std::size_t colon = text.find(':');
    const std::string_view name = text.substr(0, colon);
    const std::optional<long> call = lookUp(kCalls, name);
    if (!call) usage("unknown system call '" + std::string(name) + "'");
    rule.call = *call;
    if (colon == std::string_view::npos) return rule;
    const std::string condition(text.substr(colon + 1));
    const std::size_t op = condition.find_first_of("!=");
    if (condition.size() < 4 || op != 1 || condition[2] != '=' || condition[0] < '0' || condition[0] > '5') {
        usage("bad condition '" + condition + "'");
    }
    rule.argument = condition[0] - '0';
    rule.equal = condition[1] == '=';
    char* end = nullptr;
    rule.value = static_cast<std::uint32_t>(std::strtol(condition.c_str() + 3, &end, 0));
    if (*end != '\0') usage("bad value in '" + condition + "'");
    return rule;
}

std::vector<Rule> parseRules(std::string_view list) {
    std::vector<Rule> rules;
    for (std::size_t start = 0; start <= list.size();) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string_view::npos) comma = list.size();
        if (comma > start) rules.push_back(parseRule(list.substr(start, comma - start)));
        start = comma + 1;
    }
    if (rules.empty()) usage("no system call named");
    return rules;
}

int parseErrno(const char* text) {
    if (const std::optional<long> known = lookUp(kErrnos, text)) return static_cast<int>(*known);
    char* end = nullptr;
    const long number = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || number <= 0 || number > 4095) usage(std::string("bad errno '") + text + "'");
    return static_cast<int>(number);
}

constexpr std::uint32_t argumentLowWord(int n) {
    // seccomp_data holds the arguments as 64-bit words; the low half comes first here.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
    return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * n);
}

sock_filter statement(std::uint16_t code, std::uint32_t k) { return BPF_STMT(code, k); }
sock_filter jump(std::uint16_t code, std::uint32_t k, std::uint8_t ifTrue, std::uint8_t ifFalse) {
    return BPF_JUMP(code, k, ifTrue, ifFalse);
}

// Per rule: load the number, skip the rule unless it matches, test the argument, fail.
std::vector<sock_filter> program(const std::vector<Rule>& rules, int error) {
    const std::uint32_t fail = SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA);
    std::vector<sock_filter> code = {
        statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        jump(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        statement(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
    };
    for (const Rule& rule : rules) {
        code.push_back(statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        if (rule.argument < 0) {
            code.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(rule.call), 0, 1));
        } else {
            code.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(rule.call), 0, 3));
            code.push_back(statement(BPF_LD | BPF_W | BPF_ABS, argumentLowWord(rule.argument)));
            code.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, rule.value, rule.equal ? 0 : 1, rule.equal ? 1 : 0));
        }
        code.push_back(statement(BPF_RET | BPF_K, fail));
    }
    code.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5 || std::strcmp(argv[3], "--") != 0) usage("missing arguments");
    const int error = parseErrno(argv[1]);
    std::vector<sock_filter> code = program(parseRules(argv[2]), error);
    const sock_fprog filter = {static_cast<unsigned short>(code.size()), code.data()};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        std::perror("syscall-fail: prctl");
        return 126;
    }
    if (::syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) != 0) {
        std::perror("syscall-fail: seccomp");
        return 126;
    }
    ::execv(argv[4], argv + 4);
    std::perror("syscall-fail: exec");
    return 127;
}
