// vm_stat, memory_pressure and sysctl from /proc/meminfo, /proc/swaps and /proc/vmstat.
//
// vm_stat (pages of the host's page size):
//   "Pages free"                    MemFree
//   "Pages active"                  Active
//   "Pages inactive"                Inactive(file), the page cache the kernel drops first
//   "Pages speculative"             the rest of MemAvailable (MemAvailable - MemFree - Inactive(file),
//                                   never below 0), so free + inactive + speculative is what Linux
//                                   counts as available
//   "Pages wired down"              Unevictable + SUnreclaim + KernelStack + PageTables
//   "Pages stored in compressor"    Zswapped; "Pages occupied by compressor": Zswap (when present)
//   "File-backed pages"             Active(file) + Inactive(file); "Anonymous pages": AnonPages
//   "Pageins", "Pageouts", "Swapins", "Swapouts"   pgpgin/pgpgout (KiB as pages), pswpin, pswpout
// memory_pressure -Q: "System-wide memory free percentage" = MemAvailable / MemTotal.
// sysctl: hw.memsize = MemTotal; hw.ncpu = the processors online; vm.swapusage from /proc/swaps
// (sizes in MiB, two decimals, as the Mac prints them); kern.hostname.
// A line whose source value is missing is left out; without /proc/meminfo nothing is printed.

#include <unistd.h>

#include "CorvaneMacTools/MacToolFunctions.h"
#include "CorvaneMacTools/ToolText.h"

