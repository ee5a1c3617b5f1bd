// ps from /proc, as the Mac's `ps -axo pid=,rss=,%cpu=,comm=` prints it: one line per process,
// in process-identifier order, every process of the machine (-a, -x, -e and -A all mean that
// here; -p lists only the given identifiers).
//
// Columns (-o, comma-separated; "name=" prints no header for it):
//   pid, ppid, uid   /proc/PID/stat and the "Uid:" line of /proc/PID/status (real user)
//   rss              resident KiB: the resident pages of /proc/PID/stat (statm's second field) x
//                    the page size
//   %cpu             the recent share of a processor, one decimal, as the Mac's decaying
//                    average is: the processor time (utime + stime of /proc/PID/stat) used
//                    since the previous listing of this process, when that one is 0.25 to 10 s
//                    old (the application answers ps in its own process every 4 s, so it keeps
//                    no pause); otherwise over a pause of 0.25 s between two readings of every
//                    process's stat, one pause for the whole listing. A process that started
//                    since the previous listing counts all its time in that interval. Never
//                    the lifetime average, which shows a process busy an hour ago as busy.
//   %mem             resident size over MemTotal, one decimal
//   comm             the executable's path (/proc/PID/exe, " (deleted)" dropped), as the Mac
//                    prints it; the kernel's short name (the stat line's, as /proc/PID/comm) when
//                    the link cannot be read (kernel threads, other users' processes when not root);
//                    with --mac-root, a demo Mac's network agent (NettopAgents.cpp) as the path in
//                    that folder of the Mac program it stands for
//   args, command    the command line (/proc/PID/cmdline, arguments joined by spaces), else comm
// A process that ends while it is read is left out, and so is the reading process itself (this
// tool's own process, or the application that answers it in its own process), whose figures are
// the reading's own cost: only when -p names it is it listed. Each process costs the reads its
// columns need (stat and the exe link; status and cmdline only when asked for).

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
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
    unsigned long long startTicks = 0;      // clock ticks after boot
    unsigned long long processorTicks = 0;  // utime + stime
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

long clockTicks() { return ::sysconf(_SC_CLK_TCK) > 0 ? ::sysconf(_SC_CLK_TCK) : 100; }

// One process's start and processor time: (start ticks, utime + stime); none once it ended.
std::optional<std::pair<unsigned long long, unsigned long long>> processorTime(const std::string& statText) {
    const auto fields = procstat::fields(statText);
    if (!fields) return std::nullopt;
    const auto number = [&](std::size_t index) -> unsigned long long {
        return index < fields->size() ? std::strtoull(std::string((*fields)[index]).c_str(), nullptr, 10) : 0;
    };
    return std::pair{number(procstat::kStartTime), number(procstat::kUserTime) + number(procstat::kSystemTime)};
}

