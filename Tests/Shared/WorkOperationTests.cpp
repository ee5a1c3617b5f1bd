#include <gtest/gtest.h>

#include <string>

#include "Corvane/Shared/WorkOperation.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace workOperationTests {

// The language of the Italian source texts: every lookup gives the key itself.
const std::string kItalian = "it";

TEST(WorkOperationTests, MaintenanceShowsTheTaskTitleWhateverTheMessage) {
    struct Case {
        MaintenanceTaskID task;
        std::string expected;
    };
    const Case cases[] = {
        {MaintenanceTaskID::dnsCache, "Svuota cache DNS…"},
        {MaintenanceTaskID::quickLook, "Ricrea le anteprime…"},
        {MaintenanceTaskID::dailyScripts, "Esegui manutenzione del sistema…"},  // on this host; "di macOS" on a Mac
        {MaintenanceTaskID::spotlight, "Reindicizza Spotlight…"},
        {MaintenanceTaskID::launchServices, "Ripristina Apri con…"},
        {MaintenanceTaskID::verifyDisk, "Controlla il disco…"},
    };
    for (const auto& c : cases) {
        const auto operation = WorkOperation::maintenance(c.task);
        EXPECT_EQ(operation.message("Scansione in corso", kItalian), c.expected);
        EXPECT_EQ(operation.message("", kItalian), c.expected);
        EXPECT_EQ(operation.maintenanceTask(), c.task);
    }
    // The ellipsis is the single character U+2026, not three dots.
    EXPECT_EQ(WorkOperation::maintenance(MaintenanceTaskID::verifyDisk).message("x", kItalian),
              "Controlla il disco\xE2\x80\xA6");
}

TEST(WorkOperationTests, OtherOperationsPassTheStatusTextThrough) {
    for (const auto& operation : {WorkOperation::readingDisk(), WorkOperation::readingApplications(),
                                  WorkOperation::checkingSystem(), WorkOperation::measuringStorage(),
                                  WorkOperation::modifying()}) {
        EXPECT_EQ(operation.message("Un testo senza traduzione", kItalian), "Un testo senza traduzione");
        EXPECT_EQ(operation.message("", kItalian), "");
        EXPECT_EQ(operation.maintenanceTask(), std::nullopt);
    }
}

TEST(WorkOperationTests, EqualityIncludesTheTask) {
    EXPECT_EQ(WorkOperation::maintenance(MaintenanceTaskID::spotlight), WorkOperation::maintenance(MaintenanceTaskID::spotlight));
    EXPECT_NE(WorkOperation::maintenance(MaintenanceTaskID::spotlight), WorkOperation::maintenance(MaintenanceTaskID::dnsCache));
    EXPECT_EQ(WorkOperation::readingDisk(), WorkOperation::readingDisk());
    EXPECT_EQ(WorkOperation(), WorkOperation::readingDisk());
    EXPECT_NE(WorkOperation::readingDisk(), WorkOperation::readingApplications());
    EXPECT_NE(WorkOperation::readingDisk(), WorkOperation::maintenance(MaintenanceTaskID::dnsCache));
    EXPECT_NE(WorkOperation::modifying(), WorkOperation::measuringStorage());
}

TEST(NetworkDetailTextTests, JoinsThePartsThatArePresent) {
    auto status = [](std::optional<std::string> security, std::optional<int> signal) {
        DeviceNetworkStatus s;
        s.interfaceName = "en0";
        s.displayName = "Wi-Fi";
        s.securityDescription = std::move(security);
        s.signalStrength = signal;
        return s;
    };
    struct Case {
        DeviceNetworkStatus status;
        std::string expected;
    };
    const Case cases[] = {
        {status("WPA3 Personal", 72), "WPA3 Personal · Segnale 72% · Interfaccia en0"},
        {status(std::nullopt, std::nullopt), "Interfaccia en0"},
        {status(std::nullopt, 0), "Segnale 0% · Interfaccia en0"},
        {status("WPA2", std::nullopt), "WPA2 · Interfaccia en0"},
        {status("", std::nullopt), " · Interfaccia en0"},  // a present description is kept even when empty
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NetworkDetailText::summary(c.status, kItalian), c.expected);
    }
    // The separator is space, middle dot U+00B7, space.
    EXPECT_EQ(NetworkDetailText::summary(status("A", std::nullopt), kItalian), "A \xC2\xB7 Interfaccia en0");
    // The scanner's own security words read in the window's language.
    EXPECT_EQ(NetworkDetailText::summary(status("Rete aperta", 40), "en"), "Open network · Signal 40% · Interface en0");
    EXPECT_EQ(NetworkDetailText::summary(status("WEP · protezione debole", std::nullopt), "en"),
              "WEP · weak protection · Interface en0");
}

}  // namespace workOperationTests
}  // namespace
}  // namespace corvane
