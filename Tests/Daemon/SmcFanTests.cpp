// The fan functions over the key-store and hwmon stand-ins of the System Management Controller.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "Daemon/DaemonTestSupport.h"
#include "TemperatureSensors/CorvaneFans.h"
#include "TemperatureSensors/HwmonSmcBackend.h"
#include "TemperatureSensors/SmcKeyData.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace smcFanTests {

using testing::FanSetup;
using testing::TempDir;

// A key store in a temporary folder, installed as the process's controller; counts openings.
struct KeyStoreRig {
    TempDir dir{"corvane-smc"};
    SmcKeyStore store{dir / "keys.json"};
    int opens = 0;
    ScopedSmcService service{[this]() -> std::unique_ptr<SmcBackend> {
        ++opens;
        return store.connect();
    }};

    explicit KeyStoreRig(const std::vector<FanSetup>& fans) { store.write(testing::fanStore(fans)); }
    double value(const std::string& key) const { return store.number(key); }
};

uid_t notRoot() { return 501; }

TEST(SmcFanTests, PresetTargets) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: only root sets the fans";
    struct Case {
        const char* name;
        std::vector<FanSetup> fans;
        double fraction;
        std::vector<double> targets;
    };
    FanSetup busy;
    busy.actual = 4500;
    FanSetup highTarget;
    highTarget.target = 5000;
    FanSetup legacyMode;
    legacyMode.modeKey = "Md";
    legacyMode.mode = 3;
    FanSetup small;
    small.minimum = 1000;
    small.maximum = 2000;
    small.actual = 900;
    small.target = 900;
    const Case cases[] = {
        {"cool", {FanSetup{}}, 0.65, {3900}},
        {"maximum", {FanSetup{}}, 1.0, {6000}},
        {"cool on a busy fan keeps its speed", {busy}, 0.65, {4500}},
        {"cool keeps a higher current target", {highTarget}, 0.65, {5000}},
        {"mode under Md, automatic as 3", {legacyMode}, 0.65, {3900}},
        {"two fans", {FanSetup{}, small}, 0.65, {3900, 1300}},
    };
    for (const auto& c : cases) {
        KeyStoreRig rig(c.fans);
        std::uint32_t owned = 0;
        ASSERT_TRUE(CorvaneApplyFanPreset(&owned, c.fraction)) << c.name;
        EXPECT_EQ(owned, (1u << c.fans.size()) - 1) << c.name;
        for (std::size_t i = 0; i < c.fans.size(); ++i) {
            const std::string fan = "F" + std::to_string(i);
            EXPECT_FLOAT_EQ(rig.value(fan + "Tg"), static_cast<float>(c.targets[i])) << c.name << " fan " << i;
            EXPECT_EQ(rig.value(fan + c.fans[i].modeKey), 1) << c.name << " fan " << i;
        }
    }
}

TEST(SmcFanTests, Fpe2TargetIsWrittenAsQuartersBigEndian) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: only root sets the fans";
    FanSetup fan;
    fan.targetType = "fpe2";
    KeyStoreRig rig({fan});
    std::uint32_t owned = 0;
    ASSERT_TRUE(CorvaneApplyFanPreset(&owned, 0.65));
    const auto key = rig.store.key("F0Tg");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->type, "fpe2");
    // round(3900 x 4) = 15600 = 0x3CF0
    EXPECT_EQ(key->bytes, std::string("\x3C\xF0", 2));
}

