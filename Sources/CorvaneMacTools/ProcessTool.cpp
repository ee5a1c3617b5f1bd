// ps from /proc, as the Mac's `ps -axo pid=,rss=,%cpu=,comm=` prints it: one line per process,
// in process-identifier order, every process of the machine (-a, -x, -e and -A all mean that
// here; -p lists only the given identifiers).
//
// Columns (-o, comma-separated; "name=" prints no header for it):
//   pid, ppid, uid   /proc/PID/stat and the "Uid:" line of /proc/PID/status (real user)
//   rss              resident KiB: the resident pages of /proc/PID/stat (statm's second field) x
//                    the page size
//   %cpu             processor time over the process's lifetime ((utime + stime) / the time
//                    since it started, from /proc/PID/stat and /proc/uptime), one decimal
//   %mem             resident size over MemTotal, one decimal
//   comm             the executable's path (/proc/PID/exe, " (deleted)" dropped), as the Mac
//                    prints it; the kernel's short name (the stat line's, as /proc/PID/comm) when
//                    the link cannot be read (kernel threads, other users' processes when not root)
//   args, command    the command line (/proc/PID/cmdline, arguments joined by spaces), else comm
// A process that ends while it is read is left out, and so is the reading process itself (this
// tool's own process, or the application that answers it in its own process), whose figures are
// the reading's own cost: only when -p names it is it listed. Each process costs the reads its
// columns need (stat and the exe link; status and cmdline only when asked for).

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

#include "Corvane/Platform/ProcStat.h"
#include "CorvaneMacTools/MacToolFunctions.h"
#include "CorvaneMacTools/ToolText.h"

namespace corvane::mactools {

namespace {

enum class Column { pid, ppid, uid, rss, cpu, mem, comm, args };

struct ColumnChoice {
    Column column;
    std::string header;  // empty: none
};

struct ProcessRow {
    long pid = 0;
    long ppid = 0;
    long uid = -1;
    long long rssKiB = 0;
    double cpu = 0;
    double mem = 0;
    std::string comm;
    std::string args;
};

std::optional<std::vector<ColumnChoice>> parseColumns(const std::string& text) {
    std::vector<ColumnChoice> columns;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        std::string name = text.substr(start, end - start);
        start = end + 1;
        std::optional<std::string> header;
        if (const auto equals = name.find('='); equals != std::string::npos) {
            header = name.substr(equals + 1);
            name.resize(equals);
        }
        ColumnChoice choice{Column::pid, {}};
        if (name == "pid") {
            choice = {Column::pid, "PID"};
        } else if (name == "ppid") {
            choice = {Column::ppid, "PPID"};
        } else if (name == "uid") {
            choice = {Column::uid, "UID"};
        } else if (name == "rss") {
            choice = {Column::rss, "RSS"};
        } else if (name == "%cpu" || name == "pcpu") {
            choice = {Column::cpu, "%CPU"};
        } else if (name == "%mem" || name == "pmem") {
            choice = {Column::mem, "%MEM"};
        } else if (name == "comm" || name == "ucomm") {
            choice = {Column::comm, "COMM"};
        } else if (name == "args" || name == "command") {
            choice = {Column::args, name == "args" ? "ARGS" : "COMMAND"};
        } else {
            return std::nullopt;
        }
        if (header) choice.header = *header;
        columns.push_back(choice);
        if (end == text.size()) break;
    }
    return columns;
}

// What the chosen columns need beyond stat.
struct Needs {
    bool status = false;
    bool args = false;
};

std::optional<ProcessRow> readProcess(const ToolRun& run, long pid, double uptime, long long memTotalKiB, const Needs& needs) {
    const std::string folder = run.sources.path("/proc/") + std::to_string(pid);
    const auto stat = readText(folder + "/stat", 4096);
    if (!stat) return std::nullopt;
    const auto fields = procstat::fields(*stat);
    if (!fields) return std::nullopt;
    const auto number = [&](std::size_t index) -> unsigned long long {
        return index < fields->size() ? std::strtoull(std::string((*fields)[index]).c_str(), nullptr, 10) : 0;
    };
    ProcessRow row;
    row.pid = pid;
    row.ppid = static_cast<long>(number(procstat::kParent));
    const long ticks = ::sysconf(_SC_CLK_TCK) > 0 ? ::sysconf(_SC_CLK_TCK) : 100;
    const double processorSeconds =
        static_cast<double>(number(procstat::kUserTime) + number(procstat::kSystemTime)) / static_cast<double>(ticks);
    const double started = static_cast<double>(number(procstat::kStartTime)) / static_cast<double>(ticks);
    const double elapsed = uptime - started;
    row.cpu = elapsed > 0 ? std::min(100.0 * processorSeconds / elapsed, 9999.9) : 0;

    const long pageSize = ::sysconf(_SC_PAGESIZE) > 0 ? ::sysconf(_SC_PAGESIZE) : 4096;
    row.rssKiB = static_cast<long long>(number(procstat::kResidentPages)) * pageSize / 1024;
    if (memTotalKiB > 0) row.mem = 100.0 * static_cast<double>(row.rssKiB) / static_cast<double>(memTotalKiB);
    if (const auto status = needs.status ? readText(folder + "/status", 16384) : std::nullopt) {
        for (const std::string_view line : lines(*status)) {
            if (line.starts_with("Uid:")) {
                row.uid = std::strtol(std::string(line.substr(4)).c_str(), nullptr, 10);
                break;
            }
        }
    }
    if (auto executable = readLink(folder + "/exe")) {
        constexpr std::string_view deleted = " (deleted)";
        if (executable->ends_with(deleted)) executable->resize(executable->size() - deleted.size());
        row.comm = *executable;
    } else {
        // The kernel's short name, as /proc/PID/comm gives it, is the stat line's parenthesised
        // field (kernel threads have no executable: a third of the processes).
        const auto open = stat->find('(');
        const auto close = stat->rfind(')');
        if (open != std::string::npos && close != std::string::npos && close > open) {
            row.comm = std::string(trimmed(std::string_view(*stat).substr(open + 1, close - open - 1)));
        }
    }
    if (row.comm.empty()) return std::nullopt;
    if (!needs.args) return row;
    if (auto commandLine = readText(folder + "/cmdline", 64 * 1024); commandLine && !commandLine->empty()) {
        while (!commandLine->empty() && commandLine->back() == '\0') commandLine->pop_back();
        std::replace(commandLine->begin(), commandLine->end(), '\0', ' ');
        row.args = *commandLine;
    }
    if (row.args.empty()) row.args = row.comm;
    return row;
}

std::string cell(const ProcessRow& row, Column column) {
    switch (column) {
        case Column::pid: return format("%5ld", row.pid);
        case Column::ppid: return format("%5ld", row.ppid);
        case Column::uid: return format("%5ld", row.uid);
        case Column::rss: return format("%6lld", row.rssKiB);
        case Column::cpu: return format("%4.1f", row.cpu);
        case Column::mem: return format("%4.1f", row.mem);
        case Column::comm: return row.comm;
        case Column::args: return row.args;
    }
    return {};
}

}  // namespace

