// Reading long property lists, binary beside XML, against Python's plistlib (the reader a user
// would script). A binary list's arrays were once read item by item by index, which libplist
// answers by walking from the first item: reading grew with the square of the items.
//
// Writes a list of one array of N numbers, and one of a dictionary of N keys, for N = 25,000,
// 50,000, 100,000 and 200,000, in both formats, then
// alternates in one run, round after round: PropertyList::parse of each, and `python3 -c
// plistlib.load` of the binary file (skipped when /usr/bin/python3 is missing). Prints, per size
// and format, the median and spread of the rounds and the time per item, the binary / XML ratio,
// each format's growth from the smallest size (linear: 8 times for 8 times the items), our ratio
// to plistlib, and the machine's load.
//
// Then large XML dictionaries, the form libplist read in time growing with the square of the
// keys (our own reader reads them now): one of 400,000 keys as plistlib writes it, and a compact
// one of about 16.5 MB (no indentation, each key holding <true/>). Rounds alternate our
// PropertyList::parse of the text in memory with plistlib.load of the same file (its start
// included), and print each median and spread, the time per key and the ratio.
//
// Usage: BenchmarkPropertyListRead [rounds] [--large-only]

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "BenchmarkSupport.h"
#include "Corvane/Shared/PropertyList.h"
#include "Support/TempDir.h"

