// system_profiler and scutil from /sys/class/dmi/id, /proc/cpuinfo, /proc/meminfo,
// /etc/machine-info and the kernel's host name.
//
// system_profiler SPHardwareDataType -json, one "hardware_overview" object:
//   machine_name      DMI product_family, else product_name (the name people know the model by)
//   machine_model     DMI product_name
//   processor_name    /proc/cpuinfo "model name" (x86) or "Model"/"Hardware" (Arm boards)
//   number_processors the processors /proc/cpuinfo lists
//   physical_memory   MemTotal in whole GB
// There is no Apple chip here, so no chip_type. Placeholder DMI texts ("To Be Filled By
// O.E.M.", "Default string", "System Product Name" …) count as missing; a missing key is left
// out. Serial numbers are never printed. Without -json the same keys print as text.
// scutil --get ComputerName: PRETTY_HOSTNAME of /etc/machine-info, else the host name;
// LocalHostName and HostName: the host name.

#include <array>
#include <cctype>

#include "CorvaneMacTools/MacToolFunctions.h"
#include "CorvaneMacTools/ToolText.h"

namespace corvane::mactools {

namespace {

bool isPlaceholder(std::string_view text) {
    static constexpr std::array<std::string_view, 10> placeholders{
        "To Be Filled By O.E.M.", "To be filled by O.E.M.", "Default string", "System Product Name",
        "System manufacturer", "Not Specified", "Not Applicable", "None", "O.E.M.", "Type1ProductConfigId"};
    for (const auto placeholder : placeholders) {
        if (text == placeholder) return true;
    }
    return text.empty();
}

std::optional<std::string> dmi(const ToolRun& run, const char* name) {
    auto text = readLine(run.sources.path("/sys/class/dmi/id/") + name);
    if (!text || isPlaceholder(*text)) return std::nullopt;
    return text;
}

struct Processors {
    std::optional<std::string> name;
    int count = 0;
};

Processors processors(const ToolRun& run) {
    Processors result;
    const auto text = readText(run.sources.path("/proc/cpuinfo"));
    if (!text) return result;
    for (const std::string_view line : lines(*text)) {
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view key = trimmed(line.substr(0, colon));
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (key == "processor") ++result.count;
        if (!result.name && (key == "model name" || key == "Model" || key == "Hardware") && !value.empty()) {
            result.name = std::string(value);
        }
    }
    return result;
}

std::optional<std::string> hostName(const ToolRun& run) { return readLine(run.sources.path("/proc/sys/kernel/hostname")); }

// PRETTY_HOSTNAME="…" of machine-info (shell-style quoting, backslash escapes).
std::optional<std::string> prettyHostName(const ToolRun& run) {
    const auto text = readText(run.sources.path("/etc/machine-info"));
    if (!text) return std::nullopt;
    for (const std::string_view line : lines(*text)) {
        const std::string_view entry = trimmed(line);
        if (!entry.starts_with("PRETTY_HOSTNAME=")) continue;
        std::string_view raw = entry.substr(16);
        std::string name;
        char quote = 0;
        if (!raw.empty() && (raw.front() == '"' || raw.front() == '\'')) {
            quote = raw.front();
            raw.remove_prefix(1);
        }
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (quote != 0 && raw[i] == quote) break;
            if (raw[i] == '\\' && i + 1 < raw.size() && quote != '\'') {
                name += raw[++i];
                continue;
            }
            name += raw[i];
        }
        const std::string_view cleaned = trimmed(name);
        if (!cleaned.empty()) return std::string(cleaned);
    }
    return std::nullopt;
}

}  // namespace

int systemProfiler(ToolRun& run) {
    bool json = false;
    bool hardware = false;
    for (const std::string& argument : run.arguments) {
        if (argument == "-json") {
            json = true;
        } else if (argument == "SPHardwareDataType") {
            hardware = true;
        } else {
            run.err += format("system_profiler: unsupported argument %s\n", argument.c_str());
            return 64;
        }
    }
    if (!hardware) {
        run.err += "usage: system_profiler SPHardwareDataType [-json]\n";
        return 64;
    }
    std::vector<std::pair<std::string, std::string>> fields;
    const auto family = dmi(run, "product_family");
    const auto product = dmi(run, "product_name");
    if (const auto& name = family ? family : product) fields.emplace_back("machine_name", *name);
    if (product) fields.emplace_back("machine_model", *product);
    const Processors cpu = processors(run);
    if (cpu.name) fields.emplace_back("processor_name", *cpu.name);
    if (cpu.count > 0) fields.emplace_back("number_processors", std::to_string(cpu.count));
    if (const auto memory = readText(run.sources.path("/proc/meminfo"))) {
        const auto numbers = keyedNumbers(*memory);
        if (const auto total = numbers.find("MemTotal"); total != numbers.end()) {
            const double gigabytes = static_cast<double>(total->second) / (1024.0 * 1024.0);
            fields.emplace_back("physical_memory", format("%.0f GB", gigabytes));
        }
    }
    if (fields.empty()) return 0;
    if (!json) {
        run.out += "Hardware:\n\n    Hardware Overview:\n\n";
        for (const auto& [key, value] : fields) run.out += "      " + key + ": " + value + "\n";
        return 0;
    }
    run.out += "{\n  \"SPHardwareDataType\" : [\n    {\n      \"_name\" : \"hardware_overview\"";
    for (const auto& [key, value] : fields) run.out += ",\n      " + jsonString(key) + " : " + jsonString(value);
    run.out += "\n    }\n  ]\n}\n";
    return 0;
}

int scutil(ToolRun& run) {
    if (run.arguments.size() != 2 || run.arguments[0] != "--get") {
        run.err += "usage: scutil --get ComputerName | LocalHostName | HostName\n";
        return 64;
    }
    const std::string& key = run.arguments[1];
    std::optional<std::string> value;
    if (key == "ComputerName") {
        value = prettyHostName(run);
        if (!value) value = hostName(run);
    } else if (key == "LocalHostName" || key == "HostName") {
        value = hostName(run);
    }
    if (!value) {
        run.err += key + ": not set\n";
        return 1;
    }
    run.out += *value + "\n";
    return 0;
}

}  // namespace corvane::mactools