// A refused preset touches no key.
TEST(SmcFanTests, RefusedPresetsChangeNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: only root sets the fans";
    struct Case {
        const char* name;
        std::function<void(SmcKeyStore::Contents&)> setUp;
        double fraction;
        bool opensController;
    };
    const auto erase = [](const char* key) { return [key](SmcKeyStore::Contents& c) { c.keys.erase(key); }; };
    const auto set = [](const char* key, SmcKeyStore::Key value) {
        return [key, value](SmcKeyStore::Contents& c) { c.keys[key] = value; };
    };
    const Case cases[] = {
        {"fraction 0.5", {}, 0.5, false},
        {"fraction 1.01", {}, 1.01, false},
        {"fraction not a number", {}, std::nan(""), false},
        {"no fans", set("FNum", SmcKeyStore::ui8Key(0)), 0.65, true},
        {"no FNum", erase("FNum"), 0.65, true},
        {"eleven fans", set("FNum", SmcKeyStore::ui8Key(11)), 0.65, true},
        {"maximum below 1000", set("F0Mx", SmcKeyStore::floatKey(900)), 0.65, true},
        {"maximum not above minimum", set("F0Mx", SmcKeyStore::floatKey(2000)), 0.65, true},
        {"actual speed missing", erase("F0Ac"), 0.65, true},
        {"a fan another program drives", set("F0md", SmcKeyStore::ui8Key(1)), 0.65, true},
        {"mode 2 is neither manual nor automatic", set("F0md", SmcKeyStore::ui8Key(2)), 0.65, true},
        {"target key of another type", set("F0Tg", SmcKeyStore::sp78Key(10)), 0.65, true},
        {"not directly controllable",
         [](SmcKeyStore::Contents& c) {
             c.keys.erase("F0md");
             c.keys["F0Md"] = SmcKeyStore::ui8Key(0);
             c.keys["Ftst"] = SmcKeyStore::ui8Key(0);
         },
         0.65, true},
        {"fpe2 cannot hold the target",
         [](SmcKeyStore::Contents& c) {
             c.keys["F0Mx"] = SmcKeyStore::floatKey(20000);
             c.keys["F0Tg"] = SmcKeyStore::fpe2Key(1500);
         },
         1.0, true},
    };
    for (const auto& c : cases) {
        KeyStoreRig rig({FanSetup{}});
        if (c.setUp) rig.store.update(c.setUp);
        const auto before = rig.store.read();
        std::uint32_t owned = 0;
        EXPECT_FALSE(CorvaneApplyFanPreset(&owned, c.fraction)) << c.name;
        EXPECT_EQ(owned, 0u) << c.name;
        EXPECT_EQ(rig.store.read(), before) << c.name;
        EXPECT_EQ(rig.opens > 0, c.opensController) << c.name;
    }
}

TEST(SmcFanTests, OnlyRootWritesFans) {
    KeyStoreRig rig({FanSetup{}});
    smc::setEffectiveUserSource(notRoot);
    std::uint32_t owned = 0;
    const bool applied = CorvaneApplyFanPreset(&owned, 0.65);
    std::uint32_t held = 1;
    const bool restored = CorvaneRestoreAutomaticFans(&held);
    smc::setEffectiveUserSource(nullptr);
    EXPECT_FALSE(applied);
    EXPECT_FALSE(restored);
    EXPECT_EQ(held, 1u);
    EXPECT_EQ(rig.opens, 0);
    EXPECT_FALSE(CorvaneApplyFanPreset(nullptr, 0.65));
}

// Refuses writes to one key, as a controller that rejects a value would.
class RefusingWrites final : public SmcBackend {
public:
    RefusingWrites(std::unique_ptr<SmcBackend> inner, std::string key) : inner_(std::move(inner)), key_(std::move(key)) {}
    bool callStructMethod(std::uint32_t selector, const void* input, std::size_t inputSize, void* output,
                          std::size_t* outputSize) override {
        SMCKeyData request;
        std::memcpy(&request, input, sizeof request);
        if (request.command == kSMCWriteBytes && smcFourCharacterText(request.key) == key_) {
            SMCKeyData answer;
            answer.result = kSMCResultBadArgument;
            std::memcpy(output, &answer, sizeof answer);
            *outputSize = sizeof answer;
            return true;
        }
        return inner_->callStructMethod(selector, input, inputSize, output, outputSize);
    }

private:
    std::unique_ptr<SmcBackend> inner_;
    std::string key_;
};

TEST(SmcFanTests, PresetFailingHalfwayGivesBackTheFansItTook) {
    TempDir dir("corvane-smc");
    const SmcKeyStore store(dir / "keys.json");
    store.write(testing::fanStore({FanSetup{}, FanSetup{}}));
    const ScopedSmcService service(
        [&]() -> std::unique_ptr<SmcBackend> { return std::make_unique<RefusingWrites>(store.connect(), "F1Tg"); });
    std::uint32_t owned = 0;
    EXPECT_FALSE(CorvaneApplyFanPreset(&owned, 0.65));
    EXPECT_EQ(owned, 0u);
    EXPECT_EQ(store.number("F0md"), 0);
    EXPECT_EQ(store.number("F1md"), 0);
}

