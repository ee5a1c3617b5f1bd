// The device status parsers on outputs as the Mac's tools print them: hardware identity, process
// rows, memory, swap, processor ticks, battery, Wi-Fi port and security, signal, Bluetooth battery.
#include <gtest/gtest.h>

#include <cmath>

#include "Corvane/Scanner/DiskScanner.h"

namespace corvane {
namespace {

// ---- Hardware identity ----

TEST(DeviceHardwareIdentity, ReadsTheFirstHardwareObjectWithDefaultsForMissingKeys) {
    // Only machine_name, machine_model and chip_type reach the expected identity, in that order;
    // _name and physical_memory leave no mark on it.
    const char* appleSilicon = R"({"SPHardwareDataType" : [{"_name" : "hardware_overview", "chip_type" : "Apple M3 Pro",
        "machine_model" : "Mac15,6", "machine_name" : "MacBook Pro", "physical_memory" : "18 GB"}]})";
    EXPECT_EQ(DiskScanner::hardwareIdentity(appleSilicon), (DeviceHardwareIdentity{"MacBook Pro", "Mac15,6", "Apple M3 Pro"}));

    // The Intel form has no chip_type, and processor_name fills the third field instead.
    const char* intel = R"({"SPHardwareDataType" : [{"machine_name" : "iMac", "machine_model" : "iMac19,1",
        "processor_name" : "6-Core Intel Core i5"}]})";
    EXPECT_EQ(DiskScanner::hardwareIdentity(intel), (DeviceHardwareIdentity{"iMac", "iMac19,1", "6-Core Intel Core i5"}));

    // What is missing stays empty: no words of one language stored as the reading.
    const char* sparse = R"({"SPHardwareDataType" : [{"machine_name" : 7}]})";
    // The model's name falls back to what the computer is here: on the host, not a Mac.
    EXPECT_EQ(DiskScanner::hardwareIdentity(sparse), (DeviceHardwareIdentity{"Computer", "", ""}));
}

// Only an object whose SPHardwareDataType is an array made wholly of objects gives an identity.
// One non-object element, here the 3 after a valid first entry, rejects the whole array rather
// than being skipped. An empty array, an object in the array's place, a missing key or text that
// is not JSON each give none.
TEST(DeviceHardwareIdentity, AnythingButAnArrayOfObjectsGivesNone) {
    for (const char* text : {"", "not json", "[]", R"({"SPHardwareDataType" : []})", R"({"SPHardwareDataType" : {}})",
                             R"({"SPHardwareDataType" : [{"machine_name" : "Mac"}, 3]})", R"({"Other" : []})"}) {
        // Streaming the text names the failing input in the report.
        EXPECT_FALSE(DiskScanner::hardwareIdentity(text)) << text;
    }
}

// ---- Process rows ----

TEST(DeviceProcessRows, ParsesColumnsPathsWithBlanksAndSkipsMalformedLines) {
    // A CommandResult is built as exit status, standard output, standard error. Each ps line holds
    // pid, resident size in KiB, CPU percentage and the command. Only the first four lines with
    // text survive; the blank line, the non-numeric pid, the 12k size, the x CPU, the line with no
    // command and the pid too large for the identifier are each dropped.
    const CommandResult ps{0,
                           "    1  13808   0.0 /sbin/launchd\n"
                           "  412 524288  12.5 /Applications/Google Chrome.app/Contents/MacOS/Google Chrome\n"
                           "\n"
                           "  513   2048  -3.0 kernel_task\n"
                           "  514  -3808   1.0 /usr/libexec/odd\n"
                           "  abc   2048   1.0 /bin/bad-pid\n"
                           "  600   12k    1.0 /bin/bad-rss\n"
                           "  601   12     x   /bin/bad-cpu\n"
                           "  602   12     1.0\n"
                           "99999999999 1 1.0 /bin/pid-too-large\n",
                           ""};
    const auto rows = DiskScanner::processUsage(ps);
    // ASSERT rather than EXPECT, so the indexing below cannot run past the end when the wrong
    // number of rows comes back.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].processIdentifier, 1);
    // The name is the last component of a command that starts with a slash.
    EXPECT_EQ(rows[0].name, "launchd");
    EXPECT_EQ(rows[0].executablePath, "/sbin/launchd");
    // Resident size is multiplied by 1024: 13808 KiB gives 14139392 bytes.
    EXPECT_EQ(rows[0].residentMemoryBytes, 13808 * 1024);
    // The command runs to the end of the line, so the blanks inside the path stay in both the path
    // and the name.
    EXPECT_EQ(rows[1].name, "Google Chrome");
    EXPECT_EQ(rows[1].executablePath, "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome");
    EXPECT_DOUBLE_EQ(rows[1].cpuPercentage, 12.5);
    EXPECT_EQ(rows[2].name, "kernel_task");
    // A command without a leading slash gives no executable path, and the whole word becomes the
    // name.
    EXPECT_FALSE(rows[2].executablePath);
    EXPECT_EQ(rows[2].cpuPercentage, 0);  // negative reads as 0
    // Rows read from ps report neither a start time nor ownership by the current user.
    EXPECT_FALSE(rows[2].startTime);
    EXPECT_FALSE(rows[2].ownedByCurrentUser);
    EXPECT_EQ(rows[3].name, "odd");
    EXPECT_EQ(rows[3].residentMemoryBytes, 0);  // a negative size reads as 0
}