int ps(ToolRun& run) {
    std::string columnText = "pid,rss,%cpu,comm";
    std::optional<std::vector<long>> selected;
    for (std::size_t i = 0; i < run.arguments.size(); ++i) {
        const std::string& argument = run.arguments[i];
        if (argument.size() < 2 || argument.front() != '-') {
            run.err += "usage: ps [-axeA] [-o columns] [-p pids]\n";
            return 64;
        }
        for (std::size_t j = 1; j < argument.size(); ++j) {
            const char flag = argument[j];
            if (flag == 'o' || flag == 'p') {
                std::string value = argument.substr(j + 1);
                if (value.empty()) {
                    if (i + 1 >= run.arguments.size()) {
                        run.err += format("ps: option requires an argument -- %c\n", flag);
                        return 64;
                    }
                    value = run.arguments[++i];
                }
                if (flag == 'o') {
                    columnText = value;
                } else {
                    selected.emplace();
                    std::size_t start = 0;
                    while (start < value.size()) {
                        std::size_t end = value.find_first_of(", ", start);
                        if (end == std::string::npos) end = value.size();
                        if (end > start) selected->push_back(std::strtol(value.substr(start, end - start).c_str(), nullptr, 10));
                        start = end + 1;
                    }
                }
                break;
            }
            if (std::string_view("axeAwc").find(flag) == std::string_view::npos) {
                run.err += format("ps: illegal option -- %c\n", flag);
                return 64;
            }
        }
    }
    const auto columns = parseColumns(columnText);
    if (!columns || columns->empty()) {
        run.err += "ps: " + columnText + ": keyword not found\n";
        return 64;
    }

    Needs needs;
    bool percentOfMemory = false;
    for (const ColumnChoice& column : *columns) {
        needs.status = needs.status || column.column == Column::uid;
        needs.args = needs.args || column.column == Column::args;
        percentOfMemory = percentOfMemory || column.column == Column::mem;
    }
    const auto uptimeText = readLine(run.sources.path("/proc/uptime"));
    const double uptime = uptimeText ? std::strtod(uptimeText->c_str(), nullptr) : 0;
    long long memTotalKiB = 0;
    const auto meminfo = percentOfMemory ? readText(run.sources.path("/proc/meminfo")) : std::nullopt;
    if (meminfo) {
        const auto numbers = keyedNumbers(*meminfo);
        if (const auto total = numbers.find("MemTotal"); total != numbers.end()) memTotalKiB = total->second;
    }
    std::vector<long> pids;
    for (const std::string& name : folderNames(run.sources.path("/proc"))) {
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        pids.push_back(std::strtol(name.c_str(), nullptr, 10));
    }
    std::sort(pids.begin(), pids.end());
    if (selected) {
        std::erase_if(pids, [&](long pid) { return std::find(selected->begin(), selected->end(), pid) == selected->end(); });
    } else {
        std::erase(pids, static_cast<long>(::getpid()));
    }

    const bool header = std::any_of(columns->begin(), columns->end(), [](const ColumnChoice& c) { return !c.header.empty(); });
    if (header) {
        std::string line;
        for (const ColumnChoice& column : *columns) {
            if (!line.empty()) line += ' ';
            line += column.header;
        }
        run.out += line + "\n";
    }
    bool listed = false;
    for (const long pid : pids) {
        const auto row = readProcess(run, pid, uptime, memTotalKiB, needs);
        if (!row) continue;
        listed = true;
        std::string line;
        for (std::size_t i = 0; i < columns->size(); ++i) {
            if (i > 0) line += ' ';
            line += cell(*row, (*columns)[i].column);
        }
        run.out += line + "\n";
    }
    // As the Mac's ps: listing given identifiers of which none exists is a failure.
    return selected && !listed ? 1 : 0;
}

}  // namespace corvane::mactools