TEST(SmcFanTests, RestoreAndStillManual) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: only root sets the fans";
    KeyStoreRig rig({FanSetup{}, FanSetup{}});
    std::uint32_t owned = 0;
    ASSERT_TRUE(CorvaneApplyFanPreset(&owned, 1.0));
    EXPECT_TRUE(CorvaneFansStillManual(owned));

    // Another program gives fan 0 back: no longer all manual; restoring gives back fan 1.
    rig.store.setKey("F0md", SmcKeyStore::ui8Key(0));
    EXPECT_FALSE(CorvaneFansStillManual(owned));
    EXPECT_TRUE(CorvaneRestoreAutomaticFans(&owned));
    EXPECT_EQ(owned, 0u);
    EXPECT_EQ(rig.value("F1md"), 0);
    EXPECT_FALSE(CorvaneFansStillManual(owned));

    // Nothing owned: restored at once, without the controller.
    const int opens = rig.opens;
    EXPECT_TRUE(CorvaneRestoreAutomaticFans(&owned));
    EXPECT_EQ(rig.opens, opens);
}

TEST(SmcFanTests, RestoreThatCannotWriteKeepsOwnership) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: only root sets the fans";
    TempDir dir("corvane-smc");
    const SmcKeyStore store(dir / "keys.json");
    store.write(testing::fanStore({FanSetup{}}));
    std::uint32_t owned = 0;
    {
        const ScopedSmcService service(store.service());
        ASSERT_TRUE(CorvaneApplyFanPreset(&owned, 0.65));
    }
    const ScopedSmcService refusing(
        [&]() -> std::unique_ptr<SmcBackend> { return std::make_unique<RefusingWrites>(store.connect(), "F0md"); });
    EXPECT_FALSE(CorvaneRestoreAutomaticFans(&owned));
    EXPECT_EQ(owned, 1u);
    EXPECT_EQ(store.number("F0md"), 1);
}

TEST(SmcFanTests, DecodesValuesByType) {
    struct Case {
        const char* type;
        std::string bytes;
        double expected;  // not-a-number: undecodable
    };
    const float f = 1234.5f;
    std::string floatBytes(4, '\0');
    std::memcpy(floatBytes.data(), &f, 4);
    const Case cases[] = {
        {"flt ", floatBytes, 1234.5},
        {"flt ", floatBytes.substr(0, 3), std::nan("")},
        {"fpe2", std::string("\x3C\xF0", 2), 3900},
        {"fpe2", std::string("\x3C", 1), std::nan("")},
        {"sp78", std::string("\x28\x80", 2), 40.5},
        {"sp78", std::string("\xFF\x00", 2), -1},
        {"ui8 ", std::string("\x03", 1), 3},
        {"ui8 ", std::string("\x03\x00", 2), std::nan("")},
        {"ui16", std::string("\x00\x03", 2), std::nan("")},
    };
    for (const auto& c : cases) {
        SMCKeyData data;
        data.dataType = smcFourCharacterCode(c.type);
        data.dataSize = static_cast<std::uint32_t>(c.bytes.size());
        std::memcpy(data.bytes, c.bytes.data(), c.bytes.size());
        const double value = smc::decodeValue(data);
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(value)) << c.type << " " << c.bytes.size();
        } else {
            EXPECT_DOUBLE_EQ(value, c.expected) << c.type;
        }
    }
}

