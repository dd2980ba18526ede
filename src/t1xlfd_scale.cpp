// t1xlfd-scale [-o FILE] [DIR]: writes the fonts.scale index of the Type 1 fonts in DIR.
//
// Exit status: 0 when the index was written (fonts left out are named on standard error),
// 1 when DIR cannot be read or the index cannot be written, 2 for a bad command line.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "output.hpp"
#include "scale.hpp"

namespace {

constexpr const char* kUsage =
    "usage: t1xlfd-scale [-o FILE] [DIR]\n"
    "Writes the fonts.scale index of the Type 1 fonts (.pfa, .pfb) in DIR (default \".\")\n"
    "to DIR/fonts.scale, or to FILE (\"-\" for standard output).\n";

enum class Command { Index, Help, BadUsage };

struct Options {
    Command command = Command::Index;
    std::string dir = ".";
    std::string output;   // empty: DIR/fonts.scale
};

Options parseOptions(int argc, char** argv) {
    Options options;
    bool sawDir = false;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!optionsEnded && (arg == "-h" || arg == "--help")) {
            options.command = Command::Help;
            return options;
        }
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && arg.rfind("-o", 0) == 0) {
            if (arg.size() > 2) {
                options.output = arg.substr(2);
            } else if (i + 1 < argc) {
                options.output = argv[++i];
            } else {
                options.command = Command::BadUsage;
            }
            if (options.output.empty()) options.command = Command::BadUsage;
        } else if (sawDir || (!optionsEnded && arg.size() > 1 && arg[0] == '-')) {
            options.command = Command::BadUsage;   // an unknown option, or a second folder
        } else {
            options.dir = arg;
            sawDir = true;
        }
    }
    return options;
}

std::string joinPath(const std::string& dir, const std::string& name) {
    return (!dir.empty() && dir.back() == '/') ? dir + name : dir + "/" + name;
}

void complain(const std::string& path, const std::string& what) {
    const std::string line = "t1xlfd-scale: " + path + ": " + what + "\n";
    t1xlfd::writeAll(2, line.data(), line.size());
}

struct Listed {
    std::string name;
    bool regular;   // the listing says so; links and unknown types are looked at later

    bool operator<(const Listed& other) const { return name < other.name; }
};

// The directory's entries that may be fonts, sorted bytewise; counts the .t1 files.
bool listFontNames(int dirFd, std::vector<Listed>& names, int& t1Files) {
    const int listFd = ::dup(dirFd);
    DIR* dir = listFd < 0 ? nullptr : ::fdopendir(listFd);
    if (dir == nullptr) {
        if (listFd >= 0) ::close(listFd);
        return false;
    }
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (t1xlfd::isType1FileName(entry->d_name)) {
            names.push_back({entry->d_name, entry->d_type == DT_REG});
        } else if (t1xlfd::isT1FileName(entry->d_name)) {
            ++t1Files;
        }
    }
    const int error = errno;
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    errno = error;
    return error == 0;
}

void warnAboutSharedNames(const std::string& dir, const std::vector<t1xlfd::Entry>& entries) {
    for (const std::vector<std::size_t>& group : t1xlfd::sharedNames(entries)) {
        std::string others;
        for (std::size_t k = 1; k < group.size(); ++k) {
            others += (k > 1 ? ", " : "") + entries[group[k]].file;
        }
        complain(joinPath(dir, entries[group[0]].file),
                 "same XLFD name as " + others + ", so the X server shows only one of them: " +
                     entries[group[0]].xlfd);
    }
}

int indexFolder(const Options& options) {
    const int dirFd = ::open(options.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::vector<Listed> names;
    int t1Files = 0;
    if (dirFd < 0 || !listFontNames(dirFd, names, t1Files)) {
        complain(options.dir, std::string("cannot read the folder: ") + std::strerror(errno));
        if (dirFd >= 0) ::close(dirFd);
        return 1;
    }
    if (t1Files > 0) {
        complain(options.dir, std::to_string(t1Files) + (t1Files == 1 ? " .t1 file is" : " .t1 files are") +
                                  " not listed: the X server loads Type 1 fonts only as .pfa or .pfb");
    }

    std::vector<t1xlfd::Entry> entries;
    for (const Listed& listed : names) {
        const std::string& name = listed.name;
        if (const char* reason = t1xlfd::unusableFileNameReason(name)) {
            complain(joinPath(options.dir, name), reason);
            continue;
        }
        const t1xlfd::FontFile font = t1xlfd::nameFontFile(dirFd, name.c_str(), listed.regular);
        if (!font.named) {
            complain(joinPath(options.dir, name), font.problem);
            continue;
        }
        entries.push_back({name, std::string(font.name.text, font.name.length)});
    }
    ::close(dirFd);
    warnAboutSharedNames(options.dir, entries);

    const std::string text = t1xlfd::formatIndex(entries);
    if (options.output == "-") {
        if (!t1xlfd::writeAll(1, text.data(), text.size())) {
            complain("-", std::string("cannot write: ") + std::strerror(errno));
            return 1;
        }
        return 0;
    }
    const std::string target = options.output.empty() ? joinPath(options.dir, "fonts.scale") : options.output;
    const std::string problem = t1xlfd::replaceFileAtomically(target, text);
    if (!problem.empty()) {
        complain(target, problem);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    switch (options.command) {
        case Command::Help:
            return t1xlfd::writeAll(1, kUsage, std::strlen(kUsage)) ? 0 : 1;
        case Command::BadUsage:
            t1xlfd::writeAll(2, kUsage, std::strlen(kUsage));
            return 2;
        case Command::Index:
            break;
    }
    return indexFolder(options);
}