namespace corvane::mactools {

namespace {

using Numbers = std::map<std::string, std::int64_t>;

std::optional<Numbers> meminfo(const ToolRun& run) {
    const auto text = readText(run.sources.path("/proc/meminfo"));
    if (!text) return std::nullopt;
    Numbers numbers = keyedNumbers(*text);
    if (!numbers.contains("MemTotal")) return std::nullopt;
    return numbers;
}

std::optional<std::int64_t> value(const Numbers& numbers, const std::string& key) {
    const auto found = numbers.find(key);
    if (found == numbers.end()) return std::nullopt;
    return found->second;
}

int missingSource(ToolRun& run, const char* tool, const char* source) {
    run.err += format("%s: cannot read %s\n", tool, source);
    return 1;
}

struct SwapUsage {
    std::int64_t totalKiB = 0;
    std::int64_t usedKiB = 0;
};

// /proc/swaps: "Filename Type Size Used Priority", sizes in KiB.
std::optional<SwapUsage> swapUsage(const ToolRun& run) {
    const auto rows = tableRows(run.sources.path("/proc/swaps"));
    if (!rows) return std::nullopt;
    SwapUsage usage;
    for (const auto& fields : *rows) {
        if (fields.size() < 4) continue;
        usage.totalKiB += std::strtoll(fields[2].c_str(), nullptr, 10);
        usage.usedKiB += std::strtoll(fields[3].c_str(), nullptr, 10);
    }
    return usage;
}

std::string swapText(const SwapUsage& swap) {
    const auto mib = [](std::int64_t kib) { return static_cast<double>(kib) / 1024.0; };
    return format("total = %.2fM  used = %.2fM  free = %.2fM  (encrypted)", mib(swap.totalKiB), mib(swap.usedKiB),
                  mib(swap.totalKiB - swap.usedKiB));
}

}  // namespace

int vmStat(ToolRun& run) {
    const auto numbers = meminfo(run);
    if (!numbers) return missingSource(run, "vm_stat", "/proc/meminfo");
    const long pageSize = ::sysconf(_SC_PAGESIZE) > 0 ? ::sysconf(_SC_PAGESIZE) : 4096;
    const auto pages = [&](std::int64_t kib) { return kib * 1024 / pageSize; };
    const auto line = [&](const char* label, std::optional<std::int64_t> kib) {
        if (kib) run.out += format("%-32s%16lld.\n", (std::string(label) + ":").c_str(), static_cast<long long>(pages(*kib)));
    };
    const auto sum = [&](std::initializer_list<const char*> keys) -> std::optional<std::int64_t> {
        std::int64_t total = 0;
        for (const char* key : keys) {
            const auto part = value(*numbers, key);
            if (!part) return std::nullopt;
            total += *part;
        }
        return total;
    };

    run.out += format("Mach Virtual Memory Statistics: (page size of %ld bytes)\n", pageSize);
    const auto free = value(*numbers, "MemFree");
    const auto inactiveFile = value(*numbers, "Inactive(file)");
    line("Pages free", free);
    line("Pages active", value(*numbers, "Active"));
    line("Pages inactive", inactiveFile);
    if (const auto available = value(*numbers, "MemAvailable"); available && free && inactiveFile) {
        line("Pages speculative", std::max<std::int64_t>(0, *available - *free - *inactiveFile));
    }
    line("Pages throttled", 0);
    line("Pages wired down", sum({"Unevictable", "SUnreclaim", "KernelStack", "PageTables"}));
    line("Pages purgeable", 0);
    line("File-backed pages", sum({"Active(file)", "Inactive(file)"}));
    line("Anonymous pages", value(*numbers, "AnonPages"));
    line("Pages stored in compressor", value(*numbers, "Zswapped"));
    line("Pages occupied by compressor", value(*numbers, "Zswap"));
    if (const auto vmstat = readText(run.sources.path("/proc/vmstat"))) {
        // "pgpgin 1234" lines: the key and number are separated by one space.
        Numbers counters;
        for (const std::string_view entry : lines(*vmstat)) {
            const auto space = entry.find(' ');
            if (space == std::string_view::npos) continue;
            counters[std::string(entry.substr(0, space))] =
                std::strtoll(std::string(entry.substr(space + 1)).c_str(), nullptr, 10);
        }
        const auto counter = [&](const char* label, const char* key, bool kibibytes) {
            const auto found = value(counters, key);
            if (found) run.out += format("%-32s%16lld.\n", label, static_cast<long long>(kibibytes ? pages(*found) : *found));
        };
        counter("Pageins:", "pgpgin", true);
        counter("Pageouts:", "pgpgout", true);
        counter("Swapins:", "pswpin", false);
        counter("Swapouts:", "pswpout", false);
    }
    return 0;
}

int memoryPressure(ToolRun& run) {
    for (const std::string& argument : run.arguments) {
        if (argument != "-Q") {
            run.err += "usage: memory_pressure [-Q]\n";
            return 64;
        }
    }
    const auto numbers = meminfo(run);
    if (!numbers) return missingSource(run, "memory_pressure", "/proc/meminfo");
    const auto total = value(*numbers, "MemTotal");
    const auto available = value(*numbers, "MemAvailable");
    if (!total || *total <= 0 || !available) return missingSource(run, "memory_pressure", "MemAvailable");
    const long long percentage = std::clamp<std::int64_t>(*available * 100 / *total, 0, 100);
    run.out += format("System-wide memory free percentage: %lld%%\n", percentage);
    return 0;
}

int sysctl(ToolRun& run) {
    bool valuesOnly = false;
    std::vector<std::string> names;
    for (const std::string& argument : run.arguments) {
        if (argument == "-n") {
            valuesOnly = true;
        } else if (!argument.empty() && argument.front() == '-') {
            run.err += "usage: sysctl [-n] name ...\n";
            return 64;
        } else {
            names.push_back(argument);
        }
    }
    int status = 0;
    for (const std::string& name : names) {
        std::optional<std::string> text;
        if (name == "hw.memsize") {
            if (const auto numbers = meminfo(run)) text = format("%lld", static_cast<long long>(numbers->at("MemTotal") * 1024));
        } else if (name == "hw.ncpu") {
            const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
            if (processors > 0) text = format("%ld", processors);
        } else if (name == "vm.swapusage") {
            if (const auto swap = swapUsage(run)) text = swapText(*swap);
        } else if (name == "kern.hostname") {
            text = readLine(run.sources.path("/proc/sys/kernel/hostname"));
        } else {
            run.err += format("sysctl: unknown oid '%s'\n", name.c_str());
            status = 1;
            continue;
        }
        if (!text) {
            status = 1;
            continue;
        }
        run.out += valuesOnly ? *text + "\n" : name + ": " + *text + "\n";
    }
    return status;
}

}  // namespace corvane::mactools