namespace {

namespace bench = corvane::bench;
using corvane::PlistValue;
using corvane::PropertyList;

struct Size {
    const char* shape = "";
    int items = 0;
    std::string binary;
    std::string xml;
    std::string binaryPath;
    std::vector<double> binaryTimes, xmlTimes, pythonTimes;
};

Size sizeOf(const char* shape, int items, const PlistValue& value, const corvane::testing::TempDir& dir) {
    Size size;
    size.shape = shape;
    size.items = items;
    size.binary = PropertyList::toBinary(value);
    size.xml = PropertyList::toXML(value);
    size.binaryPath = dir.writeFile(std::string(shape) + "-" + std::to_string(items) + ".plist", size.binary);
    return size;
}

struct LargeDictionary {
    const char* name = "";
    std::size_t keys = 0;
    std::string xml;
    std::string path;
    std::vector<double> ourTimes, pythonTimes;
};

// Our reading of each large dictionary against plistlib's, round after round.
int largeDictionaries(int rounds, const corvane::testing::TempDir& dir, const std::string& python) {
    std::vector<LargeDictionary> lists;
    {
        PlistValue::Dictionary dictionary;
        for (std::int64_t i = 0; i < 400'000; ++i) dictionary.emplace("key " + std::to_string(i), PlistValue(i));
        LargeDictionary list{"400,000 keys", dictionary.size(), PropertyList::toXML(PlistValue(dictionary)), "", {}, {}};
        list.path = dir.writeFile("large-keys.plist", list.xml);
        lists.push_back(std::move(list));
    }
    {
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>";
        std::size_t keys = 0;
        while (xml.size() < 16'500'000) xml += "<key>k" + std::to_string(keys++) + "</key><true/>";
        xml += "</dict></plist>";
        LargeDictionary list{"compact", keys, std::move(xml), "", {}, {}};
        list.path = dir.writeFile("large-compact.plist", list.xml);
        lists.push_back(std::move(list));
    }
    std::printf("large dictionaries; load before: %s\n", bench::loadAverage().c_str());
    for (int round = 0; round < rounds; ++round) {
        for (LargeDictionary& list : lists) {
            bool read = true;
            list.ourTimes.push_back(bench::seconds([&] {
                const auto value = PropertyList::parse(list.xml);
                read = value && value->dictionary() != nullptr && value->dictionary()->size() == list.keys;
            }));
            if (!read) {
                std::fprintf(stderr, "the %s dictionary was not read whole\n", list.name);
                return 1;
            }
            if (!python.empty()) {
                list.pythonTimes.push_back(bench::seconds([&] {
                    bench::runTool({python, "-c", "import plistlib, sys; plistlib.load(open(sys.argv[1], 'rb'))", list.path});
                }));
            }
        }
    }
    for (const LargeDictionary& list : lists) {
        const bench::Spread ours = bench::spreadOf(list.ourTimes);
        std::printf("XML dictionary, %s (%zu keys, %.1f MB): ours %.2f s median (%.2f-%.2f), %.2f us a key\n", list.name,
                    list.keys, static_cast<double>(list.xml.size()) / 1e6, ours.median, ours.low, ours.high,
                    ours.median * 1e6 / static_cast<double>(list.keys));
        if (!list.pythonTimes.empty()) {
            const bench::Spread py = bench::spreadOf(list.pythonTimes);
            std::printf("         python3 plistlib (with its start): %.2f s median (%.2f-%.2f); ours %.1fx faster\n",
                        py.median, py.low, py.high, py.median / ours.median);
        }
    }
    std::printf("rounds: %d; load after: %s\n", rounds, bench::loadAverage().c_str());
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    const int rounds = std::max(5, argc > 1 ? std::atoi(argv[1]) : 5);
    corvane::testing::TempDir dir("corvane-bench-plist");
    if (argc > 2 && std::string(argv[2]) == "--large-only") {
        const std::string python = bench::installedTool({"python3"});
        if (python.empty()) std::printf("python3: not installed, plistlib skipped\n");
        return largeDictionaries(rounds, dir, python);
    }
    std::vector<Size> sizes;
    for (const int items : {25000, 50000, 100000, 200000}) {
        PlistValue::Array array;
        array.reserve(static_cast<std::size_t>(items));
        for (std::int64_t i = 0; i < items; ++i) array.emplace_back(i * 7 - 3);
        sizes.push_back(sizeOf("array", items, PlistValue(array), dir));
    }
    for (const int items : {25000, 50000, 100000, 200000}) {
        PlistValue::Dictionary dictionary;
        for (std::int64_t i = 0; i < items; ++i) dictionary.emplace("key " + std::to_string(i), PlistValue(i));
        sizes.push_back(sizeOf("dictionary", items, PlistValue(dictionary), dir));
    }
    const std::string python = bench::installedTool({"python3"});
    if (python.empty()) std::printf("python3: not installed, plistlib skipped\n");
    std::printf("load before: %s\n", bench::loadAverage().c_str());

    for (int round = 0; round < rounds; ++round) {
        for (Size& size : sizes) {
            bool read = true;
            // Each timed read follows an untimed one of the same list, so that none pays for
            // the pages the previous (larger) list gave back to the system.
            (void)PropertyList::parse(size.binary);
            size.binaryTimes.push_back(bench::seconds([&] { read = read && PropertyList::parse(size.binary).has_value(); }));
            (void)PropertyList::parse(size.xml);
            size.xmlTimes.push_back(bench::seconds([&] { read = read && PropertyList::parse(size.xml).has_value(); }));
            if (!read) {
                std::fprintf(stderr, "a list of %d items was not read\n", size.items);
                return 1;
            }
            if (!python.empty()) {
                size.pythonTimes.push_back(bench::seconds([&] {
                    bench::runTool({python, "-c", "import plistlib, sys; plistlib.load(open(sys.argv[1], 'rb'))",
                                    size.binaryPath});
                }));
            }
        }
    }

    const Size* first = nullptr;
    for (const Size& size : sizes) {
        if (first == nullptr || std::string(first->shape) != size.shape) first = &size;
        const bench::Spread firstBinary = bench::spreadOf(first->binaryTimes);
        const bench::Spread firstXML = bench::spreadOf(first->xmlTimes);
        const bench::Spread binary = bench::spreadOf(size.binaryTimes);
        const bench::Spread xml = bench::spreadOf(size.xmlTimes);
        const double growth = static_cast<double>(size.items) / first->items;
        std::printf("%-10s %7d items: binary %.1f ms median (%.1f-%.1f), %.2f us an item, %.1fx the smallest; "
                    "XML %.1f ms (%.1f-%.1f), %.2f us an item, %.1fx; binary / XML %.2f (items %.0fx)\n",
                    size.shape, size.items, binary.median * 1e3, binary.low * 1e3, binary.high * 1e3, binary.median * 1e6 / size.items,
                    binary.median / firstBinary.median, xml.median * 1e3, xml.low * 1e3, xml.high * 1e3,
                    xml.median * 1e6 / size.items, xml.median / firstXML.median, binary.median / xml.median, growth);
        if (!size.pythonTimes.empty()) {
            const bench::Spread py = bench::spreadOf(size.pythonTimes);
            std::printf("         python3 plistlib (binary, with its start): %.1f ms median (%.1f-%.1f); ours %.1fx faster\n",
                        py.median * 1e3, py.low * 1e3, py.high * 1e3, py.median / binary.median);
        }
    }
    std::printf("rounds: %d; load after: %s\n", rounds, bench::loadAverage().c_str());
    return largeDictionaries(rounds, dir, python);
}