std::optional<ProcessRow> readProcess(const ToolRun& run, long pid, long long memTotalKiB, const Needs& needs) {
    const std::string folder = run.sources.path("/proc/") + std::to_string(pid);
    const auto stat = readText(folder + "/stat", 4096);
    if (!stat) return std::nullopt;
    const auto fields = procstat::fields(*stat);
    const auto times = processorTime(*stat);
    if (!fields || !times) return std::nullopt;
    const auto number = [&](std::size_t index) -> unsigned long long {
        return index < fields->size() ? std::strtoull(std::string((*fields)[index]).c_str(), nullptr, 10) : 0;
    };
    ProcessRow row;
    row.pid = pid;
    row.ppid = static_cast<long>(number(procstat::kParent));
    row.startTicks = times->first;
    row.processorTicks = times->second;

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
        // For a Mac folder, a demo network agent of ours is the Mac's program it stands for.
        if (!run.macRoot.empty() && executable->ends_with("/" + std::string(kMacToolsProgram)) &&
            executable == ownMacToolsProgram()) {
            if (const auto program = demoAgentProgram(commandLine(run.sources, static_cast<pid_t>(pid)))) {
                row.comm = run.macRoot + *program;
            }
        }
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

// The processor times of one listing, kept for the next one in this process.
struct ProcessorReading {
    std::string procFolder;  // whose /proc it read (a test's tree is not the host's)
    std::chrono::steady_clock::time_point at;
    double uptime = 0;  // seconds after boot, from /proc/uptime
    std::map<long, std::pair<unsigned long long, unsigned long long>> times;  // pid -> (start, processor ticks)
};

constexpr std::chrono::milliseconds kProcessorPause{250};
constexpr std::chrono::milliseconds kKeptReadingAge{10000};

std::mutex keptReadingMutex;
std::optional<ProcessorReading> keptReading;

double share(unsigned long long ticks, double seconds) {
    if (seconds <= 0) return 0;
    return std::min(100.0 * static_cast<double>(ticks) / static_cast<double>(clockTicks()) / seconds, 9999.9);
}

// The recent share of every row (see the top): against the kept reading of the last listing
// when it is usable for every row, else over a pause. Rows whose process ended during the
// pause are dropped. A whole listing then becomes the kept reading (one of chosen processes is
// not kept: the next whole listing could not tell which processes it lacks because they started
// since).
void setRecentShares(const ToolRun& run, std::vector<ProcessRow>& rows, double uptime,
                     std::chrono::steady_clock::time_point readAt, bool keep) {
    const std::string procFolder = run.sources.path("/proc");
    std::optional<ProcessorReading> previous;
    {
        std::lock_guard lock(keptReadingMutex);
        previous = keptReading;
    }
    const auto age = previous ? readAt - previous->at : std::chrono::steady_clock::duration::zero();
    bool usable = previous && previous->procFolder == procFolder && age >= kProcessorPause && age <= kKeptReadingAge;
    if (usable) {
        const double interval = std::chrono::duration<double>(age).count();
        for (ProcessRow& row : rows) {
            const auto before = previous->times.find(row.pid);
            if (before != previous->times.end() && before->second.first == row.startTicks &&
                before->second.second <= row.processorTicks) {
                row.cpu = share(row.processorTicks - before->second.second, interval);
            } else if (static_cast<double>(row.startTicks) / static_cast<double>(clockTicks()) >= previous->uptime) {
                row.cpu = share(row.processorTicks, interval);  // started since: all its time is recent
            } else {
                usable = false;  // listed now but not then, though it ran: no recent figure
                break;
            }
        }
    }
    std::chrono::steady_clock::time_point keptAt = readAt;
    if (!usable) {
        std::this_thread::sleep_for(kProcessorPause);
        const auto secondAt = std::chrono::steady_clock::now();
        const double interval = std::chrono::duration<double>(secondAt - readAt).count();
        std::vector<ProcessRow> running;
        running.reserve(rows.size());
        for (ProcessRow& row : rows) {
            const auto stat = readText(run.sources.path("/proc/") + std::to_string(row.pid) + "/stat", 4096);
            const auto times = stat ? processorTime(*stat) : std::nullopt;
            if (!times || times->first != row.startTicks) continue;
            row.cpu = share(times->second >= row.processorTicks ? times->second - row.processorTicks : 0, interval);
            row.processorTicks = times->second;
            running.push_back(std::move(row));
        }
        rows = std::move(running);
        keptAt = secondAt;
        uptime += interval;
    }
    if (!keep) return;
    ProcessorReading reading{procFolder, keptAt, uptime, {}};
    for (const ProcessRow& row : rows) reading.times[row.pid] = {row.startTicks, row.processorTicks};
    std::lock_guard lock(keptReadingMutex);
    keptReading = std::move(reading);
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
    bool processorShare = false;
    for (const ColumnChoice& column : *columns) {
        needs.status = needs.status || column.column == Column::uid;
        needs.args = needs.args || column.column == Column::args;
        percentOfMemory = percentOfMemory || column.column == Column::mem;
        processorShare = processorShare || column.column == Column::cpu;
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
    const auto readAt = std::chrono::steady_clock::now();
    std::vector<ProcessRow> rows;
    for (const long pid : pids) {
        if (auto row = readProcess(run, pid, memTotalKiB, needs)) rows.push_back(std::move(*row));
    }
    if (processorShare && !rows.empty()) setRecentShares(run, rows, uptime, readAt, !selected);
    bool listed = false;
    for (const ProcessRow& row : rows) {
        listed = true;
        std::string line;
        for (std::size_t i = 0; i < columns->size(); ++i) {
            if (i > 0) line += ' ';
            line += cell(row, (*columns)[i].column);
        }
        run.out += line + "\n";
    }
    // As the Mac's ps: listing given identifiers of which none exists is a failure.
    return selected && !listed ? 1 : 0;
}

}  // namespace corvane::mactools