TEST(SmcFanTests, KeyStoreRefusesWhatIsNoStore) {
    TempDir dir("corvane-smc");
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"not JSON", "{"},
        {"no keys", R"({"thermalState":"nominal"})"},
        {"odd hexadecimal", R"({"keys":{"FNum":{"type":"ui8 ","bytes":"0"}}})"},
        {"key name of three characters", R"({"keys":{"FNu":{"type":"ui8 ","bytes":"01"}}})"},
        {"more than 32 bytes", R"({"keys":{"FNum":{"type":"ui8 ","bytes":")" + std::string(66, 'a') + R"("}}})"},
        {"unknown thermal state", R"({"thermalState":"warm","keys":{}})"},
        {"value of a type without encoding", R"({"keys":{"FNum":{"type":"ch8*","value":1}}})"},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(SmcKeyStore::decode(c.text), Error) << c.name;
    }
    // Values are encoded by their type; bytes win over a value.
    const auto contents = SmcKeyStore::decode(
        R"({"keys":{"F0Mx":{"type":"flt ","value":6000},"F0Tg":{"type":"fpe2","value":100,"bytes":"0010"}}})");
    EXPECT_EQ(contents.keys.at("F0Mx"), SmcKeyStore::floatKey(6000));
    EXPECT_EQ(contents.keys.at("F0Tg").bytes, std::string("\x00\x10", 2));
    EXPECT_EQ(SmcKeyStore::decode(SmcKeyStore::encode(testing::fanStore({FanSetup{}}))), testing::fanStore({FanSetup{}}));
}

// The daemon writes the store as root: it never follows a link to it, nor writes a file that
// has another name elsewhere.
TEST(SmcFanTests, KeyStoreFileMustBeAPlainFile) {
    TempDir dir("corvane-smc");
    const std::string real = dir / "real.json";
    SmcKeyStore(real).write(testing::fanStore({FanSetup{}}));
    ASSERT_EQ(::symlink(real.c_str(), (dir / "link.json").c_str()), 0);
    ASSERT_EQ(::link(real.c_str(), (dir / "hard.json").c_str()), 0);
    for (const char* name : {"link.json", "hard.json"}) {
        const SmcKeyStore store(dir / name);
        EXPECT_THROW(store.read(), Error) << name;
        const ScopedSmcService service(store.service());
        std::uint32_t owned = 0;
        EXPECT_FALSE(CorvaneApplyFanPreset(&owned, 0.65)) << name;
    }
}

// Inside a Mac root its user may plant a FIFO at the store's place (an open would wait for a
// writer and hang the fan queue) or swap a parent folder for a link out of the root.
TEST(SmcFanTests, KeyStoreInsideARootIsReachedWithoutLinksOrWaiting) {
    TempDir dir("corvane-smc");
    const std::string root = dir / "mac";
    const std::string folder = root + "/private/var/db";
    std::filesystem::create_directories(folder);
    const SmcKeyStore store = SmcKeyStore::insideRoot(root);
    EXPECT_EQ(store.path(), root + SmcKeyStore::macPath);
    store.write(testing::fanStore({FanSetup{}}));
    EXPECT_EQ(store.read(), testing::fanStore({FanSetup{}}));

    ASSERT_EQ(::unlink(store.path().c_str()), 0);
    ASSERT_EQ(::mkfifo(store.path().c_str(), 0644), 0);
    EXPECT_THROW(store.read(), Error);
    EXPECT_THROW(store.write(testing::fanStore({FanSetup{}})), Error);

    // private/var/db swapped for a link to a folder holding a store of the same name.
    std::filesystem::create_directories(dir / "elsewhere");
    SmcKeyStore(dir / "elsewhere/AppleSMC.keystore.json").write(testing::fanStore({FanSetup{}}));
    std::filesystem::remove_all(folder);
    ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), folder.c_str()), 0);
    EXPECT_THROW(store.read(), Error);
    EXPECT_THROW(store.write(testing::fanStore({FanSetup{}, FanSetup{}})), Error);
    EXPECT_EQ(SmcKeyStore(dir / "elsewhere/AppleSMC.keystore.json").read(), testing::fanStore({FanSetup{}}));

    // The Mac root itself swapped for a link to another user's Mac root with a store of its own.
    const std::string other = dir / "other";
    std::filesystem::create_directories(other + "/private/var/db");
    SmcKeyStore::insideRoot(other).write(testing::fanStore({FanSetup{}}));
    const std::string otherBefore = testing::readFile(other + SmcKeyStore::macPath);
    std::filesystem::rename(root, dir / "mac.away");
    ASSERT_EQ(::symlink(other.c_str(), root.c_str()), 0);
    EXPECT_THROW(store.read(), Error);
    EXPECT_THROW(store.setKey("F0md", SmcKeyStore::ui8Key(1)), Error);
    {
        const ScopedSmcService service(store.service());
        std::uint32_t owned = 1;
        EXPECT_FALSE(CorvaneRestoreAutomaticFans(&owned));
    }
    EXPECT_EQ(testing::readFile(other + SmcKeyStore::macPath), otherBefore);
}