// Any exit status other than 0, a time-out included, discards standard output even when it holds a
// valid line.
TEST(DeviceProcessRows, AFailedPsGivesNoRows) {
    EXPECT_TRUE(DiskScanner::processUsage({1, "    1  13808   0.0 /sbin/launchd\n", ""}).empty());
    EXPECT_TRUE(DiskScanner::processUsage({kCommandTimedOut, "    1  13808   0.0 /sbin/launchd\n", ""}).empty());
}

// The reading of the table says what happened to ps, so an empty list can say why it is empty:
// read (with or without rows), or not read and why, never a refusal guessed from no rows.
TEST(DeviceProcessRows, TheTableReadingTellsWhyItHasNoRows) {
    struct Case {
        const char* name;
        CommandResult ps;
        StatusOutcome outcome;
        std::string problem;  // in English; "" for none
    };
    const std::string line = "    1  13808   0.0 /sbin/launchd\n";
    // The cases separate an empty success from an unreadable one: status 0 with nothing printed is
    // done, while status 0 with printed lines that give no row is a failure. Standard error joins
    // the message only for a failed launch, with its trailing newline dropped. Status 1 reports
    // the number and not ps's own complaint, and a cancelled run is stopped rather than failed.
    const Case cases[] = {
        {"read", {0, line, ""}, StatusOutcome::done, ""},
        {"read, nothing printed", {0, "", ""}, StatusOutcome::done, ""},
        {"printed nothing readable", {0, "garbage\nmore garbage\n", ""}, StatusOutcome::failed,
         "The process list printed by ps cannot be read."},
        {"not started", {kCommandLaunchFailed, "", ""}, StatusOutcome::failed, "ps did not start."},
        {"not started, with the refusal", {kCommandLaunchFailed, "", "the program is not root's\n"}, StatusOutcome::failed,
         "ps did not start: the program is not root's"},
        {"timed out", {kCommandTimedOut, line, ""}, StatusOutcome::failed, "ps did not answer in time."},
        {"stopped", {kCommandCancelled, "", ""}, StatusOutcome::stopped, "Reading the processes was stopped."},
        {"another status", {1, line, "ps: illegal option"}, StatusOutcome::failed, "ps ended with status 1."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // processTableReading takes the row count alongside the result; with status 0 and no rows,
        // whether text was printed decides between done and failed, so the rows must be parsed
        // first.
        const std::size_t rows = DiskScanner::processUsage(c.ps).size();
        const DeviceProcessTableReading reading = DiskScanner::processTableReading(c.ps, rows);
        EXPECT_EQ(reading.outcome, c.outcome);
        // A reading without a problem is compared as the empty string; a problem is rendered in
        // English.
        EXPECT_EQ(reading.problem ? reading.problem->render("en") : std::string(), c.problem);
    }
}

// ---- Memory ----

constexpr const char* kRecordedVMStat =
    "Mach Virtual Memory Statistics: (page size of 16384 bytes)\n"
    "Pages free:                               10000.\n"
    "Pages active:                            200000.\n"
    "Pages inactive:                          150000.\n"
    "Pages speculative:                         5000.\n"
    "Pages throttled:                              0.\n"
    "Pages wired down:                        120000.\n"
    "Pages purgeable:                           3000.\n"
    "\"Translation faults\":                 987654321.\n"
    "Pages copy-on-write:                    1234567.\n"
    "Pages occupied by compressor:             40000.\n";

// The label matches regardless of case and with or without a space after the colon. A value above
// 100 is clamped to 100, while a percent sign with no digits, another label or empty text gives no
// value.
TEST(DeviceMemory, FreePercentageFromMemoryPressure) {
    struct Case {
        const char* text;
        std::optional<int> expected;
    };
    const Case cases[] = {
        {"The system has 17179869184 (1048576 pages with a page size of 16384).\n"
         "System-wide memory free percentage: 64%\n",
         64},
        {"system-wide MEMORY FREE PERCENTAGE:7%", 7},
        {"System-wide memory free percentage: 0%", 0},
        {"System-wide memory free percentage: 250%", 100},
        {"System-wide memory free percentage: %", std::nullopt},
        {"Pages free: 1234", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(DiskScanner::memoryFreePercentage(c.text), c.expected) << c.text;
}

// The arguments are vm_stat text, total memory in bytes, the sysctl swap line, the free percentage
// and the top consumers; the page size, 16384 here, comes from the vm_stat header.
TEST(DeviceMemory, StatusFromVMStatTotalsAndSwap) {
    const std::vector<DeviceProcessUsage> top{{42, "Safari"}};
    const auto status = DiskScanner::memoryStatus(kRecordedVMStat, 17179869184, "vm.swapusage: total = 2048.00M  used = 1024.50M  free = 1023.50M  (encrypted)", 64, top);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->totalBytes, 17179869184);
    // Available is free plus inactive plus speculative pages: 165000 × 16384 = 2703360000 bytes.
    // Purgeable and throttled pages are left out.
    EXPECT_EQ(status->availableBytes, (10000 + 150000 + 5000) * 16384LL);
    EXPECT_EQ(status->activeBytes, 200000 * 16384LL);
    EXPECT_EQ(status->wiredBytes, 120000 * 16384LL);
    EXPECT_EQ(status->compressedBytes, 40000 * 16384LL);
    // 1024.50M at 1048576 bytes per M is 1074266112 bytes.
    EXPECT_EQ(status->swapUsedBytes, 1074266112);
    // Pressure is 100 minus the free percentage: 100 − 64 = 36.
    EXPECT_EQ(status->pressurePercentage, 36);
    // The top consumers pass through unchanged.
    EXPECT_EQ(status->topConsumers, top);
}

TEST(DeviceMemory, EdgeCases) {
    // No total or no page size: no status.
    EXPECT_FALSE(DiskScanner::memoryStatus(kRecordedVMStat, 0, "", 50, {}));
    EXPECT_FALSE(DiskScanner::memoryStatus("Pages free: 10.\n", 1024, "", 50, {}));
    // Missing labels count as 0; available never above the total; pressure clamped.
    const auto small = DiskScanner::memoryStatus("page size of 4096 bytes\nPages free: 1000.\n", 4096, "", 0, {});
    ASSERT_TRUE(small);
    // 1000 free pages of 4096 bytes make 4096000 bytes, which is cut to the 4096-byte total.
    EXPECT_EQ(small->availableBytes, 4096);
    EXPECT_EQ(small->activeBytes, 0);
    // A free percentage of 0 gives pressure 100.
    EXPECT_EQ(small->pressurePercentage, 100);
    // A free percentage of 100 gives pressure 0. A header with no page counts still gives a
    // status, so the result is dereferenced directly.
    EXPECT_EQ(DiskScanner::memoryStatus("page size of 4096 bytes\n", 4096, "", 100, {})->pressurePercentage, 0);
}

// byteCount reads the number after "used =" together with a K, M, G or T unit in powers of 1024.
// It takes the used figure even when total comes first, and anything it cannot read counts as 0
// bytes.
TEST(DeviceMemory, SwapBytes) {
    struct Case {
        const char* text;
        std::int64_t bytes;
    };
    const Case cases[] = {
        {"vm.swapusage: total = 2048.00M  used = 1024.50M  free = 1023.50M  (encrypted)", 1074266112},
        {"total = 1024.00M  used = 0.00M  free = 1024.00M", 0},
        {"used = 512", 0},            // no unit letter: no match
        {"used = 1.5g", 1610612736},  // a lower-case unit counts like the upper-case one
        {"used = 2K", 2048},
        {"used = 1T", 1099511627776},
        {"used = 1.2.3M", 0},         // not a number
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(DiskScanner::byteCount(c.text), c.bytes) << c.text;
}

// ---- Processor ----

TEST(DeviceProcessor, BreakdownOfTwoTickReadings) {
    // The four counters are ordered user, system, idle, nice, as the deltas show: 300, 100, 500
    // and 0 ticks, 900 in all.
    const DiskScanner::CPUTicks first{1000, 500, 8000, 100};
    const DiskScanner::CPUTicks second{1300, 600, 8500, 100};
    const auto breakdown = DiskScanner::cpuBreakdown(first, second);
    ASSERT_TRUE(breakdown);
    // User is 300 of 900 ticks, about 33.3 percent; system is 100 of 900, about 11.1; idle is 500
    // of 900, about 55.6.
    EXPECT_DOUBLE_EQ(breakdown->user, 100.0 * 300 / 900);
    EXPECT_DOUBLE_EQ(breakdown->system, 100.0 * 100 / 900);
    EXPECT_DOUBLE_EQ(breakdown->idle, 100.0 * 500 / 900);
    // Usage is user plus system, about 44.4 percent; idle takes no part in it.
    EXPECT_DOUBLE_EQ(breakdown->usage, breakdown->user + breakdown->system);
    // Nice time counts as user time.
    EXPECT_DOUBLE_EQ(DiskScanner::cpuBreakdown({0, 0, 0, 0}, {0, 0, 50, 50})->user, 50);
    // Equal readings, or a counter that went back, give no breakdown.
    EXPECT_FALSE(DiskScanner::cpuBreakdown(first, first));
    // Swapping the readings makes every delta negative, which also gives none.
    EXPECT_FALSE(DiskScanner::cpuBreakdown(second, first));
}

// ---- Battery ----

std::string ioregList(const std::string& entries) {
    // Wraps the given keys in a plist whose root array holds one dictionary, the shape the battery
    // parser reads.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array>\n<dict>\n" + entries +
           "</dict>\n</array>\n</plist>\n";
}

// InstantAmperage is 2^64 − 1500, which reads as −1500 mA. Temperature is in hundredths of a
// degree, SystemPowerIn in milliwatts, and AppleRawMaxCapacity exceeds DesignCapacity.
const std::string kRecordedIoreg = ioregList(
    "<key>AdapterDetails</key><dict><key>Watts</key><integer>96</integer></dict>\n"
    "<key>AppleRawMaxCapacity</key><integer>4500</integer>\n"
    "<key>CycleCount</key><integer>212</integer>\n"
    "<key>DesignCapacity</key><integer>4000</integer>\n"
    "<key>DesignCycleCount9C</key><integer>1000</integer>\n"
    "<key>ExternalConnected</key><true/>\n"
    "<key>InstantAmperage</key><integer>18446744073709550116</integer>\n"
    "<key>IsCharging</key><false/>\n"
    "<key>PowerTelemetryData</key><dict><key>SystemPowerIn</key><integer>11250</integer></dict>\n"
    "<key>Temperature</key><integer>3055</integer>\n"
    "<key>Voltage</key><integer>12500</integer>\n");

TEST(DeviceBattery, HardwareFromTheControllerList) {
    const auto hardware = DiskScanner::batteryHardware(kRecordedIoreg);
    ASSERT_TRUE(hardware);
    // Health is maximum over design capacity: 4500 / 4000 = 112.5 percent, rounded to 113 and not
    // capped at 100.
    EXPECT_EQ(hardware->healthPercentage, 113);
    EXPECT_EQ(hardware->maximumCapacityMilliampHours, 4500);
    EXPECT_EQ(hardware->designCapacityMilliampHours, 4000);
    ASSERT_TRUE(hardware->batteryWatts);
    EXPECT_DOUBLE_EQ(*hardware->batteryWatts, -18.75);  // 12500 mV x -1500 mA, stored unsigned
    // 3055 hundredths of a degree is 30.55 °C.
    EXPECT_DOUBLE_EQ(*hardware->temperatureCelsius, 30.55);
    // 11250 mW is 11.25 W.
    EXPECT_DOUBLE_EQ(*hardware->systemWatts, 11.25);
    // The adapter rating comes from the nested AdapterDetails dictionary.
    EXPECT_EQ(hardware->adapterRatedWatts, 96);
    EXPECT_EQ(hardware->cycleCount, 212);
    EXPECT_EQ(hardware->designCycleCount, 1000);
    EXPECT_EQ(hardware->isCharging, false);
    EXPECT_EQ(hardware->isExternalPowerConnected, true);
}

// Without AppleRawMaxCapacity, NominalChargeCapacity gives the maximum capacity. Each value that
// is zero or out of range is dropped on its own while the rest still read. A design capacity of 0
// leaves no health, and the 120 °C temperature, the power from 900 mV at −1500 mA, the 600 W
// adapter and the 900 W system draw each give none.
TEST(DeviceBattery, OutOfRangeValuesAreDroppedOneByOne) {
    const auto hardware = DiskScanner::batteryHardware(ioregList(
        "<key>NominalChargeCapacity</key><integer>3900</integer>\n"
        "<key>DesignCapacity</key><integer>0</integer>\n"
        "<key>Temperature</key><integer>12000</integer>\n"
        "<key>Voltage</key><integer>900</integer><key>Amperage</key><integer>-1500</integer>\n"
        "<key>AdapterDetails</key><dict><key>Watts</key><integer>600</integer></dict>\n"
        "<key>PowerTelemetryData</key><dict><key>SystemPowerIn</key><integer>900000</integer></dict>\n"));
    ASSERT_TRUE(hardware);
    EXPECT_EQ(hardware->maximumCapacityMilliampHours, 3900);
    EXPECT_FALSE(hardware->healthPercentage);
    EXPECT_FALSE(hardware->temperatureCelsius);
    EXPECT_FALSE(hardware->batteryWatts);
    EXPECT_FALSE(hardware->adapterRatedWatts);
    EXPECT_FALSE(hardware->systemWatts);
    // Not a list of dictionaries.
    EXPECT_FALSE(DiskScanner::batteryHardware(std::nullopt));
    EXPECT_FALSE(DiskScanner::batteryHardware(std::string()));
    EXPECT_FALSE(DiskScanner::batteryHardware(std::string("<plist version=\"1.0\"><array/></plist>")));
    EXPECT_FALSE(DiskScanner::batteryHardware(std::string("<plist version=\"1.0\"><dict/></plist>")));
}

// Each case pairs pmset text with optional ioreg text; the detail is compared as the Italian text
// the status carries.
TEST(DeviceBattery, StatusTable) {
    struct Case {
        const char* name;
        std::string pmset;
        std::optional<std::string> ioreg;
        bool present;
        int percentage;
        const char* detail;
        bool charging;
        bool external;
    };
    const std::string chargingFalseNoExternal = ioregList("<key>IsCharging</key><true/><key>ExternalConnected</key><false/>");
    const std::string externalNoChargingFlag = ioregList("<key>ExternalConnected</key><true/>");
    // pmset supplies the percentage, the charging word and the AC Power source. Where ioreg text
    // is given, its ExternalConnected and IsCharging flags take precedence, so Battery Power with
    // ExternalConnected true reads as external, and discharging with IsCharging true reads as
    // charging. Without a battery percentage there is no status; charged and not charging on AC
    // both give the not-charging detail.
    const Case cases[] = {
        {"desktop", "Now drawing from 'AC Power'\n", std::nullopt, false, 0, "", false, false},
        {"charging", "Now drawing from 'AC Power'\n -InternalBattery-0 (id=4653155)\t87%; charging; 0:41 remaining present: true\n",
         std::nullopt, true, 87, "In carica", true, true},
        {"full, no words", "Now drawing from 'AC Power'\n -InternalBattery-0 (id=1)\t100%; charged; 0:00 remaining present: true\n",
         std::nullopt, true, 100, "Alimentatore collegato · non in carica", false, true},
        {"on battery", "Now drawing from 'Battery Power'\n -InternalBattery-0 (id=1)\t54%; discharging; 3:12 remaining present: true\n",
         std::nullopt, true, 54, "In uso a batteria", false, false},
        {"not charging", "Now drawing from 'AC Power'\n -InternalBattery-0 (id=1)\t80%; AC attached; not charging present: true\n",
         std::nullopt, true, 80, "Alimentatore collegato · non in carica", false, true},
        {"discharging while the hardware says external power",
         "Now drawing from 'Battery Power'\n -InternalBattery-0 (id=1)\t60%; discharging; present: true\n",
         externalNoChargingFlag, true, 60, "Alimentatore collegato · non in carica", false, true},
        {"charging flag without external power", " -InternalBattery-0 (id=1)\t30%; discharging;\n", chargingFalseNoExternal,
         true, 30, "In carica", true, false},
    };
    for (const Case& c : cases) {
        const auto status = DiskScanner::batteryStatus(c.pmset, c.ioreg);
        // ASSERT stops a case whose presence is wrong before its fields are read; an absent status
        // skips the field checks.
        ASSERT_EQ(status.has_value(), c.present) << c.name;
        if (!status) continue;
        EXPECT_EQ(status->percentage, c.percentage) << c.name;
        EXPECT_EQ(status->detail, c.detail) << c.name;
        EXPECT_EQ(status->isCharging, c.charging) << c.name;
        EXPECT_EQ(status->isOnExternalPower, c.external) << c.name;
    }
}

// The AdapterDetails rating reaches the status only when ExternalConnected is true. A bare
// percentage in the pmset text is enough for a status.
TEST(DeviceBattery, AdapterRatingOnlyOnExternalPower) {
    const std::string onBattery = ioregList("<key>ExternalConnected</key><false/><key>AdapterDetails</key><dict><key>Watts</key><integer>96</integer></dict>");
    EXPECT_FALSE(DiskScanner::batteryStatus("54%; discharging", onBattery)->adapterRatedWatts);
    // The recorded hardware carries its rating and health into the status, and its IsCharging
    // false outweighs the pmset word charging.
    const auto full = DiskScanner::batteryStatus("87%; charging", kRecordedIoreg);
    EXPECT_EQ(full->adapterRatedWatts, 96);
    EXPECT_EQ(full->healthPercentage, 113);
    EXPECT_EQ(full->detail, "Alimentatore collegato · non in carica");  // IsCharging false on external power
}

// ---- Network ----

TEST(DeviceNetwork, WifiPortOfTheHardwarePortList) {
    // The Wi-Fi block is found among other ports, and the Device line right after its Hardware
    // Port line gives the interface.
    const char* laptop =
        "\nHardware Port: Ethernet Adapter (en4)\nDevice: en4\nEthernet Address: 02:11:22:33:44:55\n\n"
        "Hardware Port: Wi-Fi\nDevice: en0\nEthernet Address: a4:83:e7:00:00:01\n\n"
        "VLAN Configurations\n===================\n";
    EXPECT_EQ(DiskScanner::wifiInterface(laptop), "en0");
    // Blanks around each line are ignored.
    EXPECT_EQ(DiskScanner::wifiInterface("  Hardware Port: Wi-Fi  \n  Device: en1\n"), "en1");
    EXPECT_FALSE(DiskScanner::wifiInterface("Hardware Port: Ethernet\nDevice: en0\n"));
    // A Wi-Fi port without any Device line gives none.
    EXPECT_FALSE(DiskScanner::wifiInterface("Hardware Port: Wi-Fi\n"));
    // A Device line that does not come straight after the port line is not taken, even though one
    // follows later.
    EXPECT_FALSE(DiskScanner::wifiInterface("Hardware Port: Wi-Fi\nEthernet Address: x\nDevice: en0\n"));
}

// Each security kind maps to an Italian label, with dynamic WEP sharing plain WEP's label; a
// missing security gives no label.
TEST(DeviceNetwork, SecurityLabels) {
    const std::pair<std::optional<WifiSecurity>, std::optional<std::string>> cases[] = {
        {WifiSecurity::none, "Rete aperta"},
        {WifiSecurity::wep, "WEP · protezione debole"},
        {WifiSecurity::dynamicWEP, "WEP · protezione debole"},
        {WifiSecurity::wpaPersonalMixed, "WPA Personal"},
        {WifiSecurity::personal, "WPA2 Personal"},
        {WifiSecurity::wpaEnterpriseMixed, "WPA Enterprise"},
        {WifiSecurity::enterprise, "WPA2 Enterprise"},
        {WifiSecurity::wpa3Personal, "WPA3 Personal"},
        {WifiSecurity::wpa3Enterprise, "WPA3 Enterprise"},
        {WifiSecurity::wpa3Transition, "WPA2/WPA3 Personal"},
        {WifiSecurity::oweTransition, "Wi-Fi Enhanced Open"},
        {WifiSecurity::unknown, "Protezione non comunicata da macOS"},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [security, label] : cases) EXPECT_EQ(DiskScanner::wifiSecurityDescription(security), label);
}

// The cases fit 2 × (RSSI + 100) clamped to 0…100: −60 gives 80, −45 gives 110 cut to 100, and
// −100 and −110 give 0. An RSSI of 0 or above, or none at all, gives no strength.
TEST(DeviceNetwork, SignalStrengthFromRSSI) {
    const std::pair<std::optional<int>, std::optional<int>> cases[] = {
        {-60, 80}, {-45, 100}, {-110, 0}, {-100, 0}, {-1, 100}, {0, std::nullopt}, {12, std::nullopt}, {std::nullopt, std::nullopt}};
    for (const auto& [rssi, strength] : cases) EXPECT_EQ(DiskScanner::signalStrength(rssi), strength);
}

TEST(DeviceNetwork, CandidateInterfaces) {
    // en, eth and wlan style names, including the enp and wlp forms, are candidates; loopback,
    // docker, veth, utun and bridge interfaces are not.
    for (const char* name : {"en0", "en7", "enp3s0", "eth0", "wlan0", "wlp2s0"}) EXPECT_TRUE(DiskScanner::isNetworkCandidate(name)) << name;
    for (const char* name : {"lo", "lo0", "docker0", "veth1a2b", "utun3", "bridge0"}) EXPECT_FALSE(DiskScanner::isNetworkCandidate(name)) << name;
}

// ---- Bluetooth ----

TEST(DeviceBluetooth, OneBatteryFigure) {
    // A combined figure in 1…100 wins over single, and a combined 0 falls through to single. Left
    // and right are averaged only over sides in 1…100, with a half rounded away from zero, so 0
    // and 90 give 90 rather than 45. An out-of-range left with no right falls through to
    // headsetBattery, and 101 on its own gives none.
    struct Case {
        std::map<std::string, int> values;
        std::optional<int> expected;
    };
    const Case cases[] = {
        {{{"batteryPercentCombined", 64}, {"batteryPercentSingle", 10}}, 64},
        {{{"batteryPercentCombined", 0}, {"batteryPercentSingle", 41}}, 41},
        {{{"batteryPercentLeft", 80}, {"batteryPercentRight", 75}}, 78},  // 77.5 away from zero
        {{{"batteryPercentLeft", 0}, {"batteryPercentRight", 90}}, 90},
        {{{"batteryPercentLeft", 120}, {"headsetBattery", 35}}, 35},
        {{{"batteryPercentCombined", 101}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        // Only batteryValues is filled; the rest of the reading stays default.
        BluetoothDeviceReading device;
        device.batteryValues = c.values;
        EXPECT_EQ(DiskScanner::bluetoothBatteryPercentage(device), c.expected);
    }
}

}  // namespace
}  // namespace corvane
