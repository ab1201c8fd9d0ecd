// Settings file layer against QSettings on one realistic file of about 300 lines: the shipped
// sample with one list grown to 90 entries. Both sides keep the file in memory after the first
// read and both rewrite it through a temporary file with a flush to disk, so the figures
// compare like with like. The save that rewrites the file once per key is measured as well.
#include <benchmark/benchmark.h>

#include <algorithm>

#include <QSettings>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "cfg_binding.h"
#include "cfg_catalogue.h"
#include "cfg_file_operator.h"
#include "cfg_store.h"

namespace {

// Temporary directory made by main with mkdtemp; each freshCopy writes its file under it, and main
// removes the whole directory after the run.
std::string g_dir;

// Returns the whole file as raw bytes; a file that cannot be opened yields an empty string,
// because the stream iterator is at its end at once.
std::string readBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first argument stop this from being parsed as a function
    // declaration.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string &path, const std::string &bytes)
{
    // Truncation replaces any earlier copy, so each benchmark starts from identical bytes.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Builds the test text from the shipped sample by swapping its empty list section for one with 90
// entries, Entry0 to Entry89. The section header and its EntryNum = 0 line must match exactly; if
// they don't, the sample comes back unchanged and the list stays empty.
std::string realisticFile()
{
    std::string text = readBytes(std::string(PYX_BENCH_SOURCE_DIR) + "/tests/data/pyxcfg.ini");
    const std::string empty = "[WHOLE_REPORT_GBPLAT_LIST]\nEntryNum = 0\n";
    std::string grown = "[WHOLE_REPORT_GBPLAT_LIST]\nEntryNum = 90\n";
    for (int i = 0; i < 90; ++i) {
        char line[64];
        // Each value is the fixed prefix followed by 900+i padded to eight digits, so Entry0 ends
        // in 00000900 and Entry89 in 00000989. The longest line is about 31 bytes, well inside the
        // 64-byte buffer.
        std::snprintf(line, sizeof(line), "Entry%d = 340200000020%08d\n", i, 900 + i);
        grown += line;
    }
    const size_t at = text.find(empty);
    if (at != std::string::npos) {
        text.replace(at, empty.size(), grown);
    }
    return text;
}

// Each benchmark passes its own name, so a benchmark that saves never changes the file another one
// reads.
std::string freshCopy(const char *name)
{
    const std::string path = g_dir + "/" + name;
    writeBytes(path, realisticFile());
    return path;
}

/// The (section, key, value) triples the operator holds after LoadAll: what both sides read and
/// write.
struct Setting
{
    std::string section;
    std::string key;
    std::string value;
};

// Loads the file with the operator and flattens it into triples, section by section in catalogue
// order. Both QSettings benchmarks use these triples, so they touch exactly the keys the operator
// sees.
std::vector<Setting> operatorSettings(const std::string &path)
{
    CCfgFileOperator cfg(path);
    cfg.LoadAll();
    std::vector<Setting> settings;
    const TCfgCatalogueSection *catalogue = CfgCatalogue();
    for (size_t s = 0; s < kCfgSectionCount; ++s) {
        // The returned section is dereferenced without a check, so this relies on LoadAll leaving
        // a section for every catalogue entry.
        for (const auto &record : *cfg.FindSection(catalogue[s].szSection)) {
            settings.push_back({catalogue[s].szSection, record.first, record.second.strValue});
        }
    }
    cfg.ClearAll();
    return settings;
}

// Reads one key repeatedly from a store loaded once before the loop. Arg 0 picks a scalar key and
// Arg 1 a list entry, so the two runs show the cost of a key at different depths in the file.
void BM_CfgStoreRead(benchmark::State &state)
{
    const std::string path = freshCopy("read.ini");
    CfgStoreLoad(path.c_str());
    // Buffer for the value; the last argument, "notfound", is the default the read falls back on.
    char out[512];
    // A scalar key near the top and a list entry near the end of the file.
    const char *section = state.range(0) == 0 ? "GBINFO" : "REC_IN_LOCAL_PLAT_GBUA_LIST";
    const char *key = state.range(0) == 0 ? "DOWNLOAD_VCR_SPEED" : "Entry4";
    for (auto _ : state) {
        benchmark::DoNotOptimize(CfgStoreRead(section, key, out, sizeof(out), "notfound"));
    }
    CfgStoreFree();
}
BENCHMARK(BM_CfgStoreRead)->Arg(0)->Arg(1);

// The same two keys through QSettings, each written as section/key. The object lives across the
// loop, so it is built only once.
void BM_QSettingsRead(benchmark::State &state)
{
    const std::string path = freshCopy("qread.ini");
    QSettings settings(QString::fromStdString(path), QSettings::IniFormat);
    const QString key = state.range(0) == 0 ? QStringLiteral("GBINFO/DOWNLOAD_VCR_SPEED")
                                            : QStringLiteral("REC_IN_LOCAL_PLAT_GBUA_LIST/Entry4");
    for (auto _ : state) {
        benchmark::DoNotOptimize(settings.value(key).toString());
    }
}
BENCHMARK(BM_QSettingsRead)->Arg(0)->Arg(1);

// Each iteration builds a new operator and parses the whole file. ClearAll inside the loop keeps
// loaded data from piling up across iterations.
void BM_LoadAll(benchmark::State &state)
{
    const std::string path = freshCopy("load.ini");
    for (auto _ : state) {
        CCfgFileOperator cfg(path);
        cfg.LoadAll();
        cfg.ClearAll();
    }
}
BENCHMARK(BM_LoadAll)->Unit(benchmark::kMicrosecond);

// The QSettings counterpart of BM_LoadAll. A new object in each iteration forces a fresh read, and
// then every key the operator loaded is fetched. The key list is built before timing starts.
void BM_QSettingsLoadSameKeys(benchmark::State &state)
{
    const std::string path = freshCopy("qload.ini");
    std::vector<QString> keys;
    for (const auto &s : operatorSettings(path)) {
        keys.push_back(QString::fromStdString(s.section + "/" + s.key));
    }
    for (auto _ : state) {
        QSettings settings(QString::fromStdString(path), QSettings::IniFormat);
        for (const auto &key : keys) {
            benchmark::DoNotOptimize(settings.value(key).toString());
        }
    }
    // Reports how many keys each iteration fetched, so the time can be turned into a per-key
    // figure.
    state.counters["keys"] = static_cast<double>(keys.size());
}
BENCHMARK(BM_QSettingsLoadSameKeys)->Unit(benchmark::kMicrosecond);

// One loaded operator saves the whole file in each iteration; nothing changes between saves, so
// this measures one full rewrite.
void BM_SaveFile(benchmark::State &state)
{
    const std::string path = freshCopy("save.ini");
    CCfgFileOperator cfg(path);
    cfg.LoadAll();
    for (auto _ : state) {
        benchmark::DoNotOptimize(cfg.SaveFile());
    }
    cfg.ClearAll();
}
BENCHMARK(BM_SaveFile)->Unit(benchmark::kMicrosecond);

// One store write per key, each rewriting the file.
void BM_SaveFileKeyByKey(benchmark::State &state)
{
    const std::string path = freshCopy("keybykey.ini");
    CCfgFileOperator cfg(path);
    cfg.LoadAll();
    const std::vector<Setting> settings = operatorSettings(path);
    // The store loaded here is the one that CfgStoreWrite updates; the operator above only
    // supplies the keys and values to write back.
    CfgStoreLoad(path.c_str());
    size_t writes = 0;
    for (auto _ : state) {
        writes = 0;
        const TCfgCatalogueSection *catalogue = CfgCatalogue();
        for (size_t s = 0; s < kCfgSectionCount; ++s) {
            const char *section = catalogue[s].szSection;
            char buffer[512];
            // When a section's EntryNum reads back with result 1, every index below it is first
            // written with a null value before the section is written again. With EntryNum 90 that
            // means 90 such writes; a section without EntryNum skips this step.
            if (CfgStoreReadUnquoted(section, "EntryNum", buffer, sizeof(buffer), "notfound") == 1) {
                const int old = std::atoi(buffer);
                for (int i = 0; i < old; ++i, ++writes) {
                    CfgStoreWrite(section, CfgEntryKey(i).c_str(), nullptr);
                }
            }
            // Then every key the operator holds for the section is written back, one store write
            // per key.
            for (const auto &record : *cfg.FindSection(section)) {
                CfgStoreWrite(section, record.first.c_str(), record.second.strValue.c_str());
                ++writes;
            }
        }
    }
    // writes is reset at the start of each iteration, so the counter holds the number of store
    // writes in one full pass.
    state.counters["rewrites"] = static_cast<double>(writes);
    cfg.ClearAll();
}
// Only two iterations and three repetitions, because a single pass is measured in milliseconds.
BENCHMARK(BM_SaveFileKeyByKey)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(3);

// Sets every key the operator loaded and then calls sync once, so the comparison is with
// SaveFile's single rewrite, not with key-by-key writes.
void BM_QSettingsWriteSameKeys(benchmark::State &state)
{
    const std::string path = freshCopy("qsave.ini");
    const std::vector<Setting> settings = operatorSettings(path);
    QSettings qs(QString::fromStdString(path), QSettings::IniFormat);
    for (auto _ : state) {
        for (const auto &s : settings) {
            qs.setValue(QString::fromStdString(s.section + "/" + s.key), QString::fromStdString(s.value));
        }
        qs.sync();
    }
    state.counters["keys"] = static_cast<double>(settings.size());
}
BENCHMARK(BM_QSettingsWriteSameKeys)->Unit(benchmark::kMicrosecond);

} // namespace

// Makes a private temporary directory, prints the size of the generated file, runs the benchmarks,
// then deletes the directory.
int main(int argc, char **argv)
{
    // mkdtemp overwrites the trailing XXXXXX in place, so the pattern must be a writable array,
    // not a string literal.
    char pattern[] = "/tmp/pyxcfg-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    g_dir = pattern;
    const std::string sample = realisticFile();
    // Lines are counted as newline characters.
    std::printf("file: %zu lines, %zu bytes\n", static_cast<size_t>(std::count(sample.begin(), sample.end(), '\n')),
                sample.size());

    // Medians of repeated runs unless the caller asks otherwise.
    std::vector<char *> args(argv, argv + argc);
    // Seven repetitions with aggregate rows only are added just when the program gets no
    // arguments; any argument leaves the flags to the caller. Both strings must outlive
    // Initialize, since args holds pointers into them.
    std::string repetitions = "--benchmark_repetitions=7";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    if (argc == 1) {
        args.push_back(repetitions.data());
        args.push_back(aggregates.data());
    }
    // Initialize takes the count by pointer and may remove the flags it consumes.
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(g_dir);
    return 0;
}