// Whoever holds the store's writers' lock (the Mac root's owner may) delays one write by the
// lock's limit at most: the fan functions fail at once after it, instead of waiting for the
// lock, and work again once it is given back. Reading is never held up.
TEST(SmcFanTests, AKeyStoreHeldLockedFailsWithinItsLimit) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: only root sets the fans";
    KeyStoreRig rig({FanSetup{}, FanSetup{}});
    std::uint32_t owned = 0;
    ASSERT_TRUE(CorvaneApplyFanPreset(&owned, 0.65));
    ASSERT_EQ(owned, 3u);
    {
        const testing::HeldFileLock lock(rig.store.lockPath());
        ASSERT_TRUE(lock.held());
        std::uint32_t manual = 0;
        EXPECT_TRUE(CorvaneFindManualFans(&manual));
        EXPECT_EQ(manual, 3u) << "read while the lock is held";
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(CorvaneRestoreAutomaticFans(&owned));
        const auto waited = std::chrono::steady_clock::now() - start;
        // One wait for the lock, not one per key the restore reads and writes.
        EXPECT_LT(waited, 3 * SmcKeyStore::lockWaitLimit);
        EXPECT_EQ(owned, 3u) << "the fans stay owned, so the restore is tried again";
        try {
            rig.store.setKey("F0md", SmcKeyStore::ui8Key(0));
            ADD_FAILURE() << "a held lock was not noticed";
        } catch (const Error& error) {
            EXPECT_EQ(error.domain(), kPOSIXErrorDomain);
            EXPECT_EQ(error.code(), EWOULDBLOCK);
        }
    }
    EXPECT_TRUE(CorvaneRestoreAutomaticFans(&owned));
    EXPECT_EQ(owned, 0u);
    EXPECT_EQ(rig.value("F0md"), 0);
    EXPECT_EQ(rig.value("F1md"), 0);
}

// Root writes a store only when the Mac root's owner could have: a root-owned store moved into
// a user's Mac root is read but never rewritten; the owner's own store is. On the host the
// store is reached without following any link on its way.
TEST(SmcFanTests, KeyStoreIsWrittenOnlyWhenItsOwnerMayWrite) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: only root sets the fans";
    TempDir dir("corvane-smc");
    const std::string root = dir / "mac";
    std::filesystem::create_directories(root + "/private/var/db");
    ASSERT_EQ(::chown(root.c_str(), 4242, 4242), 0);
    const SmcKeyStore store = SmcKeyStore::insideRoot(root);
    SmcKeyStore(store.path()).write(testing::fanStore({FanSetup{}}));  // root's own file
    const std::string before = testing::readFile(store.path());
    EXPECT_EQ(store.read(), testing::fanStore({FanSetup{}}));
    EXPECT_THROW(store.write(testing::fanStore({FanSetup{}, FanSetup{}})), Error);
    EXPECT_THROW(store.setKey("F0md", SmcKeyStore::ui8Key(1)), Error);
    EXPECT_EQ(testing::readFile(store.path()), before);

    ASSERT_EQ(::chown(store.path().c_str(), 4242, 4242), 0);
    store.setKey("F0md", SmcKeyStore::ui8Key(1));
    EXPECT_EQ(store.number("F0md"), 1);

    // A store root makes inside the root is the root owner's.
    ASSERT_EQ(::unlink(store.path().c_str()), 0);
    store.write(testing::fanStore({FanSetup{}}));
    struct stat made {};
    ASSERT_EQ(::stat(store.path().c_str(), &made), 0);
    EXPECT_EQ(made.st_uid, 4242u);

    std::filesystem::create_directories(dir / "real");
    ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "link").c_str()), 0);
    const SmcKeyStore host(dir / "link/AppleSMC.keystore.json");
    EXPECT_THROW(host.write(testing::fanStore({FanSetup{}})), Error);
    EXPECT_FALSE(std::filesystem::exists(dir / "real/AppleSMC.keystore.json"));
}

TEST(SmcFanTests, HwmonFansSpeakTheSameKeys) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: only root sets the fans";
    TempDir sys("corvane-hwmon");
    // hwmon0: a fan driven by duty cycle, and a pwm channel without enable (not a fan we drive).
    sys.writeFile("hwmon0/pwm1", "100\n");
    sys.writeFile("hwmon0/pwm1_enable", "2\n");
    sys.writeFile("hwmon0/fan1_input", "1200\n");
    sys.writeFile("hwmon0/fan1_min", "600\n");
    sys.writeFile("hwmon0/fan1_max", "3000\n");
    sys.writeFile("hwmon0/pwm2", "50\n");
    // hwmon1: a fan with a speed target.
    sys.writeFile("hwmon1/pwm1", "0\n");
    sys.writeFile("hwmon1/pwm1_enable", "2\n");
    sys.writeFile("hwmon1/fan1_input", "2500\n");
    sys.writeFile("hwmon1/fan1_max", "5000\n");
    sys.writeFile("hwmon1/fan1_target", "2500\n");
    ASSERT_TRUE(HwmonSmcBackend::hasControllableFans(sys.path()));

    const ScopedSmcService service(HwmonSmcBackend::service(sys.path()));
    const auto connection = smc::open();
    ASSERT_TRUE(connection);
    EXPECT_EQ(smc::number(*connection, "FNum"), 2);
    EXPECT_EQ(smc::number(*connection, "F0Mn"), 600);
    EXPECT_EQ(smc::number(*connection, "F1Mn"), 0);

    std::uint32_t owned = 0;
    ASSERT_TRUE(CorvaneApplyFanPreset(&owned, 0.65));
    EXPECT_EQ(owned, 3u);
    EXPECT_EQ(testing::readFile(sys / "hwmon0/pwm1_enable"), "1\n");
    // max(600, 0.65 x 3000, 1200, 100/255 x 3000) = 1950 -> duty round(255 x 1950 / 3000) = 166
    EXPECT_EQ(testing::readFile(sys / "hwmon0/pwm1"), "166\n");
    // max(0, 3250, 2500, 2500) = 3250 rpm
    EXPECT_EQ(testing::readFile(sys / "hwmon1/fan1_target"), "3250\n");
    EXPECT_TRUE(CorvaneFansStillManual(owned));

    EXPECT_TRUE(CorvaneRestoreAutomaticFans(&owned));
    EXPECT_EQ(testing::readFile(sys / "hwmon0/pwm1_enable"), "2\n");
    EXPECT_EQ(testing::readFile(sys / "hwmon1/pwm1_enable"), "2\n");
}

// A speed target that cannot be looked at (a link loop, which stops root too) is not taken for
// a fan without one: no duty cycle is written in its place, and the fan is given back.
TEST(NothingWhereNothingWasRead, FansTargetNotKnownIsNeverDrivenByDutyCycle) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: only root sets the fans";
    TempDir sys("corvane-hwmon");
    sys.writeFile("hwmon0/pwm1", "100\n");
    sys.writeFile("hwmon0/pwm1_enable", "2\n");
    sys.writeFile("hwmon0/fan1_input", "1200\n");
    sys.writeFile("hwmon0/fan1_max", "3000\n");
    std::filesystem::create_symlink("fan1_target", sys / "hwmon0/fan1_target");

    const ScopedSmcService service(HwmonSmcBackend::service(sys.path()));
    std::uint32_t owned = 0;
    EXPECT_FALSE(CorvaneApplyFanPreset(&owned, 0.65));
    EXPECT_EQ(testing::readFile(sys / "hwmon0/pwm1"), "100\n");
    EXPECT_EQ(testing::readFile(sys / "hwmon0/pwm1_enable"), "2\n");
}

}  // namespace smcFanTests
}  // namespace
}  // namespace corvane
